// ICMP echo exchanges through the hub of the namespace and family: one datagram (ping) or raw socket shared
// by every channel, read by one thread.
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
// The receive buffer of a hub: replies of many thousand hosts may wait a moment for its reader.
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
  {
    // The socket is shared by every host: replies of many thousand hosts may wait a moment for its reader.
    // A bigger buffer where the process may force it, else as big as allowed.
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
  // The destination of the request an error is about, where the error says it (the error queue).
  bool HasDest = false;
  TIPAddr Dest;
  int LocalErrno = 0;  // a local error about the request (error queue): it never left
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

// Messages received with one call.
struct TReceiveBatch {
  static constexpr unsigned kSize = 64;
  TReceived R[kSize];
  mmsghdr Msgs[kSize];

  // recvmmsg without waiting: the number of messages, 0 when none waits (or on an error, whose message waits
  // in the error queue).
  int Receive(int Fd) {
    for (unsigned i = 0; i < kSize; ++i) {
      R[i].Prepare();
      Msgs[i] = mmsghdr{R[i].Msg, 0};
    }
    const int n = recvmmsg(Fd, Msgs, kSize, MSG_DONTWAIT, nullptr);
    return n < 0 ? 0 : n;
  }
};

// The calling thread's network namespace (the inode of its namespace file), 0 when unknown.
uint64_t CurrentNetNamespace() {
  struct stat st {};
  return stat("/proc/thread-self/ns/net", &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

// Identifiers of the raw hubs' echoes: the hubs of different namespaces get different ones.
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
  bool UseRaw = false;  // datagram sockets are refused here: the family goes through the raw hub
  std::shared_ptr<TIcmpHub> Hub;
};

// Where an exchange waits for its hub's reader. State is the futex word: the reader, or Cancel, changes it
// and wakes the waiting thread. The exchange's target and send time are read by the reader only while it
// holds the waiter's slot (see TIcmpHub), so they need no atomics.
struct TIcmpChannel::TWaiter {
  static constexpr uint32_t kWaiting = 0, kDelivered = 1, kCancelled = 2;
  std::atomic<uint32_t> State{kWaiting};
  TIcmpOutcome Out;  // written by the reader before State becomes kDelivered
  // The target's 16 address bytes (the first 4 for IPv4); a multicast or broadcast target may be answered
  // by anyone.
  uint64_t TargetHigh = 0, TargetLow = 0;
  bool AnySource = false;
  double Sent = 0;

  // Sleeps while State is kWaiting, at most TimeoutMs; wakes early when State changes.
  void Wait(int TimeoutMs) {
    timespec ts{TimeoutMs / 1000, static_cast<long>(TimeoutMs % 1000) * 1000000};
    syscall(SYS_futex, &State, FUTEX_WAIT_PRIVATE, kWaiting, &ts, nullptr, 0);
  }
  // A private futex wake only names the address: it is harmless even once the waiter has gone.
  void Wake() { syscall(SYS_futex, &State, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }
};

namespace {

// The 16 address bytes of A as two words, IPv4 addresses in the first 4 bytes only.
void AddressWords(const TIPAddr& A, uint64_t& High, uint64_t& Low) {
  std::memcpy(&High, A.V6.Bytes, 8);
  std::memcpy(&Low, A.V6.Bytes + 8, 8);
  if (A.Family == atIPv4) {
    High &= 0xFFFFFFFFu;
    Low = 0;
  }
}

}  // namespace

// One ICMP socket of a family in one network namespace, shared by every channel of the process there, and
// the thread that reads it: a datagram (ping) socket where the system allows them, else a raw socket. Every
// echo sent through the hub carries a sequence number that is the index of a free slot of its table (and,
// on the raw socket, the hub's identifier; a datagram socket's replies carry the kernel's own, and the
// kernel hands the socket only its own replies and errors). The waiter sits in that slot until the reader
// takes it out for the reply or error that quotes the sequence number and comes from (or is about) the
// echo's target, or the exchange takes it back at its time-out.
//
// No lock: a slot holds nothing, a waiting waiter, or that waiter marked as held by the reader (the low bit
// of the pointer). The reader marks a waiter before it looks at it and either hands it the outcome or puts
// it back unmarked; an exchange takes its waiter back only unmarked, so a waiter never leaves (its thread
// never returns, its channel is never freed) while the reader looks at it. Each waiter sleeps on a futex
// word of its own. The hub lives while a channel holds it.
//
// An exchange reads the socket itself right after its send (without blocking, a few threads at a time): a
// reply that is already there (a near host, or a reply to another host) is delivered without waking anybody,
// and an exchange whose reply has come needs neither the reader nor a sleep. The reader watches the socket
// only while an exchange sleeps for its outcome (Sleepers_); the rest of the time it sleeps on that count.
class TIcmpHub {
 public:
  // The hub of the calling thread's namespace, of the family and of the socket kind, made when there is
  // none; null with the errno in Err when its socket cannot be opened.
  static std::shared_ptr<TIcmpHub> Acquire(TAddrType Family, bool Raw, int& Err);

  TIcmpHub(int Fd, TAddrType Family, bool Raw)
      : Fd_(Fd),
        Family_(Family),
        Raw_(Raw),
        Ident_(NewIdent()),
        Slots_(new std::atomic<uintptr_t>[kSlots]),
        ExchangeBatches_(new TReceiveBatch[kExchangeBatches]) {
    for (size_t i = 0; i < kSlots; ++i) Slots_[i].store(0, std::memory_order_relaxed);
  }
  ~TIcmpHub() {
    Stop_.store(true);
    // Wakes the reader wherever it sleeps: on the count of sleeping exchanges or on the socket.
    Sleepers_.fetch_or(kStopping);
    syscall(SYS_futex, &Sleepers_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    shutdown(Fd_, SHUT_RDWR);
    if (Reader_.joinable()) Reader_.join();
    close(Fd_);
  }
  TIcmpHub(const TIcmpHub&) = delete;
  TIcmpHub& operator=(const TIcmpHub&) = delete;

  void Start() {
    Reader_ = std::thread([this] { Read(); });
    const bool v4 = Family_ == atIPv4;
    pthread_setname_np(Reader_.native_handle(), Raw_ ? (v4 ? "icmp raw v4" : "icmp raw v6")
                                                     : (v4 ? "icmp dgram v4" : "icmp dgram v6"));
  }

  TIcmpOutcome Exchange(TIcmpRequest& R, TIcmpChannel::TWaiter& W, const std::atomic<bool>& Cancelled);
  bool IsRaw() const { return Raw_; }

 private:
  static constexpr size_t kSlots = 65536;  // one per sequence number
  static constexpr uintptr_t kHeld = 1;    // the reader holds the waiter

  // The reader: waits while no exchange sleeps, else for the socket, and reads what is there.
  void Read();
  // Reads what is waiting on the socket into Buf and delivers it; Self is the calling exchange's waiter
  // (null for the reader), which is not woken: it is awake.
  void Drain(TReceiveBatch& Buf, const TIcmpChannel::TWaiter* Self);
  // Drains the datagram socket's error queue.
  void ReadErrorQueue();
  void Deliver(const TParsed& P, double Now, const TIcmpChannel::TWaiter* Self = nullptr);
  // Counts an exchange that goes to sleep for its outcome (the reader watches the socket from then on) and
  // one that is awake again.
  void SleeperIn();
  void SleeperOut() { Sleepers_.fetch_sub(1, std::memory_order_acq_rel); }
  // Takes W out of slot Seq, or, when the reader took it first, waits for the outcome it is writing. True
  // when W holds an outcome.
  bool TakeBack(uint16_t Seq, TIcmpChannel::TWaiter& W);

  const int Fd_;
  const TAddrType Family_;
  const bool Raw_;
  const uint16_t Ident_;
  std::atomic<bool> Stop_{false};
  std::thread Reader_;
  std::unique_ptr<std::atomic<uintptr_t>[]> Slots_;
  std::atomic<uint16_t> NextSequence_{0};
  // The futex word of the reader: how many exchanges sleep for their outcome, and kStopping once the hub
  // goes.
  static constexpr uint32_t kStopping = 1u << 31;
  std::atomic<uint32_t> Sleepers_{0};
  // The receive buffers of the exchanges that read the socket themselves, each used by one exchange at a
  // time (Draining_). There are several: a thread that loses the processor while it reads holds up only
  // its own buffer, and the exchanges meanwhile read through the others instead of all sleeping for the
  // reader.
  static constexpr size_t kExchangeBatches = 8;
  const std::unique_ptr<TReceiveBatch[]> ExchangeBatches_;
  std::atomic_flag Draining_[kExchangeBatches];
};

std::shared_ptr<TIcmpHub> TIcmpHub::Acquire(TAddrType Family, bool Raw, int& Err) {
  // Keyed by the process too: a child made by fork has none of its parent's reader threads.
  using TKey = std::tuple<pid_t, uint64_t, int, bool>;
  static std::mutex m;
  static std::map<TKey, std::weak_ptr<TIcmpHub>> hubs;
  const TKey key{getpid(), CurrentNetNamespace(), int{Family}, Raw};
  std::lock_guard g(m);
  std::erase_if(hubs, [](const auto& e) { return e.second.expired(); });
  if (auto h = hubs[key].lock()) return h;
  const int fd = OpenIcmpSocket(Family, Raw);
  if (fd < 0) {
    Err = errno;
    hubs.erase(key);
    return nullptr;
  }
  SetupSocket(fd, Family, Raw);
  // A send waits for room rather than fail an echo. Nobody blocks in a receive: the reader waits in poll
  // (for packets and, on the datagram socket, for the error queue; shutdown wakes it), and every receive
  // takes only what is there.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  auto h = std::make_shared<TIcmpHub>(fd, Family, Raw);
  try {
    h->Start();
  } catch (...) {
    Err = EAGAIN;  // no thread for the reader
    hubs.erase(key);
    return nullptr;
  }
  hubs[key] = h;
  return h;
}

bool TIcmpHub::TakeBack(uint16_t Seq, TIcmpChannel::TWaiter& W) {
  const uintptr_t mine = reinterpret_cast<uintptr_t>(&W);
  for (;;) {
    uintptr_t expected = mine;
    if (Slots_[Seq].compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) return false;
    if (expected != (mine | kHeld)) break;
    // The reader is looking at it: it either delivers or puts it back in a moment.
    std::this_thread::yield();
  }
  // The reader took it out and is writing the outcome.
  while (W.State.load(std::memory_order_acquire) != TIcmpChannel::TWaiter::kDelivered) W.Wait(10);
  return true;
}

TIcmpOutcome TIcmpHub::Exchange(TIcmpRequest& R, TIcmpChannel::TWaiter& W,
                                const std::atomic<bool>& Cancelled) {
  using TWaiter = TIcmpChannel::TWaiter;
  TIcmpOutcome out;
  out.UsedRaw = Raw_;
  W.State.store(TWaiter::kWaiting, std::memory_order_relaxed);
  AddressWords(R.Target, W.TargetHigh, W.TargetLow);
  W.AnySource = IsMulticastAddr(R.Target) || IsBroadcastAddr(R.Target);
  const double sent = NowMs();
  W.Sent = sent;
  // A free slot; the sequence number is its index. Slots are taken for at most a time-out, so the table
  // runs full only with more than 65,536 echoes under way.
  const uintptr_t mine = reinterpret_cast<uintptr_t>(&W);
  uint16_t seq = 0;
  bool placed = false;
  for (size_t i = 0; i < kSlots && !placed; ++i) {
    seq = NextSequence_.fetch_add(1, std::memory_order_relaxed);
    uintptr_t expected = 0;
    placed = Slots_[seq].compare_exchange_strong(expected, mine, std::memory_order_acq_rel);
  }
  if (!placed) {
    out.Kind = okSendFailed;
    out.Errno = ENOBUFS;
    return out;
  }
  R.Ident = Ident_;
  R.Sequence = seq;

  uint8_t packet[8 + kPayloadLen];
  BuildRequest(packet, R, Raw_);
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

  // What has come already (from a near host the reply itself) is delivered now, without the reader.
  // The first free buffer from one that the sequence number picks, so that exchanges spread over them.
  for (size_t i = 0; i < kExchangeBatches; ++i) {
    const size_t b = (seq + i) % kExchangeBatches;
    if (Draining_[b].test_and_set(std::memory_order_acquire)) continue;
    Drain(ExchangeBatches_[b], &W);
    Draining_[b].clear(std::memory_order_release);
    break;
  }
  if (W.State.load(std::memory_order_acquire) == TWaiter::kDelivered) return W.Out;

  const double deadline = sent + R.TimeoutMs;
  SleeperIn();
  for (;;) {
    const uint32_t state = W.State.load(std::memory_order_acquire);
    if (state == TWaiter::kDelivered) {
      SleeperOut();
      return W.Out;
    }
    if (state == TWaiter::kCancelled || Cancelled.load(std::memory_order_acquire)) break;
    const double left = deadline - NowMs();
    if (left <= 0) break;
    W.Wait(static_cast<int>(left + 0.999));
  }
  SleeperOut();
  if (TakeBack(seq, W)) return W.Out;  // it came at the last moment
  out.Kind = Cancelled.load(std::memory_order_acquire) ? okCancelled : okTimedOut;
  return out;
}

void TIcmpHub::Deliver(const TParsed& P, double Now, const TIcmpChannel::TWaiter* Self) {
  if (Raw_ && P.Ident != Ident_) return;  // another program's echo
  std::atomic<uintptr_t>& slot = Slots_[P.Sequence];
  uintptr_t v = slot.load(std::memory_order_acquire);
  if (v == 0 || (v & kHeld)) return;
  // Held, the waiter stays where it is until it is put back or delivered.
  if (!slot.compare_exchange_strong(v, v | kHeld, std::memory_order_acq_rel)) return;
  auto* w = reinterpret_cast<TIcmpChannel::TWaiter*>(v);
  uint64_t high, low;
  AddressWords(P.HasDest ? P.Dest : P.From, high, low);
  // A reply must come from the target (a raw socket sees every reply of the machine; a late reply of
  // another host may quote a sequence number that is in use again); an error must be about the target.
  const bool sameAddress = high == w->TargetHigh && low == w->TargetLow;
  const bool ours = P.Reply ? P.PayloadOk && (w->AnySource || sameAddress) : (!P.HasDest || sameAddress);
  if (!ours) {
    slot.store(v, std::memory_order_release);
    return;
  }
  TIcmpOutcome o;
  o.UsedRaw = Raw_;
  o.RoundTripMs = Now - w->Sent;
  o.From = P.From;
  if (P.Reply) {
    o.Kind = okReply;
    o.ReplyTTL = Family_ == atIPv4 ? P.TTL : -1;
  } else if (P.LocalErrno) {
    o.Kind = okSendFailed;  // the request never left
    o.Errno = P.LocalErrno;
    o.From = TIPAddr{};
  } else {
    o.Kind = okIcmpError;
    o.Type = P.Type;
    o.Code = P.Code;
  }
  w->Out = o;
  slot.store(0, std::memory_order_release);
  w->State.store(TIcmpChannel::TWaiter::kDelivered, std::memory_order_release);
  if (w != Self) w->Wake();
}

void TIcmpHub::ReadErrorQueue() {
  for (;;) {
    TReceived r;
    const ssize_t n = r.Receive(Fd_, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A pending socket error without a queued message: clear it so that poll calms down.
      int soErr = 0;
      socklen_t l = sizeof soErr;
      getsockopt(Fd_, SOL_SOCKET, SO_ERROR, &soErr, &l);
      return;
    }
    const double now = NowMs();
    const sock_extended_err* ee = nullptr;
    for (cmsghdr* c = CMSG_FIRSTHDR(&r.Msg); c; c = CMSG_NXTHDR(&r.Msg, c)) {
      if ((c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR) ||
          (c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_RECVERR))
        ee = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
    }
    // The queued copy is our request's ICMP header (the kernel's identifier in place of ours), the sender
    // field the request's destination; an error without a copy cannot be told apart from the others.
    const size_t len = static_cast<size_t>(n);
    if (!ee || len < 8 || r.Data[0] != (Family_ == atIPv4 ? kIcmpEcho : kIcmp6Echo)) continue;
    TParsed p;
    p.Reply = false;
    p.Sequence = Get16(r.Data + 6);
    p.HasDest = SockAddrToIPAddr(reinterpret_cast<const sockaddr*>(&r.From), p.Dest);
    p.Dest.ScopeID = 0;
    if (!p.HasDest) continue;
    if (ee->ee_origin == SO_EE_ORIGIN_ICMP || ee->ee_origin == SO_EE_ORIGIN_ICMP6) {
      p.Type = ee->ee_type;
      p.Code = ee->ee_code;
      TIPAddr off;
      if (SockAddrToIPAddr(SO_EE_OFFENDER(ee), off)) {
        off.ScopeID = 0;
        p.From = off;
      }
    } else {
      // A local error (message too long, no route found late): the request never left.
      p.LocalErrno = static_cast<int>(ee->ee_errno);
      if (!p.LocalErrno) continue;
    }
    Deliver(p, now);
  }
}

void TIcmpHub::Drain(TReceiveBatch& B, const TIcmpChannel::TWaiter* Self) {
  // Batch by batch; a short batch leaves the queue empty.
  for (;;) {
    const int n = B.Receive(Fd_);
    if (n == 0) return;
    const double now = NowMs();
    for (int i = 0; i < n; ++i) {
      TParsed p;
      TReceived& r = B.R[i];
      if (ParsePacket(r.Data, B.Msgs[i].msg_len, r.From, Raw_ ? -1 : r.CmsgTTL(), Family_, Raw_, p))
        Deliver(p, now, Self);
    }
    if (n < static_cast<int>(TReceiveBatch::kSize) || Stop_.load(std::memory_order_relaxed)) return;
  }
}

void TIcmpHub::SleeperIn() {
  // The first sleeper wakes the reader; while there are more, it watches the socket anyway.
  if ((Sleepers_.fetch_add(1, std::memory_order_acq_rel) & ~kStopping) == 0)
    syscall(SYS_futex, &Sleepers_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void TIcmpHub::Read() {
  const auto batch = std::make_unique<TReceiveBatch>();
  while (!Stop_.load()) {
    // Nobody sleeps for an outcome: what comes waits on the socket for the next exchange, or for the reader
    // once somebody sleeps.
    if (Sleepers_.load(std::memory_order_acquire) == 0) {
      syscall(SYS_futex, &Sleepers_, FUTEX_WAIT_PRIVATE, 0u, nullptr, nullptr, 0);
      continue;
    }
    pollfd pf{Fd_, POLLIN, 0};
    // Once the sleepers are gone, the next packet (or the hub's end) ends this wait.
    if (poll(&pf, 1, -1) < 0) {
      if (errno == EINTR || errno == ENOMEM) continue;
      break;
    }
    if (Stop_.load()) break;
    // Only the datagram socket has an error queue; the raw socket's errors come as packets.
    if (!Raw_ && (pf.revents & POLLERR)) ReadErrorQueue();
    if (pf.revents & POLLIN) Drain(*batch, nullptr);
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

TIcmpChannel::TIcmpChannel() : Waiter_(std::make_unique<TWaiter>()) {}

TIcmpChannel::~TIcmpChannel() = default;

void TIcmpChannel::Cancel() {
  Cancelled_.store(true, std::memory_order_release);
  uint32_t waiting = TWaiter::kWaiting;
  if (Waiter_->State.compare_exchange_strong(waiting, TWaiter::kCancelled, std::memory_order_acq_rel))
    Waiter_->Wake();
}

void TIcmpChannel::ResetCancel() { Cancelled_.store(false, std::memory_order_release); }

TIcmpOutcome TIcmpChannel::Run(TIcmpRequest& R) {
  TIcmpOutcome out;
  if (Cancelled_.load(std::memory_order_acquire)) {
    out.Kind = okCancelled;
    return out;
  }
  auto& slot = Families_[R.Target.Family == atIPv4 ? 0 : 1];
  if (!slot) slot = std::make_unique<TFamily>();
  TFamily& f = *slot;
  const bool raw = Mode_ == smRawOnly || (Mode_ == smAuto && f.UseRaw);
  if (f.Hub && f.Hub->IsRaw() != raw) f.Hub.reset();
  if (!f.Hub) {
    int err = 0;
    f.Hub = TIcmpHub::Acquire(R.Target.Family, raw, err);
    if (!f.Hub) {
      // EACCES: this group may not use ping sockets (net.ipv4.ping_group_range); EPROTONOSUPPORT: a kernel
      // without them. Anything else (out of descriptors, ...) is not a reason to try a raw socket.
      const bool fallBack = IsPermission(err) || err == EPROTONOSUPPORT || err == ESOCKTNOSUPPORT;
      if (!raw && Mode_ == smAuto && fallBack) {
        f.UseRaw = true;
        return Run(R);
      }
      // Datagram sockets are tried again next time: the system's rules may have changed.
      if (raw) f.UseRaw = false;
      LastUsedRaw_ = raw;
      out.Kind = IsPermission(err) ? okAccessDenied : okOpenFailed;
      out.Errno = err;
      return out;
    }
  }
  LastUsedRaw_ = raw;
  return f.Hub->Exchange(R, *Waiter_, Cancelled_);
}

}  // namespace platform
