// The asynchronous engine: one thread driving many non-blocking TCP connections with one poll per turn.
//
// TVantroAsyncEngine owns its handles. A handle moves through these states:
//   asIdle       created by NewTcp, no socket yet
//   asConnecting Connect started a non-blocking connect                      (Connect)
//   asConnected  the socket became writable with no pending error            (Poll, before OnConnect)
//   asFailed     an error was recorded, not yet reported                     (Connect, Send, Recv, Poll)
//   asReported   OnError ran at the start of the next turn                   (Poll)
// Close() may be called at any time: a closed handle gets no further callbacks and is freed at the end of
// the current or next turn. A failure therefore reaches the owner one turn after it was seen.
//
// Everything here belongs to the one thread that calls Poll; nothing is locked. Callbacks run inside Poll
// and may create handles, connect, send, receive and close handles, but must not call Poll of the same
// engine (refused with EVantroSocketError).
#pragma once

#include "netlib/net/sys_types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TVantroAsyncEngine;

enum TVantroAsyncState : uint8_t { asIdle, asConnecting, asConnected, asFailed, asReported };

class TVantroAsyncHandle {
 public:
  using TNotifyEvent = std::function<void(TVantroAsyncHandle* Sender)>;
  using TErrorEvent = std::function<void(TVantroAsyncHandle* Sender, int32_t Code)>;

  TVantroAsyncHandle(const TVantroAsyncHandle&) = delete;
  TVantroAsyncHandle& operator=(const TVantroAsyncHandle&) = delete;
  // Closes the socket when one is open.
  virtual ~TVantroAsyncHandle();

  // Starts a non-blocking connect. Completion arrives as OnConnect, failure (a refusal among them) as
  // OnError during a later Poll. A second Connect on the same handle raises EVantroSocketError.
  void Connect(const TEndpoint& Endpoint);
  // Bytes sent now: 0 when not connected, when the socket would block or on failure (recorded, reported by
  // the next Poll). A short send asks for writability and OnWritable follows.
  size_t Send(const void* Data, size_t Len);
  // Bytes received now: 0 when not connected, nothing is waiting, the peer closed (PeerClosed) or failure.
  size_t Recv(void* Buffer, size_t Size);
  // Marks the handle closed; the engine frees it at the end of its current or next Poll. Owners that must
  // stop hearing from the handle clear its callbacks first.
  void Close() { Closed_ = true; }

  TSocket Socket() const { return Socket_; }
  TVantroAsyncEngine* Engine() const { return Engine_; }
  bool Closed() const { return Closed_; }
  uint8_t Wanted() const { return Wanted_; }
  TVantroAsyncState State() const { return State_; }
  int32_t ErrorCode() const { return ErrorCode_; }
  bool PeerClosed() const { return PeerClosed_; }
  bool WritePending() const { return WritePending_; }
  int32_t LastError() const { return LastError_; }
  TSocketResult LastResult() const { return LastResult_; }
  uint8_t LastReady() const { return LastReady_; }
  bool IsIPv6() const { return IsIPv6_; }
  const TEndpoint& Endpoint() const { return Endpoint_; }
  bool Datagram() const { return Datagram_; }

  TNotifyEvent OnConnect;
  TNotifyEvent OnReadable;
  TNotifyEvent OnWritable;
  TErrorEvent OnError;  // Code is an errno value; 0 means the peer closed the connection in order

 protected:
  explicit TVantroAsyncHandle(TVantroAsyncEngine* Engine) : Engine_(Engine) {}
  // Creates the non-blocking socket for the family; false with the errno value in Code on failure.
  bool Open(bool IsIPv6, int32_t& Code);
  // Enters asFailed with Code unless the handle already failed (the first code is kept).
  void SetError(int32_t Code);

 private:
  friend class TVantroAsyncEngine;
  // The socket's pending error, or the error of reading it.
  int32_t PendingError() const;
  void CompleteConnect();
  void Dispatch(uint8_t Ready);
  // After a send or receive that moved nothing: false when it would only block, an interruption
  // throws, anything else fails the handle.
  bool TransferFailed();

  TSocket Socket_ = kInvalidSocket;
  TVantroAsyncEngine* Engine_;
  bool Closed_ = false;
  uint8_t Wanted_ = kPollReadable;
  TVantroAsyncState State_ = asIdle;
  int32_t ErrorCode_ = 0;
  bool PeerClosed_ = false;
  bool WritePending_ = false;
  int32_t LastError_ = 0;
  TSocketResult LastResult_ = srOk;
  uint8_t LastReady_ = 0;
  bool IsIPv6_ = false;
  TEndpoint Endpoint_;

 protected:
  bool Datagram_ = false;
};

// The TCP handle, the kind the engine creates.
class TVantroAsyncTcp : public TVantroAsyncHandle {
 public:
  explicit TVantroAsyncTcp(TVantroAsyncEngine* Engine) : TVantroAsyncHandle(Engine) {}
};

class TVantroAsyncEngine {
 public:
  TVantroAsyncEngine();
  TVantroAsyncEngine(const TVantroAsyncEngine&) = delete;
  TVantroAsyncEngine& operator=(const TVantroAsyncEngine&) = delete;
  // Frees every handle, closing their sockets.
  virtual ~TVantroAsyncEngine();

  // A new idle TCP handle owned by the engine (readable wanted, no socket yet).
  TVantroAsyncTcp* NewTcp();
  // Handles in the list, closed ones included until a turn frees them.
  int HandleCount() const { return static_cast<int>(Handles_.size()); }

  // One turn: reports recorded failures, waits up to TimeoutMs (negative: for ever) for the sockets that
  // want something, dispatches them and frees closed handles. Returns at once, false, when no socket is
  // pollable. True when a failure was reported or a socket was ready. Raises EVantroSocketError when called
  // from one of its own callbacks or when poll fails, EVantroInterrupted when it was interrupted; an
  // exception from a callback leaves through here too, after closed handles were freed.
  virtual bool Poll(int32_t TimeoutMs);

 private:
  void FreeClosed();

  std::vector<std::unique_ptr<TVantroAsyncHandle>> Handles_;
  TPollItemArray PollItems_;
  std::vector<TVantroAsyncHandle*> PollHandles_;
  bool Polling_ = false;
};
