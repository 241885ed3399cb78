// The asynchronous HTTP client's request state machine.
#include "netlib/http/async.h"

#include "base/format.h"
#include "base/strings.h"
#include "netlib/net/async.h"
#include "netlib/net/resolver_async.h"
#include "netlib/net/sys.h"

#include <algorithm>
#include <cstring>

namespace {

// Carries an HTTP request from name lookup through connecting, sending and receiving to a final
// callback, without blocking. Two things drive it: Step, which looks at the lookup, the deadlines
// and the pending event, and the callbacks of the TCP handle. A callback does not finish the
// request itself; it records an event and sets the deadline to zero, and Step then moves to the
// next address, completes or fails. While an event is pending, callbacks do nothing more. The
// manager at the end creates requests, gives them its settings and shares one resolver among them.
constexpr size_t kRecvBufferSize = 8192;

std::string ShowAddress(const std::string& Address, uint16_t Port) {
  return Format("%s:%d", {Address, Port});
}

}  // namespace

// ---- Request

TVantroHttpAsyncRequest::TVantroHttpAsyncRequest(TVantroHttpAsync* Owner)
    : Owner_(Owner),
      Request_(std::make_unique<TVantroHttpRequest>()),
      UserAgent_(Owner->UserAgent),
      User_(Owner->User),
      Password_(Owner->Password),
      ConnectTimeout_(Owner->ConnectTimeout),
      MaxBodySize_(Owner->MaxBodySize),
      TotalTimeout_(Owner->TotalTimeout),
      Parser_(std::make_unique<TVantroHttpResponseParser>()),
      Timeout_(Owner->Timeout) {
  // The settings and handlers are copies, so changing them on the client later does not reach a
  // request that already exists.
  OnDone = Owner->OnDone;
  OnError = Owner->OnError;
}

TVantroHttpAsyncRequest::~TVantroHttpAsyncRequest() {
  // Goes through the owner's resolver, which must therefore still exist when a request is
  // destroyed.
  ReleaseResolve();
  DetachHandle();
}

void TVantroHttpAsyncRequest::ReleaseResolve() {
  if (ResolveHandle_ == nullptr) return;
  TVantroResolveHandle* h = ResolveHandle_;
  // Cleared before the release, so a second call finds nothing to give back.
  ResolveHandle_ = nullptr;
  Owner_->GetResolver()->Release(h);
}

TVantroHttpHeaders& TVantroHttpAsyncRequest::RequestHeaders() { return Request_->Headers; }
int32_t TVantroHttpAsyncRequest::StatusCode() const { return Parser_->StatusCode(); }
const std::string& TVantroHttpAsyncRequest::ReasonPhrase() const { return Parser_->ReasonPhrase(); }
const TVantroHttpHeaders& TVantroHttpAsyncRequest::ResponseHeaders() const { return Parser_->Headers(); }
std::string TVantroHttpAsyncRequest::ResponseText() const {
  // While data arrives Body_ is larger than its content, and BodyLen_ says how much of it counts.
  return std::string(Body_.begin(),
                     Body_.begin() + static_cast<std::ptrdiff_t>(std::min(BodyLen_, Body_.size())));
}

uint64_t TVantroHttpAsyncRequest::Now() const { return Owner_->Now(); }

void TVantroHttpAsyncRequest::SetDeadline(uint64_t Now, int64_t Ms) {
  uint64_t d = Ms > 0 ? Now + static_cast<uint64_t>(Ms) : kNoDeadline;
  // The total limit caps the limit of a single step: at 1000 with Ms 30000 and a total deadline of
  // 20000, the result is 20000, not 31000. A TotalDeadline_ of 0 means no total limit is running.
  if (TotalDeadline_ != 0 && TotalDeadline_ < d) d = TotalDeadline_;
  SetDeadline(d);
}

void TVantroHttpAsyncRequest::SetPending(TVantroHttpPendingEvent Event) {
  PendingEvent_ = Event;
  // A deadline of zero has already passed, which makes the request due at once.
  SetDeadline(uint64_t{0});
}

void TVantroHttpAsyncRequest::FailWith(const std::string& Text) {
  ErrorText_ = Text;
  SetPending(peFailed);
}

// For failures found before any network work. The error waits as a pending event until Step picks
// it up, so StartRequest can still return the request to its caller.
void TVantroHttpAsyncRequest::FailEarly(const std::string& Text) {
  SetUrgent(true);
  FailWith(Text);
}

void TVantroHttpAsyncRequest::Start(const std::string& Method, const std::string& UrlText, const TBytes& Body,
                                    const std::string& ContentType) {
  Method_ = Method;
  RequestBody_ = Body;
  ContentType_ = ContentType;
  if (!TryParseUrl(UrlText, Url_)) {
    // The URL may carry a password: it never reaches an error text.
    FailEarly("HTTP: malformed or unsupported URL: " + RedactUrl(UrlText));
    return;
  }
  if (!SupportsScheme(Url_.Scheme)) {
    FailEarly(Format("HTTP: %s is not supported by this client -- TLS is a later layer", {Url_.Scheme}));
    return;
  }
  if (!Url_.Zone.empty()) {
    // A scope id of 0 stands for no interface, so it serves here as the failure result and in
    // HandleResolved as the sign that the URL named no zone.
    ScopeId_ = SysZoneToScopeId(Url_.Zone);
    if (ScopeId_ == 0) {
      FailEarly(Format("HTTP: no network interface \"%s\" for the address %s", {Url_.Zone, Url_.Host}));
      return;
    }
  }
  ResolveHandle_ = Owner_->GetResolver()->Resolve(Url_.Host, Url_.Port, false);
  Phase_ = phResolving;
}

bool TVantroHttpAsyncRequest::SupportsScheme(const std::string& Scheme) { return SameText(Scheme, "http"); }

void TVantroHttpAsyncRequest::Step(uint64_t Now) {
  // The total time runs from the first Step, not from Start.
  if (!Stepped_) {
    Stepped_ = true;
    if (TotalTimeout_ > 0) TotalDeadline_ = Now + static_cast<uint64_t>(TotalTimeout_);
  }
  const TVantroHttpPendingEvent event = PendingEvent_;
  // Cleared before the event is handled: callbacks ignore a request with an event pending, so a
  // new connection attempt must start with none, and an event it raises must not be erased
  // afterwards.
  PendingEvent_ = peNone;
  switch (event) {
    case peNextAddress:
      TryNextAddress();
      return;
    case peCompleted:
      Complete();
      return;
    case peFailed:
      Fail();
      return;
    case peNone:
      break;
  }
  if (Phase_ == phResolving) {
    const uint8_t status = Owner_->GetResolver()->Status(ResolveHandle_);
    // The status is looked at before the clock, so an answer that arrives late but before this
    // step is still used.
    if (status != kResolvePending) {
      HandleResolved(status);
    } else if (!ResolveDeadlineSet_) {
      // The lookup's deadline starts at the first step that finds it pending, with that step's
      // clock.
      ResolveDeadlineSet_ = true;
      SetDeadline(Now, Timeout_);
    } else if (Now >= Deadline()) {
      ErrorText_ = Format("HTTP: resolving \"%s\" timed out", {Url_.Host});
      Fail();
    }
    return;
  }
  if (Phase_ != phConnecting && Phase_ != phSending && Phase_ != phReceiving) return;
  if (Now < Deadline()) return;
  // Tested before the connect case, so that running out of total time ends the request instead of
  // moving on to another address.
  if (TotalDeadline_ != 0 && Now >= TotalDeadline_) {
    ErrorText_ = "HTTP: the exchange timed out";
    Fail();
  } else if (Phase_ == phConnecting) {
    const TEndpoint& ep = Addresses_[static_cast<size_t>(AddressIndex_)];
    // The text is kept in case this was the last address; TryNextAddress reports it when the list
    // is used up.
    AttemptText_ = "HTTP: no answer from " + ShowAddress(ep.Address, ep.Port);
    ++AddressIndex_;
    TryNextAddress();
  } else {
    ErrorText_ = "HTTP: the exchange timed out";
    Fail();
  }
}

void TVantroHttpAsyncRequest::HandleResolved(uint8_t Status) {
  if (Status != kResolveResolved) {
    ReleaseResolve();
    ErrorText_ = Format("HTTP: cannot resolve \"%s\"", {Url_.Host});
    Fail();
    return;
  }
  // The endpoints are taken out before the resolve handle they are read through is released.
  Addresses_ = Owner_->GetResolver()->TakeEndpoints(ResolveHandle_);
  // A zone from the URL applies to IPv6 addresses; IPv4 ones in the list stay untouched.
  if (ScopeId_ != 0)
    for (TEndpoint& ep : Addresses_)
      if (ep.IsIPv6) ep.ScopeId = ScopeId_;
  ReleaseResolve();
  AddressIndex_ = 0;
  TryNextAddress();
}

void TVantroHttpAsyncRequest::TryNextAddress() {
  // The previous attempt's handle goes first, so its callbacks cannot mix with those of the next
  // one.
  DetachHandle();
  if (static_cast<size_t>(AddressIndex_) >= Addresses_.size()) {
    // The last address's own failure is the one reported: an earlier address's time-out never hides a
    // later refusal, and a peer that closed is not reported as an error code of 0.
    if (!AttemptText_.empty())
      ErrorText_ = AttemptText_;
    else
      ErrorText_ = Format("HTTP: no usable address for \"%s\"", {Url_.Host});
    Fail();
    return;
  }
  // Each attempt starts with fresh parser, send and receive state. The parser needs the method
  // because a response to HEAD has no body, whatever its headers say.
  Parser_->Reset(Method_);
  Parser_->MaxBodySize = MaxBodySize_;
  if (RecvBuffer_.size() < kRecvBufferSize) RecvBuffer_.resize(kRecvBufferSize);
  BodyLen_ = 0;
  SendPos_ = 0;
  RecvPos_ = 0;
  RecvLen_ = 0;
  SendBuffer_.clear();
  TVantroAsyncTcp* h = Owner_->Engine()->NewTcp();
  // The callbacks hold a bare pointer to this request, so the handle must be detached before the
  // request goes away, as the destructor does.
  h->OnConnect = [this](TVantroAsyncHandle* S) { HandleConnected(S); };
  h->OnReadable = [this](TVantroAsyncHandle* S) { ReadAvailable(S); };
  h->OnWritable = [this](TVantroAsyncHandle* S) { HandleWritable(S); };
  h->OnError = [this](TVantroAsyncHandle* S, int32_t Code) { HandleError(S, Code); };
  SetHandle(h);
  // Phase and deadline are in place before Connect, because HandleError chooses its reaction by
  // the phase.
  Phase_ = phConnecting;
  SetDeadline(Now(), ConnectTimeout_);
  h->Connect(Addresses_[static_cast<size_t>(AddressIndex_)]);
}

void TVantroHttpAsyncRequest::HandleConnected(TVantroAsyncHandle*) {
  if (PendingEvent_ != peNone) return;
  LastAddress_.clear();
  LastErrorCode_ = 0;
  // A connection now exists, so failures of earlier addresses no longer describe the request.
  AttemptText_.clear();
  StartExchange();
}

TBytes TVantroHttpAsyncRequest::BuildRequestBytes() {
  // Head and body go into one buffer, so SendPos_ alone tracks progress. The connection is not
  // kept alive, as each attempt opens its own.
  TBytes bytes = Request_->Prepare(Method_, Url_, static_cast<int64_t>(RequestBody_.size()),
                                   /*KeepAlive=*/false, {UserAgent_, ContentType_, User_, Password_});
  bytes.insert(bytes.end(), RequestBody_.begin(), RequestBody_.end());
  return bytes;
}

void TVantroHttpAsyncRequest::StartExchange() {
  SendBuffer_ = BuildRequestBytes();
  SendPos_ = 0;
  Phase_ = phSending;
  SetDeadline(Now(), Timeout_);
  SendPending();
}

void TVantroHttpAsyncRequest::SendPending() {
  TVantroAsyncHandle* h = Handle();
  if (h == nullptr) return;
  while (SendPos_ < SendBuffer_.size()) {
    const size_t n = h->Send(SendBuffer_.data() + SendPos_, SendBuffer_.size() - SendPos_);
    if (n == 0) return;  // would block (OnWritable follows) or failed (OnError follows)
    SendPos_ += n;
    // Progress moves the deadline, so Timeout_ limits the wait between two pieces, not the whole
    // transfer.
    SetDeadline(Now(), Timeout_);
  }
  SendBuffer_.clear();
  SendPos_ = 0;
  // A later writable event comes through here with an empty buffer; the phase test keeps it from
  // extending the receive deadline.
  if (Phase_ == phSending) {
    Phase_ = phReceiving;
    SetDeadline(Now(), Timeout_);
  }
}

void TVantroHttpAsyncRequest::HandleWritable(TVantroAsyncHandle*) {
  if (PendingEvent_ != peNone) return;
  SendPending();
}

// Makes sure Recv is offered at least one byte of space, since ReadAvailable takes a result of 0
// as nothing more to read. With RecvPos_ 6000 and RecvLen_ 8192, the 2192 unread bytes move to the
// front and 6000 become free. If the buffer is full of unread bytes, it doubles.
void TVantroHttpAsyncRequest::MakeRoom() {
  if (RecvPos_ > 0) {
    std::memmove(RecvBuffer_.data(), RecvBuffer_.data() + RecvPos_, RecvLen_ - RecvPos_);
    RecvLen_ -= RecvPos_;
    RecvPos_ = 0;
  }
  if (RecvBuffer_.size() < kRecvBufferSize) RecvBuffer_.resize(kRecvBufferSize);
  if (RecvLen_ == RecvBuffer_.size()) RecvBuffer_.resize(RecvBuffer_.size() * 2);
}

void TVantroHttpAsyncRequest::RunParser() {
  // Feeds the unread bytes until the parser wants more or an event is set; completion and errors
  // both set one, which ends this loop and the one in ReadAvailable.
  while (PendingEvent_ == peNone) {
    size_t consumed = 0;
    const uint8_t r = Parser_->Feed(RecvBuffer_.data() + RecvPos_, RecvLen_ - RecvPos_, consumed);
    RecvPos_ += consumed;
    if (r == kHttpNeedMore) break;
    if (r == kHttpHeadersDone) continue;
    if (r == kHttpBodyData) {
      const size_t n = Parser_->BodyLength();
      if (Body_.size() < BodyLen_ + n) {
        // Doubling keeps the number of reallocations small: 8000 bytes held and 1000 arriving need
        // 9000, so 8192 grows to 16384.
        size_t cap = std::max<size_t>(Body_.size(), 8192);
        while (cap < BodyLen_ + n) cap *= 2;
        Body_.resize(cap);
      }
      std::memcpy(Body_.data() + BodyLen_, Parser_->BodyData(), n);
      BodyLen_ += n;
      continue;
    }
    if (r == kHttpComplete)
      SetPending(peCompleted);
    else
      FailWith("HTTP: " + Parser_->ErrorText());
  }
  // With nothing left unread, both positions go back to the start and MakeRoom has nothing to
  // move.
  if (RecvPos_ == RecvLen_) RecvPos_ = RecvLen_ = 0;
}

void TVantroHttpAsyncRequest::ReadAvailable(TVantroAsyncHandle* Sender) {
  while (PendingEvent_ == peNone) {
    MakeRoom();
    const size_t n = Sender->Recv(RecvBuffer_.data() + RecvLen_, RecvBuffer_.size() - RecvLen_);
    if (n == 0) break;
    RecvLen_ += n;
    SetDeadline(Now(), Timeout_);
    RunParser();
  }
}

// A close can be the proper end of a response. The parser decides first; a body in mode 3 must
// also have had its end announced, otherwise it is reported as truncated.
void TVantroHttpAsyncRequest::FinishAtClose() {
  if (Parser_->Finish() != kHttpComplete)
    FailWith("HTTP: " + Parser_->ErrorText());
  else if (Parser_->BodyMode() == 3 && !EndAnnounced())
    FailWith(std::string("HTTP: ") + kHttpTruncatedText);
  else
    SetPending(peCompleted);
}

void TVantroHttpAsyncRequest::HandleError(TVantroAsyncHandle*, int32_t Code) {
  if (PendingEvent_ != peNone) return;
  // The engine frees the handle after this callback.
  SetHandle(nullptr);
  if (Phase_ == phConnecting) {
    const TEndpoint& ep = Addresses_[static_cast<size_t>(AddressIndex_)];
    LastAddress_ = ep.Address;
    LastErrorCode_ = Code;
    const std::string where = ShowAddress(ep.Address, Url_.Port);
    // Code 0 means the peer closed the connection, so there is no system error text to show.
    AttemptText_ = Code == 0
                       ? "HTTP: " + where + " closed the connection before the request was sent"
                       : Format("HTTP: cannot connect to %s [%d]: %s", {where, Code, SysErrorText(Code)});
    ++AddressIndex_;
    // The next attempt is left to Step, outside the callback of the handle that has just failed.
    SetPending(peNextAddress);
  } else if (Phase_ == phReceiving) {
    if (Code == 0)
      FinishAtClose();
    else
      FailWith(Format("HTTP: the connection failed [%d]: %s", {Code, SysErrorText(Code)}));
  } else if (Code == 0) {
    FailWith("HTTP: the server closed the connection while the request was being sent");
  } else {
    FailWith(Format("HTTP: the connection failed while sending [%d]: %s", {Code, SysErrorText(Code)}));
  }
}

void TVantroHttpAsyncRequest::Complete() {
  DetachHandle();
  ReleaseResolve();
  Phase_ = phCompleted;
  // Cuts off the spare space left by doubling, so Body_ now holds exactly the received bytes.
  Body_.resize(BodyLen_);
  // Marked done before the handler runs, so the handler sees a finished request.
  SetDone();
  if (OnDone) OnDone(this);
}

void TVantroHttpAsyncRequest::Fail() {
  DetachHandle();
  ReleaseResolve();
  Phase_ = phFailed;
  SetDone();
  // Part of a body may have arrived before the failure; it is dropped so it cannot pass for a
  // response.
  Body_.clear();
  BodyLen_ = 0;
  if (ErrorText_.empty()) ErrorText_ = "HTTP: the request failed";
  if (OnError) OnError(this);
}

// ---- Manager

TVantroHttpAsync::TVantroHttpAsync(TVantroAsyncEngine* Engine) : TVantroAsyncRequestManager(Engine, "HTTP") {}

TVantroHttpAsync::~TVantroHttpAsync() {
  // Requests go before the resolver, because their destructors release lookups through it.
  FreeRequests();
  OwnedResolver_.reset();
}

TVantroAsyncResolver* TVantroHttpAsync::GetResolver() {
  // Created at first use, so ResolverThreads has to be set before the first lookup; later changes
  // do not affect this resolver.
  if (Resolver_ == nullptr) {
    OwnedResolver_ = std::make_unique<TVantroAsyncResolver>(ResolverThreads);
    Resolver_ = OwnedResolver_.get();
  }
  return Resolver_;
}

// Passing null makes GetResolver create a new one at the next use. Change the resolver while no
// request is resolving, because a request asks for its lookup through whichever resolver is
// current.
void TVantroHttpAsync::SetResolver(TVantroAsyncResolver* Resolver, bool Owns) {
  // Handing in the resolver already owned only decides its ownership anew; any other owned one goes.
  if (OwnedResolver_.get() == Resolver) (void)OwnedResolver_.release();
  OwnedResolver_.reset(Owns ? Resolver : nullptr);
  Resolver_ = Resolver;
}

std::unique_ptr<TVantroHttpAsyncRequest> TVantroHttpAsync::CreateRequest() {
  return std::make_unique<TVantroHttpAsyncRequest>(this);
}

TVantroHttpAsyncRequest* TVantroHttpAsync::NewRequest() {
  // The manager's list takes ownership; the returned pointer is for use, not for deleting.
  return static_cast<TVantroHttpAsyncRequest*>(Add(CreateRequest()));
}

TVantroHttpAsyncRequest* TVantroHttpAsync::Get(const std::string& Url) {
  return StartRequest("GET", Url, {}, {});
}

TVantroHttpAsyncRequest* TVantroHttpAsync::Head(const std::string& Url) {
  return StartRequest("HEAD", Url, {}, {});
}

TVantroHttpAsyncRequest* TVantroHttpAsync::StartRequest(const std::string& Method, const std::string& Url,
                                                        const TBytes& Body, const std::string& ContentType) {
  TVantroHttpAsyncRequest* r = NewRequest();
  r->TotalTimeout_ = TotalTimeout;
  // SetDeadline takes a value below 1 as no limit, so such a setting is refused here instead of
  // letting a request wait without end.
  if (Timeout < 1) {
    r->Method_ = Method;
    r->FailEarly(Format("HTTP: Timeout must be positive, not %d", {Timeout}));
  } else if (ConnectTimeout < 1) {
    // Start does not run on this path, so the method is recorded here.
    r->Method_ = Method;
    r->FailEarly(Format("HTTP: ConnectTimeout must be positive, not %d", {ConnectTimeout}));
  } else {
    r->Start(Method, Url, Body, ContentType);
  }
  return r;
}
