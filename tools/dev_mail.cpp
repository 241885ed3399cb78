// pulsarin-dev mail: sends one test message with the blocking SMTP client, the way the e-mail alert sender
// does, and prints each step of the conversation.
//
// The password is never taken from the command line (where other users could read it): it comes from the
// environment variable PULSARIN_SMTP_PASSWORD.
#include "base/date_time.h"
#include "base/strings.h"
#include "netlib/smtp/sync.h"
#include "netlib/tls/verify.h"
#include "tools/commands.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Turns the command line into an SMTP client and a message, and opens no connection until the
// options, the certificate file and the attachment have all passed their checks. After that the
// order is fixed: connect, authenticate, send, quit, with each step reported on standard output.
// The exit code is 0 once the message is sent, 1 when the conversation throws, and 2 for bad
// arguments or a --ca or --attach file that cannot be used.
const char kUsage[] =
    "usage: pulsarin-dev mail --host H --port P --security none|starttls|tls --from A --to B[,C...] "
    "--subject S\n"
    "       [--body TEXT] [--attach FILE] [--user U] [--mechanism "
    "auto|plain|login|cram-md5|cram-sha1|xoauth2]\n"
    "       [--ca FILE] [--insecure] [--pipelining] [--helo NAME] [--timeout MS]\n"
    "  the password (or XOAUTH2 token) is read from PULSARIN_SMTP_PASSWORD\n";

// Looks the name up with SameText and writes M only on a match, so an unknown name leaves the
// caller's mechanism as it was.
bool ParseMechanism(const std::string& Name, TVantroSmtpAuthMechanism& M) {
  const struct {
    const char* Name;
    TVantroSmtpAuthMechanism M;
  } kNames[] = {{"auto", amAuto},        {"none", amNone},          {"plain", amPlain},    {"login", amLogin},
                {"cram-md5", amCramMd5}, {"cram-sha1", amCramSha1}, {"xoauth2", amXOAuth2}};
  for (const auto& n : kNames) {
    if (SameText(Name, n.Name)) {
      M = n.M;
      return true;
    }
  }
  return false;
}

}  // namespace

int DevMail(std::span<char*> Args) {
  TVantroSmtpClient client;
  TVantroMailMessage message;
  std::string security = "none", ca, attach;
  int port = 0;
  bool haveSecurity = false, bad = false;
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string a = Args[i];
    const bool hasValue = i + 1 < Args.size();
    if (a == "--insecure") {
      client.VerifyPeer = false;
    } else if (a == "--pipelining") {
      client.UsePipelining = true;
    } else if (!hasValue) {
      // Tested before the options that take a value, so each branch below can read Args[++i]
      // without running past the end: a final "--host" stops here.
      bad = true;
    } else if (a == "--host") {
      client.Host = Args[++i];
    } else if (a == "--port") {
      // Text that is not a number becomes -1, which the range test after the loop refuses.
      port = StrToIntDef(Args[++i], -1);
    } else if (a == "--security") {
      security = Args[++i];
      haveSecurity = true;
    } else if (a == "--from") {
      message.From.ParseText(Args[++i]);
    } else if (a == "--to") {
      message.To.AssignText(Args[++i]);
    } else if (a == "--subject") {
      message.Subject = Args[++i];
    } else if (a == "--body") {
      message.Body = Args[++i];
    } else if (a == "--attach") {
      attach = Args[++i];
    } else if (a == "--user") {
      client.Username = Args[++i];
    } else if (a == "--mechanism") {
      // If bad is already set, the parser is not called and the value is read as an option in the
      // next turn; the outcome is the usage text either way.
      bad = bad || !ParseMechanism(Args[++i], client.Mechanism);
    } else if (a == "--ca") {
      ca = Args[++i];
    } else if (a == "--helo") {
      client.HeloName = Args[++i];
    } else if (a == "--timeout") {
      client.Timeout = StrToIntDef(Args[++i], -1);
    } else {
      bad = true;
    }
  }
  if (security == "none") {
    client.Security = ssNone;
  } else if (security == "starttls") {
    client.Security = ssStartTlsRequired;
  } else if (security == "tls") {
    client.Security = ssImplicitTls;
  } else {
    bad = true;
  }
  // security starts as a valid "none", so haveSecurity is what forces the caller to choose
  // explicitly. port is checked while still an int: cast first, 70000 would wrap to 4464 and pass.
  if (bad || !haveSecurity || client.Host.empty() || port < 1 || port > 65535 ||
      message.From.Address.empty() || message.To.Empty() || client.Timeout < 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  client.Port = static_cast<uint16_t>(port);
  // getenv gives null for an unset variable, which must not be assigned to a string.
  if (const char* password = std::getenv("PULSARIN_SMTP_PASSWORD")) client.Password = password;
  // Without any credentials this overrides --mechanism; a user name or a password alone keeps the
  // chosen one.
  if (client.Username.empty() && client.Password.empty()) client.Mechanism = amNone;
  if (!ca.empty()) {
    auto store = std::make_shared<TVantroTlsTrustStore>();
    store->AddFile(ca);
    if (store->Count() == 0) {
      std::fprintf(stderr, "pulsarin-dev mail: no certificate in %s\n", ca.c_str());
      return 2;
    }
    client.TrustStore = store;
  }
  if (!attach.empty()) {
    std::ifstream in(attach, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "pulsarin-dev mail: cannot read %s\n", attach.c_str());
      return 2;
    }
    TVantroMailAttachment& a = message.Attachments.Add();
    // "/tmp/a.txt" gives "a.txt"; without a slash, npos + 1 wraps to 0 and the whole name is kept.
    a.FileName = attach.substr(attach.find_last_of('/') + 1);
    a.Content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (message.Body.empty()) message.Body = "This is a test message from Pulsarin.\n";

  try {
    client.Connect();
    std::printf("connected to %s:%d (%s)%s\n", client.Host.c_str(), port, security.c_str(),
                client.IsSecure() ? ", TLS" : "");
    for (const std::string& line : client.Capabilities().Lines)
      std::printf("  capability: %s\n", line.c_str());
    client.Authenticate();
    std::printf("ready%s%s\n", client.IsSecure() ? ", TLS" : ", plain text",
                client.AuthMechanism() != amNone ? ", authenticated" : "");
    client.SendMail(message);
    std::printf("sent: %d %s", client.LastReplyCode(), client.LastReplyText().c_str());
    // Refused recipients are only listed; the exit code stays 0 as long as SendMail did not throw.
    for (const std::string& r : client.RejectedRecipients()) std::printf("  refused: %s\n", r.c_str());
    client.Quit();
    return 0;
  } catch (const std::exception& e) {
    std::printf("error: %s\n", e.what());
    client.Quit();
    return 1;
  }
}
