// Certificate-chain verification on chains made by openssl in the test.
#include "netlib/tls/verify.h"

#include "base/date_time.h"
#include "netlib/crypto/support.h"
#include "tests/netlib/support/tls_test_util.h"
#include "tests/support/net_support.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// root CA -> intermediate CA -> leaf, plus certificates that break one rule each.
class TChainVerification : public testing::Test {
 protected:
  // Certificates are made from the root downwards, since each needs its issuer's key. The issuer
  // named is not held to its CA flag, key usage or path length when it signs, which is how chains
  // with good signatures but one broken rule come about.
  static void SetUpTestSuite() {
    if (SystemTool("openssl").empty()) return;
    Dir_ = new TTempDir("pulsarin-verify");
    const std::string d = Dir_->Path();
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"};
    // The intermediate cuts this text at its first newline, leaving
    // "basicConstraints=critical,CA:TRUE", and appends ",pathlen:0" to that line before adding a
    // key usage line of its own.
    const std::string ca = "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n";
    // The root's key has to be RSA, because the PSS certificates below are signed with it and PSS
    // is a padding for RSA signatures.
    bool ok = MakeTestCa(d, "root", {"-newkey", "rsa:2048"});
    // The intermediate: a CA signed by the root, limited to no further CAs below it.
    ok = ok && MakeServerCertificate(
                   d, "inter", "root", ec, "",
                   ca.substr(0, ca.find('\n')) + ",pathlen:0\n" + "keyUsage=critical,keyCertSign\n");
    // One leaf with a plain name, a wildcard, an IPv4 and an IPv6 address, so that the tests can
    // ask for different kinds of host from the same chain.
    ok = ok && MakeServerCertificate(d, "leaf", "inter", ec,
                                     "DNS:host.test,DNS:*.wild.test,IP:10.1.2.3,IP:fd00::7");
    // A leaf that signs another leaf.
    ok = ok && MakeServerCertificate(d, "badissuer", "leaf", ec, "DNS:host.test");
    // A CA certificate whose key usage does not allow signing certificates, and one below it.
    ok = ok &&
         MakeServerCertificate(d, "nosign", "root", ec, "",
                               "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,digitalSignature\n");
    // The signature on this one is good, so only the key usage of nosign can be the reason for
    // refusing it.
    ok = ok && MakeServerCertificate(d, "undernosign", "nosign", ec, "DNS:host.test");
    // A second intermediate below the first, which pathlen:0 forbids.
    ok = ok && MakeServerCertificate(d, "inter2", "inter", ec, "", ca);
    // A path length counts the CA certificates below the one that states it, without the leaf.
    // Under inter that is inter2, so one against a limit of 0.
    ok = ok && MakeServerCertificate(d, "deepleaf", "inter2", ec, "DNS:host.test");
    // RSA-PSS-signed leaf under the RSA root.
    ok = ok && RunOpenSsl({"req", "-new", "-nodes", "-subj", "/CN=pss", "-newkey", "rsa:2048", "-keyout",
                           d + "/pss.key", "-out", d + "/pss.csr"});
    // Has to exist before the two x509 commands, which read the section v3 from it by name. Both
    // also sign the same request, so pss and pss-sha1 share the subject CN=pss.
    WriteFileText(d + "/pss.ext", "[v3]\nsubjectAltName=DNS:host.test\n");
    // openssl is called directly because the padding is set with -sigopt. The salt of 32 bytes is
    // as long as a SHA-256 digest, the usual choice.
    ok = ok && RunOpenSsl({"x509",
                           "-req",
                           "-in",
                           d + "/pss.csr",
                           "-CA",
                           d + "/root.pem",
                           "-CAkey",
                           d + "/root.key",
                           "-out",
                           d + "/pss.pem",
                           "-days",
                           "30",
                           "-sha256",
                           "-sigopt",
                           "rsa_padding_mode:pss",
                           "-sigopt",
                           "rsa_pss_saltlen:32",
                           "-extfile",
                           d + "/pss.ext",
                           "-extensions",
                           "v3"});
    // RSA-PSS with SHA-1 as its hash.
    ok = ok && RunOpenSsl({"x509", "-req", "-in", d + "/pss.csr", "-CA", d + "/root.pem", "-CAkey",
                           d + "/root.key", "-out", d + "/pss-sha1.pem", "-days", "30", "-sha1", "-sigopt",
                           "rsa_padding_mode:pss", "-extfile", d + "/pss.ext", "-extensions", "v3"});
    // Name constraints on wildcard names, and on a kind of name the verifier does not check (e-mail).
    ok = ok && MakeServerCertificate(
                   d, "nc-wild", "root", ec, "",
                   ca + "nameConstraints=critical,permitted;DNS:good.test,excluded;DNS:bad.good.test\n");
    // The constraint is critical and about e-mail alone, so it says nothing about DNS names.
    ok = ok && MakeServerCertificate(d, "nc-mail", "root", ec, "",
                                     ca + "nameConstraints=critical,permitted;email:good.test\n");
    // The first three rows are wildcard names that the constraints of nc-wild have to be held
    // against, and plain-inside is the ordinary name to compare with. The last two differ only in
    // the e-mail address, which decides whether the constraint of nc-mail applies.
    const struct {
      const char* Name;
      const char* Issuer;
      const char* San;
    } constrained[] = {
        {"wild-meets-excluded", "nc-wild", "DNS:*.good.test"},
        {"wild-below", "nc-wild", "DNS:*.www.good.test"},
        {"wild-outside", "nc-wild", "DNS:*.other.test"},
        {"plain-inside", "nc-wild", "DNS:www.good.test"},
        {"dns-only", "nc-mail", "DNS:host.test"},
        {"with-mail", "nc-mail", "DNS:host.test,email:ops@good.test"},
    };
    for (const auto& c : constrained) ok = ok && MakeServerCertificate(d, c.Name, c.Issuer, ec, c.San);
    // A second CA of the same name with another key (a renewed root, say).
    std::filesystem::create_directories(d + "/other");
    // It lies in a directory of its own because both roots use the file name root. The look-alike
    // made next reuses inter.csr and inter.ext, left over from making inter, so it has the same
    // name and key. The leaf's signature verifies under it too, and the path breaks one step
    // higher.
    ok = ok && MakeTestCa(d + "/other", "root", {"-newkey", "rsa:2048"});
    // The intermediate's key and name under that other root: a look-alike whose own issuer never verifies.
    ok = ok && RunOpenSsl({"x509", "-req", "-in", d + "/inter.csr", "-CA", d + "/other/root.pem", "-CAkey",
                           d + "/other/root.key", "-out", d + "/inter-other.pem", "-days", "30", "-extfile",
                           d + "/inter.ext", "-extensions", "v3"});
    Ok_ = ok;
  }
  static void TearDownTestSuite() {
    delete Dir_;
    Dir_ = nullptr;
  }
  // A skip or failure here keeps the test body from running. Only the real root is trusted at the
  // start; a test that needs other anchors replaces or extends the store itself.
  void SetUp() override {
    if (!Dir_) GTEST_SKIP() << "openssl is not installed";
    ASSERT_TRUE(Ok_);
    Store_ = std::make_shared<TVantroTlsTrustStore>();
    ASSERT_TRUE(Store_->AddCertificate(Der("root")));
  }
  // Name may include a subdirectory: "other/root" reads the second CA of the same name.
  static TBytes Der(const std::string& Name) { return PemFileDer(Dir_->File(Name + ".pem")); }

  // "ok" or the failure text.
  std::string Verify(const std::vector<std::string>& Names, const std::string& Host, TDateTime When = Now()) {
    // Names are listed as a server sends them, with the leaf first. The default for When is
    // evaluated at each call, so it is the current time and not the time the program started.
    std::vector<TBytes> chain;
    for (const std::string& n : Names) chain.push_back(Der(n));
    try {
      VerifyCertificateChain(chain, Host, *Store_, When);
      return "ok";
    } catch (const EVantroTlsError& e) {
      // Alert 42 is bad_certificate. Refusals seen through this helper have to carry it whatever
      // the reason, so expiry and an unknown issuer do not get the separate alerts TLS has for
      // them.
      EXPECT_EQ(e.Alert, 42);
      return e.what();
    }
  }

  // A pointer, so a test can put another store in place before it calls Verify, which reads it
  // anew each time.
  std::shared_ptr<TVantroTlsTrustStore> Store_;

 private:
  // Null means that openssl is missing and the tests skip. With Dir_ set, a false Ok_ means that
  // making the certificates failed.
  static TTempDir* Dir_;
  static bool Ok_;
};

TTempDir* TChainVerification::Dir_ = nullptr;
bool TChainVerification::Ok_ = false;

// Expected texts are compared in full, so each is this prefix plus the exact reason.
const std::string kVerifyFailed = "TLS certificate verification failed: ";

// Fixed chains made once with openssl, checked at a fixed time.

// A root valid through 2020 and a leaf it signed valid through 2022.
const char kOldRootPem[] = R"(-----BEGIN CERTIFICATE-----
MIIBiDCCAS2gAwIBAgIBATAKBggqhkjOPQQDAjArMREwDwYDVQQDDAhvbGQgcm9v
dDEWMBQGA1UECgwNUHVsc2FyaW4gVGVzdDAeFw0yMDAxMDEwMDAwMDBaFw0yMTAx
MDEwMDAwMDBaMCsxETAPBgNVBAMMCG9sZCByb290MRYwFAYDVQQKDA1QdWxzYXJp
biBUZXN0MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEnAOv4UaOefPZm426MMKV
+ysjn39TMCaeBk6khWs70alMQbiv0yFh28L+Iw8PNuBwCdWSRsW84u2xZqkGevXG
76NCMEAwDwYDVR0TAQH/BAUwAwEB/zAOBgNVHQ8BAf8EBAMCAgQwHQYDVR0OBBYE
FJw2mHfnPmnVY6DajCyOlfA9yux1MAoGCCqGSM49BAMCA0kAMEYCIQDeK3twzZ1t
F1UoRLPpn/z4VdrpnR2A6YkrYnPqeqj8HgIhAJUNw1vWcwnaQ1Om2fQ/kFrm87PP
Vm+rOjYMHzZTyai2
-----END CERTIFICATE-----)";
// Its validity begins after the root's has ended, so there is no date on which both are valid.
// Whatever time is passed in, one of the two has to be refused, and the time decides which.
const char kLateLeafPem[] = R"(-----BEGIN CERTIFICATE-----
MIIBrDCCAVKgAwIBAgIBAjAKBggqhkjOPQQDAjArMREwDwYDVQQDDAhvbGQgcm9v
dDEWMBQGA1UECgwNUHVsc2FyaW4gVGVzdDAeFw0yMjAxMDEwMDAwMDBaFw0yMzAx
MDEwMDAwMDBaMCwxEjAQBgNVBAMMCWxhdGUgbGVhZjEWMBQGA1UECgwNUHVsc2Fy
aW4gVGVzdDBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABJ5fS4ZeGB0ISNd+Qgyy
QYekfLXssAEipuYZ+eeIp4NqIVqGu4To0w2nQ9NpzJONGr4iuD/ravS2qgLnLR/K
exyjZjBkMAwGA1UdEwEB/wQCMAAwFAYDVR0RBA0wC4IJaG9zdC50ZXN0MB0GA1Ud
DgQWBBRYpritNtxKj48B0m8HXV1ZTTHAfzAfBgNVHSMEGDAWgBScNph35z5p1WOg
2owsjpXwPcrsdTAKBggqhkjOPQQDAgNIADBFAiEAloRkI43M8vrNJ25ds9+db0PV
9NNke7GuAXYRSaq6PcUCIDLMvdzH6895oBHSS8InK9azhwQcVyMv0vRgtawwEUXs
-----END CERTIFICATE-----)";

// A CA whose extensions list key usage twice (keyCertSign, then digitalSignature only), re-signed by its
// root after the repeat was patched in, and a leaf below it; all valid 2024 to 2029.
const char kDupRootPem[] = R"(-----BEGIN CERTIFICATE-----
MIIBVTCB/aADAgECAgEDMAoGCCqGSM49BAMCMBMxETAPBgNVBAMMCGR1cCByb290
MB4XDTI0MDEwMTAwMDAwMFoXDTMwMDEwMTAwMDAwMFowEzERMA8GA1UEAwwIZHVw
IHJvb3QwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAATBYzaOWaG2l2Kig92XEZOI
pSi9ibtESA+tG/S9PWNdtMnEtK0g+dxFxHZaJlGezeudDHLlFo7Nc7+cKzQHyqic
o0IwQDAPBgNVHRMBAf8EBTADAQH/MA4GA1UdDwEB/wQEAwICBDAdBgNVHQ4EFgQU
aWzZqTHX28Ibzk0XVtzi/ilerB8wCgYIKoZIzj0EAwIDRwAwRAIgKX0gZ7KAVduk
kM3Ifu7IDNaGcg90yGbmNETonnM2Kt0CIGpebiYWcOcncYddYr6I40WeAhYn1yXk
J7bQzh5zKPfH
-----END CERTIFICATE-----)";
// The two key usages contradict each other. A parser that kept the first would let this CA sign,
// and one that kept the last would complain about the key usage, so the wording of the failure
// shows how the repeat was handled.
const char kTwiceKeyUsagePem[] = R"(-----BEGIN CERTIFICATE-----
MIIBSDCB7qADAgECAgEGMAoGCCqGSM49BAMCMBMxETAPBgNVBAMMCGR1cCByb290
MB4XDTI0MDEwMTAwMDAwMFoXDTMwMDEwMTAwMDAwMFowEzERMA8GA1UEAwwIdHdp
Y2Uga3UwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAAQ13zb4B1RzXe/FUQQvhUtj
701VkeVF1t5McFIwOOKtHhI2rG/bkk5zANPa04+w+Nw24/x97YZtEMVIJwxQnEYJ
ozMwMTAPBgNVHRMBAf8EBTADAQH/MA4GA1UdDwEB/wQEAwICBDAOBgNVHQ8BAf8E
BAMCB4AwCgYIKoZIzj0EAwIDSQAwRgIhAPak19Scz86b3h1WJhaptuNZsckyxkSO
zLVpXKI4hzqoAiEA5cQTfsgyHe9vEPeQiR1nsqGDLoJjm2M8gp2ICXtnGjY=
-----END CERTIFICATE-----)";
// Nothing is wrong with the leaf itself, so a refusal of this chain has to come from its issuer.
const char kUnderTwicePem[] = R"(-----BEGIN CERTIFICATE-----
MIIBPTCB5KADAgECAgEHMAoGCCqGSM49BAMCMBMxETAPBgNVBAMMCHR3aWNlIGt1
MB4XDTI0MDEwMTAwMDAwMFoXDTMwMDEwMTAwMDAwMFowFjEUMBIGA1UEAwwLdW5k
ZXIgdHdpY2UwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAAT3xd6j8p3nm4M0KVui
XG+PeO60UdIVndHTIE38deLONiCBSFcySbsflV4w4HoojrgDwRpezuuXUFdgWNRo
vbV2oyYwJDAMBgNVHRMBAf8EAjAAMBQGA1UdEQQNMAuCCWhvc3QudGVzdDAKBggq
hkjOPQQDAgNIADBFAiEA1qeLVXG2WVE0JQpQB77HxPe9W+ySyh2NjhEQxx/cf+gC
IEy/EA9NJnXZ6lCtxJt8qRnc7IAJVO5piWFoVkYCAvsy
-----END CERTIFICATE-----)";

// "ok" or the failure text.
std::string VerifyFixed(const char* Root, const std::vector<const char*>& Chain, TDateTime When) {
  // A store of its own for each call, so only Root is trusted and the machine's certificates play
  // no part.
  TVantroTlsTrustStore store;
  EXPECT_TRUE(store.AddCertificate(PemDer(Root)));
  std::vector<TBytes> chain;
  for (const char* c : Chain) chain.push_back(PemDer(c));
  try {
    // The time comes from the caller, which keeps the result the same on whatever day the test
    // runs.
    VerifyCertificateChain(chain, "host.test", store, When);
    return "ok";
  } catch (const EVantroTlsError& e) {
    return e.what();
  }
}

TEST(FixedChainVerification, RefusesATrustAnchorThatExpiredBeforeTheLeafBegan) {
  // In June 2022 the leaf is within its dates but the root ended with 2020. Being in the store
  // does not exempt an anchor from the date check. In June 2020 it is the other way round: the
  // root is valid and the leaf has not begun.
  EXPECT_EQ(VerifyFixed(kOldRootPem, {kLateLeafPem}, EncodeDateTime(2022, 6, 1)),
            kVerifyFailed + "trust anchor 'CN=old root, O=Pulsarin Test' is not valid now");
  // Before the leaf's own window the leaf is what fails.
  EXPECT_EQ(VerifyFixed(kOldRootPem, {kLateLeafPem}, EncodeDateTime(2020, 6, 1)),
            kVerifyFailed + "certificate 'CN=late leaf, O=Pulsarin Test' is not yet valid");
}

TEST(FixedChainVerification, RefusesAnIssuerThatRepeatsAnExtension) {
  // Lies within the dates of all three certificates, so validity cannot be what fails.
  const TDateTime when = EncodeDateTime(2025, 6, 1);
  // Of two key usages neither is taken: the repeat is what is named, not whichever one was read last.
  EXPECT_EQ(
      VerifyFixed(kDupRootPem, {kUnderTwicePem, kTwiceKeyUsagePem}, when),
      kVerifyFailed + "certificate 'CN=twice ku' carries the extension keyUsage (2.5.29.15) more than once");
}
}  // namespace

TEST_F(TChainVerification, AcceptsAChainThroughAnIntermediate) {
  // The root is not sent; the path is completed from the store.
  EXPECT_EQ(Verify({"leaf", "inter"}, "host.test"), "ok");
  EXPECT_EQ(Verify({"leaf", "inter", "root"}, "HOST.test."),
            "ok");  // the anchor sent along, name case, root dot
  // A host that is an address is matched against the IP entries of the certificate, here an IPv4
  // one and then an IPv6 one.
  EXPECT_EQ(Verify({"leaf", "inter"}, "10.1.2.3"), "ok");
  EXPECT_EQ(Verify({"leaf", "inter"}, "fd00::7"), "ok");
  // Signed by the root itself, so the chain is a single certificate, and the signature checked is
  // RSA-PSS instead of the older RSA padding.
  EXPECT_EQ(Verify({"pss"}, "host.test"), "ok");
}

TEST_F(TChainVerification, NameConstraintsOnWildcardsAndUncheckedKindsOfName) {
  // Each host is one that the leaf's own name covers, such as a.other.test for "*.other.test", so
  // a refusal cannot be a mere name mismatch. The address in with-mail would satisfy the
  // constraint, yet it is refused: a restriction that is not evaluated may not be taken as met.
  const struct {
    const char* Leaf;
    const char* Issuer;
    const char* Host;
    std::string Result;
  } cases[] = {
      // "*.good.test" stands for bad.good.test too, which is excluded.
      {"wild-meets-excluded", "nc-wild", "www.good.test",
       kVerifyFailed +
           "the name '*.good.test' of certificate 'O=Pulsarin Test, CN=wild-meets-excluded' is excluded "
           "by the name constraints of certificate 'O=Pulsarin Test, CN=nc-wild'"},
      // One label above www.good.test: within good.test, never bad.good.test.
      {"wild-below", "nc-wild", "a.www.good.test", "ok"},
      {"wild-outside", "nc-wild", "a.other.test",
       kVerifyFailed +
           "the name '*.other.test' of certificate 'O=Pulsarin Test, CN=wild-outside' is outside the "
           "name constraints of certificate 'O=Pulsarin Test, CN=nc-wild'"},
      {"plain-inside", "nc-wild", "www.good.test", "ok"},
      // A constraint on e-mail addresses binds only a certificate that carries one.
      {"dns-only", "nc-mail", "host.test", "ok"},
      {"with-mail", "nc-mail", "host.test",
       kVerifyFailed +
           "the name constraints of certificate 'O=Pulsarin Test, CN=nc-mail' restrict the e-mail "
           "address of certificates, which this program does not check"},
  };
  // The issuer is signed by the root directly, so these two certificates are the whole chain to
  // send.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Leaf);
    EXPECT_EQ(Verify({c.Leaf, c.Issuer}, c.Host), c.Result);
  }
}

TEST_F(TChainVerification, RsaPssWithSha1IsAWeakSignature) {
  // With PSS the hash is stated in the parameters of the signature algorithm, not in its
  // identifier, so the verifier has to look there to see SHA-1. The same request signed with
  // SHA-256 passes as "pss".
  EXPECT_EQ(Verify({"pss-sha1"}, "host.test"),
            kVerifyFailed + "certificate 'CN=pss' is signed with SHA-1, which is no longer trusted");
}

TEST_F(TChainVerification, TriesEveryAnchorOfTheIssuersName) {
  // Starts with just the root that has the right name and the wrong key. Its name matches the
  // issuer of inter, so the failure is a bad signature and not an unknown issuer.
  Store_ = std::make_shared<TVantroTlsTrustStore>();
  ASSERT_TRUE(Store_->AddCertificate(Der("other/root")));
  EXPECT_EQ(Verify({"leaf", "inter"}, "host.test"),
            kVerifyFailed + "the signature of certificate 'O=Pulsarin Test, CN=inter' does not verify");
  // The right root is now the second one of that name. A search that stopped at the first match
  // would still fail here.
  ASSERT_TRUE(Store_->AddCertificate(Der("root")));
  // Two anchors with the same name are both kept; the second does not replace the first or count
  // as a duplicate.
  EXPECT_EQ(Store_->Count(), 2u);
  EXPECT_EQ(Verify({"leaf", "inter"}, "host.test"), "ok");
}

TEST_F(TChainVerification, RefusesEachBrokenRuleWithItsOwnMessage) {
  // Taken once, so the rows that shift the time all start from the same moment.
  const TDateTime now = Now();
  struct {
    const char* Why;
    std::vector<std::string> Chain;
    std::string Host;
    TDateTime When;
    std::string Expected;
  } cases[] = {
      {"wrong name",
       {"leaf", "inter"},
       "other.test",
       now,
       kVerifyFailed + "certificate 'O=Pulsarin Test, CN=leaf' does not match the server name 'other.test'"},
      {"wrong address",
       {"leaf", "inter"},
       "10.1.2.4",
       now,
       kVerifyFailed + "certificate 'O=Pulsarin Test, CN=leaf' does not match the server name '10.1.2.4'"},
      {"expired",
       {"leaf", "inter"},
       "host.test",
       now + 400,
       kVerifyFailed + "certificate 'O=Pulsarin Test, CN=leaf' has expired"},
      {"not yet valid",
       {"leaf", "inter"},
       "host.test",
       now - 2,
       kVerifyFailed + "certificate 'O=Pulsarin Test, CN=leaf' is not yet valid"},
      {"missing intermediate",
       {"leaf"},
       "host.test",
       now,
       kVerifyFailed +
           "certificate 'O=Pulsarin Test, CN=leaf' has an unknown issuer 'O=Pulsarin Test, CN=inter'"},
      {"leaf used as an issuer",
       {"badissuer", "leaf", "inter"},
       "host.test",
       now,
       kVerifyFailed +
           "certificate 'O=Pulsarin Test, CN=leaf' is not a CA and may not sign 'O=Pulsarin Test, "
           "CN=badissuer'"},
      {"key usage without keyCertSign",
       {"undernosign", "nosign"},
       "host.test",
       now,
       kVerifyFailed +
           "the key usage of certificate 'O=Pulsarin Test, CN=nosign' does not allow signing certificates"},
      {"path length exceeded",
       {"deepleaf", "inter2", "inter"},
       "host.test",
       now,
       kVerifyFailed + "the path length limit of certificate 'O=Pulsarin Test, CN=inter' is exceeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    // Verify also checks the alert number, so each row covers both the text and the alert.
    EXPECT_EQ(Verify(c.Chain, c.Host, c.When), c.Expected);
  }
}

TEST_F(TChainVerification, RefusesABrokenSignature) {
  std::vector<TBytes> chain = {Der("leaf"), Der("inter")};
  // A certificate ends with its signature, so a flipped bit five bytes from the end changes a
  // number inside it but no length field. The certificate still parses and fails on the signature
  // alone.
  chain[0][chain[0].size() - 5] ^= 0x01;  // inside the signature value
  try {
    VerifyCertificateChain(chain, "host.test", *Store_, Now());
    // Without this, a verification that did not throw would leave the test with nothing checked.
    ADD_FAILURE() << "a broken signature passed";
  } catch (const EVantroTlsError& e) {
    EXPECT_EQ(std::string(e.what()),
              kVerifyFailed + "the signature of certificate 'O=Pulsarin Test, CN=leaf' does not verify");
  }
  // A changed byte in the signed part breaks it the same way.
  chain = {Der("leaf"), Der("inter")};
  // The issuer's name, CN=inter, does not contain this text, so the match is the leaf's own common
  // name. 'l' is 0x6C, and 0x6C ^ 0x20 is 0x4C, 'L': one byte changes, the length stays, and the
  // certificate still parses.
  const std::string marker = "leaf";
  auto at = std::search(chain[0].begin(), chain[0].end(), marker.begin(), marker.end());
  // Stops before the write below, which would otherwise go past the end of the vector.
  ASSERT_NE(at, chain[0].end());
  *at = 'l' ^ 0x20;  // "Leaf"
  EXPECT_THROW(VerifyCertificateChain(chain, "host.test", *Store_, Now()), EVantroTlsError);
}

// A server that sends a pile of look-alike intermediates cannot keep path building going.
TEST_F(TChainVerification, PathBuildingGivesUpAfterSixtyFourCandidates) {
  std::vector<TBytes> chain = {Der("leaf")};
  // Seventy is more than the limit of 64. Each copy has the leaf's issuer name and the right key,
  // so it is a plausible issuer that fails only at its own signature. Identical copies count
  // separately, or the limit would not be reached.
  for (int i = 0; i < 70; ++i) chain.push_back(Der("inter-other"));
  try {
    VerifyCertificateChain(chain, "host.test", *Store_, Now());
    ADD_FAILURE() << "the chain passed";
  } catch (const EVantroTlsError& e) {
    // The message tells that the search gave up, not that one signature was bad, so this case can
    // be told apart from a short chain that simply fails.
    EXPECT_EQ(std::string(e.what()), kVerifyFailed +
                                         "no path to a trusted certificate was found among the first 64 "
                                         "candidate issuers the server sent");
  }
  // The intermediate behind a few look-alikes is still found; without it, the look-alike's failure is told.
  chain.resize(4);
  // With a single candidate the limit is not in play, and the reason reported is the one that
  // candidate failed for.
  EXPECT_EQ(Verify({"leaf", "inter-other"}, "host.test"),
            kVerifyFailed + "the signature of certificate 'O=Pulsarin Test, CN=inter' does not verify");
  // The chain is now the leaf, three look-alikes and the real intermediate, which is the fourth
  // candidate and well within 64. The search has to go on after each dead end.
  chain.push_back(Der("inter"));
  EXPECT_NO_THROW(VerifyCertificateChain(chain, "host.test", *Store_, Now()));
}

TEST(CertificateMatchesHost, FollowsTheWildcardRule) {
  // Filled in by hand, because the match works on the names in this structure and needs no real
  // certificate.
  TX509CertificateInfo cert;
  // Some of these patterns are there to be ignored: "f*.part.test" has its asterisk inside a
  // label, and "*.com", "*.co.uk" and "*.github.io" sit directly under a public suffix.
  // "*.example.co.uk" is one label further down and counts.
  cert.DnsNames = {"*.wild.test", "exact.test",  "*.com",           "f*.part.test",
                   "*.co.uk",     "*.github.io", "*.example.co.uk", "*.xn--bcher-kva.example"};
  cert.IpAddresses = {TBytes{127, 0, 0, 1}};  // a bracketed literal is read as the address
  // The asterisk stands for exactly one label: a.wild.test matches, while wild.test has none in
  // its place and a.b.wild.test has two. A plain name does not cover names below it, so
  // x.exact.test fails. Letter case and a final dot make no difference.
  const struct {
    const char* Host;
    bool Match;
  } cases[] = {
      {"a.wild.test", true},
      {"A.WILD.TEST", true},
      {"wild.test", false},
      {"a.b.wild.test", false},
      {"exact.test", true},
      {"exact.test.", true},
      {"x.exact.test", false},
      {"example.com", false},
      {"foo.part.test", false},
      {"127.0.0.1", true},
      {"127.0.0.2", false},
      {"::1", false},
      {"[127.0.0.1]", true},
      {"", false},
      // Never directly under a public suffix of the list, ICANN's or a private one.
      {"victim.co.uk", false},
      {"victim.github.io", false},
      {"a.example.co.uk", true},
      // An international name is matched as its A-label.
      {"www.bücher.example", true},
      {"www.bucher.example", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Host);
    EXPECT_EQ(CertificateMatchesHost(cert, c.Host), c.Match);
  }
}

TEST(TVantroTlsTrustStore, ReadsTheSystemStoreAndItsOverrides) {
  // The bundle is at this path on Debian and its relatives; elsewhere this part is left out and
  // the override below is still tested.
  if (std::filesystem::exists("/etc/ssl/certs/ca-certificates.crt")) {
    // Both overrides are set aside for this block, so that a setting in the developer's
    // environment does not take the place of the system store.
    TScopedEnv file("SSL_CERT_FILE", nullptr);
    TScopedEnv dir("SSL_CERT_DIR", nullptr);
    // A lower bound and not an exact number, as the bundle changes with system updates.
    EXPECT_GT(TVantroTlsTrustStore::System()->Count(), 20u);
  }
  TTempDir dir("pulsarin-store");
  const std::string pem = dir.File("one.pem");
  ASSERT_TRUE(MakeSelfSignedCertificate(dir.Path(), "one",
                                        {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"}, "/CN=only",
                                        "", /*Days=*/1));
  // The lambda confines the changed variable to the time the store is read. The checks after it
  // work on what was loaded then.
  const auto store = [&] {
    TScopedEnv file("SSL_CERT_FILE", pem);
    return TVantroTlsTrustStore::System();
  }();
  // One certificate, not one more than the system has: the override replaces the system store and
  // does not add to it.
  ASSERT_EQ(store->Count(), 1u);
  EXPECT_EQ(store->Anchors()[0].Subject, "CN=only");
}

// NIST's Public Key Interoperability Test Suite (the 2011 edition in python3-cryptography-vectors): the
// signature, validity, basic-constraints, path-length and key-usage sections, without the name check.
TEST(VerifyCertificatePath, FollowsThePkitsTestSuite) {
  const std::string dir = "/usr/lib/python3/dist-packages/cryptography_vectors/x509/PKITS_data/certs/";
  // The suite comes from an optional package, so its absence skips the test and does not fail it.
  if (!std::filesystem::exists(dir + "TrustAnchorRootCertificate.crt"))
    GTEST_SKIP() << "python3-cryptography-vectors is not installed";
  // The .crt files hold plain DER, so their bytes go to the parser without the PEM step used
  // elsewhere.
  auto read = [&](const std::string& Name) { return ReadFileData(dir + Name + ".crt"); };
  TVantroTlsTrustStore store;
  ASSERT_TRUE(store.AddCertificate(read("TrustAnchorRootCertificate")));
  // Failure is only a part of the message, because the full text would include the long subject
  // names of the suite. In 4.6.5 a path length of 0 has another CA below it and is exceeded; in
  // 4.6.7 the same CA issues the last certificate directly and the path is valid.
  const struct {
    const char* Test;                // PKITS section
    std::vector<const char*> Chain;  // end entity first
    const char* Failure;             // nullptr: the path is valid; else a part of the message
  } cases[] = {
      {"4.1.1", {"ValidCertificatePathTest1EE", "GoodCACert"}, nullptr},
      {"4.1.2", {"InvalidCASignatureTest2EE", "BadSignedCACert"}, "does not verify"},
      {"4.1.3", {"InvalidEESignatureTest3EE", "GoodCACert"}, "does not verify"},
      {"4.2.1", {"InvalidCAnotBeforeDateTest1EE", "BadnotBeforeDateCACert"}, "is not yet valid"},
      {"4.2.2", {"InvalidEEnotBeforeDateTest2EE", "GoodCACert"}, "is not yet valid"},
      {"4.2.3", {"Validpre2000UTCnotBeforeDateTest3EE", "GoodCACert"}, nullptr},
      {"4.2.4", {"ValidGeneralizedTimenotBeforeDateTest4EE", "GoodCACert"}, nullptr},
      {"4.2.5", {"InvalidCAnotAfterDateTest5EE", "BadnotAfterDateCACert"}, "has expired"},
      {"4.2.6", {"InvalidEEnotAfterDateTest6EE", "GoodCACert"}, "has expired"},
      {"4.2.7", {"Invalidpre2000UTCEEnotAfterDateTest7EE", "GoodCACert"}, "has expired"},
      {"4.2.8", {"ValidGeneralizedTimenotAfterDateTest8EE", "GoodCACert"}, nullptr},
      {"4.6.1", {"InvalidMissingbasicConstraintsTest1EE", "MissingbasicConstraintsCACert"}, "is not a CA"},
      {"4.6.2", {"InvalidcAFalseTest2EE", "basicConstraintsCriticalcAFalseCACert"}, "is not a CA"},
      {"4.6.3", {"InvalidcAFalseTest3EE", "basicConstraintsNotCriticalcAFalseCACert"}, "is not a CA"},
      {"4.6.4", {"ValidbasicConstraintsNotCriticalTest4EE", "basicConstraintsNotCriticalCACert"}, nullptr},
      {"4.6.5",
       {"InvalidpathLenConstraintTest5EE", "pathLenConstraint0subCACert", "pathLenConstraint0CACert"},
       "path length"},
      {"4.6.7", {"ValidpathLenConstraintTest7EE", "pathLenConstraint0CACert"}, nullptr},
      {"4.6.8", {"ValidpathLenConstraintTest8EE", "pathLenConstraint0CACert"}, nullptr},
      {"4.7.1",
       {"InvalidkeyUsageCriticalkeyCertSignFalseTest1EE", "keyUsageCriticalkeyCertSignFalseCACert"},
       "key usage"},
      {"4.7.2",
       {"InvalidkeyUsageNotCriticalkeyCertSignFalseTest2EE", "keyUsageNotCriticalkeyCertSignFalseCACert"},
       "key usage"},
      {"4.7.3", {"ValidkeyUsageNotCriticalTest3EE", "keyUsageNotCriticalCACert"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Test);
    std::vector<TX509CertificateInfo> chain;
    // Parsing stays outside the try block, so a certificate that cannot be read fails the test and
    // is not mistaken for a path that was refused.
    for (const char* name : c.Chain) chain.push_back(ReadCertificateInfo(read(name)));
    std::string outcome = "ok";
    try {
      // Uses the real clock, so the rows expected to pass also depend on today lying within the
      // dates of those certificates.
      VerifyCertificatePath(chain, store, Now());
    } catch (const EVantroTlsError& e) {
      outcome = e.what();
    }
    // A path accepted by mistake leaves "ok" in outcome, which contains none of the expected
    // parts, so the first check catches that too.
    if (c.Failure)
      EXPECT_NE(outcome.find(c.Failure), std::string::npos) << outcome;
    else
      EXPECT_EQ(outcome, "ok");
  }
}
