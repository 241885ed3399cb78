// The SMTP client against a real mail server (aiosmtpd) and a scripted peer on loopback.
#include "netlib/smtp/sync.h"

#include "base/hex.h"
#include "netlib/tls/transport_sync.h"
#include "netlib/tls/verify.h"
#include "tests/netlib/support/error_text.h"
#include "tests/netlib/support/tls_test_util.h"
#include "tests/support/display.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The shared loopback test CA and server certificate, with the CA as a trust store.
struct TSmtpCerts : TLoopbackCerts {
  // Each call reads the CA file again and builds a separate store, so a test can replace or drop
  // the client's TrustStore without touching another client's.
  std::shared_ptr<const TVantroTlsTrustStore> Store() const {
    return TVantroTlsTrustStore::FromPem(ReadFileText(CaPem()));
  }
};

// The static is built on the first call and then shared by the whole process, so every test and
// peer works with the same CA and server certificate. Tests that need TLS look at Error first and
// skip when it is not empty.
const TSmtpCerts& Certs() {
  static const TSmtpCerts certs{LoopbackCerts()};
  return certs;
}

// ---- The scripted peer ----

class TScriptPeer {
 public:
  // Starts tests/netlib/smtp/smtp_script_peer.py with the steps (one per line); with Tls the peer gets the
  // test certificate for its TLS step.
  explicit TScriptPeer(const std::string& Script, bool Tls = false) {
    // The arguments are positional: the script text comes first, and the certificate and key
    // follow it as a pair or not at all.
    std::vector<std::string> argv = {SystemTool("python3"),
                                     SourceDir() + "/tests/netlib/smtp/smtp_script_peer.py", Script};
    if (Tls) {
      argv.push_back(Certs().Cert());
      argv.push_back(Certs().Key());
    }
    Process_ = std::make_unique<TPeerProcess>(argv);
    // Output arrives piecemeal, so the port is parsed only once the line end after it is there.
    // Without that check "PORT 54" could be read from a half-written "PORT 54321". The offset 5
    // skips "PORT " and stoi stops at the line end.
    PollUntil(
        [&] {
          const std::string out = Process_->Output();
          const size_t at = out.find("PORT ");
          if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
            Port_ = static_cast<uint16_t>(std::stoi(out.substr(at + 5)));
            return true;
          }
          // A peer that exits before naming its port ends the polling early. Port_ then stays 0,
          // which the tests assert against before they connect.
          return !Process_->Running();
        },
        10000);
  }
  uint16_t Port() const { return Port_; }
  // Waits until connection N (from 1) has ended, then returns everything the peer logged.
  std::string Log(int Connection = 1) {
    // The peer logs in its own process, behind the client. Waiting for the end mark matters above
    // all for checks that a text is absent: on a log read too early they would pass without
    // proving anything.
    Process_->WaitForOutput("END " + std::to_string(Connection));
    return Process_->Output();
  }

 private:
  std::unique_ptr<TPeerProcess> Process_;
  // 0 means that no port was announced.
  uint16_t Port_ = 0;
};

// Fixture for the tests that run against the scripted peer. Skipping in SetUp keeps the test body
// from running, so no test tries to start a peer without an interpreter.
class TSmtpScriptTest : public testing::Test {
 protected:
  void SetUp() override {
    if (SystemTool("python3").empty()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  }
  // A client for the peer: short time-outs, a fixed EHLO name.
  void Configure(TVantroSmtpClient& C, const TScriptPeer& Peer) {
    // Tests change single settings after this call, because it overwrites the time-out and, when
    // certificates exist, the trust store. The early return leaves out just the store, so tests
    // without TLS still run when the certificates could not be made.
    C.Host = "127.0.0.1";
    C.Port = Peer.Port();
    C.HeloName = "client.test";
    C.Timeout = 5000;
    if (!Certs().Error.empty()) return;
    C.TrustStore = Certs().Store();
  }
  // The body holds a line with a single dot, which SMTP would take for the end of the message if
  // it were sent unchanged. The fixed Message-ID and date keep these fields the same in each run.
  static TVantroMailMessage Message(std::vector<std::string> To = {"a@x.test"}) {
    TVantroMailMessage m;
    m.From.Address = "from@x.test";
    for (const auto& t : To) m.To.Add(t);
    m.Subject = "s";
    m.Body = "hello\n.\n";
    m.MessageId = "<m@x.test>";
    m.Date = 46000;
    return m;
  }
};

// In the scripts an S step sends a line and an R step names the command expected next, in full or
// just by its beginning, as in "R MAIL". EOF leaves the connection open and silent, which the
// time-out cases rely on, while CLOSE makes the peer end it.
const char kGreeting[] = "S 220 peer.test ESMTP\nR EHLO client.test\n";

TEST_F(TSmtpScriptTest, PipelinedTransactionReadsEveryReplyAfterOneWrite) {
  // The peer reads MAIL, both RCPTs and DATA before it answers anything: a client that waited for the MAIL
  // reply would never get one.
  TScriptPeer peer(
      std::string(kGreeting) +
      "S 250-peer.test\nS 250-PIPELINING\nS 250 8BITMIME\n"
      "R MAIL FROM:<from@x.test>\nR RCPT TO:<a@x.test>\nR RCPT TO:<b@x.test>\nR DATA\n"
      "S 250 ok\nS 251 forwarded\nS 250 ok\nS 354 go\nDATA\nS 250 queued\nR QUIT\nS 221 bye\nEOF");
  // Port 0 means the peer did not start. ASSERT stops the test here, before a connection error
  // could hide the cause.
  ASSERT_NE(peer.Port(), 0);
  TVantroSmtpClient c;
  Configure(c, peer);
  c.UsePipelining = true;
  c.Connect();
  c.SendMail(Message({"a@x.test", "b@x.test"}));
  EXPECT_TRUE(c.RejectedRecipients().empty());
  c.Quit();
  EXPECT_FALSE(c.Connected());
  const std::string log = peer.Log();
  // A command that differs from its R step shows up as MISMATCH, so its absence confirms both the
  // wording and the order of the commands.
  EXPECT_EQ(log.find("MISMATCH"), std::string::npos) << log;
  EXPECT_NE(log.find("DATA \"Date: "), std::string::npos) << log;
  // The body "hello\n.\n" must leave as "hello", CRLF, two dots, CRLF. The log prints line ends as
  // escapes, hence the doubled backslashes here, and the closing quote in the pattern pins this
  // text to the end of the data.
  EXPECT_NE(log.find("hello\\r\\n..\\r\\n\""), std::string::npos) << log;  // dot-stuffed on the wire
}

TEST_F(TSmtpScriptTest, PipelinedRefusedRecipientDisconnectsAfterTheDataReply) {
  TScriptPeer peer(std::string(kGreeting) +
                   "S 250-peer.test\nS 250 PIPELINING\n"
                   "R MAIL\nR RCPT TO:<a@x.test>\nR RCPT TO:<b@x.test>\nR RCPT TO:<c@x.test>\nR DATA\n"
                   "S 250 ok\nS 250 ok\nS 550 5.1.1 no such user\nS 250 ok\nS 354 go\nEOF");
  ASSERT_NE(peer.Port(), 0);
  TVantroSmtpClient c;
  Configure(c, peer);
  c.UsePipelining = true;
  c.Connect();
  try {
    c.SendMail(Message({"a@x.test", "b@x.test", "c@x.test"}));
    FAIL() << "no exception";
  } catch (const EVantroSmtpError& e) {
    // The exception carries the refused recipient's 550 and not the later 354, and its text names
    // the address so the caller can tell which of the three failed.
    EXPECT_EQ(e.Code(), 550);
    EXPECT_STREQ(e.what(), "SMTP 550: b@x.test: 5.1.1 no such user");
  }
  EXPECT_FALSE(c.Connected());
  // Entries have the form address=code text. The two accepted recipients are not listed, although
  // nothing was delivered to them.
  EXPECT_EQ(c.RejectedRecipients(), std::vector<std::string>{"b@x.test=550 5.1.1 no such user"});
  const std::string log = peer.Log();
  EXPECT_NE(log.find("EOF"), std::string::npos) << log;
  EXPECT_EQ(log.find("C: Date:"), std::string::npos) << log;  // no message data after the 354
}

// The server offers PIPELINING but UsePipelining is not set, so the client waits for each reply.
// The 550 is therefore known before DATA is sent, and RSET can clear the transaction and keep the
// session usable, unlike in the pipelined case.
TEST_F(TSmtpScriptTest, CommandByCommandRefusalResetsAndKeepsTheConnection) {
  TScriptPeer peer(
      std::string(kGreeting) +
      "S 250-peer.test\nS 250 PIPELINING\n"
      "R MAIL\nS 250 ok\nR RCPT TO:<a@x.test>\nS 250 ok\nR RCPT TO:<b@x.test>\nS 550 5.1.1 unknown\n"
      "R RSET\nS 250 reset\n"
      "R MAIL\nS 250 ok\nR RCPT TO:<a@x.test>\nS 250 ok\nR DATA\nS 354 go\nDATA\nS 250 queued\n"
      "R QUIT\nS 221 bye\nEOF");
  ASSERT_NE(peer.Port(), 0);
  TVantroSmtpClient c;
  Configure(c, peer);
  c.Connect();
  // ErrorOf gives the text of the exception the callable throws, and an empty string when it
  // throws nothing.
  EXPECT_EQ(ErrorOf([&] {
              c.SendMail(Message({"a@x.test", "b@x.test"}));
            }),
            "SMTP 550: b@x.test: 5.1.1 unknown");
  EXPECT_TRUE(c.Connected());
  EXPECT_EQ(c.LastReplyCode(), 250);  // the RSET's reply
  // The second message runs on the same connection. It would fail if the RSET had been left out or
  // its reply had not been read, since the replies would then be one step behind the commands.
  c.SendMail(Message({"a@x.test"}));
  c.Quit();
  const std::string log = peer.Log();
  EXPECT_EQ(log.find("MISMATCH"), std::string::npos) << log;
  EXPECT_NE(log.find("DATA "), std::string::npos) << log;
}

TEST_F(TSmtpScriptTest, AcceptPartialRecipientsSendsToTheOthers) {
  TScriptPeer peer(std::string(kGreeting) +
                   "S 250 peer.test\n"
                   "R MAIL\nS 250 ok\nR RCPT TO:<a@x.test>\nS 550 nobody\nR RCPT TO:<b@x.test>\nS 250 ok\n"
                   "R DATA\nS 354 go\nDATA\nS 250 queued\nR QUIT\nS 221 bye\nEOF");
  ASSERT_NE(peer.Port(), 0);
  TVantroSmtpClient c;
  Configure(c, peer);
  c.AcceptPartialRecipients = true;
  c.Connect();
  c.SendMail(Message({"a@x.test", "b@x.test"}));
  EXPECT_EQ(c.RejectedRecipients(), std::vector<std::string>{"a@x.test=550 nobody"});
  c.Quit();
  EXPECT_EQ(peer.Log().find("MISMATCH"), std::string::npos);
}

// A 421 announces that the server is closing the channel, so nothing more may be sent, neither
// RSET nor QUIT. Each case places the 421 at a later step of the session and expects the same
// result: error code 421, no connection and no transport.
TEST_F(TSmtpScriptTest, A421AtAnyStepDisconnectsBeforeRaising) {
  struct TCase {
    std::string Name;
    std::string Script;  // after the greeting and EHLO line
    // True where the 421 arrives during Connect. In the other cases Connect has to return normally
    // and the error comes out of SendMail, which also does the authentication.
    bool FailsInConnect;
  } cases[] = {
      {"greeting", "", true},
      {"EHLO", "S 421 4.3.2 shutting down", true},
      {"AUTH", "S 250-peer.test\nS 250 AUTH PLAIN\nR AUTH PLAIN\nS 421 4.3.2 shutting down", false},
      {"MAIL", "S 250 peer.test\nR MAIL\nS 421 4.3.2 shutting down", false},
      {"RCPT", "S 250 peer.test\nR MAIL\nS 250 ok\nR RCPT\nS 421 4.3.2 shutting down", false},
      {"DATA", "S 250 peer.test\nR MAIL\nS 250 ok\nR RCPT\nS 250 ok\nR DATA\nS 421 4.3.2 shutting down",
       false},
      {"end of data",
       "S 250 peer.test\nR MAIL\nS 250 ok\nR RCPT\nS 250 ok\nR DATA\nS 354 go\nDATA\nS 421 4.3.2 shutting "
       "down",
       false},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.Name);
    // The greeting case needs a script of its own, because kGreeting would already have sent a
    // 220. Its Script field is not used.
    const std::string script =
        tc.Name == "greeting" ? "S 421 4.3.2 busy\nEOF" : std::string(kGreeting) + tc.Script + "\nEOF";
    TScriptPeer peer(script);
    ASSERT_NE(peer.Port(), 0);
    TVantroSmtpClient c;
    Configure(c, peer);
    // Credentials are set for the AUTH case alone. In the other cases they would make the client
    // attempt authentication before MAIL, which those scripts do not expect.
    if (tc.Name == "AUTH") {
      c.Username = "u";
      c.Password = "p";
    }
    try {
      c.Connect();
      // Reached only if Connect did not throw, so this catches a greeting or EHLO case that was
      // wrongly accepted.
      EXPECT_FALSE(tc.FailsInConnect);
      c.SendMail(Message());
      ADD_FAILURE() << "no exception";
    } catch (const EVantroSmtpError& e) {
      EXPECT_EQ(e.Code(), 421);
      // rfind with position 0 tests for a prefix. Only the common part is compared, since the
      // greeting says "busy" and the other steps say "shutting down".
      EXPECT_EQ(std::string(e.what()).rfind("SMTP 421: 4.3.2 ", 0), 0u) << e.what();
    }
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(c.Transport(), nullptr);
    c.Quit();  // nothing left to say: no QUIT reaches the peer
    const std::string log = peer.Log();
    EXPECT_NE(log.find("EOF"), std::string::npos) << log;
    EXPECT_EQ(log.find("C: QUIT"), std::string::npos) << log;
    EXPECT_EQ(log.find("C: RSET"), std::string::npos) << log;
  }
}

// Credentials are set in all four cases, and here ssStartTlsIfOffered is as strict as
// ssStartTlsRequired: a refused STARTTLS and a missing one both end the session. Going on in clear
// text would expose the password, although the server offers PLAIN and LOGIN.
TEST_F(TSmtpScriptTest, StartTlsRefusedOrMissingEndsTheSessionBeforeAuth) {
  struct TCase {
    TVantroSmtpSecurity Security;
    std::string Script;
    std::string Error;
  } cases[] = {
      {ssStartTlsRequired,
       "S 250-peer.test\nS 250-STARTTLS\nS 250 AUTH PLAIN LOGIN\nR STARTTLS\nS 454 4.7.0 TLS not available",
       "SMTP 454: 4.7.0 TLS not available"},
      {ssStartTlsIfOffered,
       "S 250-peer.test\nS 250-STARTTLS\nS 250 AUTH PLAIN LOGIN\nR STARTTLS\nS 454 4.7.0 TLS not available",
       "SMTP 454: 4.7.0 TLS not available"},
      {ssStartTlsRequired, "S 250-peer.test\nS 250 AUTH PLAIN LOGIN",
       "SMTP server does not advertise required STARTTLS"},
      {ssStartTlsIfOffered, "S 250-peer.test\nS 250 AUTH PLAIN LOGIN",
       "SMTP server does not advertise required STARTTLS"},
  };
  for (const TCase& tc : cases) {
    // The two modes expect the same error texts, so the mode is added to tell the cases apart in a
    // failure report.
    SCOPED_TRACE(tc.Error + (tc.Security == ssStartTlsRequired ? " (required)" : " (if offered)"));
    TScriptPeer peer(std::string(kGreeting) + tc.Script + "\nEOF");
    ASSERT_NE(peer.Port(), 0);
    TVantroSmtpClient c;
    Configure(c, peer);
    c.Security = tc.Security;
    c.Username = "user";
    c.Password = "secret";
    // Connect succeeds even in ssStartTlsRequired mode, because it stops after EHLO. STARTTLS is
    // negotiated by Authenticate, or by SendMail when the caller did not authenticate first.
    c.Connect();
    EXPECT_EQ(ErrorOf([&] { c.SendMail(Message()); }), tc.Error);
    EXPECT_FALSE(c.Connected());
    const std::string log = peer.Log();
    EXPECT_EQ(log.find("C: AUTH"), std::string::npos) << log;
    EXPECT_EQ(log.find("C: MAIL"), std::string::npos) << log;
  }
}

// The RAW step sends the 220 and a second reply line together, before any TLS handshake. If the
// client kept those extra bytes, it would later take them for a reply given under TLS, so it must
// end the session instead.
TEST_F(TSmtpScriptTest, PlainTextAfterTheStartTlsAnswerIsRefused) {
  TScriptPeer peer(
      std::string(kGreeting) +
      "S 250-peer.test\nS 250 STARTTLS\nR STARTTLS\nRAW 220 go ahead\\r\\n250 AUTH PLAIN\\r\\n\nEOF");
  ASSERT_NE(peer.Port(), 0);
  TVantroSmtpClient c;
  Configure(c, peer);
  c.Security = ssStartTlsRequired;
  c.Username = "user";
  c.Password = "secret";
  c.Connect();
  EXPECT_EQ(ErrorOf([&] { c.Authenticate(); }), "SMTP server sent plaintext after accepting STARTTLS");
  EXPECT_FALSE(c.Connected());
  EXPECT_NE(peer.Log().find("EOF"), std::string::npos);
}

// The two EHLO replies differ on purpose: the first offers just PLAIN, the second adds the CRAM
// mechanisms. What was learned in clear text must be dropped after the handshake, and the
// automatic choice must then take CRAM-SHA1 from the new list, ahead of CRAM-MD5 and PLAIN.
TEST_F(TSmtpScriptTest, StartTlsThenNewEhloThenCramOverTls) {
  if (!Certs().Error.empty()) GTEST_SKIP() << Certs().Error;
  TScriptPeer peer(
      std::string(kGreeting) +
          "S 250-peer.test\nS 250-STARTTLS\nS 250 AUTH PLAIN\nR STARTTLS\nS 220 go ahead\nTLS\n"
          "R EHLO client.test\nS 250-peer.test\nS 250 AUTH PLAIN CRAM-MD5 CRAM-SHA1\n"
          "R AUTH CRAM-SHA1\nCRAM sha1 user s3cr3t\n"
          "R MAIL\nS 250 ok\nR RCPT\nS 250 ok\nR DATA\nS 354 go\nDATA\nS 250 queued\nR QUIT\nS 221 bye\nEOF",
      /*Tls=*/true);
  ASSERT_NE(peer.Port(), 0);
  TVantroSmtpClient c;
  Configure(c, peer);
  c.Security = ssStartTlsRequired;
  c.Username = "user";
  c.Password = "s3cr3t";
  c.Connect();
  // Connect has exchanged just the greeting and the first EHLO. The handshake, the second EHLO and
  // AUTH all happen inside Authenticate.
  EXPECT_FALSE(c.IsSecure());
  ASSERT_TRUE(c.Authenticate());
  EXPECT_TRUE(c.IsSecure());
  EXPECT_TRUE(c.Capabilities().AdvertisesMechanism(amCramMd5));  // the capabilities of the second EHLO
  // The session is already authenticated, so SendMail must start with MAIL. A second AUTH would be
  // a mismatch in the script.
  c.SendMail(Message());
  c.Quit();
  const std::string log = peer.Log();
  EXPECT_NE(log.find("CRAM OK"), std::string::npos) << log;
  EXPECT_EQ(log.find("MISMATCH"), std::string::npos) << log;
}

TEST_F(TSmtpScriptTest, StartTlsWithAnUntrustedCertificateFails) {
  if (!Certs().Error.empty()) GTEST_SKIP() << Certs().Error;
  TScriptPeer peer(
      std::string(kGreeting) + "S 250-peer.test\nS 250 STARTTLS\nR STARTTLS\nS 220 go ahead\nTLS\nEOF",
      /*Tls=*/true);
  ASSERT_NE(peer.Port(), 0);
  TVantroSmtpClient c;
  Configure(c, peer);
  // This must follow Configure, which would otherwise put the test CA back.
  c.TrustStore = std::make_shared<TVantroTlsTrustStore>();  // trusts nothing
  c.Security = ssStartTlsRequired;
  c.Username = "user";
  c.Password = "secret";
  c.Connect();
  const std::string error = ErrorOf([&] { c.Authenticate(); });
  // The text after the prefix depends on the TLS layer, so just the start is compared.
  EXPECT_EQ(error.rfind("TLS: ", 0), 0u) << error;
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(peer.Log().find("C: AUTH"), std::string::npos);
}

TEST_F(TSmtpScriptTest, Ehlo502FallsBackToHelo) {
  // Shared by the first two blocks: the 502 to EHLO makes the client try HELO on the same
  // connection.
  const std::string helo =
      std::string(kGreeting) + "S 502 5.5.1 unrecognized\nR HELO client.test\nS 250 peer.test\n";
  {
    TScriptPeer peer(
        helo +
        "R MAIL\nS 250 ok\nR RCPT\nS 250 ok\nR DATA\nS 354 go\nDATA\nS 250 queued\nR QUIT\nS 221 bye\nEOF");
    ASSERT_NE(peer.Port(), 0);
    TVantroSmtpClient c;
    Configure(c, peer);
    c.Username = "u";
    c.Password = "p";
    // A HELO reply lists no extensions, so no AUTH mechanism is known. amNone lets the mail go out
    // without AUTH although credentials are set, and the script accordingly expects MAIL right
    // after HELO.
    c.Mechanism = amNone;
    c.Connect();
    EXPECT_TRUE(c.Capabilities().Lines.empty());
    c.SendMail(Message());
    c.Quit();
    EXPECT_EQ(peer.Log().find("MISMATCH"), std::string::npos);
  }
  {
    TScriptPeer peer(helo + "EOF");
    ASSERT_NE(peer.Port(), 0);
    TVantroSmtpClient c;
    Configure(c, peer);
    // Without capabilities STARTTLS cannot have been advertised, so a client that requires it
    // fails after the fallback as well. No user name is needed for this check.
    c.Security = ssStartTlsRequired;
    c.Connect();
    EXPECT_EQ(ErrorOf([&] { c.Authenticate(); }), "SMTP server does not advertise required STARTTLS");
  }
  {
    // With EHLO turned off the client says HELO at once.
    TScriptPeer peer("S 220 peer.test\nR HELO client.test\nS 250 peer.test\nR QUIT\nS 221 bye\nEOF");
    ASSERT_NE(peer.Port(), 0);
    TVantroSmtpClient c;
    Configure(c, peer);
    // UseEhlo has to be set before Connect, which sends the first command. The script is written
    // out in full because kGreeting expects EHLO.
    c.UseEhlo = false;
    c.Connect();
    c.Quit();
    EXPECT_EQ(peer.Log().find("MISMATCH"), std::string::npos);
  }
}

// Mechanism is left at its default, so the client picks from the advertised list. The scripts pin
// down the order of its attempts: CRAM-MD5 before LOGIN and PLAIN, and LOGIN before PLAIN. They
// also show that a 535 to CRAM-MD5 lets the next mechanism try, while a 535 to LOGIN stops the
// sequence.
TEST_F(TSmtpScriptTest, AutomaticAuthenticationSequences) {
  struct TCase {
    std::string Name;
    std::string Script;
    std::string Error;  // empty: authenticated
  } cases[] = {
      // A refused password with LOGIN ends the attempts: PLAIN is not tried.
      {"LOGIN 535",
       "S 250-peer.test\nS 250 AUTH PLAIN LOGIN\nR AUTH LOGIN\nS 334 VXNlcm5hbWU6\nR dXNlcg==\nS 334 "
       "UGFzc3dvcmQ6\n"
       "R d3Jvbmc=\nS 535 5.7.8 bad credentials",
       "SMTP 535: 5.7.8 bad credentials"},
      // CRAM-MD5 refused: LOGIN comes next and succeeds.
      {"CRAM-MD5 535 then LOGIN",
       "S 250-peer.test\nS 250 AUTH LOGIN CRAM-MD5\nR AUTH CRAM-MD5\nS 334 PDEyMzRAcGVlcj4=\nR dXNlc\n"
       "S 535 5.7.8 no\nR AUTH LOGIN\nS 334 VXNlcm5hbWU6\nR dXNlcg==\nS 334 UGFzc3dvcmQ6\nR d3Jvbmc=\nS 235 "
       "ok",
       ""},
      // Every mechanism refused with something other than 535: the first failure is reported.
      {"first failure kept",
       "S 250-peer.test\nS 250 AUTH CRAM-MD5 PLAIN\nR AUTH CRAM-MD5\nS 504 5.5.4 not now\n"
       "R AUTH PLAIN AHVzZXIAd3Jvbmc=\nS 454 4.7.0 later",
       "SMTP 504: 5.5.4 not now"},
      {"nothing usable", "S 250-peer.test\nS 250 AUTH XOAUTH2 GSSAPI",
       "SMTP server advertises no supported authentication mechanism"},
      // The initial response is answered with an empty challenge: PLAIN sends it again.
      {"PLAIN challenge",
       "S 250-peer.test\nS 250 AUTH PLAIN\nR AUTH PLAIN AHVzZXIAd3Jvbmc=\nS 334 \nR AHVzZXIAd3Jvbmc=\nS 235 "
       "ok",
       ""},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.Name);
    TScriptPeer peer(std::string(kGreeting) + tc.Script + "\nEOF");
    ASSERT_NE(peer.Port(), 0);
    TVantroSmtpClient c;
    Configure(c, peer);
    // The client's answers in the scripts depend on this user name and password, so the scripts
    // must change together with them.
    c.Username = "user";
    c.Password = "wrong";
    c.Connect();
    // An empty expected text means that Authenticate must not throw, and the Authenticated flag
    // has to agree with that.
    EXPECT_EQ(ErrorOf([&] { c.Authenticate(); }), tc.Error);
    EXPECT_EQ(c.Authenticated(), tc.Error.empty());
    // These scripts have no QUIT step and no 221. Quit must still return without throwing.
    c.Quit();
    const std::string log = peer.Log();
    EXPECT_EQ(log.find("MISMATCH"), std::string::npos) << log;
    // Commands sent after the last R step have no step to be compared with, so a further AUTH
    // PLAIN would not show as a mismatch and is looked for directly.
    if (tc.Name == "LOGIN 535") {
      EXPECT_EQ(log.find("C: AUTH PLAIN"), std::string::npos) << log;
    }
  }
}

// Each block uses its own peer and client, because an authentication attempt leaves state in the
// session that would affect the next one.
TEST_F(TSmtpScriptTest, ExplicitMechanismsAndCramAnswers) {
  {
    // The CRAM step gives the peer the hash, user name and password it needs to check the client's
    // digest, so no fixed answer has to be written into the script.
    TScriptPeer peer(std::string(kGreeting) +
                     "S 250-peer.test\nS 250 AUTH CRAM-MD5\nR AUTH CRAM-MD5\nCRAM md5 tim tanstaaf\nEOF");
    ASSERT_NE(peer.Port(), 0);
    TVantroSmtpClient c;
    Configure(c, peer);
    c.Username = "tim";
    c.Password = "tanstaaf";
    c.Mechanism = amCramMd5;
    c.Connect();
    EXPECT_TRUE(c.Authenticate());
    c.Quit();
    EXPECT_NE(peer.Log().find("CRAM OK"), std::string::npos);
  }
  {
    // XOAUTH2: the error challenge is answered with an empty line, then the final reply fails.
    TScriptPeer peer(std::string(kGreeting) +
                     "S 250-peer.test\nS 250 AUTH XOAUTH2 PLAIN\n"
                     "R AUTH XOAUTH2 dXNlcj1tZUB4LnRlc3QBYXV0aD1CZWFyZXIgdG9rZW4BAQ==\n"
                     "S 334 eyJzdGF0dXMiOiI0MDEifQ==\nR \nS 535 5.7.8 token expired\nEOF");
    ASSERT_NE(peer.Port(), 0);
    TVantroSmtpClient c;
    Configure(c, peer);
    c.Username = "me@x.test";
    c.Password = "token";
    // For this mechanism the Password field carries the access token.
    c.Mechanism = amXOAuth2;
    c.Connect();
    EXPECT_EQ(ErrorOf([&] { c.Authenticate(); }), "SMTP 535: 5.7.8 token expired");
    c.Quit();
    EXPECT_EQ(peer.Log().find("MISMATCH"), std::string::npos);
  }
  {
    TScriptPeer peer(std::string(kGreeting) + "S 250-peer.test\nS 250 AUTH PLAIN\nEOF");
    ASSERT_NE(peer.Port(), 0);
    TVantroSmtpClient c;
    Configure(c, peer);
    c.Username = "u";
    c.Password = "p";
    // An explicitly chosen mechanism is not replaced by another one: the server offers PLAIN, yet
    // the client fails without sending an AUTH command.
    c.Mechanism = amLogin;
    c.Connect();
    EXPECT_EQ(ErrorOf([&] { c.Authenticate(); }), "requested SMTP AUTH mechanism is not advertised");
  }
  {
    // A challenge that is not Base64 cancels the exchange with "*" before the error propagates.
    TScriptPeer peer(
        std::string(kGreeting) +
        "S 250-peer.test\nS 250 AUTH CRAM-MD5\nR AUTH CRAM-MD5\nS 334 not*base64\nR *\nS 501 cancelled\nEOF");
    ASSERT_NE(peer.Port(), 0);
    TVantroSmtpClient c;
    Configure(c, peer);
    c.Username = "u";
    c.Password = "p";
    c.Connect();
    // The client reads the 501 to its "*" but reports its own decoding error, which names the real
    // cause. Reading that reply keeps commands and replies in step, so the connection can still be
    // closed with Quit.
    EXPECT_EQ(ErrorOf([&] { c.Authenticate(); }), "invalid SMTP base64 challenge");
    c.Quit();
    EXPECT_EQ(peer.Log().find("MISMATCH"), std::string::npos);
  }
  {
    // No user name and no password: no AUTH at all.
    TScriptPeer peer(std::string(kGreeting) + "S 250-peer.test\nS 250 AUTH PLAIN\nR QUIT\nS 221 bye\nEOF");
    ASSERT_NE(peer.Port(), 0);
    TVantroSmtpClient c;
    Configure(c, peer);
    c.Connect();
    // With nothing to authenticate the call counts as a success, so callers need not check for
    // credentials first. The script expects QUIT as the next command.
    EXPECT_TRUE(c.Authenticate());
    c.Quit();
    EXPECT_EQ(peer.Log().find("MISMATCH"), std::string::npos);
  }
}

TEST_F(TSmtpScriptTest, OversizedAndBrokenReplies) {
  std::string lines;
  // 256 continuation lines and the closing "250 last" make a reply of 257 lines, which is over the
  // client's limit. A limit is needed because a server could otherwise go on sending continuation
  // lines and keep the client collecting them.
  for (int i = 0; i < 256; ++i) lines += "S 250-capability" + std::to_string(i) + "\n";
  {
    TScriptPeer peer(std::string(kGreeting) + lines + "S 250 last\nEOF");
    ASSERT_NE(peer.Port(), 0);
    TVantroSmtpClient c;
    Configure(c, peer);
    EXPECT_EQ(ErrorOf([&] { c.Connect(); }), "SMTP reply has too many lines");
    EXPECT_FALSE(c.Connected());
  }
  {
    // The hyphen in "250-partial" promises another line, so the close leaves the reply unfinished.
    // The client must report a disconnect instead of accepting the part it has.
    TScriptPeer peer(std::string(kGreeting) + "RAW 250-partial\\r\\n\nCLOSE");
    ASSERT_NE(peer.Port(), 0);
    TVantroSmtpClient c;
    Configure(c, peer);
    try {
      c.Connect();
      FAIL() << "no exception";
    } catch (const EVantroDisconnected& e) {
      EXPECT_STREQ(e.what(), "SMTP server closed before completing its reply");
    }
  }
  {
    // A server that greets and then says nothing: the per-operation time-out ends the wait.
    TScriptPeer peer(std::string(kGreeting) + "EOF");
    ASSERT_NE(peer.Port(), 0);
    TVantroSmtpClient c;
    Configure(c, peer);
    // Replaces the 5000 from Configure, so it has to come after that call.
    c.Timeout = 300;
    EXPECT_THROW(c.Connect(), EVantroTimeoutError);
    EXPECT_FALSE(c.Connected());
  }
  {
    TScriptPeer peer(std::string(kGreeting) + "EOF");
    ASSERT_NE(peer.Port(), 0);
    TVantroSmtpClient c;
    Configure(c, peer);
    // Timeout stays at 5000 here, so the early end comes from the limit on the whole operation.
    // Both limits raise the same exception type.
    c.TotalTimeout = 300;
    EXPECT_THROW(c.Connect(), EVantroTimeoutError);
  }
}

// The code of a reply's first line governs the whole reply: it ends at a line with that same code
// followed by a space, and lines of another form are kept as text.
TEST_F(TSmtpScriptTest, ForeignLinesInsideAMultiLineReplyAreItsText) {
  {
    // A greeting with a line of plain text between its first and its last line.
    TScriptPeer peer(
        "S 220-banner\nS some text\nS 220 ready\nR EHLO client.test\nS 250-peer.test\nS 250 AUTH PLAIN\n"
        "R QUIT\nS 221 bye\nEOF");
    ASSERT_NE(peer.Port(), 0);
    TVantroSmtpClient c;
    Configure(c, peer);
    c.Connect();
    EXPECT_TRUE(c.Connected());
    EXPECT_TRUE(c.Capabilities().AdvertisesMechanism(amPlain));
    c.Quit();
    EXPECT_EQ(peer.Log().find("MISMATCH"), std::string::npos);
  }
  {
    // A line with another code is text: "251-STARTTLS" does not advertise STARTTLS.
    TScriptPeer peer(std::string(kGreeting) + "S 250-peer.test\nS 251-STARTTLS\nS 250 AUTH PLAIN\nEOF");
    ASSERT_NE(peer.Port(), 0);
    TVantroSmtpClient c;
    Configure(c, peer);
    c.Security = ssStartTlsRequired;
    c.Connect();
    // The first line of the reply, the server's name, is left out. "250 AUTH PLAIN" loses its
    // code, while "251-STARTTLS" keeps its own, so it does not match the STARTTLS keyword.
    EXPECT_EQ(c.Capabilities().Lines, (std::vector<std::string>{"251-STARTTLS", "AUTH PLAIN"}));
    EXPECT_EQ(ErrorOf([&] { c.Authenticate(); }), "SMTP server does not advertise required STARTTLS");
    EXPECT_FALSE(c.Connected());
    const std::string log = peer.Log();
    EXPECT_EQ(log.find("C: STARTTLS"), std::string::npos) << log;
  }
  {
    // A last line with another code does not end the reply: the server's close does.
    TScriptPeer peer(std::string(kGreeting) + "S 250-peer.test\nS 250-STARTTLS\nS 550 AUTH PLAIN\nCLOSE");
    ASSERT_NE(peer.Port(), 0);
    TVantroSmtpClient c;
    Configure(c, peer);
    c.Timeout = 20000;  // the close ends the wait, not a time-out
    try {
      c.Connect();
      FAIL() << "no exception";
    } catch (const EVantroDisconnected& e) {
      // "550 AUTH PLAIN" has the space that marks a last line, but its code is not the 250 the
      // reply began with. The client goes on reading until the close.
      EXPECT_STREQ(e.what(), "SMTP server closed before completing its reply");
    }
    EXPECT_FALSE(c.Connected());
  }
}

// Calls made in the wrong state must give a clear error or do nothing. No server is needed, so
// this test does not use the fixture.
TEST(TVantroSmtpClient, MisuseIsRefused) {
  TVantroSmtpClient c;
  // A name made of blanks counts as empty, so it is refused before a connection is tried.
  c.Host = "  ";
  EXPECT_EQ(ErrorOf([&] { c.Connect(); }), "SMTP host name is empty");
  EXPECT_THROW(c.Authenticate(), EVantroDisconnected);
  EXPECT_EQ(ErrorOf([&] { c.SendMail(TVantroMailMessage()); }), "SMTP client is not connected");
  // Quit without a connection must not throw, so cleanup code can call it unconditionally.
  c.Quit();
  // Nothing listens on a port that is free, so the connection is refused and the client must stay
  // unconnected.
  const uint16_t port = FreeLoopbackPort();
  c.Host = "127.0.0.1";
  c.Port = port;
  EXPECT_THROW(c.Connect(), EVantroConnectError);
  EXPECT_FALSE(c.Connected());
}

// ---- A real mail server ----

class TSmtpServerTest : public testing::Test {
 protected:
  void SetUp() override {
    if (SystemTool("python3").empty()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
    // Importing the module in a separate interpreter gives exit code 0 only if it is installed, so
    // a missing package skips the test instead of failing it.
    if (RunProgram({SystemTool("python3"), "-c", "import aiosmtpd"}) != 0)
      GTEST_SKIP() << "python3-aiosmtpd is not installed";
  }

  // Starts aiosmtpd in Mode ("plain", "starttls", "tls"); with User, AUTH PLAIN and LOGIN are offered.
  bool Start(const std::string& Mode, const std::string& User = "", const std::string& Password = "") {
    // Here the test chooses the port and hands it to the server, whereas the scripted peer picks
    // its own and prints it.
    Port_ = FreeLoopbackPort();
    std::vector<std::string> argv = {SystemTool("python3"),
                                     SourceDir() + "/tests/netlib/smtp/smtp_server_peer.py",
                                     std::to_string(Port_), Mode, Dir_.Path()};
    // The optional arguments are positional too: the certificate pair comes before the user and
    // password, and in plain mode the user follows the directory directly.
    if (Mode != "plain") {
      argv.push_back(Certs().Cert());
      argv.push_back(Certs().Key());
    }
    if (!User.empty()) {
      argv.push_back(User);
      argv.push_back(Password);
    }
    Server_ = std::make_unique<TPeerProcess>(argv);
    // Connecting before READY could fail because the server is not listening yet, so tests assert
    // this result first.
    return Server_->WaitForOutput("READY");
  }

  // Needs Port_, so Start has to be called before it.
  void Configure(TVantroSmtpClient& C, TVantroSmtpSecurity Security) {
    C.Host = "127.0.0.1";
    C.Port = Port_;
    C.Security = Security;
    C.Timeout = 10000;
    C.TrustStore = Certs().Store();
  }

  // The fields python's email package reads from received message N, one "name=JSON" per line.
  std::string Parsed(int N) {
    const std::string file = Dir_.File(std::to_string(N) + ".eml");
    // The server stores messages in another process, so the file may appear after SendMail has
    // returned. If it does not come, the returned text matches none of the expected fields and is
    // shown in the failure output.
    if (!PollUntil([&] { return std::filesystem::exists(file); }, 10000))
      return "no message " + std::to_string(N);
    std::string out;
    RunProgram({SystemTool("python3"), SourceDir() + "/tests/netlib/smtp/smtp_parse.py", file}, &out);
    return out;
  }
  // Holds the sender and then the recipients, one per line. It does not wait for the file, so call
  // Parsed for the same message first.
  std::string Envelope(int N) { return ReadFileText(Dir_.File(std::to_string(N) + ".env")); }
  std::string ServerLog() { return Server_->Output(); }

  // Declared before Server_ and so destroyed after it: the process object is gone before the
  // directory the server writes to.
  TTempDir Dir_{"pulsarin-smtp-server"};
  std::unique_ptr<TPeerProcess> Server_;
  uint16_t Port_ = 0;
};

// Sends one message that combines the hard cases for the encoder and lets Python's email package,
// an independent parser, read it back. No user name is set, so SendMail goes straight to the
// transaction.
TEST_F(TSmtpServerTest, PlainMessageWithAttachmentsArrivesIntact) {
  ASSERT_TRUE(Start("plain")) << ServerLog();
  TVantroSmtpClient c;
  Configure(c, ssNone);
  c.UsePipelining = true;
  c.Connect();
  TVantroMailMessage m;
  m.From.Address = "monitor@pulsarin.test";
  m.From.DisplayName = "Pulsarin Monitor";
  // The comma inside the quotes belongs to the display name and the semicolon separates the
  // addresses, so this gives two recipients and not three.
  m.To.AssignText("\"Ops, Team\" <ops@pulsarin.test>; second@pulsarin.test");
  m.Cc.Add("cc@pulsarin.test", "Zoë Ünal");
  m.Bcc.Add("hidden@pulsarin.test");
  // The umlaut forces encoded words and the 30 router names make the subject far longer than one
  // header line, so it has to be split and folded.
  std::string subject = "Überwachung: host down ";
  for (int i = 0; i < 30; ++i) subject += "router-" + std::to_string(i) + " ";
  m.Subject = subject;
  // The body has dots at line starts in several forms, non-ASCII text, a line of 200 characters
  // and no final line end. Each dot line must come back unchanged after stuffing and unstuffing.
  m.Body = "Status report\n.\n..two dots\n.leading dot\nnon-ASCII: Grüße, 温度\n" + std::string(200, 'x') +
           "\nend";
  m.CustomHeaders.push_back("X-Tag: 1");
  TVantroMailAttachment& csv = m.Attachments.Add();
  csv.FileName = "report.csv";
  csv.ContentType = "text/csv";
  // The content has a line with a single dot of its own. It is expected back byte for byte as 61
  // 2c 62 0d 0a 2e 0d 0a.
  csv.SetContent({'a', ',', 'b', '\r', '\n', '.', '\r', '\n'});
  TVantroMailAttachment& bin = m.Attachments.Add();
  bin.FileName = "Messdaten März.bin";
  // The cast keeps the low eight bits, for example 37 * 7 = 259 gives 3. As 7 is odd, any 256
  // consecutive steps run through every byte value, zero included. ContentType is left unset, so
  // application/octet-stream is expected below.
  for (int i = 0; i < 1000; ++i) bin.Content.push_back(static_cast<uint8_t>(i * 7));
  c.SendMail(m);
  c.Quit();

  const std::string parsed = Parsed(1);
  auto expectLine = [&](const std::string& Line) {
    // The added line end makes the match reach the end of the line, so a value with extra text
    // behind it fails.
    EXPECT_NE(parsed.find(Line + "\n"), std::string::npos) << Line << "\n" << parsed;
  };
  // The subject comes back whole although it was cut into encoded words and folded.
  expectLine("subject=\"" + subject + "\"");
  expectLine("from=\"Pulsarin Monitor <monitor@pulsarin.test>\"");
  expectLine("to=\"\\\"Ops, Team\\\" <ops@pulsarin.test>, second@pulsarin.test\"");
  expectLine("cc=\"Zoë Ünal <cc@pulsarin.test>\"");
  expectLine("x-tag=\"1\"");
  expectLine("date-valid=true");
  expectLine("defects=0");
  // The line end before the final dot belongs to the end-of-data mark for this server.
  expectLine("body=\"Status report\\n.\\n..two dots\\n.leading dot\\nnon-ASCII: Grüße, 温度\\n" +
             std::string(200, 'x') + "\\nend\"");
  expectLine("attachment=[\"report.csv\", \"text/csv\", \"attachment\", \"612c620d0a2e0d0a\"]");
  const std::string hex = HexText(bin.Content, /*Lower=*/true);
  expectLine("attachment=[\"Messdaten März.bin\", \"application/octet-stream\", \"attachment\", \"" + hex +
             "\"]");
  const size_t at = parsed.find("longest-header-line=");
  ASSERT_NE(at, std::string::npos);
  // 20 is the length of "longest-header-line=". 78 is the line length that the Internet message
  // format recommends, without the CRLF.
  EXPECT_LE(std::stoi(parsed.substr(at + 20)), 78);
  // The hidden recipient must be in the envelope, or it would not get the mail, and must not
  // appear among the parsed header fields, where the other recipients would see it.
  EXPECT_EQ(Envelope(1),
            "monitor@pulsarin.test\nops@pulsarin.test\nsecond@pulsarin.test\ncc@pulsarin.test\nhidden@"
            "pulsarin.test\n");
  EXPECT_EQ(parsed.find("hidden@"), std::string::npos);
}

// Both rounds use the same server with a new client each, so the messages are numbered 1 and 2.
// The password contains a space to show that it reaches the server whole.
TEST_F(TSmtpServerTest, StartTlsWithLoginAndPlain) {
  if (!Certs().Error.empty()) GTEST_SKIP() << Certs().Error;
  ASSERT_TRUE(Start("starttls", "alice", "pa ss")) << ServerLog();
  for (TVantroSmtpAuthMechanism m : {amLogin, amPlain}) {
    SCOPED_TRACE(SmtpMechanismName(m));
    TVantroSmtpClient c;
    Configure(c, ssStartTlsRequired);
    c.Username = "alice";
    c.Password = "pa ss";
    c.Mechanism = m;
    c.Connect();
    EXPECT_FALSE(c.Capabilities().Has("AUTH"));  // offered only over TLS
    ASSERT_TRUE(c.Authenticate());
    EXPECT_TRUE(c.IsSecure());
    TVantroMailMessage msg;
    msg.From.Address = "alice@pulsarin.test";
    msg.To.Add("bob@pulsarin.test");
    msg.Subject = "over STARTTLS";
    msg.Body = "secret text";
    c.SendMail(msg);
    c.Quit();
  }
  const std::string log = ServerLog();
  EXPECT_NE(log.find("AUTH LOGIN ok"), std::string::npos) << log;
  EXPECT_NE(log.find("AUTH PLAIN ok"), std::string::npos) << log;
  // Message 2 can exist only if both rounds delivered, so checking the second one is enough.
  EXPECT_NE(Parsed(2).find("subject=\"over STARTTLS\"\n"), std::string::npos);
}

// The first client must fail during the handshake, before it sends credentials. The log is
// searched for AUTH before the second client connects, so whatever that one does cannot affect the
// check.
TEST_F(TSmtpServerTest, StartTlsVerifiesTheCertificate) {
  if (!Certs().Error.empty()) GTEST_SKIP() << Certs().Error;
  ASSERT_TRUE(Start("starttls", "alice", "pass")) << ServerLog();
  TVantroSmtpClient c;
  Configure(c, ssStartTlsIfOffered);
  c.TrustStore = nullptr;  // the system store does not know the test CA
  c.Username = "alice";
  c.Password = "pass";
  c.Connect();
  const std::string error = ErrorOf([&] { c.Authenticate(); });
  EXPECT_EQ(error.rfind("TLS: ", 0), 0u) << error;
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(ServerLog().find("AUTH"), std::string::npos);
  // With the test CA and a name the certificate carries: accepted.
  TVantroSmtpClient ok;
  Configure(ok, ssStartTlsRequired);
  // Replaces the numeric address from Configure, as the certificate is checked against the host
  // name given here.
  ok.Host = "localhost";
  ok.Connect();
  // No user name is set, so no AUTH is sent, but Authenticate still carries out the STARTTLS that
  // Security requires.
  EXPECT_TRUE(ok.Authenticate());
  ok.Quit();
}

TEST_F(TSmtpServerTest, ImplicitTlsWithPlain) {
  if (!Certs().Error.empty()) GTEST_SKIP() << Certs().Error;
  ASSERT_TRUE(Start("tls", "alice", "pass")) << ServerLog();
  TVantroSmtpClient c;
  Configure(c, ssImplicitTls);
  c.Username = "alice";
  c.Password = "pass";
  c.Mechanism = amPlain;
  c.TotalTimeout = 30000;
  c.Connect();
  // With implicit TLS the handshake comes before the greeting, so the session is already secure
  // when Connect returns.
  EXPECT_TRUE(c.IsSecure());
  TVantroMailMessage msg;
  msg.From.Address = "alice@pulsarin.test";
  msg.To.Add("bob@pulsarin.test");
  msg.Subject = "implicit";
  msg.Body = "x";
  // Authenticate is not called by the test: SendMail does it first, which the server's log
  // confirms below.
  c.SendMail(msg);
  c.Quit();
  EXPECT_NE(ServerLog().find("AUTH PLAIN ok"), std::string::npos) << ServerLog();
  EXPECT_NE(Parsed(1).find("subject=\"implicit\"\n"), std::string::npos);
}

TEST_F(TSmtpServerTest, WrongPasswordOverPlainText) {
  ASSERT_TRUE(Start("plain", "alice", "pass")) << ServerLog();
  TVantroSmtpClient c;
  Configure(c, ssNone);
  c.Username = "alice";
  c.Password = "wrong";
  c.Connect();
  try {
    c.Authenticate();
    FAIL() << "no exception";
  } catch (const EVantroSmtpError& e) {
    // The code is checked and not the text, since the wording belongs to the server.
    EXPECT_EQ(e.Code(), 535);
  }
  // Unlike a 421, a 535 leaves the session open, so the caller could try other credentials on the
  // same connection.
  EXPECT_TRUE(c.Connected());
  // LOGIN is preferred over PLAIN; its 535 ends the attempts.
  const std::string log = ServerLog();
  EXPECT_NE(log.find("AUTH LOGIN bad"), std::string::npos) << log;
  EXPECT_EQ(log.find("AUTH PLAIN"), std::string::npos) << log;
  c.Quit();
}

}  // namespace
