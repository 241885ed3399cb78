// Certificate verification against openssl's: a matrix of chains made by openssl in the test (extensions
// repeated, weak keys, key usages, look-alike intermediates, wildcards under public suffixes, international
// names), each verdict compared with `openssl verify` for a TLS server, and representative rows through a
// real openssl s_server over TLS 1.3 and 1.2 (the key-usage rows also with gnutls-cli beside us).
#include "netlib/crypto/base64.h"
#include "netlib/tls/host_name.h"
#include "netlib/tls/tls.h"
#include "netlib/tls/verify.h"
#include "tests/netlib/support/tls_test_util.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string kFail = "TLS certificate verification failed: ";
const std::string kCa = "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n";
const std::vector<std::string> kP256 = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"};
// A stand-in extension (2.5.29.99, which nothing uses) whose last identifier byte the test changes to make a
// certificate carry an extension twice: openssl writes each extension it is given only once.
const std::string kStandIn = "2.5.29.99";
constexpr uint8_t kStandInByte = 99;

std::string Subject(const std::string& Name) { return "O=Pulsarin Test, CN=" + Name; }

std::vector<std::string> Ec(const std::string& Curve) {
  return {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:" + Curve};
}
std::vector<std::string> Rsa(int Bits) { return {"-newkey", "rsa:" + std::to_string(Bits)}; }

// ---- DER surgery: a certificate's signed part changed and signed again by its CA.

// The size (header and content) of the DER element at At.
size_t ElementSize(const TBytes& Der, size_t At) {
  size_t length = Der[At + 1];
  size_t header = 2;
  if (length & 0x80) {
    const size_t n = length & 0x7F;
    length = 0;
    for (size_t i = 0; i < n; ++i) length = length * 256 + Der[At + 2 + i];
    header += n;
  }
  return header + length;
}
size_t HeaderSize(const TBytes& Der, size_t At) { return Der[At + 1] & 0x80 ? 2 + (Der[At + 1] & 0x7F) : 2; }

std::string CertificatePem(const TBytes& Der) {
  const std::string b64 = Base64Encode(Der);
  std::string pem = "-----BEGIN CERTIFICATE-----\n";
  for (size_t at = 0; at < b64.size(); at += 64) pem += b64.substr(at, 64) + "\n";
  return pem + "-----END CERTIFICATE-----\n";
}

TBytes DerLength(size_t Length) {
  if (Length < 128) return {static_cast<uint8_t>(Length)};
  TBytes out;
  for (size_t n = Length; n > 0; n >>= 8) out.insert(out.begin(), static_cast<uint8_t>(n & 0xFF));
  out.insert(out.begin(), static_cast<uint8_t>(0x80 | out.size()));
  return out;
}

class TMatrixPki {
 public:
  explicit TMatrixPki(const std::string& Dir) : Dir_(Dir) {}
  std::string File(const std::string& Name) const { return Dir_ + "/" + Name; }

  // Dir/NAME.key and NAME.csr: a key and its request, subject "/O=Pulsarin Test/CN=Subject".
  bool Request(const std::string& Name, const std::vector<std::string>& KeyArgs,
               const std::string& Subj = "") {
    std::vector<std::string> args = {"req",
                                     "-new",
                                     "-nodes",
                                     "-subj",
                                     "/O=Pulsarin Test/CN=" + (Subj.empty() ? Name : Subj),
                                     "-keyout",
                                     File(Name + ".key"),
                                     "-out",
                                     File(Name + ".csr")};
    args.insert(args.end(), KeyArgs.begin(), KeyArgs.end());
    return Ok(RunOpenSsl(args), "request " + Name);
  }
  // Dir/NAME.pem from the request of KeyOf (so several certificates can share one key and name), signed
  // by Ca, with the extension lines Extensions.
  bool Issue(const std::string& Name, const std::string& KeyOf, const std::string& Ca,
             const std::string& Extensions, int Days = 30) {
    WriteFileText(File(Name + ".ext"), "[v3]\n" + Extensions);
    return Ok(
        RunOpenSsl({"x509", "-req", "-in", File(KeyOf + ".csr"), "-CA", File(Ca + ".pem"), "-CAkey",
                    File(Ca + ".key"), "-set_serial", std::to_string(++Serial_), "-out", File(Name + ".pem"),
                    "-extfile", File(Name + ".ext"), "-extensions", "v3", "-days", std::to_string(Days)}),
        "issue " + Name);
  }
  // A key, its request and a certificate of the same name.
  bool Make(const std::string& Name, const std::vector<std::string>& KeyArgs, const std::string& Ca,
            const std::string& Extensions) {
    return Request(Name, KeyArgs) && Issue(Name, Name, Ca, Extensions);
  }
  // Changes the signed part of Dir/NAME.pem with Patch and signs it again with Ca's key (SHA-256).
  bool Resign(const std::string& Name, const std::string& Ca, const std::function<bool(TBytes& Tbs)>& Patch) {
    const TBytes der = PemFileDer(File(Name + ".pem"));
    if (der.size() < 8) return Ok(false, "read " + Name);
    const size_t tbsAt = HeaderSize(der, 0);
    const size_t tbsSize = ElementSize(der, tbsAt);
    TBytes tbs(der.begin() + static_cast<std::ptrdiff_t>(tbsAt),
               der.begin() + static_cast<std::ptrdiff_t>(tbsAt + tbsSize));
    const size_t algAt = tbsAt + tbsSize;
    const TBytes algorithm(der.begin() + static_cast<std::ptrdiff_t>(algAt),
                           der.begin() + static_cast<std::ptrdiff_t>(algAt + ElementSize(der, algAt)));
    if (!Patch(tbs)) return Ok(false, "patch " + Name);
    WriteFileText(File(Name + ".tbs"), std::string(tbs.begin(), tbs.end()));
    if (!Ok(RunOpenSsl({"dgst", "-sha256", "-sign", File(Ca + ".key"), "-out", File(Name + ".sig"),
                        File(Name + ".tbs")}),
            "sign " + Name))
      return false;
    const std::string sig = ReadFileText(File(Name + ".sig"));
    TBytes bits = {0x03};
    const TBytes bitsLength = DerLength(sig.size() + 1);
    bits.insert(bits.end(), bitsLength.begin(), bitsLength.end());
    bits.push_back(0);
    bits.insert(bits.end(), sig.begin(), sig.end());
    TBytes body = tbs;
    body.insert(body.end(), algorithm.begin(), algorithm.end());
    body.insert(body.end(), bits.begin(), bits.end());
    TBytes cert = {0x30};
    const TBytes bodyLength = DerLength(body.size());
    cert.insert(cert.end(), bodyLength.begin(), bodyLength.end());
    cert.insert(cert.end(), body.begin(), body.end());
    WriteFileText(File(Name + ".pem"), CertificatePem(cert));
    return true;
  }
  // Turns the stand-in extension of Dir/NAME.pem into Oid's last byte (2.5.29.Last) and signs it again.
  bool Duplicate(const std::string& Name, const std::string& Ca, uint8_t Last) {
    return Resign(Name, Ca, [&](TBytes& Tbs) {
      const TBytes standIn = {0x06, 0x03, 0x55, 0x1D, kStandInByte};
      auto at = std::search(Tbs.begin(), Tbs.end(), standIn.begin(), standIn.end());
      if (at == Tbs.end()) return false;
      at[4] = Last;
      return true;
    });
  }
  // Sets the validity of Dir/NAME.pem to January 2020 and signs it again.
  bool Expire(const std::string& Name, const std::string& Ca) {
    return Resign(Name, Ca, [](TBytes& Tbs) {
      // TBSCertificate: [0] version, serial, signature algorithm, issuer, validity.
      size_t at = HeaderSize(Tbs, 0);
      for (int skip = 0; skip < 4; ++skip) at += ElementSize(Tbs, at);
      at += HeaderSize(Tbs, at);
      for (const char* when : {"200101000000Z", "200131000000Z"}) {
        if (Tbs[at] != 0x17 || Tbs[at + 1] != 13) return false;  // UTCTime
        std::copy(when, when + 13, Tbs.begin() + static_cast<std::ptrdiff_t>(at + 2));
        at += 15;
      }
      return true;
    });
  }
  // Breaks the signature of Dir/NAME.pem.
  void BreakSignature(const std::string& Name) {
    TBytes der = PemFileDer(File(Name + ".pem"));
    der[der.size() - 3] ^= 0x55;
    WriteFileText(File(Name + ".pem"), CertificatePem(der));
  }

  const std::string& Error() const { return Error_; }

 private:
  std::string Dir_;
  std::string Error_;
  int Serial_ = 1000;
  bool Ok(bool Done, const std::string& What) {
    if (!Done && Error_.empty()) Error_ = "openssl could not " + What;
    return Done;
  }
};

// What openssl's verification of a TLS server certificate says of a row (-purpose sslserver, the
// security level 2 that Debian's TLS default uses, the host name), or that the row is not put to it.
enum TOpenssl : uint8_t { osOk, osRefused, osNotAsked };

struct TMatrixRow {
  const char* Why;
  std::vector<std::string> Chain;  // leaf first, then what the server sends with it
  std::string Host;
  std::string Result;  // ours: "ok" or the failure
  TOpenssl Openssl;
  bool Tls13 = false, Tls12 = false;  // also through a real s_server
};

class TChainMatrix : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (SystemTool("openssl").empty()) return;
    Dir_ = new TTempDir("pulsarin-matrix");
    TMatrixPki pki(Dir_->Path());
    const std::string dnsLocal = "subjectAltName=DNS:localhost\n";
    bool ok = MakeTestCa(Dir_->Path(), "root", Rsa(2048));
    // A CA the store does not know.
    ok = ok && MakeTestCa(Dir_->Path(), "foreign", kP256);
    ok = ok && pki.Make("inter", kP256, "root", kCa);
    ok = ok && pki.Make("leaf", kP256, "inter", dnsLocal);
    // Copies of the intermediate (same key and name): expired, signed by the unknown CA, with a broken
    // signature, and without the right to sign certificates.
    ok = ok && pki.Issue("inter-expired", "inter", "root", kCa) && pki.Expire("inter-expired", "root");
    ok = ok && pki.Issue("inter-foreign", "inter", "foreign", kCa);
    ok = ok && pki.Issue("inter-badsig", "inter", "root", kCa);
    if (ok) pki.BreakSignature("inter-badsig");
    ok = ok && pki.Issue("inter-notca", "inter", "root", "basicConstraints=critical,CA:FALSE\n");
    // Key sizes and curves of the leaf.
    for (int bits : {512, 1024, 2048, 3072})
      ok = ok && pki.Make("rsa" + std::to_string(bits), Rsa(bits), "inter", dnsLocal);
    for (const char* curve : {"P-192", "P-224", "secp256k1", "P-256"})
      ok = ok && pki.Make(std::string("ec-") + curve, Ec(curve), "inter", dnsLocal);
    // Weak intermediates, each with a P-256 leaf.
    const struct {
      const char* Name;
      std::vector<std::string> Key;
    } weakCas[] = {{"ca-rsa512", Rsa(512)}, {"ca-rsa1024", Rsa(1024)}, {"ca-p224", Ec("P-224")}};
    for (const auto& w : weakCas)
      ok = ok && pki.Make(w.Name, w.Key, "root", kCa) &&
           pki.Make(std::string("under-") + w.Name, kP256, w.Name, dnsLocal);
    // Key usage of the leaf.
    ok = ok && pki.Make("ku-enc", Rsa(2048), "inter", dnsLocal + "keyUsage=critical,keyEncipherment\n");
    ok = ok && pki.Make("ku-agree", kP256, "inter", dnsLocal + "keyUsage=critical,keyAgreement\n");
    ok = ok && pki.Make("ku-sign", kP256, "inter", dnsLocal + "keyUsage=critical,digitalSignature\n");
    ok = ok && pki.Make("ku-sign-enc", Rsa(2048), "inter",
                        dnsLocal + "keyUsage=critical,digitalSignature,keyEncipherment\n");
    // Extensions twice: the stand-in holds the second copy.
    const struct {
      const char* Name;
      const char* Issuer;
      std::string Extensions;
      uint8_t Last;  // 2.5.29.Last
    } duplicates[] = {
        {"dup-san", "inter",
         "subjectAltName=DNS:other.test\n" + kStandIn + "=DER:300b82096c6f63616c686f7374\n", 17},
        {"dup-eku", "inter",
         dnsLocal + "extendedKeyUsage=clientAuth\n" + kStandIn + "=DER:300a06082b06010505070301\n", 37},
        {"dup-ku", "inter",
         dnsLocal + "keyUsage=critical,keyEncipherment\n" + kStandIn + "=critical,DER:03020780\n", 15},
        {"dup-ski", "inter", dnsLocal + kStandIn + "=DER:0414" + std::string(40, 'a') + "\n", 14},
        {"dup-bc", "root", "basicConstraints=critical,CA:FALSE\n" + kStandIn + "=critical,DER:30030101ff\n",
         19},
        {"dup-nc", "root",
         kCa + "nameConstraints=critical,permitted;DNS:other.test\n" + kStandIn +
             "=critical,DER:300fa00d300b82096c6f63616c686f7374\n",
         30},
    };
    for (const auto& d : duplicates)
      ok = ok && pki.Make(d.Name, kP256, d.Issuer, d.Extensions) && pki.Duplicate(d.Name, d.Issuer, d.Last);
    ok = ok && pki.Make("under-dup-bc", kP256, "dup-bc", dnsLocal);
    ok = ok && pki.Make("under-dup-nc", kP256, "dup-nc", dnsLocal);
    // Wildcards and international names.
    const struct {
      const char* Name;
      const char* San;
    } names[] = {
        {"wild-co-uk", "DNS:*.co.uk"},
        {"wild-github-io", "DNS:*.github.io"},
        {"wild-com", "DNS:*.com"},
        {"wild-example-co-uk", "DNS:*.example.co.uk"},
        {"idn", "DNS:xn--bcher-kva.example,DNS:*.xn--bcher-kva.example"},
    };
    for (const auto& n : names)
      ok = ok && pki.Make(n.Name, kP256, "inter", std::string("subjectAltName=") + n.San + "\n");
    Ok_ = ok;
    Error_ = pki.Error();
  }
  static void TearDownTestSuite() {
    delete Dir_;
    Dir_ = nullptr;
  }
  void SetUp() override {
    if (!Dir_) GTEST_SKIP() << "openssl is not installed";
    ASSERT_TRUE(Ok_) << Error_;
    Store_ = std::make_shared<TVantroTlsTrustStore>();
    Store_->AddFile(File("root.pem"));
    ASSERT_EQ(Store_->Count(), 1u);
  }

  static std::string File(const std::string& Name) { return Dir_->File(Name); }

  // Our verdict on a chain of the matrix: "ok" or the failure text.
  std::string Verify(const std::vector<std::string>& Chain, const std::string& Host) {
    std::vector<TBytes> certs;
    for (const std::string& n : Chain) certs.push_back(PemFileDer(File(n + ".pem")));
    try {
      VerifyCertificateChain(certs, Host, *Store_, Now());
      return "ok";
    } catch (const EVantroTlsError& e) {
      EXPECT_EQ(e.Alert, 42);
      return e.what();
    }
  }

  // The certificates the server sends with its own, in a PEM file of their own, with the option that
  // names it (Option, the file); nothing when it sends none.
  static std::vector<std::string> SentOption(const std::vector<std::string>& Chain,
                                             const std::string& Option) {
    if (Chain.size() < 2) return {};
    std::string sent;
    for (size_t i = 1; i < Chain.size(); ++i) sent += ReadFileText(File(Chain[i] + ".pem"));
    const std::string path = File("sent.pem");
    WriteFileText(path, sent);
    return {Option, path};
  }

  // openssl's verdict: true when it accepts the chain for a TLS server of that (ASCII) name.
  static bool OpensslAccepts(const std::vector<std::string>& Chain, const std::string& Host,
                             std::string& Output) {
    std::vector<std::string> args = {"verify",           "-purpose", "sslserver", "-auth_level",   "2",
                                     "-verify_hostname", Host,       "-CAfile",   File("root.pem")};
    const std::vector<std::string> sent = SentOption(Chain, "-untrusted");
    args.insert(args.end(), sent.begin(), sent.end());
    args.push_back(File(Chain.front() + ".pem"));
    return RunOpenSsl(args, &Output);
  }

  // Verifies against a real s_server at 127.0.0.1 that sends the chain (Version: "-tls1_3" or "-tls1_2"):
  // "ok" or the failure. With Gnutls set, gnutls-cli then connects too and its output lands there.
  std::string Connect(const std::vector<std::string>& Chain, const std::string& Host, const char* Version,
                      std::string* Gnutls = nullptr) {
    std::vector<std::string> extra = {"-www", Version, "-cipher", "DEFAULT:@SECLEVEL=0"};
    const std::vector<std::string> sent = SentOption(Chain, "-cert_chain");
    extra.insert(extra.end(), sent.begin(), sent.end());
    TSServer server = StartSServerWith(File(Chain.front() + ".pem"), File(Chain.front() + ".key"), extra,
                                       false, {}, "127.0.0.1", Gnutls ? 2 : 1);
    if (!server.Ok()) return "no server: " + server.Error;
    const std::string verdict = VerifiedHandshake(Host, server.Port, Store_);
    if (Gnutls)
      RunProgram({SystemTool("gnutls-cli"), "--x509cafile=" + File("root.pem"),
                  "--port=" + std::to_string(server.Port), "--sni-hostname=" + Host,
                  "--verify-hostname=" + Host, "127.0.0.1"},
                 Gnutls);
    return verdict;
  }

  static const std::vector<TMatrixRow>& Rows();

  std::shared_ptr<TVantroTlsTrustStore> Store_;

 private:
  static TTempDir* Dir_;
  static bool Ok_;
  static inline std::string Error_;
};

TTempDir* TChainMatrix::Dir_ = nullptr;
bool TChainMatrix::Ok_ = false;

std::string Repeated(const std::string& Name, const std::string& Extension) {
  return kFail + "certificate '" + Subject(Name) + "' carries the extension " + Extension + " more than once";
}
std::string WeakRsa(const std::string& Name, int Bits) {
  return kFail + "certificate '" + Subject(Name) + "' has a " + std::to_string(Bits) +
         "-bit RSA key; at least 2048 bits are required";
}
std::string WeakCurve(const std::string& Name, const std::string& Curve, int Bits) {
  return kFail + "certificate '" + Subject(Name) + "' has a " + std::to_string(Bits) + "-bit EC key on " +
         Curve + "; only P-256, P-384 and P-521 are accepted";
}
std::string NoMatch(const std::string& Name, const std::string& Host) {
  return kFail + "certificate '" + Subject(Name) + "' does not match the server name '" + Host + "'";
}
std::string MayNotSign(const std::string& Name) {
  return kFail + "certificate '" + Subject(Name) +
         "' may not sign the handshake (its key usage does not include digitalSignature)";
}

const std::vector<TMatrixRow>& TChainMatrix::Rows() {
  static const std::vector<TMatrixRow> rows = {
      {"a plain chain", {"leaf", "inter"}, "localhost", "ok", osOk, true, true},
      // ---- each extension at most once
      {"two subjectAltNames",
       {"dup-san", "inter"},
       "localhost",
       Repeated("dup-san", "subjectAltName (2.5.29.17)"),
       osRefused,
       true,
       false},
      {"two extended key usages, serverAuth second",
       {"dup-eku", "inter"},
       "localhost",
       Repeated("dup-eku", "extendedKeyUsage (2.5.29.37)"),
       osRefused,
       false,
       false},
      {"two key usages",
       {"dup-ku", "inter"},
       "localhost",
       Repeated("dup-ku", "keyUsage (2.5.29.15)"),
       osRefused,
       false,
       false},
      {"two subject key identifiers",
       {"dup-ski", "inter"},
       "localhost",
       Repeated("dup-ski", "subjectKeyIdentifier (2.5.29.14)"),
       osRefused,
       false,
       false},
      {"an intermediate with CA:FALSE, then CA:TRUE",
       {"under-dup-bc", "dup-bc"},
       "localhost",
       Repeated("dup-bc", "basicConstraints (2.5.29.19)"),
       osRefused,
       true,
       true},
      {"an intermediate with two name constraints",
       {"under-dup-nc", "dup-nc"},
       "localhost",
       Repeated("dup-nc", "nameConstraints (2.5.29.30)"),
       osRefused,
       false,
       false},
      // ---- key strength, of the leaf and of an intermediate
      {"an RSA-512 leaf", {"rsa512", "inter"}, "localhost", WeakRsa("rsa512", 512), osRefused, false, true},
      {"an RSA-1024 leaf",
       {"rsa1024", "inter"},
       "localhost",
       WeakRsa("rsa1024", 1024),
       osRefused,
       true,
       true},
      {"an RSA-2048 leaf", {"rsa2048", "inter"}, "localhost", "ok", osOk, false, false},
      {"an RSA-3072 leaf", {"rsa3072", "inter"}, "localhost", "ok", osOk, false, false},
      {"a P-192 leaf",
       {"ec-P-192", "inter"},
       "localhost",
       WeakCurve("ec-P-192", "P-192", 192),
       osRefused,
       false,
       false},
      // openssl's security level takes P-224 and secp256k1; TLS has no signature scheme for either, so no
      // server could sign a handshake with them.
      {"a P-224 leaf",
       {"ec-P-224", "inter"},
       "localhost",
       WeakCurve("ec-P-224", "P-224", 224),
       osOk,
       false,
       false},
      {"a secp256k1 leaf",
       {"ec-secp256k1", "inter"},
       "localhost",
       WeakCurve("ec-secp256k1", "secp256k1", 256),
       osOk,
       false,
       false},
      {"a P-256 leaf", {"ec-P-256", "inter"}, "localhost", "ok", osOk, false, false},
      {"an RSA-512 intermediate",
       {"under-ca-rsa512", "ca-rsa512"},
       "localhost",
       WeakRsa("ca-rsa512", 512),
       osRefused,
       true,
       true},
      {"an RSA-1024 intermediate",
       {"under-ca-rsa1024", "ca-rsa1024"},
       "localhost",
       WeakRsa("ca-rsa1024", 1024),
       osRefused,
       false,
       false},
      {"a P-224 intermediate",
       {"under-ca-p224", "ca-p224"},
       "localhost",
       WeakCurve("ca-p224", "P-224", 224),
       osOk,
       false,
       false},
      // ---- key usage of a key that signs the handshake. openssl's path check takes any of the server usages
      // (GnuTLS refuses these in the handshake).
      {"RSA, keyEncipherment only", {"ku-enc", "inter"}, "localhost", MayNotSign("ku-enc"), osOk, true, true},
      {"EC, keyAgreement only",
       {"ku-agree", "inter"},
       "localhost",
       MayNotSign("ku-agree"),
       osOk,
       true,
       false},
      {"EC, digitalSignature", {"ku-sign", "inter"}, "localhost", "ok", osOk, true, false},
      {"RSA, digitalSignature and keyEncipherment",
       {"ku-sign-enc", "inter"},
       "localhost",
       "ok",
       osOk,
       false,
       true},
      // ---- path building past a failing copy of the intermediate, in both orders
      {"an expired copy first", {"leaf", "inter-expired", "inter"}, "localhost", "ok", osOk, true, true},
      {"an expired copy second", {"leaf", "inter", "inter-expired"}, "localhost", "ok", osOk, false, false},
      // openssl stops at the first copy whose name and key fit, whatever is wrong with it above; only an
      // expired one it passes over.
      {"a foreign-signed copy first",
       {"leaf", "inter-foreign", "inter"},
       "localhost",
       "ok",
       osRefused,
       true,
       false},
      {"a foreign-signed copy second",
       {"leaf", "inter", "inter-foreign"},
       "localhost",
       "ok",
       osOk,
       false,
       false},
      {"a badly signed copy first",
       {"leaf", "inter-badsig", "inter"},
       "localhost",
       "ok",
       osRefused,
       false,
       false},
      {"a copy that is no CA first",
       {"leaf", "inter-notca", "inter"},
       "localhost",
       "ok",
       osRefused,
       false,
       false},
      {"only the expired copy",
       {"leaf", "inter-expired"},
       "localhost",
       kFail + "certificate '" + Subject("inter") + "' has expired",
       osRefused,
       false,
       false},
      {"only the foreign-signed copy",
       {"leaf", "inter-foreign"},
       "localhost",
       kFail + "certificate '" + Subject("inter") + "' has an unknown issuer '" + Subject("foreign") + "'",
       osRefused,
       false,
       false},
      // Both copies fail one certificate above the leaf: the first found is told.
      {"the expired and the foreign-signed copy",
       {"leaf", "inter-expired", "inter-foreign"},
       "localhost",
       kFail + "certificate '" + Subject("inter") + "' has expired",
       osRefused,
       false,
       false},
      {"the foreign-signed and the expired copy",
       {"leaf", "inter-foreign", "inter-expired"},
       "localhost",
       kFail + "certificate '" + Subject("inter") + "' has an unknown issuer '" + Subject("foreign") + "'",
       osRefused,
       false,
       false},
      // ---- wildcards never directly under a public suffix (openssl takes the first two)
      {"*.co.uk",
       {"wild-co-uk", "inter"},
       "victim.co.uk",
       NoMatch("wild-co-uk", "victim.co.uk"),
       osOk,
       true,
       true},
      {"*.github.io",
       {"wild-github-io", "inter"},
       "victim.github.io",
       NoMatch("wild-github-io", "victim.github.io"),
       osOk,
       false,
       false},
      {"*.com",
       {"wild-com", "inter"},
       "victim.com",
       NoMatch("wild-com", "victim.com"),
       osRefused,
       false,
       false},
      {"*.example.co.uk", {"wild-example-co-uk", "inter"}, "www.example.co.uk", "ok", osOk, false, false},
      // ---- international names, matched as A-labels
      {"a U-label name", {"idn", "inter"}, "bücher.example", "ok", osOk, true, true},
      {"a U-label name in capitals", {"idn", "inter"}, "BÜCHER.example", "ok", osOk, false, false},
      {"a U-label name under a wildcard", {"idn", "inter"}, "www.bücher.example", "ok", osOk, false, false},
      {"another U-label name",
       {"idn", "inter"},
       "bucher.example",
       NoMatch("idn", "bucher.example"),
       osRefused,
       false,
       false},
      {"a name IDNA 2008 does not allow",
       {"idn", "inter"},
       "b\u2603cher.example",
       kFail + "The host name 'b\u2603cher.example' is not a valid internationalized domain name (string "
               "contains "
               "a disallowed character)",
       osNotAsked,
       false,
       false},
  };
  return rows;
}

}  // namespace

TEST_F(TChainMatrix, VerdictsAgreeWithOpensslVerify) {
  for (const TMatrixRow& row : Rows()) {
    SCOPED_TRACE(row.Why);
    EXPECT_EQ(Verify(row.Chain, row.Host), row.Result);
    if (row.Openssl == osNotAsked) continue;
    std::string output;
    EXPECT_EQ(OpensslAccepts(row.Chain, AsciiHostName(row.Host), output), row.Openssl == osOk) << output;
  }
}

// GnuTLS's client refuses a server whose key usage does not allow signing the handshake, as we do (openssl's
// path check takes those rows, and its client does not look): gnutls-cli tries the key-usage rows too.
TEST_F(TChainMatrix, VerdictsThroughARealServerOverTls13AndTls12) {
  const bool gnutls = !SystemTool("gnutls-cli").empty();
  for (const TMatrixRow& row : Rows()) {
    const bool keyUsage = gnutls && row.Chain.front().starts_with("ku-");
    for (const char* version : {"-tls1_3", "-tls1_2"}) {
      if (!(std::string(version) == "-tls1_3" ? row.Tls13 : row.Tls12)) continue;
      SCOPED_TRACE(std::string(version) + ": " + row.Why);
      std::string output;
      EXPECT_EQ(Connect(row.Chain, row.Host, version, keyUsage ? &output : nullptr), row.Result);
      if (!keyUsage) continue;
      EXPECT_EQ(output.find("Handshake was completed") != std::string::npos, row.Result == "ok") << output;
      EXPECT_EQ(output.find("Key usage violation") != std::string::npos, row.Result != "ok") << output;
    }
  }
}

TEST(AsciiHostName, ConvertsULabelsAndRefusesWhatIdna2008DoesNot) {
  const struct {
    const char* Name;
    const char* Ascii;  // nullptr: refused with Error
    const char* Error;
  } cases[] = {
      {"bücher.example", "xn--bcher-kva.example", nullptr},
      {"BÜCHER.Example", "xn--bcher-kva.example", nullptr},
      // Non-transitional: the sharp s stays a letter of its own.
      {"faß.de", "xn--fa-hia.de", nullptr},
      {"例え.テスト", "xn--r8jz45g.xn--zckzah", nullptr},
      // ASCII names go as they are, even where IDNA would object.
      {"Mail.Example.COM", "Mail.Example.COM", nullptr},
      {"ab--cd.example", "ab--cd.example", nullptr},
      {"\xCC\x81"
       "abc.example",
       nullptr,
       "The host name '\xCC\x81"
       "abc.example' is not a valid internationalized domain name (string contains a "
       "forbidden leading combining character)"},
      {"\xFF.example", nullptr, "The host name is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Ascii) {
      EXPECT_EQ(AsciiHostName(c.Name), c.Ascii);
      continue;
    }
    try {
      AsciiHostName(c.Name);
      ADD_FAILURE() << "accepted";
    } catch (const EVantroTlsError& e) {
      EXPECT_EQ(std::string(e.what()), c.Error);
      EXPECT_EQ(e.Alert, 80);
    }
  }
}

TEST(IsPublicSuffix, FollowsThePublicSuffixList) {
  const struct {
    const char* Name;
    bool Suffix;
  } cases[] = {
      {"com", true},
      {"co.uk", true},
      {"github.io", true},
      {"example.co.uk", false},
      {"example.com", false},
      {"xn--p1ai", true},
      {"wild.test", false},
      // Every top-level name is one, listed or not.
      {"test", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(IsPublicSuffix(c.Name), c.Suffix);
  }
}

// The ClientHello names an international server by its A-label; a name with none is refused before anything
// is sent.
TEST(TVantroTlsClient, SendsTheALabelOfAnInternationalName) {
  TVantroTlsClient client("bücher.example");
  client.StartHandshake();
  const TBytes hello = client.TakeAllOutput();
  const std::string text(hello.begin(), hello.end());
  EXPECT_NE(text.find("xn--bcher-kva.example"), std::string::npos);
  TVantroTlsClient bad("b\u2603cher.example");
  EXPECT_THROW(bad.StartHandshake(), EVantroTlsError);
  EXPECT_EQ(bad.PendingOutput(), 0);
}
