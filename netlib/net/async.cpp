// The asynchronous engine's turn and its handles' state machine.
#include "netlib/net/async.h"

#include "netlib/net/sys.h"

#include <cerrno>

// Drives non-blocking sockets from one thread, one poll per turn. Connect opens the socket and
// waits for writability; Poll collects what each handle wants, waits, and passes the results to
// Dispatch, which completes connects and calls the owner's handlers. Errors are only recorded when
// seen, and Poll reports them at the start of a later turn, so OnError never runs inside Send or
// Recv. Close just sets a flag: object and socket live until FreeClosed ends the turn, which lets
// a handler close its own handle.
TVantroAsyncHandle::~TVantroAsyncHandle() {
  if (Socket_ != kInvalidSocket) SysClose(Socket_);
}

bool TVantroAsyncHandle::Open(bool IsIPv6, int32_t& Code) {
  if (Socket_ != kInvalidSocket) throw EVantroSocketError("this handle is already open -- create another");
  Code = 0;
  TSocket sock = kInvalidSocket;
  if (SysSocket(IsIPv6, Datagram_, sock) != srOk) {
    Code = SysLastError();
    return false;
  }
  if (SysSetNonBlocking(sock, true) != srOk) {
    Code = SysLastError();
    SysClose(sock);
    return false;
  }
  // Stored only once both steps succeeded, so a failed Open leaves the handle without a socket.
  Socket_ = sock;
  IsIPv6_ = IsIPv6;
  return true;
}

void TVantroAsyncHandle::SetError(int32_t Code) {
  // Refusing asReported too keeps a handle from reporting a second error.
  if (State_ == asFailed || State_ == asReported) return;
  State_ = asFailed;
  ErrorCode_ = Code;
}

int32_t TVantroAsyncHandle::PendingError() const {
  int32_t code = 0;
  if (SysGetSocketError(Socket_, code) != srOk) code = SysLastError();
  return code;
}

void TVantroAsyncHandle::Connect(const TEndpoint& Endpoint) {
  int32_t code = 0;
  if (!Open(Endpoint.IsIPv6, code)) {
    SetError(code);
    return;
  }
  Endpoint_ = Endpoint;
  switch (SysConnect(Socket_, Endpoint)) {
    case srOk:
    case srInProgress:
      // An immediate success is completed through the next poll like any other.
      State_ = asConnecting;
      // Replaces the readable wish, since the outcome of a connect shows as writability;
      // CompleteConnect switches back.
      Wanted_ = kPollWritable;
      break;
    case srInterrupted:
      throw EVantroInterrupted("async connect interrupted", SysLastError());
    default:
      SetError(SysLastError());
      break;
  }
}

size_t TVantroAsyncHandle::Send(const void* Data, size_t Len) {
  if (State_ != asConnected || Socket_ == kInvalidSocket) return 0;
  size_t sent = 0;
  LastResult_ = SysSend(Socket_, Data, Len, sent);
  if (LastResult_ != srOk) {
    if (TransferFailed()) return 0;
    sent = 0;
  }
  // If 600 of 1000 bytes are taken, 600 is returned and the caller keeps the other 400 until
  // OnWritable.
  if (State_ == asConnected && (LastResult_ != srOk || sent < Len)) {
    Wanted_ |= kPollWritable;
    WritePending_ = true;
  }
  return sent;
}

size_t TVantroAsyncHandle::Recv(void* Buffer, size_t Size) {
  if (State_ != asConnected || Socket_ == kInvalidSocket || Size == 0) return 0;
  size_t received = 0;
  LastResult_ = SysRecv(Socket_, Buffer, Size, received);
  if (LastResult_ != srOk) {
    TransferFailed();
    return 0;
  }
  // A successful receive of 0 bytes means an orderly close, which is why a Size of 0 is turned
  // away above.
  if (received == 0) PeerClosed_ = true;
  return received;
}

bool TVantroAsyncHandle::TransferFailed() {
  switch (LastResult_) {
    case srWouldBlock:
    case srInProgress:
      return false;
    case srInterrupted:
      throw EVantroInterrupted("async transfer interrupted", SysLastError());
    default:
      LastError_ = SysLastError();
      SetError(LastError_);
      return true;
  }
}

void TVantroAsyncHandle::CompleteConnect() {
  // Writability alone does not prove success: a refused connect wakes the poll too.
  const int32_t code = PendingError();
  if (code != 0) {
    SetError(code);
    return;
  }
  State_ = asConnected;
  Wanted_ = kPollReadable;
  if (OnConnect) OnConnect(this);
}

void TVantroAsyncHandle::Dispatch(uint8_t Ready) {
  LastReady_ = Ready;
  // A handler that ran earlier in this turn may have closed this handle.
  if (Closed_ || Ready == 0) return;
  if (Ready & kPollInvalid) {
    const int32_t code = PendingError();
    // Code 0 would read as an orderly close, so EBADF stands in.
    SetError(code != 0 ? code : EBADF);
    return;
  }
  if (State_ == asConnecting) {
    CompleteConnect();
    return;
  }
  if (Ready & kPollWritable) {
    if (WritePending_) {
      // Cleared before the handler so that a short send inside it can ask again. Left set, an idle
      // writable socket would end every poll at once.
      Wanted_ &= static_cast<uint8_t>(~kPollWritable);
      WritePending_ = false;
    }
    if (OnWritable) OnWritable(this);
    if (Closed_ || State_ != asConnected) return;
  }
  // Errors and hang-ups also go to OnReadable, so that data already received can be read before
  // the failure is recorded.
  const uint8_t readish = kPollReadable | kPollError | kPollHangUp;
  if (OnReadable && (Ready & readish)) {
    PeerClosed_ = false;
    OnReadable(this);
    if (Closed_) return;
    if (PeerClosed_) {
      SetError(0);
    } else if (Ready & kPollError) {
      const int32_t code = PendingError();
      if (code != 0) SetError(code);
    }
  } else if (Ready & (kPollError | kPollHangUp)) {
    const int32_t code = PendingError();
    if (code == 0) PeerClosed_ = true;
    SetError(code);
  }
}

TVantroAsyncEngine::TVantroAsyncEngine() = default;

TVantroAsyncEngine::~TVantroAsyncEngine() = default;

TVantroAsyncTcp* TVantroAsyncEngine::NewTcp() {
  auto handle = std::make_unique<TVantroAsyncTcp>(this);
  TVantroAsyncTcp* raw = handle.get();
  Handles_.push_back(std::move(handle));
  return raw;
}

void TVantroAsyncEngine::FreeClosed() {
  // Backwards, so an erase does not shift entries still to be visited.
  for (size_t i = Handles_.size(); i-- > 0;) {
    if (Handles_[i]->Closed_) Handles_.erase(Handles_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

bool TVantroAsyncEngine::Poll(int32_t TimeoutMs) {
  if (Polling_) throw EVantroSocketError("Poll is already running: a handler must not pump its own engine");
  Polling_ = true;
  // Runs on exceptions as well. The raw pointers are dropped before FreeClosed deletes what they
  // point to.
  struct TTurnEnd {
    TVantroAsyncEngine* E;
    ~TTurnEnd() {
      E->Polling_ = false;
      E->PollHandles_.clear();
      E->FreeClosed();
    }
  } turnEnd{this};

  bool worked = false;
  // Recorded failures first; callbacks may add handles, so the count is read again each time.
  for (size_t i = 0; i < Handles_.size(); ++i) {
    // Stays valid when a callback adds handles: the vector may move its pointers, not the objects.
    TVantroAsyncHandle* h = Handles_[i].get();
    if (h->State_ != asFailed || h->Closed_) continue;
    h->State_ = asReported;
    worked = true;
    if (h->OnError) h->OnError(h, h->ErrorCode_);
    h->Closed_ = true;
  }

  PollItems_.clear();
  PollHandles_.clear();
  for (const auto& owned : Handles_) {
    TVantroAsyncHandle* h = owned.get();
    if (h->Closed_ || h->Socket_ == kInvalidSocket) continue;
    if (h->State_ != asConnecting && h->State_ != asConnected) continue;
    uint8_t wanted = h->Wanted_;
    // Without a reader, waiting data would make every poll return at once.
    if (h->State_ == asConnected && !h->OnReadable) wanted &= static_cast<uint8_t>(~kPollReadable);
    if (wanted == 0) continue;
    // Both lists grow together, because the dispatch loop pairs them by index.
    PollItems_.push_back(TPollItem{h->Socket_, wanted, 0});
    PollHandles_.push_back(h);
  }
  if (PollItems_.empty()) return worked;

  int32_t ready = 0;
  switch (SysPoll(PollItems_, TimeoutMs, ready)) {
    case srOk:
      break;
    case srInterrupted:
      throw EVantroInterrupted("async poll interrupted", SysLastError());
    default:
      throw EVantroSocketError("async poll", SysLastError());
  }
  if (ready > 0) {
    worked = true;
    for (size_t i = 0; i < PollHandles_.size(); ++i) PollHandles_[i]->Dispatch(PollItems_[i].Ready);
  }
  return worked;
}
