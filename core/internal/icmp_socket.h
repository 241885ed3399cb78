// ICMP echo exchanges on Linux over sockets shared by the whole process.
//
// Every channel (one per ping thread, tracer or tool) sends through the hub of its network namespace and
// address family: one ICMP socket shared by every channel of the process there, read by one thread that
// hands each reply or ICMP error to the channel whose exchange it answers. The hub's socket is a datagram
// (ping) socket where net.ipv4.ping_group_range allows them, else a raw socket where the process may open
// one. Thousands of hosts thus cost two descriptors, not one each, and the kernel finds the one ping socket
// of a reply at once.
//
// The sequence number of each echo is the index of the hub's slot where its channel waits; a reply is
// matched by sequence number, payload and source (and by the hub's identifier on the raw socket: a datagram
// socket's echoes carry the kernel's own, which sends the socket only its own replies). ICMP errors come from
// the datagram socket's error queue (IP_RECVERR, IPV6_RECVERR), matched by sequence number and the request's
// destination, or, on the raw socket, from the error packets themselves. The time to live of a hop probe
// goes with its packet. Cancel wakes a blocked exchange at once; the channel stays cancelled (every exchange
// returns at once) until ResetCancel.
#pragma once

#include "core/ip_addr.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

// Which socket kinds an exchange may use.
enum TIcmpSocketMode : uint8_t { smAuto, smDatagramOnly, smRawOnly };

struct TIcmpRequest {
  TIPAddr Target;  // the zone of an IPv6 target picks the interface when ScopeID is set
  int TTL = -1;    // IP_TTL / IPV6_UNICAST_HOPS; -1 keeps the system default
  uint32_t TimeoutMs = 1000;
  uint16_t Sequence = 0;  // given by the hub
  uint16_t Ident = 0;     // given by the hub (datagram sockets carry the kernel's own)
};

enum TIcmpOutcomeKind : uint8_t {
  okOpenFailed,    // no socket could be opened for a reason other than permission (Errno says why)
  okAccessDenied,  // neither a datagram nor a raw socket is allowed
  okSendFailed,    // the system refused to send (no route, prohibited route, bad zone, ...; Errno says why)
  okTimedOut,
  okCancelled,
  okReply,      // the echo reply came back
  okIcmpError,  // an ICMP error about our request came back (Type, Code, From)
};

struct TIcmpOutcome {
  TIcmpOutcomeKind Kind = okOpenFailed;
  double RoundTripMs = 0;
  int ReplyTTL = -1;  // IPv4 replies only
  TIPAddr From;       // who answered (reply source or the error's offender)
  uint8_t Type = 0;   // ICMP or ICMPv6 type of an error
  uint8_t Code = 0;
  int Errno = 0;         // the errno of a failed open or send
  bool UsedRaw = false;  // the exchange ran on a raw socket
};

// The reason an echo could not be sent for a cause on this machine (no descriptor, no permission, no route,
// a refused send), as the host shows it; empty for what the network answered or did not answer (a reply, a
// time-out, an ICMP error) and for a cancelled echo.
std::string IcmpLocalFailureText(const TIcmpOutcome& Outcome);

class TIcmpHub;

// Echo exchanges for one thread. Run is called by one thread at a time; Cancel and ResetCancel from any.
class TIcmpChannel {
 public:
  TIcmpChannel();
  ~TIcmpChannel();
  TIcmpChannel(const TIcmpChannel&) = delete;
  TIcmpChannel& operator=(const TIcmpChannel&) = delete;

  // Sends one echo (Ident and Sequence are filled in) and waits for its outcome: at most TimeoutMs, and not
  // at all once cancelled.
  TIcmpOutcome Run(TIcmpRequest& R);
  // Makes a blocked Run return at once as cancelled, and every later one until ResetCancel.
  void Cancel();
  void ResetCancel();

  // Which sockets the exchanges may use (tests and diagnosis); automatic by default. Set before the first
  // exchange.
  void SetSocketMode(TIcmpSocketMode M) { Mode_ = M; }
  // True when the last exchange ran on a raw socket.
  bool LastUsedRaw() const { return LastUsedRaw_; }

  // The per-family state; defined in the source file.
  struct TFamily;
  // Where an exchange waits for the hub; defined in the source file.
  struct TWaiter;

 private:
  TIcmpSocketMode Mode_ = smAuto;
  bool LastUsedRaw_ = false;
  std::atomic<bool> Cancelled_{false};
  std::unique_ptr<TFamily> Families_[2];  // IPv4, IPv6
  std::unique_ptr<TWaiter> Waiter_;
};

// The 32-byte payload of every echo request.
extern const char kEchoPayload[33];

}  // namespace platform
