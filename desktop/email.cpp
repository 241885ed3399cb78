// The e-mail alert sender: SMTP and mail-relay transports, the hourly cap and the send threads.
#include "desktop/email.h"

#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/threads.h"
#include "core/json.h"
#include "core/unicode_text.h"
#include "desktop/url_client.h"
#include "netlib/crypto/base64.h"
#include "netlib/smtp/protocol.h"
#include "netlib/smtp/sync.h"

#include <cmath>
#include <sstream>

namespace {

// The relay answers with a short status document; longer bodies are not read.
constexpr int64_t kMaxRelayAnswer = 65536;
// The longest error text handed to the caller (one line).
constexpr size_t kMaxErrorText = 512;

// The relay's address and sender address, standard Base64 as the program carries them.
constexpr const char kRelayUrl64[] = "aHR0cHM6Ly9yZWxheS5leGFtcGxlLmNvbS92My9tYWlsL3NlbmQ=";
constexpr const char kRelaySender64[] = "YWxlcnRzQGV4YW1wbGUuY29t";

// Malformed Base64 gives an empty string rather than an error, so callers cannot tell it from an
// empty text.
std::string DecodeBase64Text(const char* Text) {
  TBytes bytes;
  if (Base64Decode(Text, bytes) != 0) return {};
  return std::string(bytes.begin(), bytes.end());
}

// One line of at most kMaxErrorText bytes (cut at a UTF-8 boundary), with no trace of the password.
std::string OneLineError(std::string Text, const std::string& Password) {
  // The password goes first: once line breaks are replaced or the text is cut, a password holding
  // a break or lying across the cut would no longer match. The search resumes after the three
  // stars just written, otherwise a password of "*" would match its own replacement for ever.
  if (!Password.empty())
    for (size_t at = Text.find(Password); at != std::string::npos; at = Text.find(Password, at + 3))
      Text.replace(at, Password.size(), "***");
  for (char& c : Text)
    if (c == '\r' || c == '\n') c = ' ';
  if (Text.size() > kMaxErrorText) {
    // Text[cut] is the first byte to be dropped. If it continues a character, the cut moves back
    // to that character's first byte: a three-byte character at 511 to 513 is removed whole and
    // 511 bytes stay. The dots are added after the cut.
    size_t cut = kMaxErrorText;
    while (cut > 0 && (static_cast<unsigned char>(Text[cut]) & 0xC0) == 0x80) --cut;
    Text.resize(cut);
    Text += "...";
  }
  return Text;
}

std::string BytesText(const TBytes& Data) { return std::string(Data.begin(), Data.end()); }

}  // namespace

std::string DefaultRelayUrl() { return DecodeBase64Text(kRelayUrl64); }
std::string DefaultRelaySender() { return DecodeBase64Text(kRelaySender64); }

// Splits at the first colon. Without one, Port keeps its earlier value. A port that is not a
// number becomes 0, which TSmtpEmailSender::Send replaces with the usual port for security types 0
// to 2.
void TEmailSettings::SetHostPort(const std::string& Text) {
  const size_t colon = Text.find(':');
  if (colon == std::string::npos) {
    Host = Text;
    return;
  }
  Host = Text.substr(0, colon);
  Port = StrToIntDef(Text.substr(colon + 1), 0);
}

// Both transports use this to decide whether a lone text attachment becomes the message body
// instead of an attached file. With two attachments, or one of another type, Body is used as it
// stands. The pointer refers into Message and lasts only as long as that does.
const TEmailAttachment* TextBodyAttachment(const TEmailMessage& Message) {
  if (Message.Attachments.size() != 1) return nullptr;
  const TEmailAttachment* a = Message.Attachments.front().get();
  if (!a || a->Data.empty()) return nullptr;
  return SameText(a->ContentType, "text/plain") || SameText(a->ContentType, "text/html") ? a : nullptr;
}

// Runs one whole SMTP session per call. Standard exceptions from any step, the checks here
// included, end up as ErrorText and a false result, so callers need no try block for them.
bool TSmtpEmailSender::Send(const TEmailSettings& Settings, const TEmailMessage& Message,
                            std::string& ErrorText) {
  ErrorText.clear();
  try {
    TVantroSmtpClient client;
    client.Host = Settings.Host;
    client.Username = Settings.User;
    client.Password = Settings.Password;
    // A login needs both a user and a password; if either is missing, no mechanism is chosen.
    if (Settings.User.empty() || Settings.Password.empty()) client.Mechanism = amNone;
    int32_t port = Settings.Port;
    switch (Settings.SmtpType) {
      case 0:
        client.Security = ssNone;
        if (port == 0) port = 25;
        break;
      case 1:
        // STARTTLS means TLS or an error: a server that does not offer it is refused before any credential.
        client.Security = ssStartTlsRequired;
        if (port == 0) port = 587;
        break;
      case 2:
        client.Security = ssImplicitTls;
        if (port == 0) port = 465;
        break;
      // An unknown type has no usual port, so a port of 0 stays 0 and is refused by the range
      // check below.
      default:
        client.Security = ssNone;
        break;
    }
    // Checked before the cast to 16 bits, which would wrap: 65561 would quietly become port 25.
    if (port < 1 || port > 65535) throw ESendError(Format("Invalid SMTP port: %d", {port}));
    client.Port = static_cast<uint16_t>(port);
    client.Timeout = TimeoutMs;
    client.ConnectTimeout = TimeoutMs;
    client.TrustStore = TrustStore;
    client.Connect();
    // The inner try covers only the time after Connect has succeeded. A failure in there still
    // ends the session with Quit and is then passed on to the outer handler, which turns it into
    // text.
    try {
      if (!client.Authenticate()) throw ESendError("SMTP authentication failed");
      TVantroMailMessage mail;
      mail.From.DisplayName = Message.FromName;
      // The login name serves as the sender address. Without a login there is none, so the message
      // is sent in the name of its first recipient.
      if (!Settings.User.empty()) {
        mail.From.Address = Settings.User;
      } else {
        // The first recipient, as written (a display name and angle brackets are read as an address).
        const size_t end = Message.Recipients.find_first_of(",;");
        TVantroMailAddressItem first;
        first.ParseText(Trim(std::string_view(Message.Recipients).substr(0, end)));
        mail.From.Address = first.Address;
      }
      mail.To.AssignText(Message.Recipients);
      mail.Subject = Message.Subject;
      mail.Body = Message.Body;
      mail.ContentType = "text/plain";
      mail.Charset = "UTF-8";
      if (const TEmailAttachment* body = TextBodyAttachment(Message)) {
        mail.Body = BytesText(body->Data);
        mail.ContentType = body->ContentType;
      } else {
        for (const auto& a : Message.Attachments) {
          // Null and empty attachments are skipped without an error; the relay document treats
          // them the same way.
          if (!a || a->Data.empty()) continue;
          TVantroMailAttachment& m = mail.Attachments.Add();
          m.FileName = a->FileName;
          m.ContentType = a->ContentType;
          m.SetContent(a->Data);
        }
      }
      client.SendMail(mail);
    } catch (...) {
      client.Quit();
      throw;
    }
    client.Quit();
    return true;
  } catch (const std::exception& e) {
    ErrorText = OneLineError(e.what(), Settings.Password);
    return false;
  }
}

// Builds the relay's JSON: "from", one "personalizations" entry with the recipients and subject,
// one "content" entry and, where needed, "attachments". A list like "a@x, ,b@y" gives two
// recipients, because blank pieces are dropped.
std::string THttpEmailSender::RelayDocument(const TEmailMessage& Message) const {
  TJsonDocument doc;
  TJsonNode* root = doc.NewRoot(jkObject);
  TJsonNode* from = root->AddObjectMember(u"from");
  from->AddStringMember(u"email", Utf8ToUtf16(RelaySender));
  from->AddStringMember(u"name", Utf8ToUtf16(Message.FromName));
  TJsonNode* personalization = root->AddArrayMember(u"personalizations")->AddObject();
  TJsonNode* to = personalization->AddArrayMember(u"to");
  // Commas only: a semicolon stays part of an address here.
  for (const std::string& piece : SplitString(Message.Recipients, ',')) {
    const std::string_view address = Trim(piece);
    if (!address.empty()) to->AddObject()->AddStringMember(u"email", Utf8ToUtf16(address));
  }
  personalization->AddStringMember(u"subject", Utf8ToUtf16(Message.Subject));
  TJsonNode* content = root->AddArrayMember(u"content")->AddObject();
  const TEmailAttachment* body = TextBodyAttachment(Message);
  content->AddStringMember(u"type", body ? Utf8ToUtf16(body->ContentType) : u"text/plain");
  content->AddStringMember(u"value", Utf8ToUtf16(body ? BytesText(body->Data) : Message.Body));
  if (!body && !Message.Attachments.empty()) {
    TJsonNode* attachments = root->AddArrayMember(u"attachments");
    for (const auto& a : Message.Attachments) {
      if (!a || a->Data.empty()) continue;
      TJsonNode* item = attachments->AddObject();
      // JSON strings hold text, so the attachment's bytes travel as Base64.
      item->AddStringMember(u"content", Utf8ToUtf16(Base64Encode(a->Data)));
      item->AddStringMember(u"filename", Utf8ToUtf16(a->FileName));
      item->AddStringMember(u"type", Utf8ToUtf16(a->ContentType));
      item->AddStringMember(u"disposition", u"attachment");
    }
  }
  std::ostringstream out;
  doc.SaveToStream(&out, /*Pretty=*/false);
  return out.str();
}

bool THttpEmailSender::Send(const TEmailSettings& Settings, const TEmailMessage& Message,
                            std::string& ErrorText) {
  ErrorText.clear();
  try {
    // Built inside the try block so that an error while building the document is reported like a
    // failed request.
    const std::string document = RelayDocument(Message);
    TProxiedHttpsClient client;
    TVantroUrl target;
    if (!TryParseUrl(RelayUrl, target)) throw ESendError("bad relay address: " + RedactUrl(RelayUrl));
    const std::string proxy = EnvironmentProxyFor(target);
    // A proxy setting that cannot be used stops the send; it does not fall back to a direct
    // connection.
    if (!proxy.empty() && !ParseProxySetting(proxy, client.Proxy))
      throw ESendError("unsupported proxy setting: " + RedactUrl(proxy));
    client.ContentType = "application/json";
    client.Timeout = TimeoutMs;
    client.ConnectTimeout = TimeoutMs;
    client.TrustStore = TrustStore;
    client.MaxBodySize = kMaxRelayAnswer;
    client.Body().assign(document.begin(), document.end());
    if (!client.Request("POST", RelayUrl))
      throw ESendError(client.LastError().empty() ? "HTTP request failed" : client.LastError());
    const int32_t status = client.StatusCode();
    // Only these three statuses count as accepted. Any other, 204 included, is reported with its
    // reason and the relay's answer, which OneLineError then shortens.
    if (status == 200 || status == 201 || status == 202) return true;
    throw ESendError(Format("%d %s: %s", {status, client.ReasonPhrase(), client.BodyText()}));
  } catch (const std::exception& e) {
    ErrorText = OneLineError(e.what(), Settings.Password);
    return false;
  }
}

// What the posted completion calls share with the sender: they check it on the GUI thread before running
// a handler, so no handler runs for a cancelled send or after Shutdown.
struct TEmailSender::TShared {
  // Guards the three fields below, which are used by the send threads, the GUI thread and callers
  // of TEmailSender.
  std::mutex M;
  TCallDispatcher Dispatcher;
  // Ids whose handler must not run. An id is removed when its completion call arrives and is
  // dropped.
  std::set<uint64_t> Cancelled;
  bool Closed = false;
};

// One thread for one send. It owns copies of the settings and the message, so the caller's may go
// away at once. Owner is a plain reference and stays valid because TEmailSender::Shutdown, which
// its destructor calls, joins the threads first.
struct TEmailSender::TEmailSendThread : TThread {
  TEmailSendThread(TEmailSender& Owner, uint64_t Id, TEmailSettings Settings,
                   std::unique_ptr<TEmailMessage> Message, TEmailDoneEvent OnDone, void* Tag)
      : TThread(kWorkerStackSize, "email-send"),
        Owner(Owner),
        Id(Id),
        Settings(std::move(Settings)),
        Message(std::move(Message)),
        OnDone(std::move(OnDone)),
        Tag(Tag) {}
  // Waits here rather than leaving it to the base class, because by the time the base destructor
  // runs the members Execute uses would already be gone.
  ~TEmailSendThread() override { TerminateAndWait(); }

  void Execute() override {
    std::string error;
    bool ok = false;
    try {
      ok = Owner.Send(Settings, std::move(Message), error);
    } catch (const std::exception& e) {
      error = e.what();
    }
    // The thread object can stay in Threads_ long after the send, until the next reaping, so its
    // copy of the password is overwritten as soon as the send is over.
    Settings.Password.assign(Settings.Password.size(), '\0');
    if (OnDone) Post(ok, std::move(error));
  }

  // Hands the result to the GUI thread. It runs on the send thread, or on the caller's thread when
  // SendAsync could not start one.
  void Post(bool Ok, std::string Error) {
    std::shared_ptr<TShared> shared = Owner.Shared_;
    TCallDispatcher dispatcher;
    {
      std::lock_guard<std::mutex> lock(shared->M);
      dispatcher = shared->Dispatcher ? shared->Dispatcher : GuiDispatcher();
    }
    if (!dispatcher) {
      LogError("e-mail", "no GUI thread to report a send to");
      return;
    }
    try {
      // The call captures copies and the shared state, never this: the thread object may have been
      // reaped, and the sender destroyed, before the GUI thread gets to it.
      dispatcher([shared, id = Id, done = OnDone, tag = Tag, Ok, error = std::move(Error)] {
        {
          std::lock_guard<std::mutex> lock(shared->M);
          // Checked when the call runs, not when it is posted, so a cancel still works while the
          // call is waiting in the queue. The lock is released before the handler runs, so the
          // handler may itself call CancelDone.
          if (shared->Closed || shared->Cancelled.erase(id)) return;
        }
        done(Ok, error, tag);
      });
    } catch (const std::exception& e) {
      LogError("e-mail", e.what());
    }
  }

  TEmailSender& Owner;
  const uint64_t Id;
  TEmailSettings Settings;
  std::unique_ptr<TEmailMessage> Message;
  TEmailDoneEvent OnDone;
  void* Tag;
};

TEmailSender::TEmailSender()
    : Clock([] { return Now(); }),
      RelayUrl(DefaultRelayUrl()),
      RelaySender(DefaultRelaySender()),
      Shared_(std::make_shared<TShared>()) {}

// Shutdown has to finish before the members go, since running threads still read them through
// Owner.
TEmailSender::~TEmailSender() { Shutdown(); }

void TEmailSender::SetDispatcher(TCallDispatcher Dispatcher) {
  std::lock_guard<std::mutex> lock(Shared_->M);
  Shared_->Dispatcher = std::move(Dispatcher);
}

bool TEmailSender::CountSend() {
  // The clock is read under the lock, so that sends are counted in the order their hours were taken: a
  // send that saw the old hour can never reset the count of the new one.
  std::lock_guard<std::mutex> lock(CountM_);
  const TDateTime time = Clock();
  const double day = std::floor(time);
  // Numbers the hours continuously: time 45000.5 is day 45000 at noon, so 45000 * 24 + 12 =
  // 1080012. The small addend keeps a time on the full hour from rounding down into the hour
  // before.
  const int64_t hour =
      static_cast<int64_t>(day) * 24 + static_cast<int64_t>(std::floor((time - day) * 24 + 1e-9)) % 24;
  if (hour != Hour_) {
    Hour_ = hour;
    Count_ = 0;
  }
  // The count covers attempts within a clock hour, not a sliding sixty minutes; refused and failed
  // sends count too. With MaxPerHour at 2 the third call returns false, and so do later ones until
  // the hour changes.
  return ++Count_ <= MaxPerHour;
}

// The blocking send, also used by each send thread. It reads TrustStore, TimeoutMs, AppName and
// the relay fields without a lock, so they must not change while sends are running. Each call
// builds its own transport, so parallel sends share none.
bool TEmailSender::Send(const TEmailSettings& Settings, std::unique_ptr<TEmailMessage> Message,
                        std::string& ErrorText) {
  ErrorText.clear();
  if (!Message) {
    ErrorText = "no message";
    return false;
  }
  // A MaxPerHour of 0 or less turns the cap off. A missing message has already been refused above
  // and does not use up a place.
  if (MaxPerHour > 0 && !CountSend()) {
    ErrorText = Format("Too many emails sent per hour (%d max)", {MaxPerHour});
    return false;
  }
  if (Message->FromName.empty()) Message->FromName = AppName;
  if (Settings.UseCloud) {
    THttpEmailSender sender;
    sender.RelayUrl = RelayUrl;
    sender.RelaySender = RelaySender;
    sender.TrustStore = TrustStore;
    sender.TimeoutMs = TimeoutMs;
    return sender.Send(Settings, *Message, ErrorText);
  }
  TSmtpEmailSender sender;
  sender.TrustStore = TrustStore;
  sender.TimeoutMs = TimeoutMs;
  return sender.Send(Settings, *Message, ErrorText);
}

// Destroying a thread object waits for its thread, so only finished ones are removed and the lock
// is not held for the length of a send.
void TEmailSender::ReapFinished() {
  std::lock_guard<std::mutex> lock(ThreadsM_);
  std::erase_if(Threads_, [](const std::unique_ptr<TEmailSendThread>& T) { return T->Finished(); });
}

uint64_t TEmailSender::SendAsync(const TEmailSettings& Settings, std::unique_ptr<TEmailMessage> Message,
                                 TEmailDoneEvent OnDone, void* Tag) {
  // Must come before the lock below: ReapFinished takes the same mutex, which cannot be locked
  // twice by one thread.
  ReapFinished();
  std::lock_guard<std::mutex> lock(ThreadsM_);
  const uint64_t id = NextId_++;
  auto thread =
      std::make_unique<TEmailSendThread>(*this, id, Settings, std::move(Message), std::move(OnDone), Tag);
  if (!thread->Start()) {
    LogError("e-mail", "a send thread could not be started");
    // A failed start is reported through the same route as a finished send, so the caller gets a
    // valid id and its handler in either case. The thread object is not kept.
    if (thread->OnDone) thread->Post(false, "a send thread could not be started");
    return id;
  }
  Threads_.push_back(std::move(thread));
  return id;
}

// Only the handler is suppressed; the send itself goes on and the message may still go out.
void TEmailSender::CancelDone(uint64_t Id) {
  std::lock_guard<std::mutex> lock(Shared_->M);
  Shared_->Cancelled.insert(Id);
}

// Closed is set first, so completions posted by the threads being joined are dropped when they
// arrive. It then waits for running sends to end. A second call, such as the destructor's after an
// explicit one, finds no threads left.
void TEmailSender::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(Shared_->M);
    Shared_->Closed = true;
  }
  // The list is swapped out under the lock and destroyed outside it, so that waiting for the
  // threads does not block other users of ThreadsM_.
  std::vector<std::unique_ptr<TEmailSendThread>> threads;
  {
    std::lock_guard<std::mutex> lock(ThreadsM_);
    threads.swap(Threads_);
  }
  threads.clear();  // each joins its thread
}

size_t TEmailSender::RunningSends() {
  ReapFinished();
  std::lock_guard<std::mutex> lock(ThreadsM_);
  return Threads_.size();
}

// Created on the first call, which the language makes thread-safe for a local static, and
// destroyed at program exit, where its destructor waits for sends still running.
TEmailSender& GetEmailSender() {
  static TEmailSender sender;
  return sender;
}
