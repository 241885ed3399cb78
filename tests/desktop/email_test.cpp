/*
 * Checks how TEmailSender builds and delivers messages, over SMTP and through an HTTP relay, and
 * how it limits, reports and abandons sends. The helpers below make a message, settings and a
 * sender. A test passes them to Send or SendAsync, then compares the error text with what a local
 * python peer recorded in its directory or output. Tests that need no delivery use a port that is
 * refused before any connection, so each outcome shows in the error text alone. Message numbers
 * count per mail server, so a test that starts its own server finds its first message as number 1.
 */
#include "desktop/email.h"

#include "base/date_time.h"
#include "tests/desktop/desktop_peers.h"
#include "tests/support/call_pump.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Returned as a unique_ptr because Send and SendAsync take the message over, so every send needs a
// new one.
std::unique_ptr<TEmailMessage> Message(const std::string& Recipients, const std::string& Subject = "Alert",
                                       const std::string& Body = "Host web is offline.") {
  auto m = std::make_unique<TEmailMessage>();
  m->Recipients = Recipients;
  m->Subject = Subject;
  m->Body = Body;
  return m;
}

// The data is stored as bytes, without a terminator. An empty Data makes an attachment with no
// content, which the tests use to show that such attachments are left out.
void Attach(TEmailMessage& M, const std::string& FileName, const std::string& Type, const std::string& Data) {
  auto a = std::make_unique<TEmailAttachment>();
  a->FileName = FileName;
  a->ContentType = Type;
  a->Data.assign(Data.begin(), Data.end());
  M.Attachments.push_back(std::move(a));
}

// A sender whose SMTP path refuses at once (no connection), to count sends without a server.
TEmailSettings BadPort() {
  TEmailSettings s;
  s.Host = "127.0.0.1";
  // Above 65535, the highest TCP port, so the send ends with "Invalid SMTP port: 70000". That text
  // tells an attempt that got past the hourly cap from one the cap refused.
  s.Port = 70000;
  return s;
}

// The tests pair Type 0 with a "plain" server, 1 with "starttls" and 2 with "tls". An empty User
// means no account.
TEmailSettings Smtp(const TMailPeer& Peer, uint8_t Type, const std::string& User = "",
                    const std::string& Password = "") {
  TEmailSettings s;
  s.Host = "127.0.0.1";
  s.Port = Peer.Port();
  s.SmtpType = Type;
  s.User = User;
  s.Password = Password;
  return s;
}

// Trusts the test CA, so the local TLS peers are accepted; a test sets TrustStore to null to have
// them refused. MaxPerHour keeps its default, under which the cap test sends 30 messages without a
// refusal.
std::unique_ptr<TEmailSender> TestSender() {
  auto s = std::make_unique<TEmailSender>();
  s->AppName = "Pulsarin";
  s->TrustStore = DesktopCerts().Store();
  s->TimeoutMs = 10000;
  return s;
}

// What mail_parse.py reads from a received message.
std::string Parsed(const std::string& Eml) {
  TTempDir dir;
  WriteFileText(dir.File("m.eml"), Eml);
  std::string out;
  // The exit status is not looked at: if the script fails, the expected text is missing from the
  // result and the caller's checks fail.
  RunProgram({SystemTool("python3"), SourceDir() + "/tests/desktop/peers/mail_parse.py", dir.File("m.eml")},
             &out);
  return out;
}

}  // namespace

// The host ends at the first colon and the rest has to be a number as a whole. For "a:1:2" the
// port text is "1:2", which gives port 0, as does an empty or non-numeric text.
TEST(TEmailSettings, SetHostPort) {
  struct TCase {
    const char* Text;
    const char* Host;
    int32_t Port;
  } cases[] = {
      {"mail.example.com", "mail.example.com", 25},  // the port stays
      {"mail.example.com:587", "mail.example.com", 587}, {"mail.example.com:abc", "mail.example.com", 0},
      {"mail.example.com:", "mail.example.com", 0},      {"a:1:2", "a", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TEmailSettings s;
    // A value other than 0, so that a port left alone can be told from one that was set to 0.
    s.Port = 25;
    s.SetHostPort(c.Text);
    EXPECT_EQ(s.Host, c.Host);
    EXPECT_EQ(s.Port, c.Port);
  }
}

// An attachment takes the place of the text body only if it is the sole one, has the type
// text/html in any letter case and is not empty. Otherwise the result is null and Body is the
// text.
TEST(TEmailSender, TextBodyRule) {
  auto html = Message("a@x.test");
  Attach(*html, "alert.html", "TEXT/HTML", "<p>down</p>");
  EXPECT_NE(TextBodyAttachment(*html), nullptr);
  auto empty = Message("a@x.test");
  Attach(*empty, "alert.html", "text/html", "");
  EXPECT_EQ(TextBodyAttachment(*empty), nullptr);
  auto csv = Message("a@x.test");
  Attach(*csv, "data.csv", "text/csv", "a,b");
  EXPECT_EQ(TextBodyAttachment(*csv), nullptr);
  // Two HTML attachments leave no single candidate, so neither becomes the body.
  auto two = Message("a@x.test");
  Attach(*two, "1.html", "text/html", "<p>1</p>");
  Attach(*two, "2.html", "text/html", "<p>2</p>");
  EXPECT_EQ(TextBodyAttachment(*two), nullptr);
}

TEST(TEmailSender, RelayDocumentByteForByte) {
  THttpEmailSender sender;
  sender.RelaySender = "alerts@relay.test";
  // Commas separate recipients, blanks around them are dropped, and the empty entries after the
  // last comma yield no address. The subject holds characters outside ASCII and the body a line
  // break and quotes, to cover both raw UTF-8 and JSON escapes.
  auto m = Message("a@x.test, b@y.test,,", "Host down: web \xE2\x80\x93 \xE2\x98\x83", "Line 1\nLine \"2\"");
  m->FromName = "Pulsarin";
  Attach(*m, "report.csv", "text/csv", "a,b\n");
  Attach(*m, "empty.txt", "text/plain", "");
  // Comparing the whole string also fixes the order of the members. "YSxiCg==" is the Base64 form
  // of the four bytes "a,b\n"; empty.txt has no data and is missing from the array.
  EXPECT_EQ(sender.RelayDocument(*m),
            "{\"from\":{\"email\":\"alerts@relay.test\",\"name\":\"Pulsarin\"},"
            "\"personalizations\":[{\"to\":[{\"email\":\"a@x.test\"},{\"email\":\"b@y.test\"}],"
            "\"subject\":\"Host down: web \xE2\x80\x93 \xE2\x98\x83\"}],"
            "\"content\":[{\"type\":\"text/plain\",\"value\":\"Line 1\\nLine \\\"2\\\"\"}],"
            "\"attachments\":[{\"content\":\"YSxiCg==\",\"filename\":\"report.csv\",\"type\":\"text/csv\","
            "\"disposition\":\"attachment\"}]}");
  // A semicolon stays part of an address; one HTML attachment becomes the content; no attachments array
  // without attachments.
  auto html = Message("a@x.test;b@y.test");
  // FromName is not set here, and RelayDocument writes an empty name: the application name is
  // filled in by Send, as the next test shows.
  Attach(*html, "alert.html", "text/html", "<p>down</p>");
  EXPECT_EQ(sender.RelayDocument(*html),
            "{\"from\":{\"email\":\"alerts@relay.test\",\"name\":\"\"},"
            "\"personalizations\":[{\"to\":[{\"email\":\"a@x.test;b@y.test\"}],\"subject\":\"Alert\"}],"
            "\"content\":[{\"type\":\"text/html\",\"value\":\"<p>down</p>\"}]}");
  // The array depends on the message having attachments, not on one of them being written: two
  // empty ones still give "attachments":[].
  auto allEmpty = Message("a@x.test");
  Attach(*allEmpty, "e1", "text/csv", "");
  Attach(*allEmpty, "e2", "text/csv", "");
  EXPECT_NE(sender.RelayDocument(*allEmpty).find("\"attachments\":[]"), std::string::npos);
}

TEST(TEmailSender, RelayOverHttps) {
  ASSERT_EQ(DesktopCerts().Error, "");
  // Clears the variable for this test, so that a proxy set on the machine does not come between
  // the sender and the loopback peer.
  TScopedEnv noProxy("https_proxy", nullptr);
  TWebPeer relay("web", /*Tls=*/true);
  ASSERT_TRUE(relay.Ok()) << relay.Output();
  auto sender = TestSender();
  sender->RelaySender = "alerts@relay.test";
  TEmailSettings cloud;
  // UseCloud selects the relay in place of SMTP. The host and account are filled in only to show
  // that they are not used: the last check looks for "never-sent" in the peer's output, which
  // would match the user and the password alike.
  cloud.UseCloud = true;
  cloud.Host = "ignored.example";
  cloud.User = "never-sent";
  cloud.Password = "never-sent-either";
  auto m = Message("ops@x.test");
  THttpEmailSender expected;
  expected.RelaySender = "alerts@relay.test";
  m->FromName = "Pulsarin";
  // The expected text is built with the name set, then the name is cleared before sending. The
  // recorded body can equal it only if Send put "Pulsarin" from AppName in its place.
  const std::string document = expected.RelayDocument(*m);
  m->FromName.clear();  // the sender fills in its AppName

  std::string error;
  // The number in the path is the status the peer answers with and also the name of the files it
  // records, here 202.json and 202.type.
  sender->RelayUrl = relay.Url("/relay/202");
  EXPECT_TRUE(sender->Send(cloud, std::move(m), error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(ReadFileText(relay.Dir().File("202.json")), document);
  EXPECT_EQ(ReadFileText(relay.Dir().File("202.type")), "application/json");

  // An answer of 400 or 404 fails the send, and the error starts with the status code and the
  // reason. The %20 in the path comes back as a blank.
  sender->RelayUrl = relay.Url("/relay/400/Bad%20Request");
  EXPECT_FALSE(sender->Send(cloud, Message("ops@x.test"), error));
  EXPECT_EQ(error, "400 Bad Request: x");
  sender->RelayUrl = relay.Url("/status/404");
  EXPECT_FALSE(sender->Send(cloud, Message("ops@x.test"), error));
  EXPECT_EQ(error, "404 Status: status 404");
  // A relay whose certificate the store does not trust is not sent to.
  sender->TrustStore = nullptr;
  // A number not used before, so a 201.json could come only from this send.
  sender->RelayUrl = relay.Url("/relay/201");
  EXPECT_FALSE(sender->Send(cloud, Message("ops@x.test"), error));
  EXPECT_NE(error, "");
  EXPECT_FALSE(std::filesystem::exists(relay.Dir().File("201.json")));
  EXPECT_EQ(relay.Output().find("never-sent"), std::string::npos);
}

TEST(TEmailSender, SmtpPlainWithoutAccount) {
  TMailPeer mail("plain");
  ASSERT_TRUE(mail.Ok()) << mail.Output();
  auto sender = TestSender();
  std::string error;
  // No user: the first recipient is the sender; a display name and blanks around ";" are read.
  ASSERT_TRUE(sender->Send(Smtp(mail, 0), Message("Ops <ops@x.test> ; b@y.test"), error)) << error;
  // The envelope file has the sender on its first line and then one recipient per line. The first
  // address appears twice because it is both the sender and a recipient.
  EXPECT_EQ(mail.Envelope(1), "ops@x.test\nops@x.test\nb@y.test\n");
  const std::string parsed = Parsed(mail.Message(1));
  EXPECT_NE(parsed.find("from=\"Pulsarin <ops@x.test>\""), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("subject=\"Alert\""), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("type=\"text/plain\""), std::string::npos) << parsed;
  // The parser prints line breaks as a backslash and an n, hence the doubled backslash. The
  // received text ends with a line break that Body itself does not have.
  EXPECT_NE(parsed.find("body=\"Host web is offline.\\n\""), std::string::npos) << parsed;
}

TEST(TEmailSender, SmtpBodiesAndAttachments) {
  TMailPeer mail("plain");
  ASSERT_TRUE(mail.Ok()) << mail.Output();
  auto sender = TestSender();
  std::string error;
  auto html = Message("ops@x.test");
  html->FromName = "Monitor";
  // The only attachment and HTML, so it becomes the body and the parser must list no attachment.
  Attach(*html, "alert.html", "TEXT/HTML", "<p>web is down</p>");
  ASSERT_TRUE(sender->Send(Smtp(mail, 0), std::move(html), error)) << error;
  std::string parsed = Parsed(mail.Message(1));
  EXPECT_NE(parsed.find("from=\"Monitor <ops@x.test>\""), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("type=\"text/html\""), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("<p>web is down</p>"), std::string::npos) << parsed;
  EXPECT_EQ(parsed.find("attachment="), std::string::npos) << parsed;

  auto two = Message("ops@x.test");
  Attach(*two, "1.html", "text/html", "<p>1</p>");
  Attach(*two, "empty.bin", "application/octet-stream", "");
  Attach(*two, "2.csv", "text/csv", "a,b");
  ASSERT_TRUE(sender->Send(Smtp(mail, 0), std::move(two), error)) << error;
  parsed = Parsed(mail.Message(2));
  EXPECT_NE(parsed.find("type=\"text/plain\""), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("attachment=[\"1.html\", \"text/html\""), std::string::npos) << parsed;
  // The last field is the content in hexadecimal: 61 is "a", 2c is the comma and 62 is "b".
  EXPECT_NE(parsed.find("attachment=[\"2.csv\", \"text/csv\", \"612c62\"]"), std::string::npos) << parsed;
  EXPECT_EQ(parsed.find("empty.bin"), std::string::npos) << parsed;
}

TEST(TEmailSender, SmtpSecurityAndAuthentication) {
  ASSERT_EQ(DesktopCerts().Error, "");
  struct TCase {
    const char* Mode;
    uint8_t Type;
  } cases[] = {{"starttls", 1}, {"tls", 2}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mode);
    // Each case gets a server of its own, so message 1 and the final count of 1 belong to that
    // case alone.
    TMailPeer mail(c.Mode, "alice@x.test", "correct horse");
    ASSERT_TRUE(mail.Ok()) << mail.Output();
    auto sender = TestSender();
    std::string error;
    ASSERT_TRUE(
        sender->Send(Smtp(mail, c.Type, "alice@x.test", "correct horse"), Message("ops@x.test"), error))
        << error;
    EXPECT_NE(mail.Output().find(" ok"), std::string::npos) << mail.Output();
    EXPECT_EQ(mail.Envelope(1), "alice@x.test\nops@x.test\n");  // the user is the sender
    // A wrong password fails with the server's text and never shows the password.
    EXPECT_FALSE(
        sender->Send(Smtp(mail, c.Type, "alice@x.test", "wrong staple"), Message("ops@x.test"), error));
    EXPECT_NE(error, "");
    EXPECT_EQ(error.find("wrong staple"), std::string::npos) << error;
    // An untrusted certificate ends the session before anything is sent.
    sender->TrustStore = nullptr;
    EXPECT_FALSE(
        sender->Send(Smtp(mail, c.Type, "alice@x.test", "correct horse"), Message("ops@x.test"), error));
    // Of the three sends only the first was delivered; the wrong password and the refused
    // certificate left no message behind.
    EXPECT_EQ(mail.Received(), 1);
  }
}

TEST(TEmailSender, StartTlsIsNeverDroppedSilently) {
  // A "plain" server gets no certificate, so it has no TLS to switch to. A send of type 1 must
  // then fail, and not go on unencrypted with the user's password.
  TMailPeer mail("plain", "alice@x.test", "secret");
  ASSERT_TRUE(mail.Ok()) << mail.Output();
  auto sender = TestSender();
  std::string error;
  EXPECT_FALSE(sender->Send(Smtp(mail, 1, "alice@x.test", "secret"), Message("ops@x.test"), error));
  EXPECT_NE(error, "");
  EXPECT_EQ(mail.Output().find("AUTH"), std::string::npos);  // the password never crossed in the clear
  EXPECT_EQ(mail.Received(), 0);
  // A user without a password sends no AUTH and is still the sender.
  ASSERT_TRUE(sender->Send(Smtp(mail, 0, "alice@x.test", ""), Message("ops@x.test"), error)) << error;
  EXPECT_EQ(mail.Output().find("AUTH"), std::string::npos);
  EXPECT_EQ(mail.Envelope(1), "alice@x.test\nops@x.test\n");
}

TEST(TEmailSender, PortsOutsideTheRangeFailBeforeConnecting) {
  struct TCase {
    uint8_t Type;
    int32_t Port;
    const char* Error;
  } cases[] = {
      {0, 70000, "Invalid SMTP port: 70000"},
      {5, 0, "Invalid SMTP port: 0"},  // an unknown type has no default port
      {2, -1, "Invalid SMTP port: -1"},
  };
  auto sender = TestSender();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Error);
    TEmailSettings s;
    // Names under .invalid are reserved and never resolve. If the sender looked up the host before
    // checking the port, the error would be a different text.
    s.Host = "mail.invalid";
    s.SmtpType = c.Type;
    s.Port = c.Port;
    std::string error;
    EXPECT_FALSE(sender->Send(s, Message("a@x.test"), error));
    EXPECT_EQ(error, c.Error);
  }
}

TEST(TEmailSender, HourlyCapCountsPerDateAndHour) {
  auto sender = TestSender();
  sender->MaxPerHour = 12;
  // The clock returns this variable, so assigning to it moves the sender to another time without
  // waiting.
  TDateTime now = EncodeDateTime(2026, 5, 4, 9, 10);
  sender->Clock = [&] { return now; };
  std::string error;
  // Every attempt counts towards the cap, even though it fails on its port. These twelve use up
  // the hour, and the thirteenth is refused before the port is looked at.
  for (int i = 0; i < 12; ++i) {
    sender->Send(BadPort(), Message("a@x.test"), error);
    EXPECT_EQ(error, "Invalid SMTP port: 70000");
  }
  EXPECT_FALSE(sender->Send(BadPort(), Message("a@x.test"), error));
  EXPECT_EQ(error, "Too many emails sent per hour (12 max)");
  // The last second of the same clock hour: the count belongs to 9 o'clock and does not run for
  // sixty minutes from the first send.
  now = EncodeDateTime(2026, 5, 4, 9, 59, 59);
  sender->Send(BadPort(), Message("a@x.test"), error);
  EXPECT_EQ(error, "Too many emails sent per hour (12 max)");  // refused sends count as well
  now = EncodeDateTime(2026, 5, 4, 10, 0);
  sender->Send(BadPort(), Message("a@x.test"), error);
  EXPECT_EQ(error, "Invalid SMTP port: 70000");  // a new hour
  // Together with the send above this makes twelve and fills the 10 o'clock hour. A sender that
  // compared only the hour number would then refuse the send on the next day.
  for (int i = 0; i < 11; ++i) sender->Send(BadPort(), Message("a@x.test"), error);
  // The same hour of the next day is another hour.
  now = EncodeDateTime(2026, 5, 5, 10, 0);
  sender->Send(BadPort(), Message("a@x.test"), error);
  EXPECT_EQ(error, "Invalid SMTP port: 70000");

  // Without a MaxPerHour of its own, the sender lets all 30 attempts through to the port check.
  auto unlimited = TestSender();
  for (int i = 0; i < 30; ++i) {
    unlimited->Send(BadPort(), Message("a@x.test"), error);
    EXPECT_EQ(error, "Invalid SMTP port: 70000");
  }
}

TEST(TEmailSender, ThreadsCrossingAnHourLoseNoCounts) {
  auto sender = TestSender();
  sender->MaxPerHour = 60;
  // The first 100 sends see 9 o'clock, the next 100 ten o'clock.
  std::atomic<int> calls{0};
  // Relies on each send reading the clock once: 4 threads with 50 sends each make 200 readings,
  // 100 per hour. The counter is atomic because the threads call this at the same time.
  sender->Clock = [&] { return EncodeDateTime(2026, 5, 4, calls++ < 100 ? 9 : 10, 30); };
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        // Each send has its own error text, so the threads share only the sender and the two
        // atomic counters.
        std::string error;
        sender->Send(BadPort(), Message("a@x.test"), error);
        if (error.starts_with("Too many")) ++refused;
      }
    });
  for (auto& t : threads) t.join();
  // Each hour sees 100 sends and allows 60, so 40 are refused, 80 in all. A count lost between
  // threads would let more through and lower this number.
  EXPECT_EQ(refused.load(), 80);  // 40 in each hour
}

TEST(TEmailSender, AsynchronousSendsReportOnTheGuiThread) {
  auto sender = TestSender();
  TCallPump pump;
  sender->SetDispatcher(pump.Dispatcher());
  std::vector<std::string> reports;
  // Only its address matters: the handler must get back the very pointer that was given to
  // SendAsync.
  int tag = 0;
  sender->SendAsync(
      BadPort(), Message("a@x.test"),
      [&](bool Success, const std::string& Error, void* Tag) {
        EXPECT_EQ(Tag, &tag);
        reports.push_back((Success ? "ok " : "failed ") + Error);
      },
      &tag);
  const uint64_t cancelled = sender->SendAsync(
      BadPort(), Message("a@x.test"),
      [&](bool, const std::string&, void*) { reports.push_back("cancelled ran"); }, nullptr);
  // The reports wait in the pump, which has not run yet, so the cancelled handler cannot have been
  // called before this line.
  sender->CancelDone(cancelled);
  sender->SendAsync(BadPort(), Message("a@x.test"), nullptr,
                    nullptr);  // no handler, as the alert action sends
  // Both conditions are needed: a send may have finished while its report is still queued. The
  // handlers run inside this call, on the test's own thread, so the vector needs no lock.
  RunCallsUntil(pump, [&] { return sender->RunningSends() == 0 && pump.Pending() == 0; });
  // Exactly one entry: the cancelled send and the one without a handler add nothing.
  EXPECT_EQ(reports, std::vector<std::string>{"failed Invalid SMTP port: 70000"});
}

TEST(TEmailSender, FreeingTheSenderJoinsItsThreadsAndRunsNoHandler) {
  TWebPeer silent("web", /*Tls=*/false);  // accepts and never greets: the send waits for its time-out
  ASSERT_TRUE(silent.Ok());
  TCallPump pump;
  // Declared outside the block, so a handler that ran after the sender's end would still write to
  // a live variable and be noticed.
  bool ran = false;
  {
    auto sender = TestSender();
    // Long enough that the send is still waiting when the sender is freed, however slowly this thread runs.
    sender->TimeoutMs = 5000;
    sender->SetDispatcher(pump.Dispatcher());
    TEmailSettings s;
    s.Host = "127.0.0.1";
    s.Port = silent.Port();
    sender->SendAsync(
        s, Message("a@x.test"), [&](bool, const std::string&, void*) { ran = true; }, nullptr);
    // Shows that the send is still waiting for a greeting, so the end of the block really frees a
    // sender with a running thread.
    EXPECT_EQ(sender->RunningSends(), 1u);
  }  // joins the thread
  // Runs whatever the sender left in the queue; a report that survived it would set ran here.
  pump.RunPending();
  EXPECT_FALSE(ran);
}
