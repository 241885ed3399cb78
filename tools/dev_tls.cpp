// pulsarin-dev tls HOST PORT [--verify] [--servername NAME] [--timeout MS]: runs one TLS handshake with the
// network library's client and prints the negotiated version, suite, group, the server certificate's subject
// and the outcome of the chain verification.
#include "base/date_time.h"
#include "base/strings.h"
#include "netlib/net/sys.h"
#include "netlib/tls/tls.h"
#include "netlib/tls/verify.h"
#include "tools/commands.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <string>

namespace {

// Drives one TLS client object over a plain TCP socket and reports how far the handshake got.
// DevTls parses the arguments, takes a connected socket from Connect and owns it until it closes
// it. The client object touches no socket itself: received bytes go in through Feed, and what it
// wants sent comes out through SendAll, so each Feed is followed by a SendAll. The report is
// printed after the socket is closed and from the client's state alone, so a failed handshake
// still shows what was agreed before it stopped.
constexpr int kHandshakeTimeoutMs = 15000;

// "15 seconds", "1 second", "500 ms".
std::string DurationText(int Ms) {
  // A value that is not a whole number of seconds stays in milliseconds: 1500 gives "1500 ms",
  // because the division below would cut it to 1.
  if (Ms % 1000 != 0) return std::to_string(Ms) + " ms";
  return std::to_string(Ms / 1000) + (Ms == 1000 ? " second" : " seconds");
}

const char* VersionName(TVantroTlsVersion V) {
  switch (V) {
    case tvTls13:
      return "TLS 1.3";
    case tvTls12:
      return "TLS 1.2";
    case tvTls11:
      return "TLS 1.1";
    case tvTls10:
      return "TLS 1.0";
    default:
      return "none";
  }
}

const char* SuiteName(uint16_t Suite) {
  static const struct {
    uint16_t Code;
    const char* Name;
  } kNames[] = {
      {0x1301, "TLS_AES_128_GCM_SHA256"},
      {0x1302, "TLS_AES_256_GCM_SHA384"},
      {0x1303, "TLS_CHACHA20_POLY1305_SHA256"},
      {0xC02F, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"},
      {0xC02B, "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256"},
      {0xCCA8, "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256"},
      {0xCCA9, "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256"},
      {0xC030, "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384"},
      {0xC02C, "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384"},
      {0x009E, "TLS_DHE_RSA_WITH_AES_128_GCM_SHA256"},
      {0x009F, "TLS_DHE_RSA_WITH_AES_256_GCM_SHA384"},
      {0x009C, "TLS_RSA_WITH_AES_128_GCM_SHA256"},
      {0x009D, "TLS_RSA_WITH_AES_256_GCM_SHA384"},
      {0xC027, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256"},
      {0xC028, "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384"},
      {0xC013, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA"},
      {0xC014, "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA"},
      {0xC012, "TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA"},
      {0xC023, "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256"},
      {0xC024, "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384"},
      {0xC009, "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA"},
      {0xC00A, "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA"},
      {0xC008, "TLS_ECDHE_ECDSA_WITH_3DES_EDE_CBC_SHA"},
      {0x0067, "TLS_DHE_RSA_WITH_AES_128_CBC_SHA256"},
      {0x006B, "TLS_DHE_RSA_WITH_AES_256_CBC_SHA256"},
      {0x0033, "TLS_DHE_RSA_WITH_AES_128_CBC_SHA"},
      {0x0039, "TLS_DHE_RSA_WITH_AES_256_CBC_SHA"},
      {0x0016, "TLS_DHE_RSA_WITH_3DES_EDE_CBC_SHA"},
      {0x003C, "TLS_RSA_WITH_AES_128_CBC_SHA256"},
      {0x003D, "TLS_RSA_WITH_AES_256_CBC_SHA256"},
      {0x002F, "TLS_RSA_WITH_AES_128_CBC_SHA"},
      {0x0035, "TLS_RSA_WITH_AES_256_CBC_SHA"},
      {0x000A, "TLS_RSA_WITH_3DES_EDE_CBC_SHA"},
  };
  for (const auto& n : kNames)
    if (n.Code == Suite) return n.Name;
  // An unlisted code yields an empty name, never null, so it can go straight to printf; the caller
  // prints the hexadecimal code beside it.
  return "";
}

const char* GroupName(uint16_t Group) {
  switch (Group) {
    case 29:
      return "x25519";
    case 23:
      return "secp256r1";
    case 24:
      return "secp384r1";
    default:
      return "none";
  }
}

// Connects to the first address of Host that accepts.
TSocket Connect(const std::string& Host, uint16_t Port) {
  TEndpointArray endpoints;
  // A name that does not resolve gives the same result as a host where no address accepts, so the
  // caller has one failure to handle.
  if (SysResolve(Host, Port, false, endpoints) != srOk) return kInvalidSocket;
  for (const TEndpoint& e : endpoints) {
    TSocket s;
    // An address whose socket cannot be created is passed over, so the remaining addresses still
    // get their turn.
    if (SysSocket(e.IsIPv6, false, s) != srOk) continue;
    // These socket limits are separate from --timeout, whose clock starts only after Connect has
    // returned.
    SysSetTimeout(s, false, 10000);
    SysSetTimeout(s, true, 10000);
    // The open socket now belongs to the caller, which must close it.
    if (SysConnect(s, e) == srOk) return s;
    SysClose(s);
  }
  return kInvalidSocket;
}

// Sends everything the client has waiting and copes with partial sends: if 100 of 300 bytes go
// out, the next round starts at offset 100 with 200 left. With nothing waiting it succeeds without
// touching the socket.
bool SendAll(TSocket S, TVantroTlsClient& Client) {
  const TBytes out = Client.TakeAllOutput();
  size_t done = 0;
  while (done < out.size()) {
    size_t sent = 0;
    // A send that reports success but moves no bytes counts as failure, otherwise this loop could
    // spin forever.
    if (SysSend(S, out.data() + done, out.size() - done, sent) != srOk || sent == 0) return false;
    done += sent;
  }
  return true;
}

}  // namespace

// Returns 2 for bad arguments, 1 when the connection or the handshake fails, and 0 when the
// handshake completes.
int DevTls(std::span<char*> Args) {
  std::string host, serverName;
  // A negative port means that none has been read yet, which is how the loop below tells the
  // second positional argument from a surplus one.
  int port = -1;
  bool verify = false, haveServerName = false;
  int timeoutMs = kHandshakeTimeoutMs;
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string a = Args[i];
    if (a == "--verify") {
      verify = true;
    } else if (a == "--timeout" && i + 1 < Args.size()) {
      timeoutMs = StrToIntDef(Args[++i], -1);
    } else if (a == "--servername" && i + 1 < Args.size()) {
      serverName = Args[++i];
      haveServerName = true;
    } else if (host.empty()) {
      host = a;
    } else if (port < 0) {
      port = StrToIntDef(a, -1);
    } else {
      // A surplus argument spoils the port on purpose: "host 443 80" ends with -2, which the range
      // check below turns into the usage text.
      port = -2;
    }
  }
  // The upper bound has to be checked before the cast to uint16_t, where 65979 would silently
  // become 443. Text that is not a number arrives here as -1 and is refused too.
  if (host.empty() || port <= 0 || port > 65535 || timeoutMs < 1) {
    std::fprintf(stderr, "usage: pulsarin-dev tls HOST PORT [--verify] [--servername NAME] [--timeout MS]\n");
    return 2;
  }
  // The flag decides, not an empty string, so a name given explicitly is kept even if it is empty.
  if (!haveServerName) serverName = host;
  const TSocket sock = Connect(host, static_cast<uint16_t>(port));
  if (sock == kInvalidSocket) {
    std::fprintf(stderr, "pulsarin-dev tls: cannot connect to %s port %d\n", host.c_str(), port);
    return 1;
  }
  TVantroTlsClient client(serverName);
  client.SetVerifyChain(verify);
  client.StartHandshake();
  bool ok = SendAll(sock, client);
  // Why the handshake stopped short when the client itself has no failure to report.
  std::string ended = ok ? "" : "the handshake could not be sent";
  // One deadline covers the whole exchange, so a server that sends a little at a time cannot
  // extend it. With 15000 ms, data arriving after 4000 ms leaves 11000 ms for the next poll.
  const uint64_t deadline = GetTickCount64() + static_cast<uint64_t>(timeoutMs);
  while (ok && client.State() == tsHandshaking) {
    const uint64_t now = GetTickCount64();
    TPollItemArray items{TPollItem{sock, kPollReadable, 0}};
    int32_t ready = 0;
    // The deadline is tested first because both values are unsigned: once now has passed it,
    // deadline - now would wrap to a huge number.
    if (now >= deadline || SysPoll(items, static_cast<int32_t>(deadline - now), ready) != srOk ||
        ready == 0) {
      ended = "time-out: the server did not complete the handshake within " + DurationText(timeoutMs);
      break;
    }
    uint8_t buf[16384];
    size_t got = 0;
    if (SysRecv(sock, buf, sizeof buf, got) != srOk) {
      ended = "the connection failed: " + SysErrorText(SysLastError());
      break;
    }
    // A successful read of zero bytes is how a stream socket reports that the peer has closed its
    // side.
    if (got == 0) {
      ended = "the server closed the connection";
      break;
    }
    client.Feed(buf, got);
    ok = SendAll(sock, client);
    if (!ok) ended = "the connection failed while sending";
  }
  if (client.State() == tsEstablished) {
    client.Close();
    // The result is ignored because the outcome of the handshake is already settled.
    SendAll(sock, client);
  } else if (client.State() == tsFailed) {
    SendAll(sock, client);
  }
  SysClose(sock);

  std::printf("version: %s\n", VersionName(client.Version()));
  std::printf("suite: 0x%04X %s\n", client.CipherSuite(), SuiteName(client.CipherSuite()));
  // TLS 1.2 suites with finite-field DHE or RSA key transport use no named group; the client's offered
  // share says nothing about them.
  // Nothing is printed while no group was agreed (a handshake that stopped before the server's key share).
  TVantroTlsSuiteInfo suite;
  // Code 0 stands for no suite chosen and is not looked up; suite may be read only when known is
  // true.
  const bool known = client.CipherSuite() != 0 && LookupSuite(client.CipherSuite(), client.Version(), suite);
  if (known && suite.KeyExchange == kxDhe)
    std::printf("group: none (finite-field DHE)\n");
  else if (known && suite.KeyExchange == kxRsa)
    std::printf("group: none (RSA key transport)\n");
  else if (client.NegotiatedGroup() != 0)
    std::printf("group: %s\n", GroupName(client.NegotiatedGroup()));
  if (client.PeerCertificateCount() > 0) {
    // A certificate that cannot be parsed costs only its subject line; the rest of the report
    // still follows.
    try {
      std::printf("subject: %s\n", ReadCertificateInfo(client.PeerCertificate(0)).Subject.c_str());
    } catch (const std::exception& e) {
      std::printf("subject: (unreadable: %s)\n", e.what());
    }
  }
  std::printf("verification: %s\n", !verify ? "off"
                                    : client.VerificationResult().empty()
                                        ? "not reached"
                                        : client.VerificationResult().c_str());
  // This is read after Close, so HandshakeComplete must keep its answer once the session is
  // closed. The client's own error comes first, then the loop's reason in ended, then a general
  // text.
  if (!client.HandshakeComplete()) {
    std::fprintf(stderr, "pulsarin-dev tls: handshake failed: %s\n",
                 !client.LastError().empty() ? client.LastError().c_str()
                 : !ended.empty()            ? ended.c_str()
                                             : "the handshake did not complete");
    return 1;
  }
  std::printf("handshake: ok\n");
  return 0;
}
