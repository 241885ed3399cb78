// The server's public key and the handshake signature checks.
#include "netlib/crypto/asn1_document.h"
#include "netlib/crypto/bytes.h"
#include "netlib/crypto/crypto.h"
#include "netlib/crypto/public_key.h"
#include "netlib/tls/keys.h"
#include "netlib/tls/messages.h"
#include "netlib/tls/protocol_numbers.h"

namespace {

// Turns a server certificate into a checked RSA or EC public key and uses it to verify handshake
// signatures and encrypt the premaster secret. The constructor sets Kind, on which the later
// methods branch, and fills either Modulus and Exponent or Curve and Point. Verify looks up the
// wire scheme in a table to learn the key kind, hash, curve and padding it demands, while
// VerifyLegacy has the hashes fixed by the key kind. Both answer false on a bad signature or a
// crypto error; the constructor and EncryptPremaster raise instead.
struct TSchemeRow {
  uint16_t Scheme;
  TVantroTlsSignatureInfo Info;
};

constexpr uint8_t P256 = ecP256, P384 = ecP384, P521 = ecP521;
constexpr uint8_t Pkcs1 = kSignaturePaddingPkcs1, Pss = kSignaturePaddingPss;

// Columns are key kind, hash, curve, padding and whether TLS 1.3 accepts the scheme for a
// handshake signature. PKCS#1 and SHA-1 rows are false there. A curve of 0 means that the scheme
// names none.
const TSchemeRow kSchemes[] = {
    {sigRsaPkcs1Sha1, {akRsa, haSha1, 0, Pkcs1, false}},
    {sigEcdsaSha1, {akEcdsa, haSha1, 0, 0, false}},
    {sigRsaPkcs1Sha256, {akRsa, haSha256, 0, Pkcs1, false}},
    {sigEcdsaSecp256r1Sha256, {akEcdsa, haSha256, P256, 0, true}},
    {sigRsaPkcs1Sha384, {akRsa, haSha384, 0, Pkcs1, false}},
    {sigEcdsaSecp384r1Sha384, {akEcdsa, haSha384, P384, 0, true}},
    {sigRsaPkcs1Sha512, {akRsa, haSha512, 0, Pkcs1, false}},
    {sigEcdsaSecp521r1Sha512, {akEcdsa, haSha512, P521, 0, true}},
    {sigRsaPssRsaeSha256, {akRsa, haSha256, 0, Pss, true}},
    {sigRsaPssRsaeSha384, {akRsa, haSha384, 0, Pss, true}},
    {sigRsaPssRsaeSha512, {akRsa, haSha512, 0, Pss, true}},
};

}  // namespace

bool LookupSignatureScheme(uint16_t Scheme, TVantroTlsSignatureInfo& Info) {
  // Cleared first, so an unknown scheme leaves default values and not those of an earlier lookup.
  Info = TVantroTlsSignatureInfo();
  for (const TSchemeRow& r : kSchemes) {
    if (r.Scheme == Scheme) {
      Info = r.Info;
      return true;
    }
  }
  return false;
}

TVantroTlsPeerKey::TVantroTlsPeerKey(const TBytes& Certificate) {
  TVantroCryptoAsn1Document cert(afCertificate, Certificate);
  const std::string algorithm = cert.GetOid("PublicKeyAlgorithm");
  TBytes key = cert.GetBytes("SubjectPublicKey");
  if (algorithm == "1.2.840.113549.1.1.1") {
    TVantroCryptoAsn1Document rsa(afRsaPublicKey, key);
    Modulus = rsa.GetUnsignedInteger("PubMod");
    Exponent = rsa.GetUnsignedInteger("PubExp");
    // Accepts moduli of 64 to 1024 bytes, and odd exponents from 3 up to 8 bytes long. The numbers
    // are big-endian, so back() holds the lowest bit, and the size tests come first so that it has
    // a byte to read. Exponent 65537 is 01 00 01 and passes; 1 is odd but fails the last test.
    const bool ok = Modulus.size() >= 64 && Modulus.size() <= 1024 && !Exponent.empty() &&
                    Exponent.size() <= 8 && (Modulus.back() & 1) && (Exponent.back() & 1) &&
                    !(Exponent.size() == 1 && Exponent[0] < 3);
    if (!ok) RaiseTls("Unsupported RSA certificate public key", adBadCertificate);
    Kind = akRsa;
  } else if (algorithm == "1.2.840.10045.2.1") {
    const std::string curve = cert.GetOid("PublicKeyParameters");
    size_t size;
    const char* name;
    // The expected size is one format byte plus two coordinates: 1 + 2 * 32 = 65 for P-256, and 1
    // + 2 * 66 = 133 for P-521.
    if (curve == "1.2.840.10045.3.1.7") {
      Curve = ecP256, size = 65, name = "P-256";
    } else if (curve == "1.3.132.0.34") {
      Curve = ecP384, size = 97, name = "P-384";
    } else if (curve == "1.3.132.0.35") {
      Curve = ecP521, size = 133, name = "P-521";
    } else {
      RaiseTls("Unsupported EC certificate curve", adBadCertificate);
    }
    if (key.size() != size)
      RaiseTls(std::string("Invalid ") + name + " certificate public key", adBadCertificate);
    if (key[0] != 4) RaiseTls("Compressed EC certificate key is unsupported", adBadCertificate);
    Point = key;
    Kind = akEcdsa;
  } else {
    RaiseTls("Unsupported certificate public-key algorithm", adBadCertificate);
  }
  WipeBytes(key);
}

TVantroTlsPeerKey::~TVantroTlsPeerKey() {
  WipeBytes(Modulus);
  WipeBytes(Exponent);
  WipeBytes(Point);
}

bool TVantroTlsPeerKey::Verify(uint16_t Scheme, const TBytes& Content, const TBytes& Signature,
                               bool Tls13) const {
  TVantroTlsSignatureInfo info;
  if (!LookupSignatureScheme(Scheme, info)) return false;
  if (info.KeyKind != Kind) return false;
  // TLS 1.3 ties an ECDSA scheme to one curve, TLS 1.2 does not: 0x0403 with a P-384 key is
  // refused when Tls13 is true and goes on to the signature check otherwise.
  if (Tls13 && (!info.Tls13 || (info.KeyKind == akEcdsa && info.Curve != Curve))) return false;
  try {
    const auto hash = static_cast<TVantroCryptoHashAlgorithm>(info.Hash);
    const TBytes digest = HashBytes(hash, Content);
    if (Kind == akRsa)
      return RsaVerify(hash, info.Padding == Pss ? rpPss : rpPkcs1v15, digest, Signature, Modulus, Exponent,
                       info.Padding == Pss ? -1 : 0);
    return EcdsaVerify(static_cast<TVantroCryptoEcCurve>(Curve), digest, Signature, Point);
  } catch (const EVantroCryptoError&) {
    return false;
  }
}

bool TVantroTlsPeerKey::VerifyLegacy(const TBytes& Content, const TBytes& Signature) const {
  try {
    if (Kind == akEcdsa)
      return EcdsaVerify(static_cast<TVantroCryptoEcCurve>(Curve), HashBytes(haSha1, Content), Signature,
                         Point);
    if (Kind != akRsa) return false;
    // The signature must be as long as the modulus and smaller in value, since s and s + Modulus
    // give the same power and would otherwise both be accepted.
    if (Signature.size() != Modulus.size() || !MagnitudeLess(StripLeadingZeros(Signature), Modulus))
      return false;
    // The 16-byte MD5 and 20-byte SHA-1 digests stand side by side, 36 bytes with no hash
    // identifier around them, so the padding is checked by hand below.
    const TBytes expected = ConcatBytes(HashBytes(haMd5, Content), HashBytes(haSha1, Content));
    TBytes m = ModPowPublic(Signature, Exponent, Modulus);
    // The block must be 00 01, at least eight FF bytes, 00, then the digests: 2 + 8 + 1 + 36 = 47
    // bytes at least. With a 256-byte modulus i stops at 219, leaving exactly 36 bytes after the
    // zero. Requiring that exact rest keeps extra data from following the digests.
    bool ok = m.size() >= 47 && m[0] == 0 && m[1] == 1;
    size_t i = 2;
    while (ok && i < m.size() && m[i] == 0xFF) ++i;
    ok = ok && i >= 10 && i < m.size() && m[i] == 0 && m.size() - i - 1 == expected.size() &&
         ConstantTimeEqual(TBytes(m.begin() + static_cast<std::ptrdiff_t>(i + 1), m.end()), expected);
    WipeBytes(m);
    return ok;
  } catch (const EVantroCryptoError&) {
    return false;
  }
}

TBytes TVantroTlsPeerKey::EncryptPremaster(const TBytes& Plaintext) const {
  if (Kind != akRsa) RaiseTls("RSA key exchange requires an RSA key", adIllegalParameter);
  const size_t k = Modulus.size();
  // Eleven is the three fixed bytes plus the minimum of eight padding bytes, and the test also
  // keeps the unsigned subtraction below from wrapping.
  if (Plaintext.size() + 11 > k) RaiseTls("RSA key-exchange plaintext is too long", adInternalError);
  TBytes block(k, 0);
  block[1] = 2;
  // For a 48-byte plaintext and a 256-byte modulus this is 205 bytes, at 2 to 206; byte 207 stays
  // zero as the separator and the plaintext starts at 208.
  TBytes padding = RandomBytes(static_cast<int64_t>(k - 3 - Plaintext.size()));
  // Zero bytes are drawn again because the receiver takes the first zero after the 00 02 start as
  // the end of the padding.
  for (uint8_t& b : padding) {
    while (b == 0) b = RandomBytes(1)[0];
  }
  std::copy(padding.begin(), padding.end(), block.begin() + 2);
  std::copy(Plaintext.begin(), Plaintext.end(), block.end() - static_cast<std::ptrdiff_t>(Plaintext.size()));
  TBytes out;
  try {
    out = ModPowPublic(block, Exponent, Modulus);
  } catch (const EVantroCryptoError& e) {
    // The block contains the plaintext, so it is wiped on the failure path as well before the
    // error is raised again as a TLS error.
    WipeBytes(block);
    WipeBytes(padding);
    RaiseTls(std::string("RSA key exchange failed: ") + e.what(), adInternalError);
  }
  WipeBytes(block);
  WipeBytes(padding);
  return out;
}
