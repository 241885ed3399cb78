// The TLS 1.2, 1.1 and 1.0 handshake against openssl s_server on loopback, and the server-message checks on
// crafted messages.
#include "netlib/tls/handshake12.h"

#include "netlib/crypto/crypto.h"
#include "netlib/crypto/pem.h"
#include "netlib/crypto/public_key.h"
#include "netlib/tls/keys.h"
#include "netlib/tls/messages.h"
#include "netlib/tls/record_layer.h"
#include "netlib/tls/tls.h"
#include "netlib/tls/verify.h"
#include "tests/netlib/support/tls_kit.h"
#include "tests/netlib/support/tls_test_util.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// These tests drive TVantroTlsClient through legacy TLS handshakes and compare its reported
// version, suite, errors and alerts with fixed expectations. They work at three depths: against a
// live openssl s_server over loopback, against single crafted messages fed to a client in memory,
// and against a scripted server that derives the real keys and continues after the handshake. A
// separate test checks Triple DES records byte for byte. In the in-memory tests a Feed result of 2
// means that the client has failed, and LastError and LastAlert then say why. Message order
// matters throughout, since each message is accepted only in the client's current step.
class TTls12Server : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, which is what allows Kit() to dereference
    // the pointer without a check of its own.
    if (TTlsKit::Get() == nullptr) GTEST_SKIP() << TTlsKit::Why();
  }
  static TTlsKit& Kit() { return *TTlsKit::Get(); }

  // One -www exchange; returns the status page ("" when the handshake failed).
  static std::string Fetch(TVantroTlsClient& Client, uint16_t Port, const std::string& Host = "127.0.0.1") {
    TTlsTestConnection c(Client, Host, Port);
    if (!c.Connected() || !c.Handshake()) return "";
    // With -www, s_server answers a GET with a status page naming the protocol and cipher it
    // negotiated. That gives the tests the server's view of the connection to set against the
    // client's.
    c.Send("GET / HTTP/1.0\r\n\r\n");
    return c.ReceiveAll("</HTML>");
  }
};

// openssl's name of each suite, the code we must see, and the certificate it needs.
struct TSuiteCase {
  const char* Name;
  uint16_t Code;
  const char* Cert;
  // Set for ephemeral Diffie-Hellman suites, for which the tests pass the server a -dhparam file.
  bool Dhe;
};

// The first ten rows are AEAD suites and the other sixteen are CBC with HMAC. The order of rows
// has no effect, because each row gets its own server with only that suite enabled for TLS 1.2.
const TSuiteCase kTls12Suites[] = {
    {"ECDHE-RSA-AES128-GCM-SHA256", 0xC02F, "rsa", false},
    {"ECDHE-ECDSA-AES128-GCM-SHA256", 0xC02B, "p256", false},
    {"ECDHE-RSA-CHACHA20-POLY1305", 0xCCA8, "rsa", false},
    {"ECDHE-ECDSA-CHACHA20-POLY1305", 0xCCA9, "p256", false},
    {"ECDHE-RSA-AES256-GCM-SHA384", 0xC030, "rsa", false},
    {"ECDHE-ECDSA-AES256-GCM-SHA384", 0xC02C, "p256", false},
    {"DHE-RSA-AES128-GCM-SHA256", 0x009E, "rsa", true},
    {"DHE-RSA-AES256-GCM-SHA384", 0x009F, "rsa", true},
    {"AES128-GCM-SHA256", 0x009C, "rsa", false},
    {"AES256-GCM-SHA384", 0x009D, "rsa", false},
    {"ECDHE-RSA-AES128-SHA256", 0xC027, "rsa", false},
    {"ECDHE-RSA-AES256-SHA384", 0xC028, "rsa", false},
    {"ECDHE-RSA-AES128-SHA", 0xC013, "rsa", false},
    {"ECDHE-RSA-AES256-SHA", 0xC014, "rsa", false},
    {"ECDHE-ECDSA-AES128-SHA256", 0xC023, "p256", false},
    {"ECDHE-ECDSA-AES256-SHA384", 0xC024, "p256", false},
    {"ECDHE-ECDSA-AES128-SHA", 0xC009, "p256", false},
    {"ECDHE-ECDSA-AES256-SHA", 0xC00A, "p256", false},
    {"DHE-RSA-AES128-SHA256", 0x0067, "rsa", true},
    {"DHE-RSA-AES256-SHA256", 0x006B, "rsa", true},
    {"DHE-RSA-AES128-SHA", 0x0033, "rsa", true},
    {"DHE-RSA-AES256-SHA", 0x0039, "rsa", true},
    {"AES128-SHA256", 0x003C, "rsa", false},
    {"AES256-SHA256", 0x003D, "rsa", false},
    {"AES128-SHA", 0x002F, "rsa", false},
    {"AES256-SHA", 0x0035, "rsa", false},
};

TEST_F(TTls12Server, NegotiatesEveryTls12Suite) {
  for (const TSuiteCase& c : kTls12Suites) {
    SCOPED_TRACE(c.Name);
    // A verified connection offers only the modern suites; the others are for availability probes.
    const bool modern = IsSuiteOffered(c.Code, /*Verified=*/true);
    std::vector<std::string> args = {"-www", "-tls1_2", "-cipher", c.Name};
    if (c.Dhe) args.insert(args.end(), {"-dhparam", Kit().Ffdhe2048()});
    // A suite that is not modern is fetched twice from the same server, first by the verifying
    // client that must be refused and then by the plain one, hence the 2.
    TSServer server = StartSServer(c.Cert, args, /*KeepStdin=*/false, {}, "127.0.0.1", modern ? 1 : 2);
    ASSERT_TRUE(server.Ok()) << server.Error;
    if (!modern) {
      TVantroTlsClient verified("localhost");
      verified.SetVerifyChain(true, Kit().Store());
      // The page is ignored because this handshake has to fail: the client does not offer the
      // server's only suite, so the server answers with alert 40, handshake_failure.
      Fetch(verified, server.Port);
      EXPECT_EQ(verified.LastError(), "Peer sent TLS alert 40");
    }
    TVantroTlsClient client("localhost");
    // Verification is switched on only for modern suites. With it on, the others would not be
    // offered and this second connection would fail like the first.
    client.SetVerifyChain(modern, Kit().Store());
    const std::string page = Fetch(client, server.Port);
    EXPECT_EQ(client.LastError(), "");
    EXPECT_EQ(client.Version(), tvTls12);
    EXPECT_EQ(client.CipherSuite(), c.Code);
    EXPECT_EQ(client.VerificationResult(), modern ? "ok" : "");
    // Both ends of the search text matter. The prefix stops AES128-SHA from matching inside
    // ECDHE-RSA-AES128-SHA, and the newline stops it from matching the start of AES128-SHA256.
    EXPECT_NE(page.find(std::string(", Cipher is ") + c.Name + "\n"), std::string::npos) << page;
    EXPECT_NE(page.find("Protocol  : TLSv1.2\n"), std::string::npos) << page;
    EXPECT_NE(page.find("</HTML>"), std::string::npos);
  }
}

TEST_F(TTls12Server, NegotiatesTls11AndTls10WithTheLegacyPrf) {
  const struct {
    const char* Flag;
    TVantroTlsVersion Version;
    const char* Text;
  } versions[] = {{"-tls1_1", tvTls11, "TLSv1.1"}, {"-tls1", tvTls10, "TLSv1"}};
  // One suite for each key exchange and authentication pair: ECDHE with RSA, ECDHE with ECDSA, DHE
  // with RSA, and plain RSA transport. All use CBC with SHA-1, since AEAD and SHA-256 suites exist
  // only from TLS 1.2 on.
  const TSuiteCase suites[] = {
      {"ECDHE-RSA-AES128-SHA", 0xC013, "rsa", false},
      {"ECDHE-ECDSA-AES256-SHA", 0xC00A, "p256", false},
      {"DHE-RSA-AES128-SHA", 0x0033, "rsa", true},
      {"AES256-SHA", 0x0035, "rsa", false},
  };
  for (const auto& v : versions) {
    for (const TSuiteCase& c : suites) {
      SCOPED_TRACE(std::string(v.Text) + " " + c.Name);
      // Recent OpenSSL refuses TLS 1.1 and 1.0 above security level 0, so without this suffix the
      // server would turn the handshake down.
      std::vector<std::string> args = {"-www", v.Flag, "-cipher", std::string(c.Name) + ":@SECLEVEL=0"};
      if (c.Dhe) args.insert(args.end(), {"-dhparam", Kit().Ffdhe2048()});
      TSServer server = StartSServer(c.Cert, args);
      ASSERT_TRUE(server.Ok()) << server.Error;
      TVantroTlsClient client("localhost");
      const std::string page = Fetch(client, server.Port);
      EXPECT_EQ(client.LastError(), "");
      EXPECT_EQ(client.Version(), v.Version);
      EXPECT_EQ(client.CipherSuite(), c.Code);
      EXPECT_NE(page.find(std::string(", Cipher is ") + c.Name + "\n"), std::string::npos) << page;
      // The newline is needed here too: without it the text for TLS 1.0, "TLSv1", would also match
      // a page that says "TLSv1.1".
      EXPECT_NE(page.find(std::string("Protocol  : ") + v.Text + "\n"), std::string::npos) << page;
    }
  }
}

TEST_F(TTls12Server, OldVersionsWithTheServersDefaultSuites) {
  // The client's order decides: its first suite that TLS 1.1 and 1.0 allow with an RSA (or ECDSA) key.
  const struct {
    const char* Flag;
    const char* Cert;
    TVantroTlsVersion Version;
    // 0xC013 is ECDHE-RSA-AES128-SHA and 0xC009 is its ECDSA counterpart, so with either key type
    // the client is expected to prefer ECDHE with AES-128.
    uint16_t Suite;
  } cases[] = {{"-tls1_1", "rsa", tvTls11, 0xC013},
               {"-tls1", "rsa", tvTls10, 0xC013},
               {"-tls1_1", "p256", tvTls11, 0xC009},
               {"-tls1", "rsa1024", tvTls10, 0xC013}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Flag) + " " + c.Cert);
    TSServer server = StartSServer(c.Cert, {"-www", c.Flag, "-cipher", "DEFAULT:@SECLEVEL=0"});
    ASSERT_TRUE(server.Ok()) << server.Error;
    TVantroTlsClient client("localhost");
    const std::string page = Fetch(client, server.Port);
    EXPECT_EQ(client.LastError(), "");
    EXPECT_EQ(client.Version(), c.Version);
    EXPECT_EQ(client.CipherSuite(), c.Suite);
    EXPECT_NE(page.find("</HTML>"), std::string::npos) << page;
  }
}

TEST_F(TTls12Server, UsesTheServersEcdheGroup) {
  // The codes are the IANA named-group numbers. The server is limited to one group at a time, so
  // the client has to follow the choice named in the ServerKeyExchange.
  const struct {
    const char* Group;
    uint16_t Code;
  } groups[] = {{"X25519", 29}, {"P-256", 23}, {"P-384", 24}};
  for (const auto& g : groups) {
    SCOPED_TRACE(g.Group);
    TSServer server = StartSServer(
        "rsa", {"-www", "-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256", "-groups", g.Group});
    ASSERT_TRUE(server.Ok()) << server.Error;
    TVantroTlsClient client("localhost");
    const std::string page = Fetch(client, server.Port);
    EXPECT_EQ(client.LastError(), "");
    // TLS 1.2 has no key_share extension, so for this version KeyShareGroup() must report the
    // group taken from the server's ECDHE parameters.
    EXPECT_EQ(client.KeyShareGroup(), g.Code);
    EXPECT_NE(page.find("New, TLSv1.2"), std::string::npos) << page;
  }
}

TEST_F(TTls12Server, WorksWithAndWithoutExtendedMasterSecret) {
  TTempDir dir("pulsarin-ems");
  const std::string conf = dir.File("no-ems.cnf");
  // OpenSSL follows this file from section to section: init names ssl, ssl names defaults as its
  // system default, and the minus sign there turns the option off. A broken link in that chain
  // would leave the extension enabled and fail the "no EMS" runs.
  WriteFileText(conf,
                "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = defaults\n"
                "[defaults]\nOptions = -ExtendedMasterSecret\n");
  for (bool ems : {true, false}) {
    SCOPED_TRACE(ems ? "EMS" : "no EMS");
    std::map<std::string, std::string> env;
    if (!ems) env["OPENSSL_CONF"] = conf;
    // The two versions derive the master secret with different PRFs, SHA-256 in TLS 1.2 and MD5
    // combined with SHA-1 in TLS 1.0, so each is tried with and without the extension.
    for (const char* flag : {"-tls1_2", "-tls1"}) {
      SCOPED_TRACE(flag);
      TSServer server =
          StartSServer("rsa", {"-www", flag, "-cipher", "ECDHE-RSA-AES128-SHA:@SECLEVEL=0"}, false, env);
      ASSERT_TRUE(server.Ok()) << server.Error;
      TVantroTlsClient client("localhost");
      const std::string page = Fetch(client, server.Port);
      EXPECT_EQ(client.LastError(), "");
      EXPECT_NE(page.find(std::string("Extended master secret: ") + (ems ? "yes" : "no")), std::string::npos)
          << page;
    }
  }
}

TEST_F(TTls12Server, SendsAnEmptyCertificateWhenAsked) {
  // The lower-case -verify asks for a client certificate but does not insist on one, so the
  // handshake can still complete when the client's list is empty.
  TSServer server = StartSServer("rsa", {"-www", "-tls1_2", "-verify", "1"});
  ASSERT_TRUE(server.Ok()) << server.Error;
  TVantroTlsClient client("localhost");
  const std::string page = Fetch(client, server.Port);
  EXPECT_EQ(client.LastError(), "");
  EXPECT_TRUE(client.CertificateRequested());
  EXPECT_NE(page.find("New, TLSv1.2"), std::string::npos) << page;
}

TEST_F(TTls12Server, AnswersAHelloRequestWithNoRenegotiation) {
  // There is no -www here: the server has to read its standard input, through which the test later
  // gives it a command.
  TSServer server = StartSServer("rsa", {"-tls1_2"}, /*KeepStdin=*/true);
  ASSERT_TRUE(server.Ok()) << server.Error;
  TVantroTlsClient client("localhost");
  TTlsTestConnection conn(client, "127.0.0.1", server.Port);
  ASSERT_TRUE(conn.Handshake()) << client.LastError();
  ASSERT_TRUE(conn.Send("before\n"));
  // Seeing the text in the server's output proves that the handshake is over and data flows, so
  // the command that follows acts on an established session.
  ASSERT_TRUE(server.Process->WaitForOutput("before")) << server.Process->Output();
  // "r" makes s_server send a HelloRequest. The client refuses with a no_renegotiation warning, which this
  // server takes as the end of the connection (it asked for a renegotiation and did not get one).
  ASSERT_TRUE(server.Process->WriteStdin("r\n"));
  // The client handles the HelloRequest only when it reads, so this call is what makes it send its
  // refusal and then receive the server's closing alert.
  conn.ReceiveAll("", 10000);
  EXPECT_TRUE(server.Process->WaitForOutput("no renegotiation")) << server.Process->Output();
  EXPECT_EQ(client.LastError(), "Peer sent TLS alert 40");
}

TEST_F(TTls12Server, VerifiesTheChainOverIPv6) {
  if (!HaveIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
  TSServer server = StartSServer("p256", {"-www", "-tls1_2"}, false, {}, "::1");
  ASSERT_TRUE(server.Ok()) << server.Error;
  // The client is named after the address itself, unlike the other verified runs, which use
  // "localhost".
  TVantroTlsClient client("::1");
  client.SetVerifyChain(true, Kit().Store());
  const std::string page = Fetch(client, server.Port, "::1");
  EXPECT_EQ(client.VerificationResult(), "ok");
  EXPECT_NE(page.find("New, TLSv1.2"), std::string::npos) << page;
}

// ---- Server messages fed directly to a client ----

// A client that has sent its ClientHello and received a TLS 1.2 ServerHello for Suite and the Certificate
// (unless Cert is empty).
class TFedClient {
 public:
  TFedClient(uint16_t Suite, TVantroTlsVersion Version = tvTls12) : Client("localhost") {
    Client.StartHandshake();
    // The record is kept because a ServerKeyExchange signature covers the client random inside it.
    // Taking it also empties the client's output, so later output holds only what the fed messages
    // caused.
    ClientHello = Client.TakeAllOutput();
    TVantroTlsWriter hello;
    hello.WriteUInt16(TlsVersionWire(Version));
    // The server random is a fixed 32 bytes of 0x42, so that a test can rebuild the signed
    // content. RefusesADheGroupWhoseSharedSecretIsZero repeats this value and must change with it.
    hello.WriteBytes(TBytes(32, 0x42));
    hello.WriteVector8(TBytes());
    hello.WriteUInt16(Suite);
    // Null compression ends the message. No extensions follow, so the extended master secret is
    // not negotiated.
    hello.WriteUInt8(0);
    Feed(BuildHandshakeMessage(2, hello.TakeBytes()));
  }
  // Feeds one handshake message in a plaintext record; the Feed result.
  int Feed(const TBytes& Message) {
    TBytes record;
    // Type 22 is a handshake record. The record version stays 0x0303 even when the constructor was
    // given another Version.
    BuildPlaintextRecord(record, 22, 0x0303, Message);
    return Client.Feed(record.data(), record.size());
  }
  int FeedCertificate(const TBytes& Der) {
    // A Certificate message nests two 24-bit lengths, one for the entry and one for the list. A
    // 3-byte entry would become 00 00 03 and its bytes in the list, and the body would then start
    // with 00 00 06.
    TVantroTlsWriter list, body;
    list.WriteVector24(Der);
    body.WriteVector24(list.TakeBytes());
    return Feed(BuildHandshakeMessage(11, body.TakeBytes()));
  }
  TVantroTlsClient Client;
  TBytes ClientHello;  // the record the client sent
};

TBytes DheKeyExchange(const TBytes& P, const TBytes& G, const TBytes& Ys) {
  TVantroTlsWriter w;
  w.WriteVector16(P);
  w.WriteVector16(G);
  w.WriteVector16(Ys);
  // 0x0401 is RSA PKCS#1 with SHA-256. The 256 signature bytes after it have the right size for
  // RSA 2048 but are not a valid signature, so a test that expects a parameter error also shows
  // that the parameters are checked before the signature.
  w.WriteUInt16(0x0401);
  w.WriteVector16(TBytes(256, 1));
  return BuildHandshakeMessage(12, w.TakeBytes());
}

TEST_F(TTls12Server, RefusesADheGroupWhoseSharedSecretIsZero) {
  if (SystemTool("openssl").empty()) GTEST_SKIP() << "openssl is not installed";
  // p = q^2 for the odd q = 2^1024 - 1 and Ys = q: both pass the range checks, and Ys^x mod p is 0 for
  // every x of 2 or more. The parameters are signed with the certificate's key, as a server would.
  TBytes p(127, 0xFF);
  p.push_back(0xFE);
  p.insert(p.end(), 127, 0x00);
  p.push_back(0x01);
  const TBytes ys(128, 0xFF), g{2};
  TFedClient f(0x009E);
  ASSERT_NE(f.FeedCertificate(PemFileDer(Kit().Cert("rsa"))), 2) << f.Client.LastError();
  // Guards the slice taken below: 5 bytes of record header, 4 of handshake header and 2 of version
  // come before the 32-byte client random, so it occupies bytes 11 to 42.
  ASSERT_GE(f.ClientHello.size(), 43u);
  TVantroTlsWriter params;
  params.WriteVector16(p);
  params.WriteVector16(g);
  params.WriteVector16(ys);
  const TBytes paramBytes = params.TakeBytes();
  // The signature covers the client random, the server random and the parameters, in that order.
  // Another order would make the client stop at the signature and never reach the shared secret.
  TBytes signedBytes(f.ClientHello.begin() + 11, f.ClientHello.begin() + 43);
  signedBytes.insert(signedBytes.end(), 32, 0x42);  // the server random of TFedClient
  signedBytes.insert(signedBytes.end(), paramBytes.begin(), paramBytes.end());
  TTempDir dir("pulsarin-dhe");
  WriteFileText(dir.File("params"), std::string(signedBytes.begin(), signedBytes.end()));
  std::string out;
  ASSERT_EQ(RunProgram({SystemTool("openssl"), "dgst", "-sha256", "-sign", Kit().Key("rsa"), "-out",
                        dir.File("sig"), dir.File("params")},
                       &out),
            0)
      << out;
  const TBytes signature = ReadFileData(dir.File("sig"));
  TVantroTlsWriter w;
  w.WriteBytes(paramBytes);
  w.WriteUInt16(0x0401);
  w.WriteVector16(signature);
  // The message itself must be accepted, as its ranges and signature are in order. The zero secret
  // shows up only once ServerHelloDone makes the client compute its own share.
  EXPECT_NE(f.Feed(BuildHandshakeMessage(12, w.TakeBytes())), 2) << f.Client.LastError();
  EXPECT_EQ(f.Feed(BuildHandshakeMessage(14, TBytes())), 2);
  EXPECT_EQ(f.Client.LastError(), "Invalid TLS DHE shared secret");
  EXPECT_EQ(f.Client.LastAlert(), 47);
}

TEST_F(TTls12Server, ChecksTheServerMessagesBeforeAnyKeyIsUsed) {
  // An ECDSA certificate for a suite with RSA authentication.
  {
    TFedClient f(0xC02F);
    // Step 7 is where the client waits for the Certificate. Further on, 8 is the wait for
    // ServerKeyExchange, 9 the wait for ServerHelloDone, 10 the state after the client's flight,
    // and 12 an established session.
    EXPECT_EQ(f.Client.Step(), 7);
    EXPECT_EQ(f.FeedCertificate(PemFileDer(Kit().Cert("p256"))), 2);
    EXPECT_EQ(f.Client.LastError(), "Certificate key does not match the selected cipher suite");
    EXPECT_EQ(f.Client.LastAlert(), 47);
  }
  // RSA key transport skips the ServerKeyExchange: a ServerKeyExchange then is out of place.
  {
    TFedClient f(0x009C);
    EXPECT_NE(f.FeedCertificate(PemFileDer(Kit().Cert("rsa"))), 2) << f.Client.LastError();
    EXPECT_EQ(f.Client.Step(), 9);
    // The parameters hardly matter here, because the message type alone is wrong at step 9.
    EXPECT_EQ(f.Feed(DheKeyExchange(TBytes(256, 0xFF), TBytes{2}, TBytes{5})), 2);
    EXPECT_EQ(f.Client.LastError(), "Expected TLS ServerHelloDone");
  }
  // DHE parameters.
  TBytes prime(256, 0xFF);  // odd, 2048 bits
  TBytes primeMinusOne = prime;
  primeMinusOne.back() = 0xFE;
  // The encoded value is 129 bytes long but holds a number of only 1016 bits, so a check on the
  // raw length would take it for a larger modulus than it is.
  TBytes short127 = {0, 0};  // leading zeros do not count
  short127.insert(short127.end(), 127, 0xFF);
  TBytes even = prime;
  even.back() = 0xFE;
  const struct {
    const char* What;
    TBytes P, G, Ys;
    const char* Error;
  } cases[] = {
      {"127-byte prime", short127, TBytes{2}, TBytes{5}, "Unsupported TLS DHE modulus"},
      {"even prime", even, TBytes{2}, TBytes{5}, "Unsupported TLS DHE modulus"},
      {"g = 1", prime, TBytes{0, 1}, TBytes{5}, "Invalid TLS DHE generator"},
      {"g = p - 1", prime, primeMinusOne, TBytes{5}, "Invalid TLS DHE generator"},
      {"Ys = 1", prime, TBytes{2}, TBytes{1}, "Invalid TLS DHE server share"},
      {"Ys = p - 1", prime, TBytes{2}, primeMinusOne, "Invalid TLS DHE server share"},
      {"bad signature", prime, TBytes{2}, TBytes{5}, "TLS ServerKeyExchange signature failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case needs a new client, since a failed handshake cannot be resumed with the next set
    // of parameters.
    TFedClient f(0x009E);
    ASSERT_NE(f.FeedCertificate(PemFileDer(Kit().Cert("rsa"))), 2) << f.Client.LastError();
    EXPECT_EQ(f.Client.Step(), 8);
    EXPECT_EQ(f.Feed(DheKeyExchange(c.P, c.G, c.Ys)), 2);
    EXPECT_EQ(f.Client.LastError(), c.Error);
    // A failed signature is reported as 51, decrypt_error, while parameters out of range give 47,
    // illegal_parameter.
    EXPECT_EQ(f.Client.LastAlert(), std::string(c.Error).find("signature") != std::string::npos ? 51 : 47);
  }
  // ECDHE: curve type and group.
  const struct {
    // The bytes are the curve type, a two-byte group, a point length and the point. Type 3 means a
    // named curve, and 25 is P-521. The last two rows name supported groups but give a one-byte
    // point, where P-256 needs 65 bytes uncompressed and X25519 needs 32.
    TBytes Params;
    const char* Error;
  } ecdhe[] = {
      {TBytes{1, 0, 23, 1, 4}, "Unsupported TLS ECDHE curve type"},
      {TBytes{3, 0, 25, 1, 4}, "Unsupported TLS ECDHE group"},
      {TBytes{3, 0, 23, 1, 4}, "Invalid P-256 server key share"},
      {TBytes{3, 0, 29, 1, 4}, "Invalid X25519 server key share"},
  };
  for (const auto& c : ecdhe) {
    SCOPED_TRACE(c.Error);
    TFedClient f(0xC02F);
    ASSERT_NE(f.FeedCertificate(PemFileDer(Kit().Cert("rsa"))), 2) << f.Client.LastError();
    TBytes body = c.Params;
    // Completes the message with scheme 0x0401 and a one-byte signature, so that it parses to the
    // end and the parameters are the only reason for the expected error.
    body.insert(body.end(), {4, 1, 0, 1, 1});
    EXPECT_EQ(f.Feed(BuildHandshakeMessage(12, body)), 2);
    EXPECT_EQ(f.Client.LastError(), c.Error);
    EXPECT_EQ(f.Client.LastAlert(), 47);
  }
  // CertificateRequest rules.
  {
    TFedClient f(0x009C);
    ASSERT_NE(f.FeedCertificate(PemFileDer(Kit().Cert("rsa"))), 2);
    // The body holds one certificate type, a 2-byte algorithm list containing 0x0401, and an empty
    // list of authorities.
    const TBytes request = BuildHandshakeMessage(13, TBytes{1, 1, 0, 2, 4, 1, 0, 0});
    EXPECT_NE(f.Feed(request), 2) << f.Client.LastError();
    EXPECT_TRUE(f.Client.CertificateRequested());
    // The same bytes were accepted a moment ago, so only the repetition can cause this failure.
    EXPECT_EQ(f.Feed(request), 2);
    EXPECT_EQ(f.Client.LastError(), "Duplicate TLS CertificateRequest");
  }
  {
    TFedClient f(0x009C);
    ASSERT_NE(f.FeedCertificate(PemFileDer(Kit().Cert("rsa"))), 2);
    // The algorithm list is 3 bytes long here, which cannot be split into two-byte entries. The
    // lengths around it still add up, so the odd size is the only fault, and alert 50 is
    // decode_error.
    EXPECT_EQ(f.Feed(BuildHandshakeMessage(13, TBytes{1, 1, 0, 3, 4, 1, 0, 0, 0})), 2);
    EXPECT_EQ(f.Client.LastError(), "Malformed TLS signature-algorithm list");
    EXPECT_EQ(f.Client.LastAlert(), 50);
  }
  // No certificate at all.
  {
    TFedClient f(0xC02F);
    // The three zero bytes are the 24-bit length of an empty certificate list. The client answers
    // with alert 42, bad_certificate.
    EXPECT_EQ(f.Feed(BuildHandshakeMessage(11, TBytes{0, 0, 0})), 2);
    EXPECT_EQ(f.Client.LastError(), "Server sent no certificate");
    EXPECT_EQ(f.Client.LastAlert(), 42);
  }
}

TEST_F(TTls12Server, RsaKeyTransportSendsTheFlightInOrder) {
  TFedClient f(0x009C);
  ASSERT_NE(f.FeedCertificate(PemFileDer(Kit().Cert("rsa"))), 2);
  // This request is the reason that the client's flight starts with a Certificate message at all.
  ASSERT_NE(f.Feed(BuildHandshakeMessage(13, TBytes{1, 1, 0, 2, 4, 1, 0, 0})), 2);
  ASSERT_NE(f.Feed(BuildHandshakeMessage(14, TBytes())), 2) << f.Client.LastError();
  EXPECT_EQ(f.Client.Step(), 10);
  const TBytes out = f.Client.TakeAllOutput();
  // Empty Certificate, ClientKeyExchange (RSA 2048: 256 bytes), ChangeCipherSpec, then the sealed Finished.
  const TBytes certificate = {22, 3, 3, 0, 7, 11, 0, 0, 3, 0, 0, 0};
  ASSERT_GT(out.size(), certificate.size());
  EXPECT_EQ(TBytes(out.begin(), out.begin() + 12), certificate);
  // The lengths nest: the record holds 0x0106 = 262 bytes, a 4-byte handshake header and a body of
  // 0x0102 = 258, which is a 2-byte length and the 256 encrypted bytes.
  const TBytes kxHead = {22, 3, 3, 1, 6, 16, 0, 1, 2, 1, 0};
  EXPECT_EQ(TBytes(out.begin() + 12, out.begin() + 23), kxHead);
  // The 12-byte Certificate record, then the 5-byte header and 262-byte body of the key exchange,
  // put the ChangeCipherSpec at offset 279. It takes 6 bytes, so the sealed Finished starts at
  // 285.
  const size_t ccs = 12 + 5 + 262;
  EXPECT_EQ(TBytes(out.begin() + ccs, out.begin() + ccs + 6), (TBytes{20, 3, 3, 0, 1, 1}));
  EXPECT_EQ(out[ccs + 6], 22);
  // A ChangeCipherSpec of the wrong body, then nothing else works.
  TBytes record;
  // The only valid ChangeCipherSpec body is the single byte 1. Sending 2 at the point where the
  // message is due tests the content rather than the order.
  BuildPlaintextRecord(record, 20, 0x0303, TBytes{2});
  EXPECT_EQ(f.Client.Feed(record.data(), record.size()), 2);
  EXPECT_EQ(f.Client.LastError(), "Unexpected TLS ChangeCipherSpec");
}

}  // namespace

namespace {

TBytes Hex(const std::string& Text) {
  TBytes out;
  // Digits are taken in pairs and an odd last digit is dropped, so "abc" would give only the byte
  // AB.
  for (size_t i = 0; i + 1 < Text.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(Text.substr(i, 2), nullptr, 16)));
  return out;
}

TBytes Range(uint8_t From, size_t Count) {
  TBytes out(Count);
  // The values wrap at 256. Range(1, 24) gives 01 to 18 in hex, the 24 bytes of a Triple DES key.
  for (size_t i = 0; i < Count; ++i) out[i] = static_cast<uint8_t>(From + i);
  return out;
}

// No Debian peer speaks Triple DES any more: its suites are checked with records made by a reference (HMAC
// from python, the cipher from `openssl enc -des-ede3-cbc`) for the key 01..18, IV A0..A7, MAC key 40..53 and
// the plaintext "hello 3des record".
TEST(TTls12TripleDes, RecordsMatchAReferenceEncoding) {
  const std::string text = "hello 3des record";
  const TBytes plaintext(text.begin(), text.end());
  const TBytes key = Range(1, 24), iv = Range(0xA0, 8), macKey = Range(0x40, 20);
  // The four suites differ only in key exchange and authentication. They share Triple DES in CBC
  // mode with a SHA-1 MAC, so the same reference records serve them all.
  for (uint16_t suite : {uint16_t(0xC012), uint16_t(0xC008), uint16_t(0x0016), uint16_t(0x000A)}) {
    SCOPED_TRACE(suite);
    // TLS 1.0: the IV comes from the key block, so the sealed record is fixed.
    TVantroTlsSuiteInfo info10;
    ASSERT_TRUE(LookupSuite(suite, tvTls10, info10));
    EXPECT_EQ(info10.Cipher, 2);
    EXPECT_EQ(info10.FixedIvLength, 8);
    // The body is 0x28 = 40 bytes: 17 of text, 20 of MAC and 3 of padding to reach a multiple of
    // the 8-byte block.
    const TBytes expected10 =
        Hex("1703010028c1e4ed5b995b24c4f95c605b0ca42a7b97a96bf66e9be301a8f6bc13a222bf47d9ee0b8cc79d0963");
    TVantroTlsRecordProtection seal10(tvTls10, info10, key, iv, macKey);
    EXPECT_EQ(seal10.Seal(23, plaintext), expected10);
    // Opening uses a separate object, because the MAC covers a sequence number and TLS 1.0 chains
    // the IV from record to record. The first record needs a state that has processed nothing yet.
    TVantroTlsRecordProtection open10(tvTls10, info10, key, iv, macKey);
    uint8_t inner = 0;
    TBytes opened;
    // Open takes the record body without its 5-byte header; the type and version from that header
    // are passed separately.
    open10.Open(23, 0x0301, TBytes(expected10.begin() + 5, expected10.end()), inner, opened);
    EXPECT_EQ(inner, 23);
    EXPECT_EQ(opened, plaintext);

    // TLS 1.2: an explicit IV (10..17 here) leads each record.
    TVantroTlsSuiteInfo info12;
    ASSERT_TRUE(LookupSuite(suite, tvTls12, info12));
    // The body is 0x30 = 48 bytes, the same 40 as for TLS 1.0 after 8 bytes of explicit IV. The
    // protection object therefore gets an empty IV.
    const TBytes record12 =
        Hex("1703030030101112131415161724797885ea0aab99f814f48f8bc476ddc6c0633b826ec6d09e30991b8a7e8b42aa0298"
            "e62fc5b"
            "b14");
    TVantroTlsRecordProtection open12(tvTls12, info12, key, TBytes(), macKey);
    open12.Open(23, 0x0303, TBytes(record12.begin() + 5, record12.end()), inner, opened);
    EXPECT_EQ(opened, plaintext);
    // And our own sealing reads back.
    TVantroTlsRecordProtection seal12(tvTls12, info12, key, TBytes(), macKey);
    TVantroTlsRecordProtection back12(tvTls12, info12, key, TBytes(), macKey);
    // The result is only read back and not compared with the reference record, because the sender
    // picks the explicit IV and the ciphertext depends on it.
    const TBytes sealed = seal12.Seal(23, plaintext);
    back12.Open(23, 0x0303, TBytes(sealed.begin() + 5, sealed.end()), inner, opened);
    EXPECT_EQ(opened, plaintext);
  }
}

}  // namespace

namespace {

// Plays a TLS 1.2 server for ECDHE-RSA-AES128-GCM-SHA256 (x25519) against a client in memory: the key
// schedule comes from the library's PRF, the ServerKeyExchange signature from `openssl dgst -sign` with the
// kit's RSA key. Used for what a real server cannot be asked to do after a valid handshake.
class TScriptedTls12 {
 public:
  TScriptedTls12() : Client("localhost") {}

  // Runs the handshake up to the server's ChangeCipherSpec and Finished (with FinishedBody as the verify
  // data when given, else the correct one). False with Error set when a step went wrong.
  bool Handshake(const TBytes* FinishedBody = nullptr) {
    TTlsKit& kit = *TTlsKit::Get();
    Client.StartHandshake();
    const TBytes hello = Client.TakeAllOutput();
    // The transcript hash covers handshake messages without record headers, so the first 5 bytes
    // are dropped. The client random then starts at 6, after the 4-byte message header and the
    // 2-byte version.
    const TBytes clientHello(hello.begin() + 5, hello.end());
    const TBytes clientRandom(clientHello.begin() + 6, clientHello.begin() + 38);
    const TBytes serverRandom(32, 0x33);
    Transcript = clientHello;

    TVantroTlsWriter sh;
    sh.WriteUInt16(0x0303);
    sh.WriteBytes(serverRandom);
    sh.WriteVector8(TBytes());
    sh.WriteUInt16(0xC02F);
    sh.WriteUInt8(0);
    TVantroTlsWriter certList, certBody;
    certList.WriteVector24(PemFileDer(kit.Cert("rsa")));
    certBody.WriteVector24(certList.TakeBytes());
    const TBytes serverPrivate = RandomBytes(32);
    const TBytes serverPublic = X25519PublicKey(serverPrivate);
    TVantroTlsWriter params;
    params.WriteUInt8(3);
    params.WriteUInt16(29);
    params.WriteVector8(serverPublic);
    const TBytes paramBytes = params.TakeBytes();
    // The signed content is 32 + 32 + 36 = 100 bytes; the parameters are a curve type, a two-byte
    // group, a length byte and the 32-byte public key.
    TBytes signed_ = clientRandom;
    signed_.insert(signed_.end(), serverRandom.begin(), serverRandom.end());
    signed_.insert(signed_.end(), paramBytes.begin(), paramBytes.end());
    TTempDir dir("pulsarin-tls12-script");
    WriteFileText(dir.File("content"), std::string(signed_.begin(), signed_.end()));
    if (!RunOpenSsl(
            {"dgst", "-sha256", "-sign", kit.Key("rsa"), "-out", dir.File("sig"), dir.File("content")})) {
      Error = "openssl could not sign";
      return false;
    }
    const std::string sig = ReadFileText(dir.File("sig"));
    TVantroTlsWriter ske;
    ske.WriteBytes(paramBytes);
    ske.WriteUInt16(0x0401);
    ske.WriteVector16(TBytes(sig.begin(), sig.end()));

    // All four messages travel in one record, and the loop adds each to the transcript in the
    // order sent. Both sides must hash the same sequence or the Finished check fails.
    TBytes flight;
    for (const TBytes& m :
         {BuildHandshakeMessage(2, sh.TakeBytes()), BuildHandshakeMessage(11, certBody.TakeBytes()),
          BuildHandshakeMessage(12, ske.TakeBytes()), BuildHandshakeMessage(14, TBytes())}) {
      flight.insert(flight.end(), m.begin(), m.end());
      Transcript.insert(Transcript.end(), m.begin(), m.end());
    }
    TBytes record;
    BuildPlaintextRecord(record, 22, 0x0303, flight);
    if (Client.Feed(record.data(), record.size()) == 2) {
      Error = "client failed: " + Client.LastError();
      return false;
    }
    // The client's flight: ClientKeyExchange, ChangeCipherSpec, Finished.
    const TBytes out = Client.TakeAllOutput();
    // The record length is big-endian. For X25519 it is 4 + 1 + 32 = 37, which puts the
    // ChangeCipherSpec at offset 42 and the Finished record at 48.
    const size_t kxLength = (out[3] << 8) | out[4];
    const TBytes clientKeyExchange(out.begin() + 5, out.begin() + 5 + static_cast<std::ptrdiff_t>(kxLength));
    Transcript.insert(Transcript.end(), clientKeyExchange.begin(), clientKeyExchange.end());
    // Skips the 4-byte message header and the length byte of the public key.
    const TBytes clientPublic(clientKeyExchange.begin() + 5, clientKeyExchange.end());
    const TBytes premaster = X25519SharedSecret(serverPrivate, clientPublic);
    // This is the classic derivation from the two randoms, valid because the ServerHello above
    // carries no extended master secret extension. The randoms go client first here but server
    // first in the key expansion, and swapping either pair would give keys the client does not
    // share.
    const TBytes master =
        LegacyPrf(tvTls12, haSha256, premaster, "master secret", ConcatBytes(clientRandom, serverRandom), 48);
    // GCM needs no MAC keys, so the 40 bytes are the client key at 0, the server key at 16, the
    // client's 4-byte implicit IV at 32 and the server's at 36.
    const TBytes block =
        LegacyPrf(tvTls12, haSha256, master, "key expansion", ConcatBytes(serverRandom, clientRandom), 40);
    if (!LookupSuite(0xC02F, tvTls12, Suite)) {
      Error = "suite lookup failed";
      return false;
    }
    ClientWrite = std::make_unique<TVantroTlsRecordProtection>(tvTls12, Suite, SubBytes(block, 0, 16),
                                                               SubBytes(block, 32, 4), TBytes());
    ServerWrite = std::make_unique<TVantroTlsRecordProtection>(tvTls12, Suite, SubBytes(block, 16, 16),
                                                               SubBytes(block, 36, 4), TBytes());
    const size_t ccsAt = 5 + kxLength;
    const size_t finishedAt = ccsAt + 6;
    uint8_t inner = 0;
    TBytes clientFinished;
    // The client's Finished has to be opened before the server's verify data is computed, because
    // that hash includes it in plaintext form.
    ClientWrite->Open(22, 0x0303,
                      TBytes(out.begin() + static_cast<std::ptrdiff_t>(finishedAt) + 5, out.end()), inner,
                      clientFinished);
    Transcript.insert(Transcript.end(), clientFinished.begin(), clientFinished.end());
    const TBytes verify =
        LegacyPrf(tvTls12, haSha256, master, "server finished", HashBytes(haSha256, Transcript), 12);
    TBytes answer;
    // The ChangeCipherSpec goes out in the clear, and the Finished after it is the first record
    // sealed with the server's key.
    BuildPlaintextRecord(answer, 20, 0x0303, TBytes{1});
    const TBytes sealed =
        ServerWrite->Seal(22, BuildHandshakeMessage(20, FinishedBody ? *FinishedBody : verify));
    answer.insert(answer.end(), sealed.begin(), sealed.end());
    // The result is not passed on: Handshake returns true even when the client rejects this
    // Finished, so callers have to look at the client's state themselves.
    Client.Feed(answer.data(), answer.size());
    return true;
  }
  // Seals a record from the server.
  int Send(uint8_t Type, const TBytes& Payload) {
    // Needs a completed Handshake, which creates ServerWrite. Every sealed record uses up a
    // sequence number, so records must reach the client in the order they were sealed.
    const TBytes record = ServerWrite->Seal(Type, Payload);
    return Client.Feed(record.data(), record.size());
  }
  // Opens one record the client sent; false when there was none.
  bool ReceiveOne(uint8_t& Type, TBytes& Payload) {
    // This takes all waiting output and treats everything after the first 5 bytes as one record
    // body, so call it when the client has sent exactly one record.
    const TBytes out = Client.TakeAllOutput();
    if (out.size() < 5) return false;
    ClientWrite->Open(out[0], 0x0303, TBytes(out.begin() + 5, out.end()), Type, Payload);
    return true;
  }

  TVantroTlsClient Client;
  TVantroTlsSuiteInfo Suite;
  // Named for the side that seals: the script opens the client's records with ClientWrite and
  // seals its own with ServerWrite. Both stay null until Handshake has derived the keys.
  std::unique_ptr<TVantroTlsRecordProtection> ClientWrite, ServerWrite;
  TBytes Transcript;
  // Filled in on each path where Handshake returns false.
  std::string Error;
};

class TTls12Scripted : public testing::Test {
 protected:
  void SetUp() override {
    // The skip also protects TScriptedTls12::Handshake, which dereferences the kit pointer
    // unchecked.
    if (TTlsKit::Get() == nullptr) GTEST_SKIP() << TTlsKit::Why();
  }
};

TEST_F(TTls12Scripted, AHelloRequestIsRefusedAndTheSessionGoesOn) {
  TScriptedTls12 s;
  ASSERT_TRUE(s.Handshake()) << s.Error;
  ASSERT_EQ(s.Client.State(), tsEstablished) << s.Client.LastError();
  EXPECT_EQ(s.Client.Step(), 12);
  // Four zero bytes form a whole HelloRequest: type 0 and a 24-bit length of 0.
  EXPECT_NE(s.Send(22, TBytes{0, 0, 0, 0}), 2) << s.Client.LastError();
  uint8_t type = 0;
  TBytes alert;
  ASSERT_TRUE(s.ReceiveOne(type, alert));
  EXPECT_EQ(type, 21);
  // Level 1 is a warning and 0x64 = 100 is no_renegotiation, so the refusal does not end the
  // session.
  EXPECT_EQ(alert, (TBytes{0x01, 0x64}));
  EXPECT_EQ(s.Client.State(), tsEstablished);
  // Application data still flows.
  EXPECT_NE(s.Send(23, TBytes{'o', 'k'}), 2);
  EXPECT_EQ(s.Client.PendingPlaintext(), 2);
  // Any other handshake message is a renegotiation attempt.
  EXPECT_EQ(s.Send(22, BuildHandshakeMessage(2, TBytes{3, 3})), 2);
  EXPECT_EQ(s.Client.LastError(), "TLS renegotiation is unsupported");
  EXPECT_EQ(s.Client.LastAlert(), 10);
}

TEST_F(TTls12Scripted, TheServerFinishedIsChecked) {
  const struct {
    TBytes Body;
    const char* Error;
    uint8_t Alert;
  } cases[] = {
      {TBytes(13, 0), "Invalid TLS Finished size", 50},
      {TBytes(12, 0), "TLS Finished verification failed", 51},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Error);
    TScriptedTls12 s;
    // True here means only that the script reached its end; the client's rejection is what the
    // checks below look for.
    ASSERT_TRUE(s.Handshake(&c.Body)) << s.Error;
    EXPECT_EQ(s.Client.State(), tsFailed);
    EXPECT_EQ(s.Client.LastError(), c.Error);
    EXPECT_EQ(s.Client.LastAlert(), c.Alert);
    EXPECT_FALSE(s.Client.HandshakeComplete());
  }
}

}  // namespace
