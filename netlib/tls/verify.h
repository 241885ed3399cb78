// Certificate-chain verification for the TLS client: the trust store, the facts of one X.509 certificate
// that verification needs, and the chain check itself.
//
// A chain passes when a path leads from the server's first certificate to an anchor of the trust store
// through certificates the server sent (path building tries every candidate issuer, see
// VerifyCertificatePath), each signature checks out (RSA PKCS#1 v1.5 and PSS, ECDSA) with a hash that is
// still trusted (never MD5 or SHA-1), every certificate is valid now, carries each extension at most once and
// no critical extension the verifier does not process, and has a strong key (RSA of 2048 bits or more, EC on
// P-256, P-384 or P-521), every issuer is a CA (basic constraints) allowed to sign certificates (key usage)
// within its path length, and for servers (an extended key usage, where present, allows serverAuth), the
// first certificate names the server (subjectAltName: DNS names with the single-label wildcard rule, never
// directly under a public suffix; IP addresses), may sign the handshake (a key usage, where present, allows
// digitalSignature), and its names lie within the name constraints (DNS and IP subtrees) of every CA in the
// path. The trust anchors' own signatures, extensions and keys are taken as they are. Failures are
// EVantroTlsError with alert 42 (bad_certificate) and a text that says which check failed for which
// certificate.
#pragma once

#include "base/bytes.h"
#include "base/date_time.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TVantroCryptoAsn1Document;
class TVantroCryptoLexemInfo;

// One subtree of a name constraint: a DNS name (every name at or below it; a leading dot: strictly below),
// an IP network (address and mask of the same length), or another kind of name the verifier does not check
// (OtherTag: its context tag, 4 for a directory name).
struct TX509NameSubtree {
  enum TKind : uint8_t { nkDns, nkIp, nkOther };
  TKind Kind = nkOther;
  std::string Dns;
  TBytes Address, Mask;
  uint8_t OtherTag = 0;
};

// The facts of one certificate, read with the DER reader.
struct TX509CertificateInfo {
  TBytes Der;
  TBytes Tbs;                   // the signed part, whole
  TBytes IssuerDer;             // the issuer name, whole
  TBytes SubjectDer;            // the subject name, whole
  std::string Subject, Issuer;  // as text: "C=DE, O=Example, CN=host"
  std::string SignatureOid;
  TBytes SignatureParams;  // the whole parameters element, empty when absent
  TBytes Signature;
  TDateTime NotBefore = 0, NotAfter = 0;  // local time, as the DER reader gives them
  std::string KeyOid, CurveOid;
  TBytes PublicKey;  // the subjectPublicKey bits
  bool HasBasicConstraints = false, IsCa = false;
  int32_t PathLength = -1;  // -1: no limit
  int32_t KeyBits = 0;      // the RSA modulus length or the size of the EC curve, in bits; 0 when unknown
  bool HasKeyUsage = false;
  bool KeyCertSign = false, DigitalSignature = false;
  bool HasSubjectAltName = false;
  std::vector<std::string> DnsNames;
  std::vector<TBytes> IpAddresses;
  std::vector<uint8_t> OtherNameTags;  // the context tags of the other subjectAltName entries
  bool HasExtendedKeyUsage = false;
  std::vector<std::string> ExtendedKeyUsages;  // purpose OIDs
  bool HasNameConstraints = false;
  std::vector<TX509NameSubtree> PermittedSubtrees, ExcludedSubtrees;
  // The OIDs of critical extensions the verifier does not process (any makes the certificate unusable).
  std::vector<std::string> UnprocessedCriticalExtensions;
  // The OID of the first extension the certificate carries more than once (which makes it unusable).
  std::string DuplicateExtension;
};

// A certificate signature algorithm: its name, how it signs and with which hash. WeakHash names a hash that
// is no longer trusted for certificate signatures ("MD5", "SHA-1", ...), null otherwise; Hash is a facade
// hash (TVantroCryptoHashAlgorithm) or -1 where the verifier cannot check the algorithm.
struct TX509SignatureAlgorithm {
  enum TKind : uint8_t { skRsaPkcs1, skRsaPss, skEcdsa, skDsa, skEdDsa };
  const char* Oid;
  const char* Name;
  TKind Kind;
  int8_t Hash;
  const char* WeakHash;
};
// The row of a signature algorithm OID; null for one the table does not know.
const TX509SignatureAlgorithm* FindSignatureAlgorithm(std::string_view Oid);
// The untrusted hash a certificate is signed with ("MD5", "SHA-1", ... also for RSA-PSS parameters that
// name SHA-1 or leave the hash at its SHA-1 default); empty when its signature hash is trusted or unknown.
std::string WeakSignatureHash(const TX509CertificateInfo& Cert);

// Reads a DER certificate (EVantroCryptoError for a malformed one or malformed extensions).
TX509CertificateInfo ReadCertificateInfo(const TBytes& Der);
// A distinguished name (the Issuer or Subject element of a certificate) as text: NAME=value in the
// certificate's order, joined by ", " (" + " inside one RDN); values escaped as in RFC 4514 (separators,
// quotes and edge blanks with a backslash, control bytes as \XX), values that are not strings as "#" and the
// hexadecimal of their whole encoding (tag, length and content). Name is an element of Doc.
std::string DistinguishedNameText(const TVantroCryptoAsn1Document& Doc, TVantroCryptoLexemInfo& Name);

// Trust anchors. Immutable once built; shared between clients.
class TVantroTlsTrustStore {
 public:
  TVantroTlsTrustStore() = default;
  // The system store: the file named by SSL_CERT_FILE, else the folder named by SSL_CERT_DIR, else
  // /etc/ssl/certs/ca-certificates.crt, else every file in /etc/ssl/certs. Loaded once per process for each
  // distinct setting of those variables.
  static std::shared_ptr<const TVantroTlsTrustStore> System();
  // Every CERTIFICATE block of PEM text (unreadable certificates are skipped).
  static std::shared_ptr<TVantroTlsTrustStore> FromPem(std::string_view Text);
  void AddFile(const std::string& Path);
  void AddDirectory(const std::string& Path);
  // False when the certificate cannot be read.
  bool AddCertificate(const TBytes& Der);
  size_t Count() const { return Anchors_.size(); }
  const std::vector<TX509CertificateInfo>& Anchors() const { return Anchors_; }

 private:
  std::vector<TX509CertificateInfo> Anchors_;
};

// Verifies Chain (the server's certificates, its own first) for HostName at the local time Now. HostName may
// be internationalized (U-labels); it is matched in its ASCII form (AsciiHostName), and a name that has none
// is refused. The first certificate must allow its key to sign the handshake: verified connections take only
// key exchanges the server signs.
void VerifyCertificateChain(const std::vector<TBytes>& Chain, const std::string& HostName,
                            const TVantroTlsTrustStore& Store, TDateTime Now);
// The path part of the verification (everything but the server name), for certificates already read.
// Path building: when an issuer candidate fails (its signature, its rights, its validity, its key, or no path
// above it), the other certificates of the issuer's name are tried, among the anchors and the certificates
// sent, depth first and at most 64 sent candidates in all. When no path works, the failure found furthest
// from the leaf is reported.
void VerifyCertificatePath(const std::vector<TX509CertificateInfo>& Chain, const TVantroTlsTrustStore& Store,
                           TDateTime Now);
// Whether a certificate names the host: DNS names (case-insensitive, "*." matching exactly one leftmost
// label, never directly under a public suffix of the Public Suffix List: "*.co.uk" matches nothing) or, for
// an IP literal, its IP addresses. An internationalized host name is matched in its ASCII form.
bool CertificateMatchesHost(const TX509CertificateInfo& Cert, const std::string& HostName);
