// Endpoints, poll records, socket results and the network library's exception family.
//
// Every part of the network library reports operating-system failures through these exceptions. The socket
// functions themselves (netlib/net/sys.h) never raise; their callers turn a failing result into one of the
// classes below, passing the errno value so that the message carries the code and the system's text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A TCP (or UDP) target: a numeric address in its usual text form and a port in host byte order.
struct TEndpoint {
  bool IsIPv6 = false;
  std::string Address;  // dotted IPv4, or IPv6 without brackets and without a zone suffix
  uint16_t Port = 0;
  uint32_t ScopeId = 0;  // IPv6 interface index, 0 for IPv4
};

using TEndpointArray = std::vector<TEndpoint>;

// A socket descriptor; kInvalidSocket while none is open.
using TSocket = int;
constexpr TSocket kInvalidSocket = -1;

// Flags of TPollItem::Wanted and TPollItem::Ready.
constexpr uint8_t kPollReadable = 0x01;
constexpr uint8_t kPollWritable = 0x02;
constexpr uint8_t kPollError = 0x04;    // Ready only
constexpr uint8_t kPollHangUp = 0x08;   // Ready only
constexpr uint8_t kPollInvalid = 0x10;  // Ready only: the descriptor is not open

struct TPollItem {
  TSocket Socket = kInvalidSocket;
  uint8_t Wanted = 0;
  uint8_t Ready = 0;
};

using TPollItemArray = std::vector<TPollItem>;

// The outcome of one socket call, classified from errno by SysClassifyError.
enum TSocketResult : uint8_t {
  srOk,            // success
  srWouldBlock,    // a non-blocking send or receive cannot proceed now
  srInProgress,    // a non-blocking connect is under way
  srDisconnected,  // the connection was aborted, reset, is not connected or was shut down
  srInterrupted,   // the operation was aborted or interrupted
  srTimedOut,      // the operation timed out
  srError,         // any other failure
};

// The root of the network library's socket, connect, transfer, time-out, disconnection, resolution and
// interruption errors; also raised for misuse of the asynchronous engine, managers and resolver.
class EVantroException : public std::runtime_error {
 public:
  // With Code 0 the message is Msg alone; otherwise "Msg [Code]: system text for Code" (Code is an errno
  // value). Code is kept in ErrorCode().
  explicit EVantroException(std::string_view Msg, int32_t Code = 0);
  int32_t ErrorCode() const noexcept { return ErrorCode_; }

 private:
  int32_t ErrorCode_;
};

// Socket misuse, a failed poll, a handle opened twice.
class EVantroSocketError : public EVantroException {
 public:
  using EVantroException::EVantroException;
};
// A failed blocking connect.
class EVantroConnectError : public EVantroException {
 public:
  using EVantroException::EVantroException;
};
// A failed blocking send.
class EVantroSendError : public EVantroException {
 public:
  using EVantroException::EVantroException;
};
// A failed blocking receive.
class EVantroReceiveError : public EVantroException {
 public:
  using EVantroException::EVantroException;
};
// A time-out of a blocking operation.
class EVantroTimeoutError : public EVantroException {
 public:
  using EVantroException::EVantroException;
};
// A connection lost or not active.
class EVantroDisconnected : public EVantroException {
 public:
  using EVantroException::EVantroException;
};
// A failed blocking name look-up.
class EVantroResolveError : public EVantroException {
 public:
  using EVantroException::EVantroException;
};
// An interrupted connect, transfer or poll.
class EVantroInterrupted : public EVantroException {
 public:
  using EVantroException::EVantroException;
};

// The operating system's text for an errno value ("Connection refused"); never empty.
std::string SysErrorText(int32_t Code);
