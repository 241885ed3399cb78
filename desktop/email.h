// The e-mail alert sender: one message through the user's SMTP server or through the maker's mail relay
// (one HTTPS POST of a JSON document), capped per clock hour, on the calling thread or a thread of its own.
//
// TEmailSender is the process-wide object (GetEmailSender). Send runs on the calling thread; SendAsync
// starts a thread per message and reports through the completion handler on the GUI thread. Every send
// thread is tracked: the sender joins them when it is freed (or at Shutdown), and a handler whose caller
// has gone (CancelDone) is never run.
#pragma once

#include "base/bytes.h"
#include "base/date_time.h"
#include "core/call_queue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class TVantroTlsTrustStore;

struct TEmailSettings {
  bool UseCloud = false;  // send through the mail relay; the other fields are then ignored
  std::string Host;
  int32_t Port = 0;      // 0: the default port of SmtpType
  uint8_t SmtpType = 0;  // 0 plain, 1 STARTTLS, 2 TLS from the first byte
  std::string User;      // also the sender's address when not empty
  std::string Password;  // never stored with the settings (see secret_store.h)

  // "host" or "host:port": the part before the first ":" becomes Host and the rest, read as a decimal
  // integer (0 when it is not one), Port; without ":" only Host changes.
  void SetHostPort(const std::string& Text);
};

struct TEmailAttachment {
  TBytes Data;
  std::string FileName;
  std::string ContentType;  // a media type such as "text/html"
};

class TEmailMessage {
 public:
  std::string Body;
  std::string Subject;
  std::string FromName;    // the sender's display name; the sender's AppName when empty
  std::string Recipients;  // addresses separated by commas (the SMTP path also takes semicolons)
  std::vector<std::unique_ptr<TEmailAttachment>> Attachments;
};

// A failure of the senders; turned into the one-line error text before it leaves them.
class ESendError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TCustomEmailSender {
 public:
  virtual ~TCustomEmailSender() = default;
  // Sends Message; false with a one-line ErrorText on any failure. Never raises.
  virtual bool Send(const TEmailSettings& Settings, const TEmailMessage& Message, std::string& ErrorText) = 0;
};

// Through the user's SMTP server. STARTTLS means TLS or an error (never a plain-text fall-back); the
// server's certificate is verified.
class TSmtpEmailSender : public TCustomEmailSender {
 public:
  bool Send(const TEmailSettings& Settings, const TEmailMessage& Message, std::string& ErrorText) override;
  // Trust anchors for the server's certificate; null means the system store.
  std::shared_ptr<const TVantroTlsTrustStore> TrustStore;
  int32_t TimeoutMs = 30000;
};

// Through the maker's mail relay: a JSON document posted over HTTPS (proxies as the URL client takes them).
class THttpEmailSender : public TCustomEmailSender {
 public:
  bool Send(const TEmailSettings& Settings, const TEmailMessage& Message, std::string& ErrorText) override;
  // The JSON document the relay receives for Message, as compact UTF-8.
  std::string RelayDocument(const TEmailMessage& Message) const;

  std::string RelayUrl;     // the relay's address
  std::string RelaySender;  // the relay's fixed sender address
  std::shared_ptr<const TVantroTlsTrustStore> TrustStore;
  int32_t TimeoutMs = 30000;
};

// The relay's address and sender address as the program carries them (standard Base64), decoded.
std::string DefaultRelayUrl();
std::string DefaultRelaySender();

// The attachment that becomes the message's body: the only attachment, when its data is not empty and its
// type is text/plain or text/html (any letter case); null otherwise.
const TEmailAttachment* TextBodyAttachment(const TEmailMessage& Message);

using TEmailDoneEvent = std::function<void(bool Success, const std::string& ErrorText, void* Tag)>;

// Threads: Send runs on any thread, several at once; the hourly count is kept under a lock. SendAsync and
// CancelDone are called on the GUI thread, where the completion handlers also run.
class TEmailSender {
 public:
  TEmailSender();
  // Joins every send thread (Shutdown).
  ~TEmailSender();
  TEmailSender(const TEmailSender&) = delete;
  TEmailSender& operator=(const TEmailSender&) = delete;

  // The display name for messages that carry none; set once at start.
  std::string AppName;
  // At most this many sends are let through per clock hour (date and hour); 0 means no limit.
  int32_t MaxPerHour = 0;
  // The local date-time that decides the hour; Now() at first (tests set their own clock).
  std::function<TDateTime()> Clock;
  // What the two transports are given (tests point them at their own servers).
  std::shared_ptr<const TVantroTlsTrustStore> TrustStore;
  std::string RelayUrl;
  std::string RelaySender;
  int32_t TimeoutMs = 30000;
  // How completion handlers reach the GUI thread; GuiDispatcher() when none is set.
  void SetDispatcher(TCallDispatcher Dispatcher);

  // Sends Message now, on the calling thread, and frees it whatever happens. False with a one-line reason
  // in ErrorText (empty on success); a message over the hourly cap is refused and still counted.
  bool Send(const TEmailSettings& Settings, std::unique_ptr<TEmailMessage> Message, std::string& ErrorText);
  // Sends on a thread of its own and returns at once; OnDone (may be empty) then runs on the GUI thread
  // with the outcome and Tag. The result identifies the send for CancelDone.
  uint64_t SendAsync(const TEmailSettings& Settings, std::unique_ptr<TEmailMessage> Message,
                     TEmailDoneEvent OnDone, void* Tag);
  // The handler of that send is not run (its window is closing); the send itself goes on.
  void CancelDone(uint64_t Id);
  // Waits for every send thread; no handler runs after this.
  void Shutdown();
  // Send threads not yet joined.
  size_t RunningSends();

 private:
  struct TShared;
  struct TEmailSendThread;
  // Counts one send in the current hour; true while the hour's count is within MaxPerHour.
  bool CountSend();
  void ReapFinished();

  std::mutex CountM_;
  int64_t Hour_ = -1;  // day number * 24 + hour of the counted sends
  int32_t Count_ = 0;
  std::shared_ptr<TShared> Shared_;
  std::mutex ThreadsM_;
  std::vector<std::unique_ptr<TEmailSendThread>> Threads_;
  uint64_t NextId_ = 1;
};

// The process-wide sender, created on the first call (on the GUI thread at start).
TEmailSender& GetEmailSender();
