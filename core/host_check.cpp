// Host probes: configuration, summary, URLs and the EXTRA_CHECKS JSON format.
#include "core/host_check.h"

#include "base/format.h"
#include "base/strings.h"
#include "core/ip_addr.h"
#include "core/json.h"
#include "core/lang.h"
#include "core/unicode_text.h"

#include <algorithm>
#include <limits>
#include <set>

namespace {
// Holds a host's probe list, reads and writes it as JSON text, and words its target and summary
// lines. Loading clears the list, turns each entry of a known kind into a THostCheck, sets other
// objects aside as text and repairs the identifiers last; saving writes the probes first and then
// merges the set-aside texts back in. Edited copies return through AssignKeepingState, which
// matches probes by identifier, so unique identifiers are what ties a probe to its state.
// GetSummary counts outcomes and keeps the first failing probe, which CheckSummaryText puts into
// words.
constexpr int32_t kMaxID = std::numeric_limits<int32_t>::max();
// Limits both the whole stored text and one preserved entry parsed alone. An entry lies two levels
// deeper in the whole text, so one that passed on loading passes again on saving. It also bounds
// the recursion of CopyJsonValue.
constexpr int32_t kMaxCheckDepth = 8;

// An empty path gives "/", "status" gives "/status" and "?q=1" gives "/?q=1".
std::string PathWithSlash(std::string_view Path) {
  if (Path.empty() || Path[0] != '/') return "/" + std::string(Path);
  return std::string(Path);
}

// A number member read as a 64-bit integer, taken as its low 32 bits, then clamped. A member of another kind
// gives the default; a number that is not an integer raises (and ends the load).
int32_t ReadIntMember(const TJsonNode* Node, std::u16string_view Name, int32_t Default, int32_t Min,
                      int32_t Max) {
  int32_t v = Default;
  const TJsonNode* m = Node->FindMember(Name);
  // Taking the low 32 bits comes before the clamp: 4294967376 reads as 80, while 3000000000 turns
  // into -1294967296 and ends up at Min.
  if (m && m->Kind() == jkNumber) v = static_cast<int32_t>(static_cast<uint32_t>(m->GetInt64()));
  return std::clamp(v, Min, Max);
}

std::string ReadStringMember(const TJsonNode* Node, std::u16string_view Name, std::string_view Default) {
  const TJsonNode* m = Node->FindMember(Name);
  if (m && m->Kind() == jkString) return Utf16ToUtf8(m->GetString());
  return std::string(Default);
}

std::u16string Number16(int64_t V) { return Utf8ToUtf16(IntToStr(V)); }

// Copies Source (with its kind and, below it, every child) as a new child of Parent.
void CopyJsonValue(TJsonNode* Parent, const TJsonNode* Source, bool Member) {
  // Member says whether Parent is an object: its children carry names, while the elements of an
  // array have none. Scalars return from the switch; only arrays and objects go on to the loop
  // that copies their children.
  const std::u16string& name = Source->Name();
  TJsonNode* copy = nullptr;
  switch (Source->Kind()) {
    case jkNull:
      Member ? Parent->AddNullMember(name) : Parent->AddNull();
      return;
    case jkBoolean:
      Member ? Parent->AddBooleanMember(name, Source->GetBoolean())
             : Parent->AddBoolean(Source->GetBoolean());
      return;
    case jkNumber:
      // The number is copied as its text, so its spelling and precision survive where a conversion
      // could change them.
      Member ? Parent->AddNumberTextMember(name, Source->GetNumberText())
             : Parent->AddNumberText(Source->GetNumberText());
      return;
    case jkString:
      Member ? Parent->AddStringMember(name, Source->GetString()) : Parent->AddString(Source->GetString());
      return;
    case jkArray:
      copy = Member ? Parent->AddArrayMember(name) : Parent->AddArray();
      break;
    case jkObject:
      copy = Member ? Parent->AddObjectMember(name) : Parent->AddObject();
      break;
  }
  for (const TJsonNode* c = Source->FirstChild(); c; c = c->NextSibling())
    CopyJsonValue(copy, c, Source->Kind() == jkObject);
}
}  // namespace

// ---- Free functions ----

const char* CheckKindText(TCheckKind Kind) { return Kind == ckHttp ? "http" : "tcp"; }
const char* CheckSchemeText(TCheckScheme Scheme) { return Scheme == csHttps ? "https" : "http"; }
const char* CheckMethodText(TCheckMethod Method) { return Method == cmHead ? "HEAD" : "GET"; }
int32_t DefaultSchemePort(TCheckScheme Scheme) { return Scheme == csHttps ? 443 : 80; }

int32_t DefaultCheckPort(TCheckKind Kind, TCheckScheme Scheme) {
  return Kind == ckHttp ? DefaultSchemePort(Scheme) : 443;
}

std::string BuildCheckUrl(std::string_view Host, TCheckScheme Scheme, int32_t Port, std::string_view Path) {
  std::string url = CheckSchemeText(Scheme);
  url += "://";
  // A colon in the host marks an IPv6 address. Without the brackets its colons could not be told
  // from the one before the port.
  if (Host.find(':') != std::string_view::npos)
    ((url += '[') += Host) += ']';
  else
    url += Host;
  if (Port > 0 && Port != DefaultSchemePort(Scheme)) (url += ':') += IntToStr(Port);
  return url + PathWithSlash(Path);
}

bool IsAddressLiteral(std::string_view Text) {
  TIPAddr addr;
  return !Text.empty() && TryParseIPAddr(Text, addr);
}

std::string CheckSummaryText(const TCheckSummary& S) {
  TLanguage& lang = GetLanguage();
  if (S.Count == 0) return {};
  if (S.FailingCount == 0) {
    // Count includes probes that have not run: two good ones out of three give "2/3 OK". When none
    // has succeeded or failed yet, the text is "-".
    if (S.OkCount > 0) return Format(lang.Translate("%d/%d OK"), {S.OkCount, S.Count});
    return "-";
  }
  if (S.FailKind == ckTcp) {
    switch (S.FailOutcome) {
      case coRefused:
        return Format(lang.Translate("TCP %d refused"), {S.FailPort});
      case coTimedOut:
        return Format(lang.Translate("TCP %d timed out"), {S.FailPort});
      case coUnresolved:
        return lang.Translate("Unresolved");
      default:
        return Format(lang.Translate("TCP %d failed"), {S.FailPort});
    }
  }
  switch (S.FailOutcome) {
    case coRefused:
      return lang.Translate("HTTP refused");
    case coTimedOut:
      return lang.Translate("HTTP timed out");
    case coBadStatus:
      // Shows the status code that was received, not the expected one: a 503 answer reads "HTTP
      // 503".
      return Format(lang.Translate("HTTP %d"), {S.FailStatusCode});
    case coContentMismatch:
      return lang.Translate("Content mismatch");
    case coUnresolved:
      return lang.Translate("Unresolved");
    default:
      return lang.Translate("HTTP failed");
  }
}

// ---- THostCheck ----

void THostCheck::AssignConfig(const THostCheck& S) {
  Kind = S.Kind;
  Port = S.Port;
  Scheme = S.Scheme;
  Path = S.Path;
  Method = S.Method;
  ExpectedStatus = S.ExpectedStatus;
  Contains = S.Contains;
}

// NextDue goes along with the outcome, so a probe that keeps its state also keeps its place in the
// schedule.
void THostCheck::AssignState(const THostCheck& S) {
  LastOutcome = S.LastOutcome;
  LastStatusCode = S.LastStatusCode;
  ConsecutiveFailures = S.ConsecutiveFailures;
  NextDue = S.NextDue;
}

bool THostCheck::SameConfig(const THostCheck& O) const {
  if (Kind != O.Kind || Port != O.Port) return false;
  // A TCP probe ignores the HTTP fields, so leftover values in them do not count as a change and
  // do not cost the probe its state.
  if (Kind == ckTcp) return true;
  return Scheme == O.Scheme && Path == O.Path && Method == O.Method && ExpectedStatus == O.ExpectedStatus &&
         Contains == O.Contains;
}

int32_t THostCheck::TimeoutMs(int32_t IntervalSecs) const {
  const int64_t cap = Kind == ckHttp ? 10000 : 5000;
  // Multiplied in 64 bits, because a large interval times 1000 can overflow 32 bits; the capped
  // result fits again. 3 seconds give 3000 ms, 30 seconds give 10000 for HTTP and 5000 for TCP,
  // and 0 or less gives 1.
  return static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(int64_t{IntervalSecs} * 1000, cap)));
}

std::string THostCheck::TargetText(std::string_view HostAddress) const {
  if (Kind == ckHttp) return BuildCheckUrl(HostAddress, Scheme, Port, Path);
  std::string t;
  if (HostAddress.find(':') != std::string_view::npos)
    ((t += '[') += HostAddress) += ']';
  else
    t += HostAddress;
  // Unlike in the URL, the port is written even when it is a default one, as in "[::1]:443".
  return t + ":" + IntToStr(Port);
}

// ---- THostChecks ----

THostChecks::THostChecks(const THostChecks& O)
    : Interval(O.Interval), NextID(O.NextID), Preserved(O.Preserved) {
  Items.reserve(O.Items.size());
  // Items owns its probes through unique_ptr, so each one is cloned; pointers obtained from the
  // source's Find do not refer to the copy.
  for (const auto& c : O.Items) Items.push_back(std::make_unique<THostCheck>(*c));
}

THostChecks& THostChecks::operator=(const THostChecks& O) {
  // The temporary makes this the move assignment, not a call to itself. The copy is complete
  // before anything here changes, so a failed allocation leaves the list as it was. Pointers
  // obtained earlier from Find are invalid afterwards.
  if (this != &O) *this = THostChecks(O);
  return *this;
}

void THostChecks::Clear() {
  Items.clear();
  Preserved.clear();
  Interval = 30;
  NextID = 1;
}

// The list keeps ownership of the result. Adding probes does not move it, since Items holds
// pointers, but Clear, an assignment or AssignKeepingState destroys it.
THostCheck* THostChecks::Find(int32_t ID) const {
  for (const auto& c : Items)
    if (c->ID == ID) return c.get();
  return nullptr;
}

// With identifiers 1, 2 and 4 in use the result is 3.
int32_t THostChecks::LowestFreeID() const {
  std::set<int32_t> used;
  for (const auto& c : Items) used.insert(c->ID);
  int32_t id = 1;
  while (used.count(id)) ++id;  // at most Items.size() + 1 steps
  return id;
}

THostCheck* THostChecks::Add(TCheckKind Kind) {
  auto c = std::make_unique<THostCheck>();
  c->Kind = Kind;
  // The Find test matters when NextID is stuck at the largest identifier or when Items was filled
  // without Add; otherwise two probes could share an identifier.
  if (NextID >= 1 && !Find(NextID)) {
    c->ID = NextID;
    if (NextID < kMaxID)
      ++NextID;  // the largest identifier stays the next one; it is taken, so the next
                 // Add falls back to the lowest free identifier
  } else {
    c->ID = LowestFreeID();
  }
  // The new probe still has the HTTP scheme, so an HTTP probe starts at port 80 and a TCP probe at
  // 443.
  c->Port = DefaultCheckPort(Kind, csHttp);
  Items.push_back(std::move(c));
  return Items.back().get();
}

void THostChecks::AssignKeepingState(const THostChecks& Source) {
  if (&Source == this) return;
  // The new list is built beside the old one, because Find below still searches the old Items for
  // the state to keep.
  std::vector<std::unique_ptr<THostCheck>> items;
  items.reserve(Source.Items.size());
  for (const auto& s : Source.Items) {
    auto c = std::make_unique<THostCheck>();
    c->ID = s->ID;
    c->AssignConfig(*s);
    const THostCheck* e = Find(s->ID);
    // If probe 2 is unchanged, the state held here wins over the one in Source. If its port went
    // from 22 to 2222, or the identifier is new here, Source's state is taken.
    c->AssignState(e && e->SameConfig(*s) ? *e : *s);
    items.push_back(std::move(c));
  }
  Items = std::move(items);
  Preserved = Source.Preserved;
  Interval = Source.Interval;
  NextID = Source.NextID;
}

bool THostChecks::AnyConfirmedFailing() const {
  for (const auto& c : Items)
    if (c->IsConfirmedFailing()) return true;
  return false;
}

void THostChecks::GetSummary(TCheckSummary& S) const {
  S = TCheckSummary{};
  for (const auto& c : Items) {
    ++S.Count;
    if (c->LastOutcome == coOk) ++S.OkCount;
    if (c->IsFailing()) {
      // Tested before FailingCount is raised, so only the first failing probe in list order fills
      // the Fail fields. ConfirmedFailing may come from a different, later probe.
      if (S.FailingCount == 0) {
        S.FailKind = c->Kind;
        S.FailPort = c->Port;
        S.FailOutcome = c->LastOutcome;
        S.FailStatusCode = c->LastStatusCode;
      }
      ++S.FailingCount;
    }
    if (c->IsConfirmedFailing()) S.ConfirmedFailing = true;
  }
}

void THostChecks::RepairIDs() {
  int32_t m = 0;
  // Finds the largest identifier first, so that new ones can be given above it without meeting a
  // probe further down the list.
  for (const auto& c : Items) m = std::max(m, c->ID);
  std::set<int32_t> seen;
  for (auto& c : Items) {
    // The first holder of an identifier keeps it; zero, negative and repeated ones go on to get a
    // new one. Identifiers 3, 3, 0 become 3, 4, 5, and NextID is then at least 6.
    if (c->ID >= 1 && seen.insert(c->ID).second) continue;
    if (m < kMaxID) {
      c->ID = ++m;
    } else {
      // Nothing above the largest identifier: the lowest one neither kept nor given yet.
      std::set<int32_t> used = seen;
      // Adds the identifiers of probes not reached yet, so that none of them is given away. With
      // the largest identifier, 1 and 1 in the list, the last probe gets 2.
      for (const auto& o : Items)
        if (o->ID >= 1) used.insert(o->ID);
      int32_t id = 1;
      while (used.count(id)) ++id;
      c->ID = id;
    }
    seen.insert(c->ID);
  }
  // Only ever raised: a stored NextID above all identifiers stays, so identifiers of deleted
  // probes are not given again.
  if (NextID <= m) NextID = m < kMaxID ? m + 1 : kMaxID;
}

void THostChecks::LoadFromJson(std::string_view Text) {
  Clear();
  if (Trim(Text).empty()) return;
  try {
    TJsonDocument doc;
    doc.SetMaxDepth(kMaxCheckDepth);
    doc.ParseUtf8(Text);
    const TJsonNode* root = doc.Root();
    if (!root || root->Kind() != jkObject) {
      Clear();
      return;
    }
    const TJsonNode* checks = root->FindMember(u"checks");
    if (checks && checks->Kind() == jkArray) {
      for (const TJsonNode* e = checks->FirstChild(); e; e = e->NextSibling()) {
        // Elements that are not objects are dropped, not preserved.
        if (e->Kind() != jkObject) continue;
        const std::string kind = ReadStringMember(e, u"kind", "");
        // The comparison is exact, so "TCP" or an entry without a kind also counts as unknown and
        // is preserved.
        if (kind != "tcp" && kind != "http") {
          std::u16string text;
          e->ToText(text);
          Preserved.push_back(Utf16ToUtf8(text));
          continue;
        }
        auto c = std::make_unique<THostCheck>();
        c->Kind = kind == "http" ? ckHttp : ckTcp;
        // A missing or negative identifier becomes 0, which RepairIDs replaces at the end.
        c->ID = ReadIntMember(e, u"id", 0, 0, kMaxID);
        c->Port = ReadIntMember(e, u"port", 0, 0, 65535);
        if (c->Kind == ckHttp) {
          c->Scheme = ReadStringMember(e, u"scheme", "http") == "https" ? csHttps : csHttp;
          c->Path = PathWithSlash(ReadStringMember(e, u"path", "/"));
          c->Method = ReadStringMember(e, u"method", "GET") == "HEAD" ? cmHead : cmGet;
          c->ExpectedStatus = ReadIntMember(e, u"status", 200, 100, 599);
          c->Contains = ReadStringMember(e, u"contains", "");
        }
        // Must follow the reading of the scheme: an HTTPS entry without a port gets 443, but would
        // get 80 any earlier.
        if (c->Port == 0) c->Port = DefaultCheckPort(c->Kind, c->Scheme);
        Items.push_back(std::move(c));
      }
    }
    NextID = ReadIntMember(root, u"nextId", 1, 1, kMaxID);
    Interval = ReadIntMember(root, u"interval", 30, 1, 86400);
  } catch (const std::exception&) {
    // Also discards what was read before the failure: a port of 1.5 in the last entry empties the
    // whole list and restores the default interval.
    Clear();
    return;
  }
  // Needs both the full list and the NextID just read, as it may have to raise the latter.
  RepairIDs();
}

std::string THostChecks::SaveToJson() const {
  // The interval and NextID are not stored for an empty list; loading the empty text gives 30 and
  // 1 again.
  if (Items.empty() && Preserved.empty()) return {};
  TJsonDocument doc;
  TJsonNode* root = doc.NewRoot(jkObject);
  root->AddNumberTextMember(u"v", u"1");
  root->AddNumberTextMember(u"nextId", Number16(NextID));
  root->AddNumberTextMember(u"interval", Number16(Interval));
  TJsonNode* checks = root->AddArrayMember(u"checks");
  for (const auto& c : Items) {
    TJsonNode* o = checks->AddObject();
    o->AddNumberTextMember(u"id", Number16(c->ID));
    o->AddStringMember(u"kind", Utf8ToUtf16(CheckKindText(c->Kind)));
    o->AddNumberTextMember(u"port", Number16(c->Port));
    if (c->Kind == ckHttp) {
      o->AddStringMember(u"scheme", Utf8ToUtf16(CheckSchemeText(c->Scheme)));
      o->AddStringMember(u"path", Utf8ToUtf16(c->Path));
      o->AddStringMember(u"method", Utf8ToUtf16(CheckMethodText(c->Method)));
      o->AddNumberTextMember(u"status", Number16(c->ExpectedStatus));
      o->AddStringMember(u"contains", Utf8ToUtf16(c->Contains));
    }
  }
  // Preserved entries follow all probes, whatever their place in the text that was loaded. Each is
  // parsed into a document of its own that ends with the loop pass, so its members are copied into
  // the result.
  for (const std::string& text : Preserved) {
    TJsonDocument p;
    p.SetMaxDepth(kMaxCheckDepth);
    try {
      p.ParseUtf8(text);
    } catch (const std::exception&) {
      continue;  // not JSON (only a caller that filled the list by hand can cause this)
    }
    if (!p.Root() || p.Root()->Kind() != jkObject) continue;
    TJsonNode* o = checks->AddObject();
    for (const TJsonNode* m = p.Root()->FirstChild(); m; m = m->NextSibling()) CopyJsonValue(o, m, true);
  }
  std::u16string text;
  doc.ToText(text);
  return Utf16ToUtf8(text);
}
