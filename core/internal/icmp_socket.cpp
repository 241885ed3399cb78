// ICMP echo exchanges on kept datagram sockets or the shared raw hub, with the error queue, and Cancel by
// shutting the sockets down.
#include "core/internal/icmp_socket.h"

#include "core/net_util.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/errqueue.h>
#include <linux/futex.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace platform {

const char kEchoPayload[33] = "abcdefghijklmnopqrstuvwabcdefghi";

namespace {

constexpr size_t kPayloadLen = 32;
constexpr uint8_t kIcmpEchoReply = 0, kIcmpDestUnreach = 3, kIcmpSourceQuench = 4, kIcmpEcho = 8,
                  kIcmpTimeExceeded = 11, kIcmpParamProblem = 12;
constexpr uint8_t kIcmp6DestUnreach = 1, kIcmp6PacketTooBig = 2, kIcmp6TimeExceeded = 3,
                  kIcmp6ParamProblem = 4, kIcmp6Echo = 128, kIcmp6EchoReply = 129;
// The receive buffer of a raw hub: replies of many thousand hosts may wait a moment for its reader.
constexpr int kHubReceiveBuffer = 8 << 20;

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

uint16_t Checksum(const uint8_t* Data, size_t Len) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < Len; i += 2) sum += static_cast<uint32_t>(Data[i] << 8 | Data[i + 1]);
  if (Len & 1) sum += static_cast<uint32_t>(Data[Len - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

uint16_t Get16(const uint8_t* P) { return static_cast<uint16_t>(P[0] << 8 | P[1]); }

bool IsPermission(int E) { return E == EACCES || E == EPERM; }

// An ICMP socket of the family, non-blocking; -1 with errno on failure.
int OpenIcmpSocket(TAddrType Family, bool Raw) {
  const bool v6 = Family == atIPv6;
  return socket(v6 ? AF_INET6 : AF_INET, (Raw ? SOCK_RAW : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC,
                v6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP});
}

void SetupSocket(int Fd, TAddrType Family, bool Raw) {
  const int one = 1;
  if (Family == atIPv4) {
    if (Raw) {
      // Only replies and the errors an exchange may care about reach the socket.
      icmp_filter f{};
      f.data = ~((1u << kIcmpEchoReply) | (1u << kIcmpDestUnreach) | (1u << kIcmpSourceQuench) |
                 (1u << kIcmpTimeExceeded) | (1u << kIcmpParamProblem));
      setsockopt(Fd, SOL_RAW, ICMP_FILTER, &f, sizeof f);
    } else {
      setsockopt(Fd, SOL_IP, IP_RECVERR, &one, sizeof one);
      setsockopt(Fd, SOL_IP, IP_RECVTTL, &one, sizeof one);
    }
  } else {
    if (Raw) {
      icmp6_filter f;
      ICMP6_FILTER_SETBLOCKALL(&f);
      ICMP6_FILTER_SETPASS(kIcmp6EchoReply, &f);
      ICMP6_FILTER_SETPASS(kIcmp6DestUnreach, &f);
      ICMP6_FILTER_SETPASS(kIcmp6PacketTooBig, &f);
      ICMP6_FILTER_SETPASS(kIcmp6TimeExceeded, &f);
      ICMP6_FILTER_SETPASS(kIcmp6ParamProblem, &f);
      setsockopt(Fd, IPPROTO_ICMPV6, ICMP6_FILTER, &f, sizeof f);
    } else {
      setsockopt(Fd, SOL_IPV6, IPV6_RECVERR, &one, sizeof one);
    }
  }
  if (Raw) {
    // The hub's errors arrive as packets; without IP_RECVERR an error about one exchange never fails
    // another exchange's send. A bigger buffer where the process may force it, else as big as allowed.
    if (setsockopt(Fd, SOL_SOCKET, SO_RCVBUFFORCE, &kHubReceiveBuffer, sizeof kHubReceiveBuffer) != 0)
      setsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &kHubReceiveBuffer, sizeof kHubReceiveBuffer);
  }
}

// The echo request of R: header, identifier, sequence and payload; the checksum where the kernel does not
// make it (raw IPv4).
void BuildRequest(uint8_t (&Packet)[8 + kPayloadLen], const TIcmpRequest& R, bool Raw) {
  const bool v4 = R.Target.Family == atIPv4;
  std::memset(Packet, 0, sizeof Packet);
  Packet[0] = v4 ? kIcmpEcho : kIcmp6Echo;
  Packet[4] = static_cast<uint8_t>(R.Ident >> 8);
  Packet[5] = static_cast<uint8_t>(R.Ident);
  Packet[6] = static_cast<uint8_t>(R.Sequence >> 8);
  Packet[7] = static_cast<uint8_t>(R.Sequence);
  std::memcpy(Packet + 8, kEchoPayload, kPayloadLen);
  if (v4 && Raw) {
    const uint16_t sum = Checksum(Packet, sizeof Packet);
    Packet[2] = static_cast<uint8_t>(sum >> 8);
    Packet[3] = static_cast<uint8_t>(sum);
  }
}

// Skips an IP header in front of a copy of our request, as raw sockets return it.
const uint8_t* SkipIpHeader(const uint8_t* P, size_t& Len) {
  if (Len >= 20 && (P[0] >> 4) == 4) {
    const size_t ihl = static_cast<size_t>(P[0] & 0x0F) * 4;
    if (ihl < 20 || ihl > Len || P[9] != IPPROTO_ICMP) return nullptr;
    Len -= ihl;
    return P + ihl;
  }
  if (Len >= 40 && (P[0] >> 4) == 6) {
    if (P[6] != IPPROTO_ICMPV6) return nullptr;
    Len -= 40;
    return P + 40;
  }
  return P;
}

// What one received packet says: an echo reply or an ICMP error quoting an echo request, with the
// identifier and sequence number of the request it answers.
struct TParsed {
  bool Reply = false;  // else an error
  uint16_t Ident = 0;
  uint16_t Sequence = 0;
  bool PayloadOk = false;  // a reply that carries our payload
  int TTL = -1;            // of an IPv4 reply
  uint8_t Type = 0, Code = 0;
  TIPAddr From;
};

// Parses a packet of a socket of the family (raw IPv4 sockets see the IP header); false for anything that
// is neither an echo reply nor, on raw sockets, an error quoting an echo request.
bool ParsePacket(const uint8_t* Data, size_t Len, const sockaddr_storage& From, int CmsgTTL, TAddrType Family,
                 bool Raw, TParsed& P) {
  const bool v4 = Family == atIPv4;
  const uint8_t* p = Data;
  P.TTL = CmsgTTL;
  if (v4 && Raw) {
    if (Len < 20) return false;
    const size_t ihl = static_cast<size_t>(p[0] & 0x0F) * 4;
    if (ihl < 20 || ihl > Len) return false;
    P.TTL = p[8];
    p += ihl;
    Len -= ihl;
  }
  if (Len < 8) return false;
  SockAddrToIPAddr(reinterpret_cast<const sockaddr*>(&From), P.From);
  P.From.ScopeID = 0;
  const uint8_t type = p[0];
  if (type == (v4 ? kIcmpEchoReply : kIcmp6EchoReply)) {
    P.Reply = true;
    P.Ident = Get16(p + 4);
    P.Sequence = Get16(p + 6);
    P.PayloadOk = Len >= 8 + kPayloadLen && std::memcmp(p + 8, kEchoPayload, kPayloadLen) == 0;
    return true;
  }
  if (!Raw) return false;
  const bool isError = v4 ? (type == kIcmpDestUnreach || type == kIcmpSourceQuench ||
                             type == kIcmpTimeExceeded || type == kIcmpParamProblem)
                          : (type >= kIcmp6DestUnreach && type <= kIcmp6ParamProblem);
  if (!isError) return false;
  // The error quotes the offending packet after its own 8-byte header: the IP header, then the ICMP header.
  size_t qlen = Len - 8;
  const uint8_t* q = SkipIpHeader(p + 8, qlen);
  if (!q || q == p + 8 || qlen < 8 || q[0] != (v4 ? kIcmpEcho : kIcmp6Echo)) return false;
  P.Reply = false;
  P.Ident = Get16(q + 4);
  P.Sequence = Get16(q + 6);
  P.Type = type;
  P.Code = p[1];
  return true;
}

enum TReadResult { rrEmpty, rrNothing, rrDone };

// One message received with its sender and control data.
struct TReceived {
  uint8_t Data[1500];
  alignas(cmsghdr) uint8_t Control[512];
  sockaddr_storage From{};
  iovec Iov{};
  msghdr Msg{};

  void Prepare() {
    Iov = {Data, sizeof Data};
    Msg = {};
    Msg.msg_name = &From;
    Msg.msg_namelen = sizeof From;
    Msg.msg_iov = &Iov;
    Msg.msg_iovlen = 1;
    Msg.msg_control = Control;
    Msg.msg_controllen = sizeof Control;
  }
  // recvmsg with Flags; the message's length, or -1 (0 on a socket that was shut down).
  ssize_t Receive(int Fd, int Flags) {
    Prepare();
    return recvmsg(Fd, &Msg, Flags);
  }
  // The TTL of an IPv4 datagram socket's packet (IP_RECVTTL), or -1.
  int CmsgTTL() {
    int ttl = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&Msg); c; c = CMSG_NXTHDR(&Msg, c)) {
      if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_TTL && c->cmsg_len >= CMSG_LEN(sizeof(int)))
        std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
    }
    return ttl;
  }
};

// Reads one message from a datagram socket's error queue; fills Out and returns rrDone when it concerns
// our request.
TReadResult ReadErrorQueue(int Fd, const TIcmpRequest& R, TIcmpOutcome& Out, double Sent) {
  TReceived r;
  const ssize_t n = r.Receive(Fd, MSG_ERRQUEUE | MSG_DONTWAIT);
  if (n < 0) return rrEmpty;
  const double now = NowMs();
  const sock_extended_err* ee = nullptr;
  for (cmsghdr* c = CMSG_FIRSTHDR(&r.Msg); c; c = CMSG_NXTHDR(&r.Msg, c)) {
    if ((c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR) ||
        (c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_RECVERR))
      ee = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
  }
  if (!ee) return rrNothing;
  // The queued copy is our request's ICMP header (the kernel's identifier in place of ours): its type and
  // sequence number tell whether it is this exchange's.
  const size_t len = static_cast<size_t>(n);
  if (len < 8 || r.Data[0] != (R.Target.Family == atIPv4 ? kIcmpEcho : kIcmp6Echo) ||
      Get16(r.Data + 6) != R.Sequence)
    return rrNothing;
  if (ee->ee_origin == SO_EE_ORIGIN_ICMP || ee->ee_origin == SO_EE_ORIGIN_ICMP6) {
    Out.Kind = okIcmpError;
    Out.Type = ee->ee_type;
    Out.Code = ee->ee_code;
    Out.RoundTripMs = now - Sent;
    TIPAddr off;
    if (SockAddrToIPAddr(SO_EE_OFFENDER(ee), off)) {
      off.ScopeID = 0;
      Out.From = off;
    }
    return rrDone;
  }
  // A local error (message too long, no route found late): the request never left.
  Out.Kind = okSendFailed;
  Out.Errno = static_cast<int>(ee->ee_errno);
  return rrDone;
}

// Reads one packet of a datagram socket; fills Out and returns rrDone for our reply.
TReadResult ReadReply(int Fd, const TIcmpRequest& R, TIcmpOutcome& Out, double Sent) {
  TReceived r;
  const ssize_t n = r.Receive(Fd, MSG_DONTWAIT);
  if (n <= 0) return rrEmpty;
  const double now = NowMs();
  TParsed p;
  if (!ParsePacket(r.Data, static_cast<size_t>(n), r.From, r.CmsgTTL(), R.Target.Family, /*Raw=*/false, p))
    return rrNothing;
  // Replies to earlier exchanges that came too late carry older sequence numbers.
  if (p.Sequence != R.Sequence || !p.PayloadOk) return rrNothing;
  Out.Kind = okReply;
  Out.RoundTripMs = now - Sent;
  Out.ReplyTTL = R.Target.Family == atIPv4 ? p.TTL : -1;
  Out.From = p.From;
  return rrDone;
}

// Sends R on a datagram socket and waits for its outcome. Cancel shuts the socket down, which wakes the
// poll; Cancelled is looked at after every wake-up.
TIcmpOutcome DatagramExchange(int Fd, const TIcmpRequest& R, const std::atomic<bool>& Cancelled) {
  TIcmpOutcome out;
  uint8_t packet[8 + kPayloadLen];
  BuildRequest(packet, R, /*Raw=*/false);
  const TSockInfo dst(R.Target, 0);
  const double sent = NowMs();
  ssize_t rc;
  do {
    rc = sendto(Fd, packet, sizeof packet, MSG_NOSIGNAL, dst.SockAddr(),
                static_cast<socklen_t>(dst.SockAddrLen()));
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    out.Kind = Cancelled.load(std::memory_order_acquire) ? okCancelled : okSendFailed;
    out.Errno = errno;
    return out;
  }
  const double deadline = sent + R.TimeoutMs;
  for (;;) {
    pollfd p{Fd, POLLIN | POLLERR, 0};
    const double left = deadline - NowMs();
    const int waitMs = left <= 0 ? 0 : static_cast<int>(left + 0.999);
    const int pr = poll(&p, 1, waitMs);
    if (Cancelled.load(std::memory_order_acquire) || (pr > 0 && (p.revents & POLLHUP))) {
      out.Kind = okCancelled;
      return out;
    }
    if (pr < 0 && errno != EINTR) {
      out.Kind = okTimedOut;
      return out;
    }
    if (pr > 0) {
      if (p.revents & POLLERR) {
        for (int i = 0; i < 64; ++i) {
          TIcmpOutcome o = out;
          const TReadResult r = ReadErrorQueue(Fd, R, o, sent);
          if (r == rrDone) return o;
          if (r == rrEmpty) {
            // A pending socket error without a queued message: clear it so that poll calms down.
            int soErr = 0;
            socklen_t l = sizeof soErr;
            getsockopt(Fd, SOL_SOCKET, SO_ERROR, &soErr, &l);
            break;
          }
        }
      }
      if (p.revents & POLLIN) {
        for (int i = 0; i < 64; ++i) {
          TIcmpOutcome o = out;
          const TReadResult r = ReadReply(Fd, R, o, sent);
          if (r == rrDone) return o;
          if (r == rrEmpty) break;
        }
      }
    }
    if (NowMs() >= deadline) {
      out.Kind = okTimedOut;
      return out;
    }
  }
}

// The calling thread's network namespace (the inode of its namespace file), 0 when unknown.
uint64_t CurrentNetNamespace() {
  struct stat st {};
  return stat("/proc/thread-self/ns/net", &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

// Identifiers of the channels' raw echoes: consecutive channels get different ones.
std::atomic<uint16_t> gNextIdent{0};
std::once_flag gIdentSeeded;

uint16_t NewIdent() {
  std::call_once(gIdentSeeded, [] {
    uint16_t seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed))
      seed = static_cast<uint16_t>(getpid() ^ static_cast<int>(NowMs()));
    gNextIdent.store(seed);
  });
  return gNextIdent.fetch_add(1);
}

}  // namespace

struct TIcmpChannel::TFamily {
  int Fd = -1;          // the datagram socket; -1 until opened
  int CurrentTTL = -1;  // the TTL the socket sends with (-1: the system default)
  bool Stale = false;   // shut down by Cancel: reopened by the next exchange after ResetCancel
  bool UseRaw = false;  // datagram sockets are refused here: the family goes through the raw hub
  std::shared_ptr<TIcmpRawHub> Hub;
};

// Where a raw exchange waits for the hub's reader. State is the futex word: the reader, or Cancel, changes
// it and wakes the waiting thread.
struct TIcmpChannel::TWaiter {
  static constexpr uint32_t kWaiting = 0, kDelivered = 1, kCancelled = 2;
  std::atomic<uint32_t> State{kWaiting};
  TIcmpOutcome Out;  // written by the reader before State becomes kDelivered
  // The exchange under way, as the reader checks a reply against it: the target's 16 address bytes (none
  // for a multicast or broadcast target, which anyone may answer) and when the echo was sent. Atomic: the
  // reader may look at a waiter that is already on to its next exchange (it then finds the slot empty).
  std::atomic<uint64_t> TargetHigh{0}, TargetLow{0};
  std::atomic<bool> AnySource{false};
  std::atomic<double> Sent{0};

  // Sleeps while State is kWaiting, at most TimeoutMs; wakes early when State changes.
  void Wait(int TimeoutMs) {
    timespec ts{TimeoutMs / 1000, static_cast<long>(TimeoutMs % 1000) * 1000000};
    syscall(SYS_futex, &State, FUTEX_WAIT_PRIVATE, kWaiting, &ts, nullptr, 0);
  }
  void Wake() { syscall(SYS_futex, &State, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }
};

// One raw ICMP socket of a family in one network namespace, shared by every channel of the process that
// needs raw sockets there, and the thread that reads it. Every echo sent through the hub carries the hub's
// identifier and a sequence number that is the index of a free slot of its table; the waiter sits in that
// slot until the reader takes it out for the reply or error that quotes the sequence number, or the
// exchange takes it back at its time-out. No lock: slots change hands by compare-and-swap, and each waiter
// sleeps on a futex word of its own. The hub lives while a channel holds it.
class TIcmpRawHub {
 public:
  // The hub of the calling thread's namespace and of the family, made when there is none; null with the
  // errno in Err (and Denied for a permission failure) when no raw socket can be opened.
  static std::shared_ptr<TIcmpRawHub> Acquire(TAddrType Family, int& Err, bool& Denied);

  TIcmpRawHub(int Fd, TAddrType Family)
      : Fd_(Fd),
        Family_(Family),
        Ident_(NewIdent()),
        Slots_(new std::atomic<TIcmpChannel::TWaiter*>[kSlots]) {
    for (size_t i = 0; i < kSlots; ++i) Slots_[i].store(nullptr, std::memory_order_relaxed);
  }
  ~TIcmpRawHub() {
    Stop_.store(true);
    shutdown(Fd_, SHUT_RDWR);  // wakes the reader
    if (Reader_.joinable()) Reader_.join();
    close(Fd_);
  }
  TIcmpRawHub(const TIcmpRawHub&) = delete;
  TIcmpRawHub& operator=(const TIcmpRawHub&) = delete;

  void Start() {
    Reader_ = std::thread([this] { Read(); });
    pthread_setname_np(Reader_.native_handle(), Family_ == atIPv4 ? "icmp raw v4" : "icmp raw v6");
  }

  TIcmpOutcome Exchange(TIcmpRequest& R, TIcmpChannel::TWaiter& W, const std::atomic<bool>& Cancelled);

 private:
  static constexpr size_t kSlots = 65536;  // one per sequence number

  void Read();
  void Deliver(const TParsed& P, double Now);
  // Takes W out of slot Seq, or, when the reader took it first, waits for the outcome it is writing. True
  // when W holds an outcome.
  bool TakeBack(uint16_t Seq, TIcmpChannel::TWaiter& W);

  const int Fd_;
  const TAddrType Family_;
  const uint16_t Ident_;
  std::atomic<bool> Stop_{false};
  std::thread Reader_;
  std::unique_ptr<std::atomic<TIcmpChannel::TWaiter*>[]> Slots_;
  std::atomic<uint16_t> NextSequence_{0};
};

std::shared_ptr<TIcmpRawHub> TIcmpRawHub::Acquire(TAddrType Family, int& Err, bool& Denied) {
  // Keyed by the process too: a child made by fork has none of its parent's reader threads.
  using TKey = std::tuple<pid_t, uint64_t, int>;
  static std::mutex m;
  static std::map<TKey, std::weak_ptr<TIcmpRawHub>> hubs;
  const TKey key{getpid(), CurrentNetNamespace(), int{Family}};
  std::lock_guard g(m);
  std::erase_if(hubs, [](const auto& e) { return e.second.expired(); });
  if (auto h = hubs[key].lock()) return h;
  const int fd = OpenIcmpSocket(Family, /*Raw=*/true);
  if (fd < 0) {
    Err = errno;
    Denied = IsPermission(Err);
    hubs.erase(key);
    return nullptr;
  }
  SetupSocket(fd, Family, /*Raw=*/true);
  // The reader blocks in its receive (shutdown wakes it); a send waits for room rather than fail an echo.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  auto h = std::make_shared<TIcmpRawHub>(fd, Family);
  try {
    h->Start();
  } catch (...) {
    Err = EAGAIN;  // no thread for the reader
    Denied = false;
    hubs.erase(key);
    return nullptr;
  }
  hubs[key] = h;
  return h;
}

bool TIcmpRawHub::TakeBack(uint16_t Seq, TIcmpChannel::TWaiter& W) {
  TIcmpChannel::TWaiter* expected = &W;
  if (Slots_[Seq].compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) return false;
  // The reader has it and is writing the outcome.
  while (W.State.load(std::memory_order_acquire) != TIcmpChannel::TWaiter::kDelivered) W.Wait(10);
  return true;
}

TIcmpOutcome TIcmpRawHub::Exchange(TIcmpRequest& R, TIcmpChannel::TWaiter& W,
                                   const std::atomic<bool>& Cancelled) {
  using TWaiter = TIcmpChannel::TWaiter;
  TIcmpOutcome out;
  out.UsedRaw = true;
  W.State.store(TWaiter::kWaiting, std::memory_order_relaxed);
  uint64_t high, low;
  std::memcpy(&high, R.Target.V6.Bytes, 8);
  std::memcpy(&low, R.Target.V6.Bytes + 8, 8);
  if (R.Target.Family == atIPv4) low = 0;  // only the first 4 bytes are the address
  W.TargetHigh.store(R.Target.Family == atIPv4 ? high & 0xFFFFFFFFu : high, std::memory_order_relaxed);
  W.TargetLow.store(low, std::memory_order_relaxed);
  W.AnySource.store(IsMulticastAddr(R.Target) || IsBroadcastAddr(R.Target), std::memory_order_relaxed);
  const double sent = NowMs();
  W.Sent.store(sent, std::memory_order_relaxed);
  // A free slot; the sequence number is its index. Slots are taken for at most a time-out, so the table
  // runs full only with more than 65,536 echoes under way.
  uint16_t seq = 0;
  bool placed = false;
  for (size_t i = 0; i < kSlots && !placed; ++i) {
    seq = NextSequence_.fetch_add(1, std::memory_order_relaxed);
    TWaiter* expected = nullptr;
    placed = Slots_[seq].compare_exchange_strong(expected, &W, std::memory_order_acq_rel);
  }
  if (!placed) {
    out.Kind = okSendFailed;
    out.Errno = ENOBUFS;
    return out;
  }
  R.Ident = Ident_;
  R.Sequence = seq;

  uint8_t packet[8 + kPayloadLen];
  BuildRequest(packet, R, /*Raw=*/true);
  const TSockInfo dst(R.Target, 0);
  iovec iov{packet, sizeof packet};
  msghdr msg{};
  msg.msg_name = const_cast<sockaddr*>(dst.SockAddr());
  msg.msg_namelen = static_cast<socklen_t>(dst.SockAddrLen());
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(int))] = {};
  if (R.TTL >= 0) {
    // The socket is shared: the time to live goes with the packet.
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = Family_ == atIPv4 ? SOL_IP : SOL_IPV6;
    c->cmsg_type = Family_ == atIPv4 ? IP_TTL : IPV6_HOPLIMIT;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &R.TTL, sizeof(int));
  }
  ssize_t rc;
  do {
    rc = sendmsg(Fd_, &msg, MSG_NOSIGNAL);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    const int err = errno;
    // Nothing was sent; an outcome the reader may have delivered belongs to an older echo.
    TakeBack(seq, W);
    out.Kind = okSendFailed;
    out.Errno = err;
    return out;
  }

  const double deadline = sent + R.TimeoutMs;
  for (;;) {
    const uint32_t state = W.State.load(std::memory_order_acquire);
    if (state == TWaiter::kDelivered) return W.Out;
    if (state == TWaiter::kCancelled || Cancelled.load(std::memory_order_acquire)) break;
    const double left = deadline - NowMs();
    if (left <= 0) break;
    W.Wait(static_cast<int>(left + 0.999));
  }
  if (TakeBack(seq, W)) return W.Out;  // it came at the last moment
  out.Kind = Cancelled.load(std::memory_order_acquire) ? okCancelled : okTimedOut;
  return out;
}

void TIcmpRawHub::Deliver(const TParsed& P, double Now) {
  if (P.Ident != Ident_) return;  // another program's echo
  std::atomic<TIcmpChannel::TWaiter*>& slot = Slots_[P.Sequence];
  TIcmpChannel::TWaiter* w = slot.load(std::memory_order_acquire);
  if (!w) return;
  TIcmpOutcome o;
  o.UsedRaw = true;
  o.RoundTripMs = Now - w->Sent.load(std::memory_order_relaxed);
  o.From = P.From;
  if (P.Reply) {
    // A raw socket sees every reply of the machine: a unicast target must be the one that answers.
    const bool v4 = Family_ == atIPv4;
    if (!P.PayloadOk) return;
    uint64_t high, low;
    std::memcpy(&high, P.From.V6.Bytes, 8);
    std::memcpy(&low, P.From.V6.Bytes + 8, 8);
    if (v4) {
      high &= 0xFFFFFFFFu;
      low = 0;
    }
    if (!w->AnySource.load(std::memory_order_relaxed) &&
        (high != w->TargetHigh.load(std::memory_order_relaxed) ||
         low != w->TargetLow.load(std::memory_order_relaxed)))
      return;
    o.Kind = okReply;
    o.ReplyTTL = v4 ? P.TTL : -1;
  } else {
    o.Kind = okIcmpError;
    o.Type = P.Type;
    o.Code = P.Code;
  }
  // Taken out of its slot, the waiter is the reader's until State says delivered.
  if (!slot.compare_exchange_strong(w, nullptr, std::memory_order_acq_rel)) return;
  w->Out = o;
  w->State.store(TIcmpChannel::TWaiter::kDelivered, std::memory_order_release);
  w->Wake();
}

void TIcmpRawHub::Read() {
  constexpr unsigned kBatch = 32;
  std::vector<TReceived> r(kBatch);
  mmsghdr msgs[kBatch];
  while (!Stop_.load()) {
    for (unsigned i = 0; i < kBatch; ++i) {
      r[i].Prepare();
      msgs[i] = mmsghdr{r[i].Msg, 0};
    }
    // Blocks for the first packet, then takes what else is waiting.
    const int n = recvmmsg(Fd_, msgs, kBatch, MSG_WAITFORONE, nullptr);
    if (Stop_.load()) break;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ENOMEM || errno == ENOBUFS) {
        if (errno != EINTR) {
          pollfd p{Fd_, POLLIN, 0};
          poll(&p, 1, errno == EAGAIN ? -1 : 10);
        }
        continue;
      }
      break;  // the socket is gone
    }
    const double now = NowMs();
    for (int i = 0; i < n; ++i) {
      TParsed p;
      if (ParsePacket(r[i].Data, msgs[i].msg_len, r[i].From, -1, Family_, /*Raw=*/true, p)) Deliver(p, now);
    }
  }
}

std::string IcmpLocalFailureText(const TIcmpOutcome& O) {
  const auto why = [&] {
    const char* d = O.Errno ? strerrordesc_np(O.Errno) : nullptr;
    return std::string(d ? d : "unknown error");
  };
  switch (O.Kind) {
    case okAccessDenied:
      return "ICMP is not permitted: this user may open neither ping sockets (net.ipv4.ping_group_range) nor "
             "raw sockets";
    case okOpenFailed:
      if (O.Errno == EMFILE || O.Errno == ENFILE)
        return "No ICMP socket could be opened: " + why() + " (the open-file limit is reached)";
      return "No ICMP socket could be opened: " + why();
    case okSendFailed:
      return "The echo request could not be sent: " + why();
    default:
      return {};
  }
}

TIcmpChannel::TIcmpChannel() : Ident_(NewIdent()), Waiter_(std::make_unique<TWaiter>()) {
  uint16_t seed = 0;
  if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed))
    seed = static_cast<uint16_t>(NowMs());
  Sequence_.store(seed);
}

TIcmpChannel::~TIcmpChannel() {
  for (auto& f : Families_)
    if (f && f->Fd >= 0) close(f->Fd);
}

void TIcmpChannel::Cancel() {
  {
    std::lock_guard g(M_);
    Cancelled_.store(true, std::memory_order_release);
    for (auto& f : Families_)
      if (f && f->Fd >= 0 && !f->Stale) {
        shutdown(f->Fd, SHUT_RDWR);  // wakes a poll on it at once
        f->Stale = true;
      }
  }
  uint32_t waiting = TWaiter::kWaiting;
  if (Waiter_->State.compare_exchange_strong(waiting, TWaiter::kCancelled, std::memory_order_acq_rel))
    Waiter_->Wake();
}

void TIcmpChannel::ResetCancel() {
  std::lock_guard g(M_);
  Cancelled_.store(false, std::memory_order_release);
}

TIcmpOutcome TIcmpChannel::Run(TIcmpRequest& R) {
  R.Ident = Ident_;
  R.Sequence = Sequence_.fetch_add(1, std::memory_order_relaxed);
  TIcmpOutcome out;
  const size_t index = R.Target.Family == atIPv4 ? 0 : 1;
  {
    std::lock_guard g(M_);
    if (Cancelled_.load(std::memory_order_relaxed)) {
      out.Kind = okCancelled;
      return out;
    }
    if (!Families_[index]) Families_[index] = std::make_unique<TFamily>();
    TFamily& f = *Families_[index];
    if (f.Stale) {
      // Shut down by an earlier Cancel: a fresh socket.
      if (f.Fd >= 0) close(f.Fd);
      f.Fd = -1;
      f.CurrentTTL = -1;
      f.Stale = false;
    }
  }
  TFamily& f = *Families_[index];
  if (Mode_ == smRawOnly || (Mode_ == smAuto && f.UseRaw)) return RunRaw(f, R);
  if (f.Fd < 0) {
    const int fd = OpenIcmpSocket(R.Target.Family, /*Raw=*/false);
    if (fd < 0) {
      const int err = errno;
      // EACCES: this group may not use ping sockets (net.ipv4.ping_group_range); EPROTONOSUPPORT: a kernel
      // without them. Anything else (out of descriptors, ...) is not a reason to try a raw socket.
      const bool fallBack = IsPermission(err) || err == EPROTONOSUPPORT || err == ESOCKTNOSUPPORT;
      if (Mode_ == smAuto && fallBack) {
        f.UseRaw = true;
        return RunRaw(f, R);
      }
      LastUsedRaw_ = false;
      out.Kind = IsPermission(err) ? okAccessDenied : okOpenFailed;
      out.Errno = err;
      return out;
    }
    SetupSocket(fd, R.Target.Family, /*Raw=*/false);
    std::lock_guard g(M_);
    if (Cancelled_.load(std::memory_order_relaxed)) {
      close(fd);
      out.Kind = okCancelled;
      return out;
    }
    f.Fd = fd;
  }
  return RunDatagram(f, R);
}

TIcmpOutcome TIcmpChannel::RunDatagram(TFamily& F, TIcmpRequest& R) {
  LastUsedRaw_ = false;
  if (R.TTL != F.CurrentTTL) {
    // -1 gives the socket back the system default.
    if (R.Target.Family == atIPv4)
      setsockopt(F.Fd, SOL_IP, IP_TTL, &R.TTL, sizeof R.TTL);
    else
      setsockopt(F.Fd, SOL_IPV6, IPV6_UNICAST_HOPS, &R.TTL, sizeof R.TTL);
    F.CurrentTTL = R.TTL;
  }
  TIcmpOutcome out = DatagramExchange(F.Fd, R, Cancelled_);
  if (out.Kind == okSendFailed && (out.Errno == EBADF || out.Errno == ENOTSOCK || out.Errno == EPIPE)) {
    // The socket itself is unusable: the next exchange opens another.
    std::lock_guard g(M_);
    F.Stale = true;
  }
  return out;
}

TIcmpOutcome TIcmpChannel::RunRaw(TFamily& F, TIcmpRequest& R) {
  LastUsedRaw_ = true;
  if (!F.Hub) {
    int err = 0;
    bool denied = false;
    F.Hub = TIcmpRawHub::Acquire(R.Target.Family, err, denied);
    if (!F.Hub) {
      // Datagram sockets are tried again next time: the system's rules may have changed.
      F.UseRaw = false;
      TIcmpOutcome out;
      out.Kind = denied ? okAccessDenied : okOpenFailed;
      out.Errno = err;
      return out;
    }
  }
  return F.Hub->Exchange(R, *Waiter_, Cancelled_);
}

}  // namespace platform
