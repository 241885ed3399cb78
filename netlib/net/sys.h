// The socket layer: thin, non-raising functions over POSIX sockets, poll and getaddrinfo.
//
// Every other part of the network library talks to the operating system through these functions. None of
// them raises: each returns a TSocketResult and leaves the errno value of a failure for SysLastError, which
// the caller must read on the same thread right after the failing call. Every descriptor is created with
// close-on-exec, and sends never raise SIGPIPE.
#pragma once

#include "netlib/net/sys_types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct sockaddr_storage;

// errno values are turned into results here and nowhere else. Connecting says whether the failing call was
// a connect: there a refusal, and a "would block" (no local port or routing entry for it), are failures to
// connect, while after a connection exists a refusal means it is gone.
TSocketResult SysClassifyError(int32_t Code, bool Connecting);
// srOk for 0, else SysClassifyError.
TSocketResult SysResultOf(int32_t Code, bool Connecting);
// The calling thread's last error (errno).
int32_t SysLastError();
void SysSetLastError(int32_t Code);

// A TCP stream socket, or a UDP datagram socket when Datagram, of the family; close-on-exec.
TSocketResult SysSocket(bool IsIPv6, bool Datagram, TSocket& Sock);
// Connects; a non-blocking connect under way gives srInProgress and reports its outcome later through
// SysGetSocketError. An endpoint whose address does not parse gives srError with EINVAL.
TSocketResult SysConnect(TSocket Sock, const TEndpoint& Endpoint);
// Accepts one connection (close-on-exec; non-blocking when asked) and fills Peer when given.
TSocketResult SysAccept(TSocket ListenSock, TSocket& Sock, TEndpoint* Peer, bool NonBlocking);
// Sends at most 2147483647 bytes; a failure gives Sent 0.
TSocketResult SysSend(TSocket Sock, const void* Data, size_t Len, size_t& Sent);
// Receives at most 2147483647 bytes; Received 0 with srOk means the peer closed.
TSocketResult SysRecv(TSocket Sock, void* Buffer, size_t Size, size_t& Received);
// Closes; an interrupted close counts as done.
TSocketResult SysClose(TSocket Sock);
TSocketResult SysSetNonBlocking(TSocket Sock, bool Enable);
TSocketResult SysSetSockOpt(TSocket Sock, int Level, int Option, const void* Value, uint32_t Len);
// Levels and options for SysSetSockOpt, so that its callers need no socket headers.
extern const int kSysSolSocket;    // SOL_SOCKET
extern const int kSysSoReuseAddr;  // SO_REUSEADDR
extern const int kSysSoBroadcast;  // SO_BROADCAST
extern const int kSysIpProtoIPv6;  // IPPROTO_IPV6
extern const int kSysIPv6V6Only;   // IPV6_V6ONLY
// The send (ForSend) or receive time-out of a blocking socket in milliseconds; 0 means none.
TSocketResult SysSetTimeout(TSocket Sock, bool ForSend, uint32_t Ms);
// The socket's pending error (SO_ERROR), which reading clears.
TSocketResult SysGetSocketError(TSocket Sock, int32_t& Code);
// Polls all items at once; each item's Ready is rewritten. TimeoutMs < 0 waits for ever. An empty array
// returns srOk at once. A signal that lands during the wait does not end it early.
TSocketResult SysPoll(TPollItemArray& Items, int32_t TimeoutMs, int32_t& ReadyCount);
// Looks up Host for Port (stream/TCP, or datagram/UDP when Datagram) in the order the system returns the
// addresses. Any failure, including an answer without a usable address, gives srError with EINVAL.
TSocketResult SysResolve(const std::string& Host, uint16_t Port, bool Datagram, TEndpointArray& Endpoints);

// The interface index of an IPv6 zone: a decimal zone is the index itself, any other is an interface name
// looked up in the system. 0 when the zone is empty, out of range or names no interface.
uint32_t SysZoneToScopeId(std::string_view Zone);

// True when Text is an IPv4 literal or an IPv6 literal (without brackets).
bool SysIsIPLiteral(std::string_view Text);
// Text to a binary address of the family (4 or 16 bytes used), under the system's rule of
// base/ip_literal.h (strict dotted IPv4; IPv6 with an optional dotted tail, without a zone); false for
// anything else.
bool SysTextToAddr(bool IsIPv6, std::string_view Text, std::array<uint8_t, 16>& Addr);
// A binary address to its text (at most 63 characters); empty on failure.
std::string SysAddrToText(bool IsIPv6, const std::array<uint8_t, 16>& Addr);
// The socket address of an endpoint, zeroed around it; Len is 16 for IPv4 and 28 for IPv6. False (with
// EINVAL as last error) when the address text does not parse.
bool SysEndpointToSockAddr(const TEndpoint& Endpoint, sockaddr_storage& SockAddr, uint32_t& Len);
// The reverse for IPv4 and IPv6 socket addresses; other families give an empty endpoint and false.
bool SysSockAddrToEndpoint(const sockaddr_storage& SockAddr, TEndpoint& Endpoint);
TSocketResult SysGetHostName(std::string& Name);
