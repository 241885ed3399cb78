// The blocking SMTP client.
#include "netlib/smtp/sync.h"

#include "base/date_time.h"
#include "base/strings.h"
#include "netlib/net/sync.h"
#include "netlib/net/sys.h"
#include "netlib/tls/tls.h"
#include "netlib/tls/transport_sync.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace {

// Each read takes at most 16384 bytes, well below the 73728 the reply parser may hold, and
// ReadReply drains complete replies before it reads again.
constexpr size_t kRecvBufSize = 16384;

// Overwrites the characters before clearing, because clear alone only sets the length to zero and
// leaves the old text in the buffer.
void Wipe(std::string& S) {
  std::fill(S.begin(), S.end(), '\0');
  S.clear();
}

std::string DefaultHeloName() {
  std::string name;
  if (SysGetHostName(name) == srOk) {
    const std::string_view trimmed = Trim(name);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "localhost";
}

// The codes that count as an accepted recipient: 250, 251 (will forward) and 252 (cannot verify
// but will try). Other steps compare against their own exact code.
bool IsAccepted(int32_t Code) { return Code >= 250 && Code <= 252; }

}  // namespace

TVantroSmtpClient::TVantroSmtpClient() : RecvBuf_(kRecvBufSize) {}

TVantroSmtpClient::~TVantroSmtpClient() { Quit(); }

bool TVantroSmtpClient::Connected() const { return Transport_ != nullptr && Transport_->Connected(); }

bool TVantroSmtpClient::IsSecure() const { return Transport_ != nullptr && Transport_->IsSecure(); }

// Drops everything tied to the connection but keeps LastReply_ and RejectedRecipients_. Check,
// StartTls and ResetTransaction rely on this, since they read the last reply after the connection
// may already be gone.
void TVantroSmtpClient::Disconnect() {
  Transport_.reset();
  Parser_.Reset();
  Capabilities_.Clear();
  Authenticated_ = false;
  AuthMechanism_ = amNone;
}

// Sets one absolute end time that all later reads and writes share, so many small steps cannot add
// up to more than TotalTimeout. A Deadline_ of 0 means no total limit.
void TVantroSmtpClient::StartDeadline() {
  Deadline_ = TotalTimeout > 0 ? GetTickCount64() + static_cast<uint64_t>(TotalTimeout) : 0;
}

// A result of 0 means only that no deadline is set. An expired deadline raises instead, so callers
// never mistake "no time left" for "no limit".
int32_t TVantroSmtpClient::RemainingTime() const {
  if (Deadline_ == 0) return 0;
  const uint64_t now = GetTickCount64();
  if (now >= Deadline_) throw EVantroTimeoutError("SMTP operation exceeded its total timeout");
  return static_cast<int32_t>(std::min<uint64_t>(Deadline_ - now, INT32_MAX));
}

// Runs before every transport operation because the remaining time shrinks between them. With
// Timeout 10000 and 3000 ms left, the operation gets 3000; with Timeout 0 it gets whatever
// remains.
void TVantroSmtpClient::ApplyTimeout() {
  if (Deadline_ == 0) {
    Transport_->SetTimeout(Timeout);
    return;
  }
  const int32_t remaining = RemainingTime();
  Transport_->SetTimeout(Timeout > 0 && Timeout < remaining ? Timeout : remaining);
}

void TVantroSmtpClient::SendBytes(const std::string& Data) {
  if (!Connected()) throw EVantroDisconnected("SMTP connection is not active");
  if (Data.empty()) return;
  ApplyTimeout();
  Transport_->Write(Data.data(), Data.size());
}

std::unique_ptr<TVantroSmtpReply> TVantroSmtpClient::ReadReply() {
  for (;;) {
    // The parser is asked before the socket, since one read can bring several pipelined replies.
    // Reading first could block for bytes the server has no reason to send.
    if (std::unique_ptr<TVantroSmtpReply> reply = Parser_.TryTakeReply()) return reply;
    if (!Connected()) throw EVantroDisconnected("SMTP connection is not active");
    ApplyTimeout();
    const int64_t n = Transport_->Read(RecvBuf_.data(), RecvBuf_.size());
    if (n <= 0) {
      Disconnect();
      throw EVantroDisconnected("SMTP server closed before completing its reply");
    }
    Parser_.Feed(RecvBuf_.data(), static_cast<size_t>(n));
  }
}

// Stores the reply before judging it, so the LastReply accessors also describe a refused one. An
// empty Accepted list lets every code through except 421, leaving the decision to the caller.
int32_t TVantroSmtpClient::Check(std::unique_ptr<TVantroSmtpReply> Reply,
                                 std::initializer_list<int32_t> Accepted) {
  LastReply_ = std::move(Reply);
  const int32_t code = LastReply_->Code;
  if (code == 421) {
    // The server is closing the channel: nothing more can be said on this connection.
    Disconnect();
    throw EVantroSmtpError(code, LastReply_->Text());
  }
  if (Accepted.size() > 0 && std::find(Accepted.begin(), Accepted.end(), code) == Accepted.end())
    throw EVantroSmtpError(code, LastReply_->Text());
  return code;
}

int32_t TVantroSmtpClient::ReadChecked(std::initializer_list<int32_t> Accepted) {
  return Check(ReadReply(), Accepted);
}

// Sends one line and waits for its reply, so it must not be used while replies to earlier
// pipelined commands are still unread. A line break in Text raises before anything is sent.
int32_t TVantroSmtpClient::Command(const std::string& Text, std::initializer_list<int32_t> Accepted) {
  std::string bytes = SmtpFormatCommand(Text);
  try {
    SendBytes(bytes);
  } catch (...) {
    Wipe(bytes);
    throw;
  }
  Wipe(bytes);  // AUTH lines carry credentials
  return ReadChecked(Accepted);
}

// ---- Connecting and greeting ----

void TVantroSmtpClient::Connect() {
  if (Connected()) throw EVantroException("SMTP client is already connected");
  // A transport that exists but is no longer connected still leaves parser bytes, capabilities and
  // the authenticated flag behind; they must not leak into the new session.
  if (Transport_) Disconnect();
  const std::string host(Trim(Host));
  if (host.empty()) throw EVantroException("SMTP host name is empty");
  StartDeadline();
  uint16_t port = Port;
  if (port == 0) {
    switch (Security) {
      case ssStartTlsIfOffered:
      case ssStartTlsRequired:
        port = 587;
        break;
      case ssImplicitTls:
        port = 465;
        break;
      default:
        port = 25;
        break;
    }
  }
  try {
    auto socket = std::make_unique<TVantroTcpSocket>();
    socket->SetTimeout(Timeout);
    int32_t connectTimeout = ConnectTimeout;
    // The connect timeout is capped by the total one: 10000 with 4000 ms remaining becomes 4000,
    // and 0 is replaced by the remaining time. A negative value is passed on unchanged.
    if (Deadline_ != 0 && connectTimeout >= 0) {
      const int32_t remaining = RemainingTime();
      if (connectTimeout == 0 || remaining < connectTimeout) connectTimeout = remaining;
    }
    socket->SetConnectTimeout(connectTimeout);
    socket->Connect(host, port);
    Transport_ = std::make_unique<TVantroSocketTransport>(std::move(socket));
    // With implicit TLS the handshake comes before the 220 greeting is read, because the server
    // sends that greeting inside the encrypted stream.
    if (Security == ssImplicitTls) WrapInTls();
    ReadChecked({220});
    Greet();
    Authenticated_ = false;
    AuthMechanism_ = amNone;
  } catch (...) {
    Disconnect();
    throw;
  }
}

// Runs once after connecting and again after STARTTLS. Clearing the list first means that
// capabilities announced in plain text do not survive the switch to TLS. After the HELO fall-back
// the list stays empty, so STARTTLS, AUTH and PIPELINING all count as not offered.
void TVantroSmtpClient::Greet() {
  Capabilities_.Clear();
  std::string name(Trim(HeloName));
  if (name.empty()) name = DefaultHeloName();
  if (UseEhlo && Command("EHLO " + name) == 250) {
    Capabilities_.LoadFromReply(LastReply_.get());
    return;
  }
  Command("HELO " + name, {250});
}

// Moves the current transport into a TLS transport that takes its place. If construction fails,
// Transport_ is already empty, so both callers answer an exception with Disconnect.
void TVantroSmtpClient::WrapInTls() {
  std::unique_ptr<TVantroTlsTransport> tls;
  try {
    tls = std::make_unique<TVantroTlsTransport>(std::move(Transport_), std::string(Trim(Host)));
  } catch (const EVantroException&) {
    throw;
  } catch (const std::exception& e) {
    throw EVantroException(std::string("TLS: ") + e.what());
  }
  tls->Tls().SetVerifyChain(VerifyPeer, TrustStore);
  // Transport_ is typed as the base class, so the reference keeps access to Handshake. It stays
  // valid after the move because only the owning pointer changes hands. ApplyTimeout works on
  // Transport_ and therefore has to follow the assignment.
  TVantroTlsTransport& ref = *tls;
  Transport_ = std::move(tls);
  ApplyTimeout();
  ref.Handshake();
}

void TVantroSmtpClient::StartTls() {
  if (IsSecure() || Security == ssNone || Security == ssImplicitTls) return;
  // A user who asked for STARTTLS gets TLS or an error: neither credentials nor mail go out in plain text
  // because the server did not offer or refused it.
  if (!Capabilities_.Has("STARTTLS")) {
    Disconnect();
    throw EVantroException("SMTP server does not advertise required STARTTLS");
  }
  // No accepted list is given, so a refusal comes back here as a code and the connection is closed
  // before the error is raised.
  const int32_t code = Command("STARTTLS");
  if (code != 220) {
    const std::string text = LastReplyText();
    Disconnect();
    throw EVantroSmtpError(code, text);
  }
  // Anything the server sent after its 220 would be read as if it had come over TLS.
  if (Parser_.Count() > 0) {
    Disconnect();
    throw EVantroException("SMTP server sent plaintext after accepting STARTTLS");
  }
  try {
    WrapInTls();
    Greet();
  } catch (...) {
    Disconnect();
    throw;
  }
}

// ---- Authentication ----

bool TVantroSmtpClient::RunMechanism(TVantroSmtpAuthMechanism M) {
  if (Security != ssNone && !IsSecure()) throw EVantroException("SMTP connection is not encrypted");
  std::string initial = SmtpInitialResponse(M, Username, Password);
  std::string command = "AUTH " + SmtpMechanismName(M);
  if (!initial.empty()) command += " " + initial;
  Wipe(initial);
  int32_t code;
  try {
    code = Command(command);
  } catch (...) {
    Wipe(command);
    throw;
  }
  Wipe(command);
  if (code == 235) return true;
  // At most four challenges are answered, so a server that keeps sending 334 cannot hold the
  // client in this loop.
  for (int step = 0; code == 334 && step < 4; ++step) {
    const std::string challenge =
        LastReply_->Lines.empty() ? std::string() : std::string(Trim(LastReply_->Lines.front()));
    std::string answer;
    try {
      answer = SmtpChallengeResponse(M, step, challenge, Username, Password);
    } catch (...) {
      try {
        // A lone "*" cancels the exchange, because the server is still waiting for an answer and
        // would take the next command for one. Errors from the cancel are swallowed so that the
        // final throw passes on the original failure.
        Command("*");
      } catch (...) {
      }
      throw;
    }
    try {
      code = Command(answer);
    } catch (...) {
      Wipe(answer);
      throw;
    }
    Wipe(answer);
    if (code == 235) return true;
  }
  return false;
}

bool TVantroSmtpClient::Authenticate() {
  if (!Connected()) throw EVantroDisconnected("SMTP client is not connected");
  // The deadline restarts even when the connection is already authenticated, which gives each
  // SendMail its own full TotalTimeout.
  StartDeadline();
  if (Authenticated_) return true;
  StartTls();
  // This test follows StartTls on purpose: a client without credentials still gets the encryption
  // it asked for before any mail is sent. AuthMechanism_ stays amNone.
  if ((Username.empty() && Password.empty()) || Mechanism == amNone) {
    Authenticated_ = true;
    return true;
  }
  if (Mechanism != amAuto) {
    const TVantroSmtpAuthMechanism m = SmtpChooseMechanism(Capabilities_, AllowedMechanisms, Mechanism);
    if (m == amNone) throw EVantroException("requested SMTP AUTH mechanism is not advertised");
    if (!RunMechanism(m)) {
      if (LastReplyCode() != 0) throw EVantroSmtpError(LastReplyCode(), LastReplyText());
      throw EVantroException("SMTP authentication failed");
    }
    Authenticated_ = true;
    AuthMechanism_ = m;
    return true;
  }
  bool tried = false, remembered = false;
  int32_t failCode = 0;
  std::string failText;
  for (TVantroSmtpAuthMechanism m : SmtpPreferredMechanisms) {
    if (!AllowedMechanisms.Contains(m) || !Capabilities_.AdvertisesMechanism(m)) continue;
    tried = true;
    if (RunMechanism(m)) {
      Authenticated_ = true;
      AuthMechanism_ = m;
      return true;
    }
    // The first refusal is the one reported, unless LOGIN or PLAIN later gets a 535. If CRAM-MD5
    // gets 504 and LOGIN then gets 535, PLAIN is not tried and the error carries 535.
    if (!remembered) {
      failCode = LastReplyCode();
      failText = LastReplyText();
      remembered = true;
    }
    if (!Connected()) break;
    // A refused user name or password is not going to work with the next mechanism either.
    if (LastReplyCode() == 535 && (m == amLogin || m == amPlain)) {
      failCode = 535;
      failText = LastReplyText();
      break;
    }
  }
  if (!tried) throw EVantroException("SMTP server advertises no supported authentication mechanism");
  if (failCode != 0) throw EVantroSmtpError(failCode, failText);
  throw EVantroException("SMTP authentication failed");
}

// ---- Transactions ----

void TVantroSmtpClient::SendMail(const TVantroMailMessage& Message) {
  if (!Connected()) throw EVantroDisconnected("SMTP client is not connected");
  Authenticate();
  std::vector<std::string> recipients;
  Message.CollectRecipients(recipients);
  if (recipients.empty()) throw EVantroException("mail message has no recipients");
  // The sender address and the message are built before MAIL FROM is sent, so a bad address or
  // header raises with no transaction open and the connection still usable.
  const std::string from = Message.EnvelopeFrom();
  const std::string data = Message.BuildData();
  RejectedRecipients_.clear();
  try {
    if (UsePipelining && Capabilities_.Has("PIPELINING"))
      SendPipelined(from, recipients, data);
    else
      SendCommandByCommand(from, recipients, data);
  } catch (const EVantroSmtpError&) {
    ResetTransaction();
    throw;
  } catch (...) {
    // A time-out, a lost connection or a broken reply leaves the conversation out of step: a RSET now could
    // be read as message data or be answered by an earlier reply, so the connection is dropped instead.
    Disconnect();
    throw;
  }
}

// Errors are swallowed so that SendMail can rethrow the original one. The RSET reply replaces
// LastReply_, so after a failed transaction the cause is in the exception, not in LastReplyCode.
void TVantroSmtpClient::ResetTransaction() {
  if (!Connected() || LastReplyCode() == 421) return;
  try {
    Command("RSET");
  } catch (...) {
    Disconnect();
  }
}

// The text "Hi", CR LF, ".x" goes out as "Hi", "..x" and "." on lines of their own, so the server
// ends the message only at the last one. The final reply is left for the caller to read.
void TVantroSmtpClient::SendData(const std::string& Data) {
  // The message and the end-of-data line go out in one write.
  std::string bytes = SmtpDotStuff(Data);
  bytes += SmtpFormatCommand(".");
  try {
    SendBytes(bytes);
  } catch (...) {
    Disconnect();  // the server is still reading message data
    throw;
  }
}

void TVantroSmtpClient::SendCommandByCommand(const std::string& From,
                                             const std::vector<std::string>& Recipients,
                                             const std::string& Data) {
  Command("MAIL FROM:<" + From + ">", {250});
  int accepted = 0;
  int32_t firstCode = 0;
  std::string firstText;
  for (const std::string& r : Recipients) {
    const int32_t code = Command("RCPT TO:<" + r + ">");
    if (IsAccepted(code)) {
      ++accepted;
      continue;
    }
    const std::string text = LastReplyText();
    RejectedRecipients_.push_back(r + "=" + std::to_string(code) + " " + std::string(Trim(text)));
    if (firstCode == 0) {
      firstCode = code;
      firstText = text;
    }
    // Without AcceptPartialRecipients the first refusal ends the transaction, so
    // RejectedRecipients_ then holds one entry and later recipients are never tried.
    if (!AcceptPartialRecipients) throw EVantroSmtpError(code, r + ": " + text);
  }
  if (accepted == 0) throw EVantroSmtpError(firstCode, firstText);
  Command("DATA", {354});
  SendData(Data);
  ReadChecked({250});
}

// Sends MAIL, every RCPT and DATA in one write, then reads exactly one reply for each in the same
// order. These reads pass no accepted list, since raising on an early refusal would leave later
// replies unread and the RSET would be matched with the wrong one.
void TVantroSmtpClient::SendPipelined(const std::string& From, const std::vector<std::string>& Recipients,
                                      const std::string& Data) {
  std::string batch = SmtpFormatCommand("MAIL FROM:<" + From + ">");
  for (const std::string& r : Recipients) batch += SmtpFormatCommand("RCPT TO:<" + r + ">");
  batch += SmtpFormatCommand("DATA");
  SendBytes(batch);

  int32_t failCode = 0;
  std::string failText;
  auto remember = [&](int32_t Code, const std::string& Text) {
    // Only the first failure is kept, so a DATA refusal that merely follows from a refused MAIL or
    // RCPT does not hide the real cause.
    if (failCode == 0) {
      failCode = Code;
      failText = Text;
    }
  };
  const bool mailOk = ReadChecked() == 250;
  if (!mailOk) remember(LastReplyCode(), LastReplyText());
  int accepted = 0;
  bool refused = false;
  for (const std::string& r : Recipients) {
    const int32_t code = ReadChecked();
    if (IsAccepted(code)) {
      ++accepted;
      continue;
    }
    refused = true;
    const std::string text = LastReplyText();
    RejectedRecipients_.push_back(r + "=" + std::to_string(code) + " " + std::string(Trim(text)));
    remember(code, r + ": " + text);
  }
  const int32_t dataCode = ReadChecked();
  bool dataOk = false;
  if (dataCode == 354) {
    // With replies 250, 250, 550, 354 for two recipients, one is accepted and one refused: the
    // message goes out only if AcceptPartialRecipients is set, otherwise the 550 is raised.
    // failCode is set in each of these cases, because SendMail has ruled out an empty recipient
    // list.
    if (!mailOk || accepted == 0 || (refused && !AcceptPartialRecipients)) {
      // The server now waits for message data that is not coming; only closing gets it out of there.
      Disconnect();
      throw EVantroSmtpError(failCode, failText);
    }
    SendData(Data);
    const int32_t endCode = ReadChecked();
    if (endCode == 250)
      dataOk = true;
    else
      remember(endCode, LastReplyText());
  } else {
    remember(dataCode, LastReplyText());
  }
  if (mailOk && accepted > 0 && (!refused || AcceptPartialRecipients) && dataOk) return;
  throw EVantroSmtpError(failCode, failText);
}

void TVantroSmtpClient::Quit() {
  if (Connected()) {
    try {
      // QUIT gets a fresh deadline; an expired one from an earlier operation would raise before
      // the command was sent.
      StartDeadline();
      Command("QUIT", {221});
    } catch (...) {
    }
  }
  Disconnect();
}
