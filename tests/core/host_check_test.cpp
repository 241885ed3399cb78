/*
 * Pins down how a host's probe list is read from JSON, repaired, written back, merged with an
 * edited copy and summed up in a short text. The JSON cases feed text through Load and compare
 * fields, identifiers or the text SaveToJson gives back. The other cases build probes with Add or
 * by hand and set outcomes directly, so no probe is ever run. The tests share no state, and each
 * builds its own lists.
 */
#include "core/host_check.h"

#include <gtest/gtest.h>

#include <limits>

namespace {
// Starts from a default list and ignores what LoadFromJson may report, so text that cannot be read
// shows up as the defaults.
THostChecks Load(std::string_view Text) {
  THostChecks c;
  c.LoadFromJson(Text);
  return c;
}

// Keeps list order, so a comparison also proves which probe received which identifier.
std::vector<int32_t> IDs(const THostChecks& C) {
  std::vector<int32_t> r;
  for (const auto& c : C.Items) r.push_back(c->ID);
  return r;
}
}  // namespace

// The last text is valid JSON whose entries are not objects. They must be dropped, not kept like
// the entries of an unknown kind, or SaveToJson would no longer be empty.
TEST(THostChecks, EmptyTextGivesDefaultsAndSavesEmpty) {
  for (const char* text : {"", " \t\r\n ", "null", "[]", "{", "{\"checks\":[1,\"x\",null]}"}) {
    SCOPED_TRACE(text);
    const THostChecks c = Load(text);
    EXPECT_EQ(c.Count(), 0);
    EXPECT_EQ(c.Interval, 30);
    EXPECT_EQ(c.NextID, 1);
    EXPECT_EQ(c.SaveToJson(), "");
  }
}

// Only the kind is given: the identifier comes from NextID, which starts at 1 and moves on to 2,
// and the port from the TCP default.
TEST(THostChecks, MinimalTcpEntry) {
  const THostChecks c = Load("{\"checks\":[{\"kind\":\"tcp\"}]}");
  ASSERT_EQ(c.Count(), 1);
  EXPECT_EQ(c.Items[0]->ID, 1);
  EXPECT_EQ(c.Items[0]->Kind, ckTcp);
  EXPECT_EQ(c.Items[0]->Port, 443);
  EXPECT_EQ(c.NextID, 2);
  // A TCP probe is written without the HTTP fields such as scheme, path and status.
  EXPECT_EQ(c.SaveToJson(),
            "{\"v\":1,\"nextId\":2,\"interval\":30,\"checks\":[{\"id\":1,\"kind\":\"tcp\",\"port\":443}]}");
}

// The "dns" entry is not counted as a probe but kept as raw text. Its 2.50 and -0 show this:
// parsing and rewriting the numbers could turn them into 2.5 and 0.
TEST(THostChecks, RoundTripKeepsOrderAndUnknownKinds) {
  const std::string text =
      "{\"v\":1,\"nextId\":9,\"interval\":60,\"checks\":["
      "{\"id\":3,\"kind\":\"http\",\"port\":8443,\"scheme\":\"https\",\"path\":\"/"
      "status?x=1\",\"method\":\"HEAD\","
      "\"status\":204,\"contains\":\"h\\u00e9 \\\"ok\\\"\"},"
      "{\"kind\":\"dns\",\"name\":\"example.test\",\"opts\":{\"a\":[1,2.50,true,null],\"b\":{}},\"n\":-0},"
      "{\"id\":1,\"kind\":\"tcp\",\"port\":22}]}";
  const THostChecks c = Load(text);
  ASSERT_EQ(c.Count(), 2);
  EXPECT_EQ(c.Interval, 60);
  EXPECT_EQ(c.NextID, 9);
  const THostCheck& h = *c.Items[0];
  EXPECT_EQ(h.Kind, ckHttp);
  EXPECT_EQ(h.Scheme, csHttps);
  EXPECT_EQ(h.Port, 8443);
  EXPECT_EQ(h.Path, "/status?x=1");
  EXPECT_EQ(h.Method, cmHead);
  EXPECT_EQ(h.ExpectedStatus, 204);
  EXPECT_EQ(h.Contains, "hé \"ok\"");
  ASSERT_EQ(c.Preserved.size(), 1u);
  EXPECT_EQ(
      c.Preserved[0],
      "{\"kind\":\"dns\",\"name\":\"example.test\",\"opts\":{\"a\":[1,2.50,true,null],\"b\":{}},\"n\":-0}");
  // The unknown entry moves behind the known probes, otherwise unchanged.
  const std::string saved = c.SaveToJson();
  EXPECT_EQ(
      saved,
      "{\"v\":1,\"nextId\":9,\"interval\":60,\"checks\":["
      "{\"id\":3,\"kind\":\"http\",\"port\":8443,\"scheme\":\"https\",\"path\":\"/status?x=1\","
      "\"method\":\"HEAD\",\"status\":204,\"contains\":\"hé \\\"ok\\\"\"},"
      "{\"id\":1,\"kind\":\"tcp\",\"port\":22},"
      "{\"kind\":\"dns\",\"name\":\"example.test\",\"opts\":{\"a\":[1,2.50,true,null],\"b\":{}},\"n\":-0}]}");
  // The reordering and the changed escape happen once; a second load and save must give the same
  // text byte for byte.
  EXPECT_EQ(Load(saved).SaveToJson(), saved);
}

// Numbers outside the range move to the nearest limit, for example status 99 to 100 and port 70000
// to 65535. A port of -5 is replaced by the scheme's default instead, here 443. The scheme is
// matched with its case, so "HTTPS" falls back to http and port 80, and a status given as a string
// is ignored in favour of 200.
TEST(THostChecks, ClampsAndNormalises) {
  struct TCase {
    const char* Text;
    int32_t Interval, Status, Port;
    const char* Path;
    TCheckScheme Scheme;
  } cases[] = {
      {"{\"interval\":0,\"checks\":[{\"kind\":\"http\",\"status\":99}]}", 1, 100, 80, "/", csHttp},
      {"{\"interval\":100000,\"checks\":[{\"kind\":\"http\",\"status\":700,\"port\":70000}]}", 86400, 599,
       65535, "/", csHttp},
      {"{\"checks\":[{\"kind\":\"http\",\"path\":\"health\",\"scheme\":\"HTTPS\"}]}", 30, 200, 80, "/health",
       csHttp},
      {"{\"checks\":[{\"kind\":\"http\",\"path\":\"\",\"scheme\":\"https\",\"port\":-5}]}", 30, 200, 443, "/",
       csHttps},
      // Numbers are taken as their low 32 bits: 4294967297 is 1.
      {"{\"interval\":4294967297,\"checks\":[{\"kind\":\"http\",\"status\":\"404\"}]}", 1, 200, 80, "/",
       csHttp},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const THostChecks l = Load(c.Text);
    ASSERT_EQ(l.Count(), 1);
    EXPECT_EQ(l.Interval, c.Interval);
    EXPECT_EQ(l.Items[0]->ExpectedStatus, c.Status);
    EXPECT_EQ(l.Items[0]->Port, c.Port);
    EXPECT_EQ(l.Items[0]->Path, c.Path);
    EXPECT_EQ(l.Items[0]->Scheme, c.Scheme);
  }
  // A number that is not an integer spoils the whole text; so does nesting deeper than 8.
  EXPECT_EQ(Load("{\"checks\":[{\"kind\":\"tcp\",\"port\":1.5}]}").Count(), 0);
  // Eight arrays inside the object make nine levels, and the valid probe is lost with the rest.
  // The six arrays of the next check make seven levels and pass.
  EXPECT_EQ(Load("{\"checks\":[{\"kind\":\"tcp\"}],\"x\":[[[[[[[[1]]]]]]]]}").Count(), 0);
  EXPECT_EQ(Load("{\"checks\":[{\"kind\":\"tcp\"}],\"x\":[[[[[[1]]]]]]}").Count(), 1);
}

// The first holder of a duplicate keeps it and the later one gets a new identifier.
TEST(THostChecks, RepairsIdentifiers) {
  EXPECT_EQ(IDs(Load("{\"checks\":[{\"kind\":\"tcp\",\"id\":5},{\"kind\":\"tcp\",\"id\":5}]}")),
            (std::vector<int32_t>{5, 6}));
  // The stored nextId of 2 is too low because 4 is in use, so numbering goes on from 5. The probe
  // with -3 gets 5 although 4 comes after it in the list, so the valid identifiers must be known
  // before new ones are given out.
  const THostChecks c = Load(
      "{\"nextId\":2,\"checks\":[{\"kind\":\"tcp\",\"id\":-3},{\"kind\":\"tcp\",\"id\":4},{\"kind\":\"tcp\"}]"
      "}");
  EXPECT_EQ(IDs(c), (std::vector<int32_t>{5, 4, 6}));
  EXPECT_EQ(c.NextID, 7);
}

TEST(THostChecks, NoOverflowAtTheLargestIdentifier) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  // Duplicates of the largest identifier, and a probe without one.
  THostChecks c = Load(
      "{\"nextId\":2147483647,\"checks\":[{\"kind\":\"tcp\",\"id\":2147483647},{\"kind\":\"tcp\",\"id\":"
      "2147483647},"
      "{\"kind\":\"tcp\",\"id\":1},{\"kind\":\"tcp\"}]}");
  // The first probe keeps the largest identifier. Its duplicate gets 2, not 1, because a later
  // entry holds 1, and the probe without one gets 3.
  EXPECT_EQ(IDs(c), (std::vector<int32_t>{kMax, 2, 1, 3}));
  // NextID stays at the limit, as one more step would overflow int32_t.
  EXPECT_EQ(c.NextID, kMax);
  EXPECT_EQ(c.Add(ckHttp)->ID, 4);
  EXPECT_EQ(c.Add(ckTcp)->ID, 5);
  EXPECT_EQ(c.NextID, kMax);
  // NextID at the largest identifier, still free: it is given once, then the lowest free ones.
  THostChecks d = Load("{\"nextId\":2147483647,\"checks\":[{\"kind\":\"tcp\",\"id\":1}]}");
  EXPECT_EQ(d.Add(ckTcp)->ID, kMax);
  EXPECT_EQ(d.Add(ckTcp)->ID, 2);
  EXPECT_EQ(d.NextID, kMax);
  const std::string saved = d.SaveToJson();
  // All three identifiers are distinct and positive, so loading them again must not renumber
  // anything.
  EXPECT_EQ(IDs(Load(saved)), (std::vector<int32_t>{1, kMax, 2}));
}

// The pointer from the first Add is still used after the second, so adding a probe must not move
// the existing ones.
TEST(THostChecks, AddUsesTheKindsDefaults) {
  THostChecks c;
  THostCheck* t = c.Add(ckTcp);
  THostCheck* h = c.Add(ckHttp);
  EXPECT_EQ(t->ID, 1);
  EXPECT_EQ(t->Port, 443);
  EXPECT_EQ(h->ID, 2);
  EXPECT_EQ(h->Port, 80);
  EXPECT_EQ(h->Path, "/");
  EXPECT_EQ(h->ExpectedStatus, 200);
  EXPECT_EQ(c.NextID, 3);
  EXPECT_EQ(c.Find(2), h);
  // 3 is the next identifier to be given out, but no probe has it yet.
  EXPECT_EQ(c.Find(3), nullptr);
}

// A probe whose configuration is unchanged keeps its live outcome and due time; a changed one must
// not, because its old result belongs to other settings.
TEST(THostChecks, AssignKeepingStateKeepsUnchangedProbes) {
  THostChecks live;
  THostCheck* a = live.Add(ckHttp);
  THostCheck* b = live.Add(ckTcp);
  a->LastOutcome = coBadStatus;
  a->NextDue = 1000;
  b->LastOutcome = coOk;
  b->NextDue = 2000;
  b->ConsecutiveFailures = 0;
  // The copy must own its probes: were they shared, the edits below would already change the live
  // list.
  THostChecks edited(live);  // the dialog's copy
  edited.Items[0]->Path = "/changed";
  edited.Items[0]->LastOutcome = coNone;
  edited.Items[0]->NextDue = 0;
  edited.Items[1]->LastOutcome = coNone;  // unchanged configuration: the live state wins
  edited.Add(ckTcp)->Port = 22;
  edited.Interval = 90;
  live.AssignKeepingState(edited);
  ASSERT_EQ(live.Count(), 3);
  EXPECT_EQ(live.Items[0]->Path, "/changed");
  // The outcome for the old path is gone, and a due time of 0 replaces the 1000.
  EXPECT_EQ(live.Items[0]->LastOutcome, coNone);
  EXPECT_EQ(live.Items[0]->NextDue, 0u);
  EXPECT_EQ(live.Items[1]->LastOutcome, coOk);
  EXPECT_EQ(live.Items[1]->NextDue, 2000u);
  EXPECT_EQ(live.Items[2]->Port, 22);
  EXPECT_EQ(live.Interval, 90);
  EXPECT_EQ(live.NextID, 4);
  // Assigning a list to itself must not empty it before it is read.
  live.AssignKeepingState(live);  // itself: nothing happens
  EXPECT_EQ(live.Count(), 3);
}

// The fields that count depend on the kind: the differing path is ignored for TCP and makes the
// two differ for HTTP.
TEST(THostCheck, SameConfigTimeoutAndTarget) {
  THostCheck a, b;
  a.Kind = b.Kind = ckTcp;
  b.Path = "/other";  // ignored for TCP
  EXPECT_TRUE(a.SameConfig(b));
  a.Kind = b.Kind = ckHttp;
  EXPECT_FALSE(a.SameConfig(b));
  b.Path = "/";
  b.Contains = "OK";
  EXPECT_FALSE(a.SameConfig(b));
  // The argument is the interval in seconds. An HTTP timeout is capped at 10000 ms, so 30 gives
  // 10000 but 3 gives 3000, and an interval of 0 still leaves 1 ms. TCP is capped at 5000 ms.
  EXPECT_EQ(a.TimeoutMs(30), 10000);
  EXPECT_EQ(a.TimeoutMs(3), 3000);
  EXPECT_EQ(a.TimeoutMs(0), 1);
  EXPECT_EQ(a.TimeoutMs(86400), 10000);
  a.Kind = ckTcp;
  EXPECT_EQ(a.TimeoutMs(30), 5000);
  a.Port = 22;
  EXPECT_EQ(a.TargetText("192.0.2.1"), "192.0.2.1:22");
  EXPECT_EQ(a.TargetText("fe80::1"), "[fe80::1]:22");
  a.Kind = ckHttp;
  a.Scheme = csHttps;
  a.Port = 443;
  a.Path = "/x";
  EXPECT_EQ(a.TargetText("host.example"), "https://host.example/x");
}

// Port 443 is left out only when it is the scheme's own default, so it stays in the http URL for
// ::1. Port 0 gives no port at all, and a path without a leading slash gains one.
TEST(BuildCheckUrl, BracketsIPv6AndOmitsDefaultPorts) {
  struct TCase {
    const char* Host;
    TCheckScheme Scheme;
    int32_t Port;
    const char* Path;
    const char* Url;
  } cases[] = {
      {"fe80::1", csHttps, 8443, "status", "https://[fe80::1]:8443/status"},
      {"192.0.2.10", csHttp, 80, "", "http://192.0.2.10/"},
      {"::1", csHttp, 443, "/a?b=c", "http://[::1]:443/a?b=c"},
      {"example.test", csHttps, 443, "/", "https://example.test/"},
      {"example.test", csHttp, 0, "/", "http://example.test/"},
  };
  for (const TCase& c : cases) EXPECT_EQ(BuildCheckUrl(c.Host, c.Scheme, c.Port, c.Path), c.Url);
  EXPECT_EQ(DefaultCheckPort(ckTcp, csHttp), 443);
  EXPECT_EQ(DefaultCheckPort(ckHttp, csHttps), 443);
  EXPECT_EQ(DefaultCheckPort(ckHttp, csHttp), 80);
  EXPECT_STREQ(CheckMethodText(cmHead), "HEAD");
  EXPECT_STREQ(CheckKindText(ckHttp), "http");
}

// A zone suffix such as %1 is accepted, but the three-part "1.2.3" is not, although some system
// parsers read it as an address.
TEST(IsAddressLiteral, AddressesButNotNames) {
  EXPECT_TRUE(IsAddressLiteral("192.0.2.1"));
  EXPECT_TRUE(IsAddressLiteral("fe80::1%1"));
  EXPECT_TRUE(IsAddressLiteral("::1"));
  EXPECT_FALSE(IsAddressLiteral(""));
  EXPECT_FALSE(IsAddressLiteral("example.test"));
  EXPECT_FALSE(IsAddressLiteral("1.2.3"));
}

// The text goes through four stages: empty without probes, "-" before the first outcome, a count
// such as "1/2 OK", and the failing probe as soon as there is one.
TEST(CheckSummaryText, FromTheFirstFailingProbe) {
  THostChecks c;
  EXPECT_EQ(CheckSummaryText(c.GetSummary()), "");
  THostCheck* a = c.Add(ckHttp);
  THostCheck* b = c.Add(ckTcp);
  EXPECT_EQ(CheckSummaryText(c.GetSummary()), "-");
  a->LastOutcome = coOk;
  EXPECT_EQ(CheckSummaryText(c.GetSummary()), "1/2 OK");
  b->Port = 22;
  b->LastOutcome = coTimedOut;
  b->ConsecutiveFailures = 1;
  TCheckSummary s = c.GetSummary();
  EXPECT_EQ(s.FailingCount, 1);
  // One failure already shows in the text, but it takes a second in a row to confirm it.
  EXPECT_FALSE(s.ConfirmedFailing);
  EXPECT_FALSE(c.AnyConfirmedFailing());
  EXPECT_EQ(CheckSummaryText(s), "TCP 22 timed out");
  b->ConsecutiveFailures = 2;
  EXPECT_TRUE(c.GetSummary().ConfirmedFailing);
  EXPECT_TRUE(c.AnyConfirmedFailing());

  // These summaries are filled in by hand, which reaches pairs such as a TCP probe with a bad
  // status; that falls back to the plain "failed" text.
  struct TCase {
    TCheckKind Kind;
    TCheckOutcome Outcome;
    const char* Text;
  } cases[] = {
      {ckTcp, coRefused, "TCP 8080 refused"}, {ckTcp, coUnresolved, "Unresolved"},
      {ckTcp, coFailed, "TCP 8080 failed"},   {ckTcp, coBadStatus, "TCP 8080 failed"},
      {ckHttp, coRefused, "HTTP refused"},    {ckHttp, coTimedOut, "HTTP timed out"},
      {ckHttp, coBadStatus, "HTTP 503"},      {ckHttp, coContentMismatch, "Content mismatch"},
      {ckHttp, coUnresolved, "Unresolved"},   {ckHttp, coFailed, "HTTP failed"},
  };
  for (const TCase& t : cases) {
    TCheckSummary x;
    x.Count = 2;
    x.FailingCount = 1;
    x.FailKind = t.Kind;
    // Port and status code are set in every case, so the expected texts also show where each must
    // not appear.
    x.FailPort = 8080;
    x.FailOutcome = t.Outcome;
    x.FailStatusCode = 503;
    EXPECT_EQ(CheckSummaryText(x), t.Text);
  }
}
