// TVantroTlsClient against openssl s_server on loopback, with certificates made in the test.
#include "netlib/crypto/pem.h"
#include "netlib/tls/keys.h"
#include "netlib/tls/tls.h"
#include "netlib/tls/verify.h"
#include "tests/netlib/support/tls_test_util.h"
#include "tests/support/net_support.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A test CA with server certificates of every key type, made once for the suite.
class TTlsServer : public testing::Test {
 protected:
  // Runs once before the first test. Without openssl it returns with Dir_ still null, which SetUp
  // reads as a reason to skip; Ok_ false beside a non-null Dir_ means that generation was tried
  // and failed.
  static void SetUpTestSuite() {
    if (SystemTool("openssl").empty()) return;
    Dir_ = new TTempDir("pulsarin-tls");
    const std::string d = Dir_->Path();
    // The CA has to come first because the server certificates below are issued under "ca". The &&
    // chain stops at the first failure, so later certificates are not attempted and Ok_ ends up
    // false.
    bool ok = MakeTestCa(d, "ca", {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"});
    const std::string san = "DNS:localhost,DNS:*.pulsarin.test,IP:127.0.0.1,IP:::1";
    ok = ok && MakeServerCertificate(d, "rsa2048", "ca", {"-newkey", "rsa:2048"}, san);
    ok = ok && MakeServerCertificate(d, "p256", "ca",
                                     {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"}, san);
    ok = ok && MakeServerCertificate(d, "p384", "ca",
                                     {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-384"}, san);
    ok = ok && MakeServerCertificate(d, "p521", "ca",
                                     {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-521"}, san);
    ok = ok && MakeServerCertificate(d, "ed25519", "ca", {"-newkey", "ed25519"}, san);
    ok = ok && MakeServerCertificate(d, "rsapss", "ca",
                                     {"-newkey", "rsa-pss", "-pkeyopt", "rsa_keygen_bits:2048"}, san);
    Ok_ = ok;
    // The test CA is the whole system store for these tests.
    CertFile_ = new TScopedEnv("SSL_CERT_FILE", Dir_->File("ca.pem"));
  }
  // The environment override is removed before the directory that holds the ca.pem it names. After
  // a skipped set-up both pointers are null, and deleting null does nothing.
  static void TearDownTestSuite() {
    delete CertFile_;
    CertFile_ = nullptr;
    delete Dir_;
    Dir_ = nullptr;
  }
  // Either outcome here keeps the test body from running, so the tests may use File() and the
  // certificates without checking again.
  void SetUp() override {
    if (!Dir_) GTEST_SKIP() << "openssl is not installed";
    ASSERT_TRUE(Ok_) << "making the test certificates failed";
  }
  // Dereferences Dir_, so it may be called only once SetUpTestSuite has created the directory.
  static std::string File(const std::string& Name) { return Dir_->File(Name); }

  // Starts s_server with the named certificate and extra arguments; Port receives its port.
  std::unique_ptr<TPeerProcess> StartServer(const std::string& Cert, std::vector<std::string> Extra,
                                            uint16_t& Port, bool Www = true,
                                            const std::string& Host = "127.0.0.1") {
    // With -www, s_server answers a GET with a status page describing the connection. Without it,
    // stdin is kept open so that a test can type lines and commands. Extra is a by-value copy, so
    // the insert does not touch the caller's list.
    if (Www) Extra.insert(Extra.begin(), "-www");
    TSServer server =
        StartSServerWith(File(Cert + ".pem"), File(Cert + ".key"), Extra, /*KeepStdin=*/!Www, {}, Host);
    Port = server.Port;
    // ADD_FAILURE records the error but does not leave the function, so callers still assert on
    // the returned pointer before they use the port.
    if (!server.Ok()) ADD_FAILURE() << server.Error;
    // The explicit move is needed: Process is a member of a local object, and a return statement
    // does not move members implicitly.
    return std::move(server.Process);
  }

  // A whole -www exchange; returns the status page.
  std::string FetchStatusPage(TVantroTlsClient& Client, uint16_t Port,
                              const std::string& Host = "127.0.0.1") {
    // The connection ends with this function while Client belongs to the caller, so tests can
    // still ask it for version, suite or error afterwards. Failures come back as text in
    // parentheses: a later search for "New, TLSv1.3" then fails, and the streamed page shows the
    // reason.
    TTlsTestConnection c(Client, Host, Port);
    if (!c.Connected()) return "(no connection)";
    if (!c.Handshake()) return "(handshake failed: " + Client.LastError() + ")";
    c.Send("GET / HTTP/1.0\r\n\r\n");
    // The closing tag is the end marker to wait for, so a test that finds it in the result knows
    // the page arrived whole.
    return c.ReceiveAll("</HTML>");
  }

 private:
  // Shared by the whole suite and held by pointer, so that creation and deletion happen in the
  // suite hooks and not during static initialisation.
  static TTempDir* Dir_;
  static bool Ok_;
  static TScopedEnv* CertFile_;
};

TTempDir* TTlsServer::Dir_ = nullptr;
TScopedEnv* TTlsServer::CertFile_ = nullptr;
bool TTlsServer::Ok_ = false;

}  // namespace

TEST_F(TTlsServer, NegotiatesEveryTls13Suite) {
  const struct {
    const char* Name;
    uint16_t Code;
  } suites[] = {{"TLS_AES_128_GCM_SHA256", 0x1301},
                {"TLS_AES_256_GCM_SHA384", 0x1302},
                {"TLS_CHACHA20_POLY1305_SHA256", 0x1303}};
  for (const auto& s : suites) {
    SCOPED_TRACE(s.Name);
    uint16_t port;
    // The server is limited to one suite per round, so the client can complete only by supporting
    // that one.
    auto server = StartServer("p256", {"-tls1_3", "-ciphersuites", s.Name}, port);
    ASSERT_TRUE(server);
    TVantroTlsClient client("localhost");
    client.SetVerifyChain(true);  // the system store, here the test CA named by SSL_CERT_FILE
    const std::string page = FetchStatusPage(client, port);
    EXPECT_EQ(client.Version(), tvTls13) << page;
    EXPECT_EQ(client.CipherSuite(), s.Code);
    EXPECT_EQ(client.VerificationResult(), "ok");
    // The page gives the server's view of the suite, so together with the check on the client's
    // code it shows that both ends agree.
    EXPECT_NE(page.find(std::string("New, TLSv1.3, Cipher is ") + s.Name), std::string::npos) << page;
  }
}

TEST_F(TTlsServer, UsesEveryGroupAndRetriesForTheServersGroup) {
  const struct {
    const char* Groups;
    // These are the TLS group numbers: 29 is x25519, 23 is secp256r1 and 24 is secp384r1. The
    // server accepts one group per round. A retry is expected for the P curves because the first
    // ClientHello carries no key share for them, so the server has to ask for one.
    uint16_t Group;
    bool Retry;
  } cases[] = {{"X25519", 29, false}, {"P-256", 23, true}, {"P-384", 24, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Groups);
    uint16_t port;
    auto server = StartServer("p256", {"-tls1_3", "-groups", c.Groups}, port);
    ASSERT_TRUE(server);
    TVantroTlsClient client("localhost");
    const std::string page = FetchStatusPage(client, port);
    // Compared against tsFailed and not for tsEstablished, since the server may already have
    // closed the connection after sending its page.
    EXPECT_NE(client.State(), tsFailed) << client.LastError();
    EXPECT_EQ(client.KeyShareGroup(), c.Group);
    EXPECT_EQ(client.RetryReceived(), c.Retry);
    EXPECT_NE(page.find("New, TLSv1.3"), std::string::npos) << page;
  }
}

TEST_F(TTlsServer, AcceptsEveryServerKeyType) {
  for (const char* cert : {"rsa2048", "p256", "p384", "p521"}) {
    SCOPED_TRACE(cert);
    uint16_t port;
    auto server = StartServer(cert, {"-tls1_3"}, port);
    ASSERT_TRUE(server);
    TVantroTlsClient client("localhost");
    const std::string page = FetchStatusPage(client, port);
    EXPECT_NE(page.find("New, TLSv1.3"), std::string::npos) << page;
    EXPECT_GE(client.PeerCertificateCount(), 1);  // s_server may send its CA along
  }
}

// Covers both sides of the refusal: first the server gives up with alert 40 (handshake_failure),
// then the key class is handed the same certificates directly, because the handshake never gets as
// far as showing them to the client.
TEST_F(TTlsServer, RefusesEd25519AndRsaPssKeysCleanly) {
  const struct {
    const char* Cert;
    const char* Error;
  } cases[] = {
      // The server finds no signature scheme of ours that its key can make, and says so.
      {"ed25519", "Peer sent TLS alert 40"},
      {"rsapss", "Peer sent TLS alert 40"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Cert);
    uint16_t port;
    auto server = StartServer(c.Cert, {"-tls1_3"}, port);
    ASSERT_TRUE(server);
    TVantroTlsClient client("localhost");
    TTlsTestConnection conn(client, "127.0.0.1", port);
    ASSERT_TRUE(conn.Connected());
    EXPECT_FALSE(conn.Handshake());
    EXPECT_EQ(client.State(), tsFailed);
    EXPECT_EQ(client.LastError(), c.Error);
    EXPECT_EQ(client.LastAlert(), 40);
  }
  // Offered anyway, such a certificate is refused by the client itself.
  EXPECT_THROW(TVantroTlsPeerKey key(PemFileDer(File("ed25519.pem"))), EVantroTlsError);
  // A try block replaces EXPECT_THROW here because the message and the alert carried by the
  // exception are checked too; 42 is bad_certificate.
  try {
    TVantroTlsPeerKey key(PemFileDer(File("rsapss.pem")));
    ADD_FAILURE() << "an RSA-PSS key was accepted";
  } catch (const EVantroTlsError& e) {
    EXPECT_STREQ(e.what(), "Unsupported certificate public-key algorithm");
    EXPECT_EQ(e.Alert, 42);
  }
}

TEST_F(TTlsServer, ReassemblesHandshakeMessagesSpanningRecords) {
  uint16_t port;
  // The option caps the plaintext in each of the server's records at 512 bytes, so a longer
  // handshake message arrives in pieces that the client must join before parsing.
  auto server = StartServer("rsa2048", {"-tls1_3", "-max_send_frag", "512"}, port);
  ASSERT_TRUE(server);
  TVantroTlsClient client("localhost");
  const std::string page = FetchStatusPage(client, port);
  EXPECT_NE(page.find("New, TLSv1.3"), std::string::npos) << page;
  EXPECT_NE(page.find("</HTML>"), std::string::npos);
}

TEST_F(TTlsServer, SendsAnEmptyCertificateWhenAsked) {
  uint16_t port;
  // Lower-case -verify asks for a client certificate but does not insist on one. The client still
  // has to answer the request with an empty Certificate message, and the status page arriving
  // shows that the server accepted it.
  auto server = StartServer("p256", {"-tls1_3", "-verify", "1"}, port);
  ASSERT_TRUE(server);
  TVantroTlsClient client("localhost");
  const std::string page = FetchStatusPage(client, port);
  EXPECT_TRUE(client.CertificateRequested());
  EXPECT_NE(page.find("New, TLSv1.3"), std::string::npos) << page;
}

TEST_F(TTlsServer, WorksOverIPv6) {
  if (!HaveIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
  uint16_t port;
  auto server = StartServer("p256", {"-tls1_3"}, port, true, "::1");
  ASSERT_TRUE(server);
  // An IP literal must not be sent as SNI, hence the SniSent check below. The name is still used
  // for verification, where it matches the certificate's IP:::1 entry.
  TVantroTlsClient client("::1");
  client.SetVerifyChain(true, TVantroTlsTrustStore::FromPem(ReadFileText(File("ca.pem"))));
  const std::string page = FetchStatusPage(client, port, "::1");
  EXPECT_FALSE(client.SniSent());
  EXPECT_EQ(client.VerificationResult(), "ok");
  EXPECT_NE(page.find("New, TLSv1.3"), std::string::npos) << page;
}

TEST_F(TTlsServer, FollowsAKeyUpdateFromTheServer) {
  uint16_t port;
  // Www is off because this test drives the server through its stdin and reads what it prints.
  auto server = StartServer("p256", {"-tls1_3"}, port, /*Www=*/false);
  ASSERT_TRUE(server);
  TVantroTlsClient client("localhost");
  TTlsTestConnection conn(client, "127.0.0.1", port);
  ASSERT_TRUE(conn.Handshake()) << client.LastError();
  ASSERT_TRUE(conn.Send("hello before\n"));
  // Waiting for the text proves that the server has finished its handshake and is reading
  // application data before the command is typed.
  ASSERT_TRUE(server->WaitForOutput("hello before")) << server->Output();
  // "K" makes s_server send a KeyUpdate that asks for ours in return.
  ASSERT_TRUE(server->WriteStdin("K\n"));
  // Pumping until the count reaches one makes sure the KeyUpdate was processed before more data is
  // requested.
  ASSERT_TRUE(conn.PumpUntil([&] { return client.KeyUpdatesReceived() == 1; })) << client.LastError();
  // Our own KeyUpdate went out in answer; what follows is under the new keys in both directions.
  ASSERT_TRUE(server->WriteStdin("after update\n"));
  const std::string got = conn.ReceiveAll("after update");
  EXPECT_NE(got.find("after update"), std::string::npos)
      << client.LastError() << " state " << int(client.State()) << " got " << got
      << " server: " << server->Output();
  // Checks the client's sending direction: the server can read this line only if both sides moved
  // to the same new key.
  ASSERT_TRUE(conn.Send("hello after\n"));
  EXPECT_TRUE(server->WaitForOutput("hello after")) << server->Output();
  EXPECT_EQ(client.State(), tsEstablished) << client.LastError();
}

TEST_F(TTlsServer, VerifiesTheChainAndTheName) {
  // One store serves all the cases below, so the outcomes differ by name alone.
  const auto store = TVantroTlsTrustStore::FromPem(ReadFileText(File("ca.pem")));
  const struct {
    const char* Name;
    const char* Expected;  // "ok" or the start of the failure text
  } cases[] = {
      {"localhost", "ok"},
      {"www.pulsarin.test", "ok"},
      {"127.0.0.1", "ok"},
      {"a.b.pulsarin.test",
       "TLS certificate verification failed: certificate 'O=Pulsarin Test, CN=p256' does not "
       "match the server name 'a.b.pulsarin.test'"},
      {"otherhost",
       "TLS certificate verification failed: certificate 'O=Pulsarin Test, CN=p256' does not match "
       "the server name 'otherhost'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    uint16_t port;
    auto server = StartServer("p256", {"-tls1_3"}, port);
    ASSERT_TRUE(server);
    TVantroTlsClient client(c.Name);
    client.SetVerifyChain(true, store);
    TTlsTestConnection conn(client, "127.0.0.1", port);
    const bool ok = conn.Handshake();
    EXPECT_EQ(ok, std::string(c.Expected) == "ok") << client.LastError();
    EXPECT_EQ(client.VerificationResult(), c.Expected);
    if (!ok) {
      EXPECT_EQ(client.LastError(), c.Expected);
      // 42 is bad_certificate, the alert used here for a name mismatch.
      EXPECT_EQ(client.LastAlert(), 42);
    }
  }
  // Without the test CA in the store the chain has no anchor.
  uint16_t port;
  auto server = StartServer("p256", {"-tls1_3"}, port);
  ASSERT_TRUE(server);
  TVantroTlsClient client("localhost");
  // An empty store is passed explicitly, because the system store would contain the test CA
  // through SSL_CERT_FILE.
  client.SetVerifyChain(true, std::make_shared<TVantroTlsTrustStore>());
  TTlsTestConnection conn(client, "127.0.0.1", port);
  EXPECT_FALSE(conn.Handshake());
  // (s_server sends the CA along, so the path ends at the CA, whose own issuer is unknown.)
  EXPECT_EQ(
      client.LastError().rfind("TLS certificate verification failed: certificate 'O=Pulsarin Test, CN=", 0),
      0u)
      << client.LastError();
  // The prefix check above stops at "CN=" and this one starts after the subject, so the test does
  // not depend on which certificate in the path is reported.
  EXPECT_NE(client.LastError().find("has an unknown issuer 'O=Pulsarin Test, CN=ca'"), std::string::npos);

  // With verification off (as availability probes run) the same chain and a wrong name are accepted.
  auto probeServer = StartServer("p256", {"-tls1_3"}, port);
  ASSERT_TRUE(probeServer);
  TVantroTlsClient probe("otherhost");
  // The empty store and the wrong name would each fail if verification were on, so a completed
  // handshake shows that neither was consulted.
  probe.SetVerifyChain(false, std::make_shared<TVantroTlsTrustStore>());
  TTlsTestConnection probeConn(probe, "127.0.0.1", port);
  EXPECT_TRUE(probeConn.Handshake()) << probe.LastError();
  // An empty result means that no check was made, as distinct from "ok".
  EXPECT_EQ(probe.VerificationResult(), "");
}

namespace {

// Wraps a ServerHello from the inside out, since each header needs the length of what it encloses.
// ClientHello is the raw record and must hold a 32-byte session id: 5 + 4 + 2 + 32 = 43 is its
// length byte, so the id is bytes 44 to 75. Random must be 32 bytes. With no extensions the body
// is 72 bytes, the message 76 and the record 81.
TBytes CannedServerHello(const TBytes& ClientHello, uint16_t Suite, const TBytes& Random,
                         const TBytes& Extensions) {
  // The client's session id sits after the record header, handshake header, version and random.
  const TBytes sid(ClientHello.begin() + 44, ClientHello.begin() + 76);
  TBytes body = {0x03, 0x03};
  body.insert(body.end(), Random.begin(), Random.end());
  body.push_back(32);
  body.insert(body.end(), sid.begin(), sid.end());
  // Numbers go out high byte first: 0x1301 becomes 13 01.
  body.push_back(static_cast<uint8_t>(Suite >> 8));
  body.push_back(static_cast<uint8_t>(Suite));
  // Compression method null.
  body.push_back(0);
  body.push_back(static_cast<uint8_t>(Extensions.size() >> 8));
  body.push_back(static_cast<uint8_t>(Extensions.size()));
  body.insert(body.end(), Extensions.begin(), Extensions.end());
  // Type 2 is ServerHello. The length field has three bytes and the top one is fixed at zero, so
  // the body must stay below 65536 bytes.
  TBytes message = {2, 0, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
  message.insert(message.end(), body.begin(), body.end());
  TBytes record = {22, 3, 3, static_cast<uint8_t>(message.size() >> 8), static_cast<uint8_t>(message.size())};
  record.insert(record.end(), message.begin(), message.end());
  return record;
}

}  // namespace

TEST(TTlsCannedServer, MalformedServersEndTheHandshakeWithTheRightAlert) {
  TBytes downgrade(32, 0x11);
  const TBytes marker = {'D', 'O', 'W', 'N', 'G', 'R', 'D', 0x01};
  // The marker fills the last eight of the 32 random bytes, 24 to 31, where TLS 1.3 has a server
  // signal that it was made to settle for TLS 1.2.
  std::copy(marker.begin(), marker.end(), downgrade.begin() + 24);
  // The supported_versions extension (43) choosing 0x0304. Without it a ServerHello means TLS 1.2
  // or older, which is how the downgrade case gets its version.
  const TBytes supported = {0x00, 0x2B, 0x00, 0x02, 0x03, 0x04};
  // A key_share extension (51) for group 29. Its lengths agree with each other: 0x23 is 35 = 2 + 2
  // + 31. The fault is thus the key size alone, 31 bytes where x25519 needs 32.
  TBytes shortShare = {0x00, 0x33, 0x00, 0x23, 0x00, 0x1D, 0x00, 0x1F};
  shortShare.insert(shortShare.end(), 31, 0x09);
  const struct {
    const char* Why;
    std::function<TBytes(const TBytes&)> Reply;
    const char* Error;
    uint8_t Alert;
  } cases[] = {
      {"downgrade marker", [&](const TBytes& h) { return CannedServerHello(h, 0xC02F, downgrade, TBytes()); },
       "TLS downgrade marker received", 47},
      {"31-byte key share",
       [&](const TBytes& h) {
         TBytes ext = supported;
         ext.insert(ext.end(), shortShare.begin(), shortShare.end());
         return CannedServerHello(h, 0x1301, TBytes(32, 0x22), ext);
       },
       "Invalid X25519 server key share", 47},
      {"over-long record", [](const TBytes&) { return TBytes{0x16, 0x03, 0x03, 0x48, 0x01, 0x02}; },
       "TLS record is too large", 22},
      // An unprotected record may carry 2^14 bytes at most (a protected one a little more): record_overflow.
      {"plaintext record of 2^14 + 1 bytes",
       [](const TBytes&) {
         // 0x4001 is 16385, so the header matches the body added next. The case before announces
         // 0x4801, which is 18433 or 2^14 + 2049, and sends a single body byte: it has to be
         // refused from the header without waiting for the rest.
         TBytes record = {0x16, 0x03, 0x03, 0x40, 0x01};
         record.resize(5 + 16385, 0x00);
         return record;
       },
       "TLS plaintext record is too large", 22},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    TCannedTlsServer server(c.Reply);
    TVantroTlsClient client("localhost");
    TTlsTestConnection conn(client, "127.0.0.1", server.Port());
    ASSERT_TRUE(conn.Connected());
    EXPECT_FALSE(conn.Handshake());
    EXPECT_EQ(client.State(), tsFailed);
    EXPECT_EQ(client.LastError(), c.Error);
    // The fatal alert reached the server as a plaintext record.
    const TBytes alert = {0x15, 0x03, 0x03, 0x00, 0x02, 0x02, c.Alert};
    // The whole answer is compared, so anything sent besides the seven-byte alert would fail the
    // test too.
    EXPECT_EQ(server.ClientAnswer(), alert);
  }
  // A server that closes right after the ClientHello: no answer, no failure state, the owner sees the end.
  TCannedTlsServer closing([](const TBytes&) { return TBytes(); });
  TVantroTlsClient client("localhost");
  TTlsTestConnection conn(client, "127.0.0.1", closing.Port());
  // The argument bounds the wait, in case the end of the connection goes unnoticed.
  EXPECT_FALSE(conn.Handshake(5000));
  EXPECT_TRUE(conn.PeerClosedSocket());
  EXPECT_EQ(client.State(), tsHandshaking);
  EXPECT_EQ(client.LastError(), "");
}

// A verified connection offers TLS 1.3 and 1.2 only; a server that picks TLS 1.1 or 1.0 anyway is refused
// with protocol_version, while an availability probe still takes it.
TEST(TTlsCannedServer, VerifiedConnectionRefusesTls11AndTls10) {
  const struct {
    uint16_t Version;
    const char* Error;
  } cases[] = {
      {0x0302, "The server chose TLS 1.1, which a verified connection refuses (it needs TLS 1.2 or 1.3)"},
      {0x0301, "The server chose TLS 1.0, which a verified connection refuses (it needs TLS 1.2 or 1.3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Error);
    // Suite 0xC013 is an ECDHE suite with CBC and SHA-1 that exists in TLS 1.0 and 1.1, which
    // leaves the version as the point to object to. The lambda refers to c, so it must not outlive
    // this round of the loop.
    const auto reply = [&](const TBytes& Hello) {
      TBytes record = CannedServerHello(Hello, 0xC013, TBytes(32, 0x33), TBytes());
      // Offset 9 follows the 5-byte record header and the 4-byte handshake header.
      record[9] = static_cast<uint8_t>(c.Version >> 8);  // the ServerHello's legacy_version
      record[10] = static_cast<uint8_t>(c.Version);
      return record;
    };
    TCannedTlsServer server(reply);
    TVantroTlsClient client("localhost");
    // This call is the one difference in set-up between the refused client and the probe below,
    // which gets the same reply.
    client.SetVerifyChain(true);
    TTlsTestConnection conn(client, "127.0.0.1", server.Port());
    ASSERT_TRUE(conn.Connected());
    EXPECT_FALSE(conn.Handshake());
    EXPECT_EQ(client.LastError(), c.Error);
    EXPECT_EQ(client.LastAlert(), 70);
    TCannedTlsServer probeServer(reply);
    TVantroTlsClient probe("localhost");
    TTlsTestConnection probeConn(probe, "127.0.0.1", probeServer.Port());
    ASSERT_TRUE(probeConn.Connected());
    probeConn.Handshake(500);  // no certificate follows; what matters is that the version was taken
    EXPECT_NE(probe.State(), tsFailed) << probe.LastError();
    // A client that had received nothing would not be in tsFailed either, so the step is checked
    // as well.
    EXPECT_EQ(probe.Step(), 7);
  }
}

TEST_F(TTlsServer, SplitsLargeWritesAndAnswersTheServersCloseNotify) {
  {
    uint16_t port;
    auto server = StartServer("p256", {"-tls1_3"}, port);
    ASSERT_TRUE(server);
    TVantroTlsClient client("localhost");
    TTlsTestConnection conn(client, "127.0.0.1", port);
    ASSERT_TRUE(conn.Handshake()) << client.LastError();
    const TBytes data(40000, 'a');
    EXPECT_EQ(client.WritePlaintext(data, 0, 40000), 40000);
    // The output is taken straight from the client and not sent, so that the record boundaries can
    // be counted.
    const TBytes records = client.TakeAllOutput();
    std::vector<size_t> lengths;
    for (size_t at = 0; at + 5 <= records.size();) {
      // The record length is big-endian and leaves out the 5-byte header, which the step to the
      // next record adds back.
      const size_t n = (records[at + 3] << 8) | records[at + 4];
      lengths.push_back(n);
      at += 5 + n;
    }
    // 40000 = 16384 + 16384 + 7232. Each record grows by 17 bytes: one for the inner content type
    // and 16 for the authentication tag.
    EXPECT_EQ(lengths, (std::vector<size_t>{16384 + 17, 16384 + 17, 7232 + 17}));
  }
  // The -www server ends its answer with a close_notify.
  uint16_t port;
  auto server = StartServer("p256", {"-tls1_3"}, port);
  ASSERT_TRUE(server);
  TVantroTlsClient client("localhost");
  TTlsTestConnection conn(client, "127.0.0.1", port);
  ASSERT_TRUE(conn.Handshake()) << client.LastError();
  ASSERT_TRUE(conn.Send("GET / HTTP/1.0\r\n\r\n"));
  // Pumping without reading leaves the page inside the client, which the PendingPlaintext check
  // below needs: data received before the close must stay readable.
  EXPECT_TRUE(conn.PumpUntil([&] { return client.State() == tsClosed; })) << client.LastError();
  EXPECT_TRUE(client.PeerClosed());
  EXPECT_TRUE(client.CloseSent());
  EXPECT_GT(client.PendingPlaintext(), 0);
  EXPECT_EQ(client.PendingOutput(), 0);  // our close_notify went out with the last pump
  // Closing again must not queue a second close_notify.
  client.Close();
  EXPECT_EQ(client.PendingOutput(), 0);
  const TBytes one = {'x'};
  EXPECT_THROW(client.WritePlaintext(one, 0, 1), EVantroTlsError);
  // A closed session still reports that its handshake had completed.
  EXPECT_TRUE(client.HandshakeComplete());
}
