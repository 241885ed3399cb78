// pulsarin-dev cert FILE: the subject, issuer, validity and key of the certificates in a PEM or DER file, as
// the network library's DER reader sees them.
#include "base/date_time.h"
#include "base/hex.h"
#include "netlib/crypto/asn1.h"
#include "netlib/crypto/asn1_document.h"
#include "netlib/crypto/pem.h"
#include "netlib/crypto/support.h"
#include "netlib/tls/verify.h"
#include "tools/commands.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace {

// Counts the bits from the highest one set, by shifting the first byte until its top bit is 1. For
// 01 00 01 that is 24 minus 7 shifts, 17 bits. The number must come without leading zero bytes: a
// first byte of 0 never gets a top bit, and the count runs down to 0.
int BitLength(const TBytes& Magnitude) {
  if (Magnitude.empty()) return 0;
  int bits = static_cast<int>(Magnitude.size()) * 8;
  for (uint8_t top = Magnitude[0]; bits > 0 && !(top & 0x80); top = static_cast<uint8_t>(top << 1)) --bits;
  return bits;
}

std::string KeyText(TVantroCryptoAsn1Document& Cert) {
  const std::string alg = Cert.GetOid("PublicKeyAlgorithm");
  if (alg == "1.2.840.113549.1.1.1" || alg == "1.2.840.113549.1.1.10") {
    // For RSA the key bytes are a DER structure themselves, so they are parsed as a second
    // document to reach the modulus, whose length is the key size.
    TVantroCryptoAsn1Document key(afRsaPublicKey, Cert.GetBytes("SubjectPublicKey"));
    const char* kind = alg == "1.2.840.113549.1.1.1" ? "RSA" : "RSA-PSS";
    return std::string(kind) + " " + std::to_string(BitLength(key.GetUnsignedInteger("PubMod"))) + " bits";
  }
  if (alg == "1.2.840.10045.2.1") {
    TVantroCryptoLexemInfo* params = Cert.FindElement("PublicKeyParameters");
    // A named curve is given as an object identifier. Anything else cannot be looked up by name,
    // and reading an identifier from it would make no sense, so it is reported as it is.
    if (params->HasFlag(lfEmpty) || params->Data.DataType != dtObjectIdentifier)
      return "EC (explicit parameters)";
    const std::string curve = GetOid(*params);
    if (curve == "1.2.840.10045.3.1.7") return "EC P-256 (256 bits)";
    if (curve == "1.3.132.0.34") return "EC P-384 (384 bits)";
    if (curve == "1.3.132.0.35") return "EC P-521 (521 bits)";
    if (curve == "1.3.132.0.10") return "EC secp256k1 (256 bits)";
    return "EC curve " + curve;
  }
  if (alg == "1.3.101.112") return "Ed25519 (256 bits)";
  if (alg == "1.3.101.113") return "Ed448 (456 bits)";
  if (alg == "1.2.840.10040.4.1") return "DSA";
  return "unknown algorithm " + alg;
}

// Prints as it reads, so a field that throws leaves the lines before it on the output. DevCert
// catches the error and reports it.
void PrintCertificate(const TBytes& Der) {
  TVantroCryptoAsn1Document cert(afCertificate, Der);
  const std::string sig = cert.GetOid("OuterSignatureAlgorithm");
  const TX509SignatureAlgorithm* algorithm = FindSignatureAlgorithm(sig);
  // Null for an algorithm the table does not know; the last line then prints the bare identifier.
  const char* sigName = algorithm ? algorithm->Name : nullptr;
  std::printf("subject: %s\n", DistinguishedNameText(cert, *cert.FindElement("Subject")).c_str());
  std::printf("issuer: %s\n", DistinguishedNameText(cert, *cert.FindElement("Issuer")).c_str());
  std::printf("serial: %s\n", HexText(cert.GetBytes("SerialNumber")).c_str());
  std::printf("valid from: %s (local time)\n",
              DateTimeToText(GetDateTime(*cert.FindElement("NotBefore"))).c_str());
  std::printf("valid until: %s (local time)\n",
              DateTimeToText(GetDateTime(*cert.FindElement("NotAfter"))).c_str());
  std::printf("key: %s\n", KeyText(cert).c_str());
  // The joined string is a temporary that lives until the end of this statement, so its c_str
  // stays valid during the call.
  std::printf("signature: %s\n", sigName ? (std::string(sigName) + " (" + sig + ")").c_str() : sig.c_str());
}

}  // namespace

int DevCert(std::span<char*> Args) {
  if (Args.size() != 1) {
    std::fprintf(stderr, "usage: pulsarin-dev cert FILE\n");
    return 2;
  }
  std::ifstream in(Args[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "pulsarin-dev cert: cannot read %s\n", Args[0]);
    return 1;
  }
  // The extra parentheses around the first iterator keep the line from being read as a function
  // declaration.
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<TBytes> certs;
  if (LooksLikePem(content)) {
    // A PEM file may also hold other blocks, such as a private key; they are skipped, and a file
    // with nothing else counts as a failure. Content that is not PEM is taken whole as one DER
    // certificate.
    for (TPemBlock& b : PemDecode(content))
      if (b.Label == "CERTIFICATE" || b.Label == "X509 CERTIFICATE") certs.push_back(std::move(b.Data));
    if (certs.empty()) {
      std::fprintf(stderr, "pulsarin-dev cert: %s holds no PEM certificate\n", Args[0]);
      return 1;
    }
  } else {
    certs.emplace_back(content.begin(), content.end());
  }
  int failures = 0;
  for (size_t i = 0; i < certs.size(); ++i) {
    if (certs.size() > 1) std::printf("%scertificate %zu of %zu\n", i ? "\n" : "", i + 1, certs.size());
    // The try is inside the loop so that one unreadable certificate does not hide those after it;
    // the exit code still becomes 1.
    try {
      PrintCertificate(certs[i]);
    } catch (const EVantroCryptoError& e) {
      // stdout may be buffered while stderr is not. Flushing first keeps the error below the lines
      // already printed for this certificate.
      std::fflush(stdout);
      std::fprintf(stderr, "pulsarin-dev cert: %s: %s\n", Args[0], e.what());
      ++failures;
    }
  }
  return failures ? 1 : 0;
}
