// One ICMP echo exchange on Linux: open, send, wait for the reply or an ICMP error, close.
//
// An ICMP datagram socket is tried first (allowed by net.ipv4.ping_group_range); a raw socket is the
// fall-back when that is refused and the process may open one. Replies are matched by sequence number and
// payload (and by identifier on raw sockets, where the kernel does not match them); ICMP errors are read
// from the socket's error queue (IP_RECVERR, IPV6_RECVERR) and, on raw sockets, from the error packets
// themselves. An eventfd polled beside the socket makes a blocked exchange return at once.
#pragma once

#include "core/ip_addr.h"

#include <cstdint>

namespace platform {

// Which socket kinds an exchange may use.
enum TIcmpSocketMode : uint8_t { smAuto, smDatagramOnly, smRawOnly };

struct TIcmpRequest {
  TIPAddr Target;          // the zone of an IPv6 target is used when ScopeID is set
  bool HasSource = false;  // bind to Source before sending (IPv6 link-local with a zone)
  TIPAddr Source;
  int TTL = -1;  // IP_TTL / IPV6_UNICAST_HOPS; -1 keeps the system default
  uint32_t TimeoutMs = 1000;
  int CancelFd = -1;  // an eventfd; readable means "stop now"
  TIcmpSocketMode Mode = smAuto;
  uint16_t Sequence = 0;
  uint16_t Ident = 0;  // the identifier of raw requests (datagram sockets get theirs from the kernel)
};

enum TIcmpOutcomeKind : uint8_t {
  okOpenFailed,    // no socket could be opened for a reason other than permission
  okAccessDenied,  // neither a datagram nor a raw socket is allowed
  okSendFailed,    // the system refused to send (no route, prohibited route, bad zone, ...)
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

TIcmpOutcome IcmpExchange(const TIcmpRequest& Request);

// The 32-byte payload of every echo request.
extern const char kEchoPayload[33];

}  // namespace platform
