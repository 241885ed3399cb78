// Verified connections against real servers: the certificate checks a browser makes (extended key usage,
// critical extensions, name constraints, weak signature hashes, a subjectAltName), and TLS 1.2 and 1.3 only,
// with modern suites, while availability probes still reach old devices. Every certificate is made by
// openssl in the test; the servers are openssl s_server and gnutls-serv on loopback.
#include "netlib/tls/messages.h"
#include "netlib/tls/protocol_numbers.h"
#include "netlib/tls/tls.h"
#include "netlib/tls/verify.h"
#include "tests/netlib/support/tls_test_util.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// The tests compare whole messages, so each expected refusal is this prefix plus the exact reason.
// A changed word in the verifier's text fails the cases that quote it.
const std::string kFail = "TLS certificate verification failed: ";
// Extension lines in openssl's configuration syntax. The text ends in a newline, so a row below
// can append one more extension line to it directly.
const std::string kCa = "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n";

// One server certificate and the intermediate the server sends with it.
struct TCertCase {
  // Goes into the test trace only, to tell which case failed.
  const char* Why;
  // Base name of the files in the test directory: the servers load the certificate from name.pem
  // and its key from name.key. For the intermediate only name.pem is read, since the server sends
  // it but never signs with it.
  const char* Leaf;
  const char* Intermediate;
  const char* Host;    // the name the client asks for ("localhost" or "127.0.0.1")
  std::string Result;  // "ok" or the verification failure
};

// The form in which the verifier prints the subject of a certificate made under its plain name.
// The cn-only leaf is given its own subject, so its expected message uses Subject("localhost")
// instead of its file name.
std::string Subject(const std::string& Name) { return "O=Pulsarin Test, CN=" + Name; }

// Key generation is slow, so the certificates are made once for the suite and kept in static
// members, while each test gets a fresh trust store in SetUp. The tests only add chain files to
// the directory and leave the shared certificates alone.
class TVerifiedConnection : public testing::Test {
 protected:
  // Each step runs only if the ones before it succeeded, and the outcome is kept in Ok_ for SetUp
  // to report. If openssl is missing, Dir_ stays null, which SetUp takes as the sign to skip.
  static void SetUpTestSuite() {
    if (SystemTool("openssl").empty()) return;
    Dir_ = new TTempDir("pulsarin-verified");
    const std::string d = Dir_->Path();
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"};
    const std::vector<std::string> rsa = {"-newkey", "rsa:2048"};
    // Both names go into one leaf so that the same certificate can be asked for as localhost and
    // as 127.0.0.1.
    const std::string names = "DNS:localhost,IP:127.0.0.1";
    // The root has an RSA key because it signs inter-md5, and X.509 has no ECDSA signature
    // algorithm with MD5. The MD5 leaf hangs below inter-rsa for the same reason.
    bool ok = MakeTestCa(d, "root", rsa);
    const struct {
      const char* Name;
      const char* Issuer;
      bool Rsa;
      std::string Extensions;
      const char* Digest;
    } intermediates[] = {
        {"inter", "root", false, kCa, ""},
        {"inter-rsa", "root", true, kCa, ""},
        {"inter-eku", "root", false, kCa + "extendedKeyUsage=emailProtection\n", ""},
        {"inter-nc", "root", false,
         kCa + "nameConstraints=critical,permitted;DNS:localhost,permitted;IP:127.0.0.0/255.0.0.0\n", ""},
        {"inter-nc-dns", "root", false, kCa + "nameConstraints=critical,permitted;DNS:good.test\n", ""},
        {"inter-nc-dnsx", "root", false, kCa + "nameConstraints=critical,excluded;DNS:localhost\n", ""},
        {"inter-nc-ip", "root", false, kCa + "nameConstraints=critical,permitted;IP:10.0.0.0/255.0.0.0\n",
         ""},
        {"inter-nc-ipx", "root", false, kCa + "nameConstraints=critical,excluded;IP:127.0.0.0/255.0.0.0\n",
         ""},
        {"inter-sha1", "root", false, kCa, "sha1"},
        {"inter-md5", "root", true, kCa, "md5"},
    };
    // The intermediates come before the leaves, because each leaf is signed with the key of the
    // intermediate named as its issuer.
    for (const auto& i : intermediates)
      ok = ok &&
           MakeServerCertificate(d, i.Name, i.Issuer, i.Rsa ? rsa : ec, "", i.Extensions, 30, "", i.Digest);
    // Each leaf departs from the plain one in a single respect, either in itself or through its
    // issuer, so a refusal can have just one cause. The common name of cn-only equals the host the
    // client asks for, so a verifier that still fell back to common names would accept it and fail
    // the case.
    const struct {
      const char* Name;
      const char* Issuer;
      std::string San;
      std::string Extensions;
      const char* Digest;
      std::string Subject;
    } leaves[] = {
        {"leaf", "inter", names, "", "", ""},
        {"eku-client", "inter", names, "extendedKeyUsage=clientAuth\n", "", ""},
        {"eku-server", "inter", names, "extendedKeyUsage=serverAuth,clientAuth\n", "", ""},
        {"eku-any", "inter", names, "extendedKeyUsage=anyExtendedKeyUsage\n", "", ""},
        {"critical", "inter", names, "1.2.3.4.5=critical,ASN1:UTF8String:unknown\n", "", ""},
        {"under-eku", "inter-eku", names, "", "", ""},
        {"under-nc", "inter-nc", names, "", "", ""},
        {"under-nc-dns", "inter-nc-dns", names, "", "", ""},
        {"under-nc-dnsx", "inter-nc-dnsx", names, "", "", ""},
        {"under-nc-ip", "inter-nc-ip", "IP:127.0.0.1", "", "", ""},
        {"under-nc-ipx", "inter-nc-ipx", "IP:127.0.0.1", "", "", ""},
        {"sha1-leaf", "inter", names, "", "sha1", ""},
        {"md5-leaf", "inter-rsa", names, "", "md5", ""},
        {"under-sha1", "inter-sha1", names, "", "", ""},
        {"under-md5", "inter-md5", names, "", "", ""},
        {"cn-only", "inter", "", "", "", "/O=Pulsarin Test/CN=localhost"},
    };
    for (const auto& l : leaves)
      ok = ok && MakeServerCertificate(d, l.Name, l.Issuer, ec, l.San, l.Extensions, 30, l.Subject, l.Digest);
    Ok_ = ok;
  }
  // Deleting a null pointer is harmless when set-up stopped early. The reset to null lets a
  // repeated run of the suite start from the same state as the first.
  static void TearDownTestSuite() {
    delete Dir_;
    Dir_ = nullptr;
  }
  // A skip or a failed assertion here keeps the test body from running, so the bodies can use Dir_
  // and Store_ without checking them.
  void SetUp() override {
    if (!Dir_) GTEST_SKIP() << "openssl is not installed";
    ASSERT_TRUE(Ok_) << "openssl could not make the certificates";
    Store_ = std::make_shared<TVantroTlsTrustStore>();
    Store_->AddFile(Dir_->File("root.pem"));
    // With an empty store each chain would fail for want of a trusted root and hide the reason
    // under test. Only the root is added, so the intermediate has to come from the server.
    ASSERT_EQ(Store_->Count(), 1u);
  }

  static std::string File(const std::string& Name) { return Dir_->File(Name); }

  // Verifies against a server at 127.0.0.1:Port for Host: "ok" or the verification failure.
  std::string Connect(uint16_t Port, const std::string& Host) {
    return VerifiedHandshake(Host, Port, Store_);
  }

  // Both server tests walk this one table, so OpenSSL and GnuTLS have to lead to the same text.
  // For a weak signature the expected message names the certificate that carries it: the leaf for
  // sha1-leaf, but the intermediate for under-sha1.
  static const std::vector<TCertCase>& Cases() {
    static const std::vector<TCertCase> cases = {
        {"a plain chain", "leaf", "inter", "localhost", "ok"},
        {"client-only extended key usage", "eku-client", "inter", "localhost",
         kFail + "certificate '" + Subject("eku-client") +
             "' is not for servers (its extended key usage does not include serverAuth)"},
        {"serverAuth among others", "eku-server", "inter", "localhost", "ok"},
        {"anyExtendedKeyUsage", "eku-any", "inter", "localhost", "ok"},
        {"an intermediate for e-mail only", "under-eku", "inter-eku", "localhost",
         kFail + "CA certificate '" + Subject("inter-eku") +
             "' may not issue server certificates (its extended key usage does not include serverAuth)"},
        {"an unknown critical extension", "critical", "inter", "localhost",
         kFail + "certificate '" + Subject("critical") +
             "' has a critical extension this program does not process (1.2.3.4.5)"},
        {"names within the constraints", "under-nc", "inter-nc", "localhost", "ok"},
        {"an IP within the constraints", "under-nc", "inter-nc", "127.0.0.1", "ok"},
        {"a DNS name outside the permitted subtree", "under-nc-dns", "inter-nc-dns", "localhost",
         kFail + "the name 'localhost' of certificate '" + Subject("under-nc-dns") +
             "' is outside the name constraints of certificate '" + Subject("inter-nc-dns") + "'"},
        {"an excluded DNS name", "under-nc-dnsx", "inter-nc-dnsx", "localhost",
         kFail + "the name 'localhost' of certificate '" + Subject("under-nc-dnsx") +
             "' is excluded by the name constraints of certificate '" + Subject("inter-nc-dnsx") + "'"},
        {"an IP outside the permitted network", "under-nc-ip", "inter-nc-ip", "127.0.0.1",
         kFail + "the name '127.0.0.1' of certificate '" + Subject("under-nc-ip") +
             "' is outside the name constraints of certificate '" + Subject("inter-nc-ip") + "'"},
        {"an excluded IP", "under-nc-ipx", "inter-nc-ipx", "127.0.0.1",
         kFail + "the name '127.0.0.1' of certificate '" + Subject("under-nc-ipx") +
             "' is excluded by the name constraints of certificate '" + Subject("inter-nc-ipx") + "'"},
        {"a SHA-1 signed leaf", "sha1-leaf", "inter", "localhost",
         kFail + "certificate '" + Subject("sha1-leaf") +
             "' is signed with SHA-1, which is no longer trusted"},
        {"an MD5 signed leaf", "md5-leaf", "inter-rsa", "localhost",
         kFail + "certificate '" + Subject("md5-leaf") + "' is signed with MD5, which is no longer trusted"},
        {"a SHA-1 signed intermediate", "under-sha1", "inter-sha1", "localhost",
         kFail + "certificate '" + Subject("inter-sha1") +
             "' is signed with SHA-1, which is no longer trusted"},
        {"an MD5 signed intermediate", "under-md5", "inter-md5", "localhost",
         kFail + "certificate '" + Subject("inter-md5") + "' is signed with MD5, which is no longer trusted"},
        {"a common name and no subjectAltName", "cn-only", "inter", "localhost",
         kFail + "certificate '" + Subject("localhost") +
             "' has no subjectAltName, so it names no server (a common name alone does not count)"},
    };
    return cases;
  }

  // Made anew by SetUp for each test and handed to the client on each connection.
  std::shared_ptr<TVantroTlsTrustStore> Store_;

 private:
  // Null means that openssl is missing and the tests skip. Set while Ok_ is false means that
  // openssl is there but failed, which is an error.
  static TTempDir* Dir_;
  static bool Ok_;
};

TTempDir* TVerifiedConnection::Dir_ = nullptr;
bool TVerifiedConnection::Ok_ = false;

}  // namespace

TEST_F(TVerifiedConnection, CertificateChecksAgainstOpensslOverTls13AndTls12) {
  // TLS 1.3 sends the certificates encrypted and in a different message layout from TLS 1.2, so
  // the whole table runs over both and has to give the same results.
  for (const char* version : {"-tls1_3", "-tls1_2"}) {
    for (const TCertCase& c : Cases()) {
      SCOPED_TRACE(std::string(version) + ": " + c.Why);
      // The weak signatures must reach the client: the server's own checks are lowered for them.
      TSServer server =
          StartSServerWith(File(std::string(c.Leaf) + ".pem"), File(std::string(c.Leaf) + ".key"),
                           {"-www", version, "-cert_chain", File(std::string(c.Intermediate) + ".pem"),
                            "-cipher", "DEFAULT:@SECLEVEL=0"});
      // A server that did not start ends the test at once, as the connection would only report a
      // misleading error. A wrong result below is merely recorded, and the remaining cases still
      // run.
      ASSERT_TRUE(server.Ok()) << server.Error;
      EXPECT_EQ(Connect(server.Port, c.Host), c.Result);
    }
  }
}

// The same checks against GnuTLS, which listens on every address: it runs in a network namespace of its own.
TEST_F(TVerifiedConnection, CertificateChecksAgainstGnutls) {
  const std::string gnutls = SystemTool("gnutls-serv");
  if (gnutls.empty()) GTEST_SKIP() << "gnutls-serv is not installed";
  std::string why;
  if (!CanUseNetNamespaces(why)) GTEST_SKIP() << why;
  TNetNamespace ns;
  ASSERT_TRUE(ns.Ok()) << ns.Error();
  // Each priority string removes all protocol versions and adds one back, so the handshake cannot
  // settle on the other one.
  const struct {
    const char* Name;
    const char* Priority;
  } versions[] = {{"TLS 1.3", "NORMAL:-VERS-ALL:+VERS-TLS1.3"}, {"TLS 1.2", "NORMAL:-VERS-ALL:+VERS-TLS1.2"}};
  for (const auto& v : versions) {
    for (const TCertCase& c : Cases()) {
      // A std::string, because comparing the const char* with a literal would compare addresses,
      // not text.
      const std::string leaf = c.Leaf;
      // A selection with one leaf for most kinds of check, to limit the number of servers started.
      // under-nc occurs in two cases, by name and by address, so the six leaves give seven cases
      // for each version.
      if (leaf != "leaf" && leaf != "eku-client" && leaf != "under-nc-dnsx" && leaf != "under-nc" &&
          leaf != "sha1-leaf" && leaf != "cn-only")
        continue;
      SCOPED_TRACE(std::string(v.Name) + ": " + c.Why);
      // gnutls-serv takes its chain from one file, with the server's certificate first and its
      // issuer after it, which is also the order on the wire.
      const std::string chain = File(leaf + "-chain.pem");
      WriteFileText(chain, ReadFileText(File(leaf + ".pem")) +
                               ReadFileText(File(std::string(c.Intermediate) + ".pem")));
      // Chosen in the test's own namespace although the server listens in ns. Port numbers are
      // separate in each network namespace, so it only has to be free among the servers started in
      // ns.
      const uint16_t port = FreeLoopbackPort();
      TPeerProcess server(
          ns.Command({gnutls, "--echo", "--disable-client-cert", "--port=" + std::to_string(port),
                      "--x509certfile=" + chain, "--x509keyfile=" + File(leaf + ".key"),
                      std::string("--priority=") + v.Priority}));
      std::string result;
      // The loopback interface of ns is not the one outside, so both the wait and the connection
      // have to run inside. A failed ASSERT_TRUE leaves only the lambda; result then stays empty,
      // matches no expected text, and the check below fails as well.
      ns.RunInside([&] {
        ASSERT_TRUE(server.WaitForPort("127.0.0.1", port)) << server.Output();
        result = Connect(port, c.Host);
      });
      EXPECT_EQ(result, c.Result) << server.Output();
    }
  }
}

// RFC 8996: a verified connection needs TLS 1.2 or 1.3; an availability probe still speaks TLS 1.1 to an old
// device.
TEST_F(TVerifiedConnection, Tls11ServerIsRefusedWhenVerifiedAndReachedByAProbe) {
  // Both connections below go to this one server, so it has to outlast the refused handshake.
  // Newer OpenSSL releases allow TLS 1.1 only at security level 0, hence the cipher string.
  TSServer server = StartSServerWith(
      File("leaf.pem"), File("leaf.key"),
      {"-www", "-tls1_1", "-cert_chain", File("inter.pem"), "-cipher", "DEFAULT:@SECLEVEL=0"}, false, {},
      "127.0.0.1", 2);
  ASSERT_TRUE(server.Ok()) << server.Error;
  // Alert 70 is protocol_version. The client offers TLS 1.3 and 1.2, the server speaks 1.1 alone,
  // so it is the server that ends the handshake.
  EXPECT_EQ(Connect(server.Port, "localhost"), "handshake failed: Peer sent TLS alert 70");
  // A client on which verification was not requested acts as a probe and still offers the old
  // versions.
  TVantroTlsClient probe("localhost");
  TTlsTestConnection conn(probe, "127.0.0.1", server.Port);
  ASSERT_TRUE(conn.Handshake()) << probe.LastError();
  EXPECT_EQ(probe.Version(), tvTls11);
  EXPECT_EQ(probe.VerificationResult(), "");
}

// The ClientHello of a verified connection offers TLS 1.3 and 1.2 and their modern suites only (no 3DES, no
// CBC, no RSA key transport); a probe's offers everything the client can speak.
TEST(TVerifiedClientHello, OffersOnlyModernVersionsAndSuites) {
  for (const bool verified : {true, false}) {
    SCOPED_TRACE(verified ? "verified" : "probe");
    TVantroTlsClient client("host.test");
    // Has to come before StartHandshake, which writes the ClientHello with the versions and suites
    // of the chosen mode.
    client.SetVerifyChain(verified);
    client.StartHandshake();
    const TBytes out = client.TakeAllOutput();
    // Drops the five-byte record header: one byte of type, two of version and two of length. This
    // relies on the output being a single record that holds the whole ClientHello.
    const TBytes hello(out.begin() + 5, out.end());
    // Starts behind the four-byte handshake header, a type byte and a three-byte length. With 200
    // bytes of output, hello has 196 and the reader covers 192.
    TVantroTlsReader r(hello, 4, static_cast<int64_t>(hello.size()) - 4);
    // The fields are read in wire order: version, random, session id, suites, compression methods,
    // extensions. The results not kept are still needed, as each read moves the position to the
    // next field.
    r.ReadUInt16();
    r.ReadBytes(32);
    r.ReadVector8();
    const TBytes suites = r.ReadVector16();
    r.ReadVector8();
    const TBytes extensions = r.ReadVector16();
    std::vector<uint16_t> offered;
    TVantroTlsReader s(suites);
    while (s.Remaining() > 0) offered.push_back(s.ReadUInt16());
    // Ties the list that is sent to the rule in IsSuiteOffered for the same mode, so the two
    // cannot drift apart unnoticed.
    for (uint16_t code : offered) {
      SCOPED_TRACE(code);
      EXPECT_TRUE(IsSuiteOffered(code, verified));
    }
    // These suites bring in 3DES, CBC or RSA key transport. The last one uses GCM but still RSA
    // key transport, so a check for old ciphers alone would miss it. Each has to be absent from a
    // verified hello and present in a probe's.
    const std::vector<uint16_t> legacy = {tlsRsaWith3desEdeCbcSha, tlsEcdheRsaWith3desEdeCbcSha,
                                          tlsEcdheRsaWithAes128CbcSha, tlsRsaWithAes128GcmSha256};
    for (uint16_t code : legacy)
      EXPECT_EQ(std::find(offered.begin(), offered.end(), code) != offered.end(), !verified) << code;
    // Exact counts, so a suite added to or dropped from either list has to be reflected here.
    EXPECT_EQ(offered.size(), verified ? 12u : 34u);
    std::vector<uint16_t> versions;
    TVantroTlsReader e(extensions);
    while (e.Remaining() > 0) {
      const uint16_t type = e.ReadUInt16();
      // Read before the type is tested, because skipping an extension also means moving past its
      // body.
      const TBytes data = e.ReadVector16();
      if (type != etSupportedVersions) continue;
      TVantroTlsReader v(data);
      // In a ClientHello this extension is a list with a one-byte length and two bytes for each
      // version: 4 bytes for the verified client's two, 8 for the probe's four. The comparison
      // below includes the order, newest first, which states the client's preference.
      const TBytes list = v.ReadVector8();
      TVantroTlsReader items(list);
      while (items.Remaining() > 0) versions.push_back(items.ReadUInt16());
    }
    EXPECT_EQ(versions, verified ? (std::vector<uint16_t>{pvTls13, pvTls12})
                                 : (std::vector<uint16_t>{pvTls13, pvTls12, pvTls11, pvTls10}));
  }
}
