// The blocking SMTP client: one conversation on the calling thread.
//
// Connect (plain or implicit TLS), greeting, EHLO with HELO as fall-back, STARTTLS and a new EHLO when the
// security setting asks for it, SASL authentication, mail transactions (pipelined when the server offers it
// and the client allows it), RSET after a failed transaction, QUIT. Every failure raises; a reply code that
// a step does not accept becomes EVantroSmtpError "SMTP CODE: TEXT".
//
// Security: a client that asks for STARTTLS gets TLS or an error. A server that does not offer STARTTLS, or
// refuses it, ends the session before any credentials or mail are sent; credentials cross an unencrypted
// connection only with ssNone. The server's certificate chain is verified against the trust store and must
// name Host, unless VerifyPeer is turned off.
//
// States: disconnected -> connected (greeted, capabilities known; Connect) -> secured (implicit TLS, or
// STARTTLS in Authenticate) -> authenticated (once per connection; Authenticate, or the first SendMail) ->
// transactions (SendMail, repeatable; a failed one is reset with RSET) -> disconnected (Quit, destruction,
// a 421 reply, a closed connection, any failure of Connect or of the security and authentication steps).
#pragma once

#include "netlib/smtp/protocol.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TVantroStreamTransport;
class TVantroTcpSocket;
class TVantroTlsTrustStore;

enum TVantroSmtpSecurity : uint8_t {
  ssNone,               // plain text throughout; default port 25
  ssStartTlsIfOffered,  // STARTTLS; default port 587 (a server without it is refused, as ssStartTlsRequired)
  ssStartTlsRequired,   // STARTTLS or failure; default port 587
  ssImplicitTls,        // TLS from the first byte; default port 465
};

class TVantroSmtpClient {
 public:
  TVantroSmtpClient();
  // Quits politely (never raises).
  ~TVantroSmtpClient();
  TVantroSmtpClient(const TVantroSmtpClient&) = delete;
  TVantroSmtpClient& operator=(const TVantroSmtpClient&) = delete;

  std::string Host;   // server name or address; also the TLS server name
  uint16_t Port = 0;  // 0: the security's default port
  TVantroSmtpSecurity Security = ssNone;
  int32_t Timeout = 10000;         // ms for each socket or transport operation
  int32_t ConnectTimeout = 10000;  // ms for each connect attempt
  int32_t TotalTimeout = 0;        // ms for a whole Connect, Authenticate (with the next SendMail) or Quit
  std::string HeloName;            // blank: the local host name, or "localhost"
  std::string Username;
  std::string Password;  // the access token for XOAUTH2
  bool UseEhlo = true;
  bool UsePipelining = false;
  bool AcceptPartialRecipients = false;
  TVantroSmtpAuthMechanisms AllowedMechanisms = kAllSmtpAuthMechanisms;
  TVantroSmtpAuthMechanism Mechanism = amAuto;
  // Verify the server's certificate chain and name for every TLS connection.
  bool VerifyPeer = true;
  // Trust anchors for VerifyPeer; null means the system store.
  std::shared_ptr<const TVantroTlsTrustStore> TrustStore;

  // Opens the connection and greets. Raises on failure, leaving the client disconnected.
  void Connect();
  // STARTTLS (when asked for) and authentication, once per connection; true or raises.
  bool Authenticate();
  // Sends one message; raises on failure after resetting the transaction.
  void SendMail(const TVantroMailMessage& Message);
  // Ends the conversation politely and always disconnects; never raises.
  void Quit();

  bool Connected() const;
  bool IsSecure() const;
  bool Authenticated() const { return Authenticated_; }
  // The mechanism that authenticated this connection; amNone while none ran (none was needed or asked for).
  TVantroSmtpAuthMechanism AuthMechanism() const { return AuthMechanism_; }
  int32_t LastReplyCode() const { return LastReply_ ? LastReply_->Code : 0; }
  std::string LastReplyText() const { return LastReply_ ? LastReply_->Text() : std::string(); }
  const TVantroSmtpCapabilities& Capabilities() const { return Capabilities_; }
  // One line per refused recipient of the last transaction: "ADDRESS=CODE TEXT".
  const std::vector<std::string>& RejectedRecipients() const { return RejectedRecipients_; }
  TVantroStreamTransport* Transport() const { return Transport_.get(); }

 private:
  void Disconnect();
  void StartDeadline();
  int32_t RemainingTime() const;
  void ApplyTimeout();
  void SendBytes(const std::string& Data);
  std::unique_ptr<TVantroSmtpReply> ReadReply();
  int32_t Check(std::unique_ptr<TVantroSmtpReply> Reply, std::initializer_list<int32_t> Accepted);
  int32_t Command(const std::string& Text, std::initializer_list<int32_t> Accepted = {});
  int32_t ReadChecked(std::initializer_list<int32_t> Accepted = {});
  void Greet();
  void StartTls();
  void WrapInTls();
  bool RunMechanism(TVantroSmtpAuthMechanism M);
  void SendCommandByCommand(const std::string& From, const std::vector<std::string>& Recipients,
                            const std::string& Data);
  void SendPipelined(const std::string& From, const std::vector<std::string>& Recipients,
                     const std::string& Data);
  void SendData(const std::string& Data);
  void ResetTransaction();

  std::unique_ptr<TVantroStreamTransport> Transport_;
  TVantroSmtpReplyParser Parser_;
  TVantroSmtpCapabilities Capabilities_;
  std::unique_ptr<TVantroSmtpReply> LastReply_;
  std::vector<std::string> RejectedRecipients_;
  std::vector<uint8_t> RecvBuf_;
  bool Authenticated_ = false;
  TVantroSmtpAuthMechanism AuthMechanism_ = amNone;
  uint64_t Deadline_ = 0;
};
