// Certificate-chain verification.
#include "netlib/tls/verify.h"

#include "base/hex.h"
#include "base/strings.h"
#include "base/threads.h"
#include "netlib/crypto/asn1.h"
#include "netlib/crypto/asn1_document.h"
#include "netlib/crypto/crypto.h"
#include "netlib/crypto/pem.h"
#include "netlib/crypto/public_key.h"
#include "netlib/crypto/support.h"
#include "netlib/net/sys.h"
#include "netlib/tls/host_name.h"
#include "netlib/tls/messages.h"
#include "netlib/tls/protocol_numbers.h"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <span>

namespace {

constexpr size_t kMaxPath = 10;

struct TOidName {
  std::string_view Oid;
  const char* Name;
};

constexpr TOidName kAttributeNames[] = {
    {"2.5.4.3", "CN"},
    {"2.5.4.4", "SN"},
    {"2.5.4.5", "serialNumber"},
    {"2.5.4.6", "C"},
    {"2.5.4.7", "L"},
    {"2.5.4.8", "ST"},
    {"2.5.4.9", "street"},
    {"2.5.4.10", "O"},
    {"2.5.4.11", "OU"},
    {"2.5.4.12", "title"},
    {"2.5.4.42", "GN"},
    {"2.5.4.43", "initials"},
    {"2.5.4.46", "dnQualifier"},
    {"2.5.4.65", "pseudonym"},
    {"2.5.4.97", "organizationIdentifier"},
    {"0.9.2342.19200300.100.1.1", "UID"},
    {"0.9.2342.19200300.100.1.25", "DC"},
    {"1.2.840.113549.1.9.1", "emailAddress"},
};

constexpr std::string_view kBasicConstraintsSchema = R"(SEQ {"CA" OPTIONAL BOOL, "PathLen" OPTIONAL INT})";
constexpr std::string_view kKeyUsageSchema = R"("Bits" BIT)";
constexpr std::string_view kSubjectAltNameSchema =
    R"("Names" SEQ[] {"Name" CHOICE {"Dns" [2] IMPLICIT IA5STR, "Ip" [7] IMPLICIT OCTSTR, "Other" ANY}})";
constexpr std::string_view kExtendedKeyUsageSchema = R"("Purposes" SEQ[] {"Purpose" OID})";
#define GENERAL_SUBTREES                                                                              \
  R"(SEQ[] {SEQ {"Base" CHOICE {"Dns" [2] IMPLICIT IA5STR, "Ip" [7] IMPLICIT OCTSTR, "Other" ANY}, )" \
  R"("Minimum" OPTIONAL [0] IMPLICIT INT, "Maximum" OPTIONAL [1] IMPLICIT INT}})"
constexpr std::string_view kNameConstraintsSchema =
    R"(SEQ {"Permitted" OPTIONAL [0] IMPLICIT )" GENERAL_SUBTREES R"(, )"
    R"("Excluded" OPTIONAL [1] IMPLICIT )" GENERAL_SUBTREES R"(})";
#undef GENERAL_SUBTREES

// The extensions the verifier processes; a critical extension outside this list makes a certificate unusable.
constexpr std::string_view kOidBasicConstraints = "2.5.29.19", kOidKeyUsage = "2.5.29.15",
                           kOidSubjectAltName = "2.5.29.17", kOidExtendedKeyUsage = "2.5.29.37",
                           kOidNameConstraints = "2.5.29.30";
// Names of the common extensions, for messages.
constexpr TOidName kExtensionNames[] = {
    {"2.5.29.14", "subjectKeyIdentifier"},
    {kOidKeyUsage, "keyUsage"},
    {kOidSubjectAltName, "subjectAltName"},
    {"2.5.29.18", "issuerAltName"},
    {kOidBasicConstraints, "basicConstraints"},
    {kOidNameConstraints, "nameConstraints"},
    {"2.5.29.31", "cRLDistributionPoints"},
    {"2.5.29.32", "certificatePolicies"},
    {"2.5.29.33", "policyMappings"},
    {"2.5.29.35", "authorityKeyIdentifier"},
    {"2.5.29.36", "policyConstraints"},
    {kOidExtendedKeyUsage, "extendedKeyUsage"},
    {"2.5.29.54", "inhibitAnyPolicy"},
    {"1.3.6.1.5.5.7.1.1", "authorityInfoAccess"},
    {"1.3.6.1.5.5.7.1.24", "TLS feature"},
    {"1.3.6.1.4.1.11129.2.4.2", "signed certificate timestamps"},
};
// Key algorithms.
constexpr std::string_view kOidRsaEncryption = "1.2.840.113549.1.1.1", kOidRsaPss = "1.2.840.113549.1.1.10",
                           kOidEcPublicKey = "1.2.840.10045.2.1";
// Named curves: the size of their keys, and whether a verified connection takes keys on them (the curves
// TLS has signature schemes for).
struct TCurveRow {
  const char* Oid;
  const char* Name;
  int32_t Bits;
  bool Accepted;
};
constexpr TCurveRow kCurves[] = {
    {"1.2.840.10045.3.1.1", "P-192", 192, false},
    {"1.3.132.0.33", "P-224", 224, false},
    {"1.3.132.0.10", "secp256k1", 256, false},
    {"1.2.840.10045.3.1.7", "P-256", 256, true},
    {"1.3.132.0.34", "P-384", 384, true},
    {"1.3.132.0.35", "P-521", 521, true},
    {"1.3.36.3.3.2.8.1.1.7", "brainpoolP256r1", 256, false},
    {"1.3.36.3.3.2.8.1.1.11", "brainpoolP384r1", 384, false},
    {"1.3.36.3.3.2.8.1.1.13", "brainpoolP512r1", 512, false},
};
// The smallest RSA modulus a verified connection takes from a server or an intermediate CA.
constexpr int32_t kMinRsaBits = 2048;
// How many candidate issuers path building tries before it gives up.
constexpr int kMaxPathTries = 64;

// Extended key usage purposes.
constexpr std::string_view kOidServerAuth = "1.3.6.1.5.5.7.3.1", kOidAnyExtendedKeyUsage = "2.5.29.37.0";

// Certificate signature algorithms. Hash: the facade hash, -1 for what the verifier cannot check.
constexpr TX509SignatureAlgorithm kSignatureAlgorithms[] = {
    {"1.2.840.113549.1.1.2", "md2WithRSAEncryption", TX509SignatureAlgorithm::skRsaPkcs1, -1, "MD2"},
    {"1.2.840.113549.1.1.3", "md4WithRSAEncryption", TX509SignatureAlgorithm::skRsaPkcs1, -1, "MD4"},
    {"1.2.840.113549.1.1.4", "md5WithRSAEncryption", TX509SignatureAlgorithm::skRsaPkcs1, haMd5, "MD5"},
    {"1.2.840.113549.1.1.5", "sha1WithRSAEncryption", TX509SignatureAlgorithm::skRsaPkcs1, haSha1, "SHA-1"},
    {"1.3.14.3.2.29", "sha1WithRSAEncryption", TX509SignatureAlgorithm::skRsaPkcs1, haSha1, "SHA-1"},
    {"1.2.840.113549.1.1.10", "RSASSA-PSS", TX509SignatureAlgorithm::skRsaPss, -1, nullptr},
    {"1.2.840.113549.1.1.11", "sha256WithRSAEncryption", TX509SignatureAlgorithm::skRsaPkcs1, haSha256,
     nullptr},
    {"1.2.840.113549.1.1.12", "sha384WithRSAEncryption", TX509SignatureAlgorithm::skRsaPkcs1, haSha384,
     nullptr},
    {"1.2.840.113549.1.1.13", "sha512WithRSAEncryption", TX509SignatureAlgorithm::skRsaPkcs1, haSha512,
     nullptr},
    {"1.2.840.113549.1.1.14", "sha224WithRSAEncryption", TX509SignatureAlgorithm::skRsaPkcs1, haSha224,
     nullptr},
    {"1.2.840.10045.4.1", "ecdsa-with-SHA1", TX509SignatureAlgorithm::skEcdsa, haSha1, "SHA-1"},
    {"1.2.840.10045.4.3.1", "ecdsa-with-SHA224", TX509SignatureAlgorithm::skEcdsa, haSha224, nullptr},
    {"1.2.840.10045.4.3.2", "ecdsa-with-SHA256", TX509SignatureAlgorithm::skEcdsa, haSha256, nullptr},
    {"1.2.840.10045.4.3.3", "ecdsa-with-SHA384", TX509SignatureAlgorithm::skEcdsa, haSha384, nullptr},
    {"1.2.840.10045.4.3.4", "ecdsa-with-SHA512", TX509SignatureAlgorithm::skEcdsa, haSha512, nullptr},
    {"1.2.840.10040.4.3", "dsa-with-SHA1", TX509SignatureAlgorithm::skDsa, -1, "SHA-1"},
    {"2.16.840.1.101.3.4.3.2", "dsa-with-SHA256", TX509SignatureAlgorithm::skDsa, -1, nullptr},
    {"1.3.101.112", "Ed25519", TX509SignatureAlgorithm::skEdDsa, -1, nullptr},
    {"1.3.101.113", "Ed448", TX509SignatureAlgorithm::skEdDsa, -1, nullptr},
};
// The RSA-PSS hashes (SHA-1, the default, is no longer trusted).
constexpr std::string_view kOidSha1 = "1.3.14.3.2.26";

[[noreturn]] void Reject(const std::string& Message) { throw EVantroTlsError(Message, adBadCertificate); }

// The whole encoding (identifier, length, content) of a matched element of a document.
TBytes WholeElement(const TVantroCryptoAsn1Document& Doc, const TVantroCryptoLexemInfo& Node) {
  const TBytes& source = *Doc.Holder()->Stream;
  const size_t from = static_cast<size_t>(Node.Data.Offset);
  const size_t to =
      from + static_cast<size_t>(Node.Data.HeaderLength) + static_cast<size_t>(Node.Data.Length);
  return TBytes(source.begin() + static_cast<std::ptrdiff_t>(from),
                source.begin() + static_cast<std::ptrdiff_t>(to));
}

// The context tag of a matched element (its identifier's number), from the octets it was read from.
uint8_t ContextTag(const TBytes& Source, const TVantroCryptoLexemInfo& Node) {
  const auto at = static_cast<size_t>(Node.Data.Offset);
  return at < Source.size() ? static_cast<uint8_t>(Source[at] & 0x1F) : 0;
}

void ReadSubtrees(const TBytes& Value, TVantroCryptoLexemInfo* List, std::vector<TX509NameSubtree>& Out) {
  if (List == nullptr || List->HasFlag(lfEmpty)) return;
  for (int i = 0; i < List->GetItemCount(); ++i) {
    TVantroCryptoLexemInfo* base = List->GetItem(i)->FindChild("Base")->Resolved();
    TX509NameSubtree t;
    if (base->Name == "Dns") {
      t.Kind = TX509NameSubtree::nkDns;
      const TBytes b = GetBytes(*base);
      t.Dns.assign(b.begin(), b.end());
    } else if (base->Name == "Ip") {
      const TBytes b = GetBytes(*base);
      if (b.size() != 8 && b.size() != 32)
        throw EVantroCryptoError(seInvalidDataFormat, "Malformed IP subtree");
      t.Kind = TX509NameSubtree::nkIp;
      t.Address.assign(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(b.size() / 2));
      t.Mask.assign(b.begin() + static_cast<std::ptrdiff_t>(b.size() / 2), b.end());
    } else {
      t.OtherTag = ContextTag(Value, *base);
    }
    Out.push_back(std::move(t));
  }
}

// Reads one extension; false for one the verifier does not process.
bool ReadExtension(TX509CertificateInfo& Info, const std::string& Id, const TBytes& Value) {
  if (Id == kOidBasicConstraints) {
    TVantroCryptoASN1Compiler h;
    if (!h.LoadFromBytesWithSchema(kBasicConstraintsSchema, Value))
      throw EVantroCryptoError(seInvalidDataFormat, "Malformed basic constraints");
    Info.HasBasicConstraints = true;
    TVantroCryptoLexemInfo* ca = h.FindElement("CA");
    Info.IsCa = !ca->HasFlag(lfEmpty) && TVantroCryptoASN1Reader::AsBoolean(nullptr, ca->Data);
    TVantroCryptoLexemInfo* pathLen = h.FindElement("PathLen");
    if (!pathLen->HasFlag(lfEmpty)) {
      const TBytes v = GetUnsignedInteger(*pathLen);
      int64_t n = 0;
      for (uint8_t b : v) n = n > (1 << 20) ? n : n * 256 + b;
      Info.PathLength = static_cast<int32_t>(std::min<int64_t>(n, 1 << 20));
    }
    return true;
  }
  if (Id == kOidKeyUsage) {
    TVantroCryptoASN1Compiler h;
    if (!h.LoadFromBytesWithSchema(kKeyUsageSchema, Value))
      throw EVantroCryptoError(seInvalidDataFormat, "Malformed key usage");
    const TBytes bits = GetBytes(*h.FindElement("Bits"));
    Info.HasKeyUsage = true;
    Info.KeyCertSign = bits.size() >= 1 && (bits[0] & 0x04) != 0;       // bit 5, keyCertSign
    Info.DigitalSignature = bits.size() >= 1 && (bits[0] & 0x80) != 0;  // bit 0, digitalSignature
    return true;
  }
  if (Id == kOidSubjectAltName) {
    TVantroCryptoASN1Compiler h;
    if (!h.LoadFromBytesWithSchema(kSubjectAltNameSchema, Value))
      throw EVantroCryptoError(seInvalidDataFormat, "Malformed subject alternative names");
    Info.HasSubjectAltName = true;
    TVantroCryptoLexemInfo* names = h.FindElement("Names");
    for (int i = 0; i < names->GetItemCount(); ++i) {
      TVantroCryptoLexemInfo* name = names->GetItem(i)->FindChild("Name")->Resolved();
      if (name->Name == "Dns") {
        const TBytes b = GetBytes(*name);
        Info.DnsNames.emplace_back(b.begin(), b.end());
      } else if (name->Name == "Ip") {
        Info.IpAddresses.push_back(GetBytes(*name));
      } else {
        Info.OtherNameTags.push_back(ContextTag(Value, *name));
      }
    }
    return true;
  }
  if (Id == kOidExtendedKeyUsage) {
    TVantroCryptoASN1Compiler h;
    if (!h.LoadFromBytesWithSchema(kExtendedKeyUsageSchema, Value))
      throw EVantroCryptoError(seInvalidDataFormat, "Malformed extended key usage");
    Info.HasExtendedKeyUsage = true;
    TVantroCryptoLexemInfo* purposes = h.FindElement("Purposes");
    for (int i = 0; i < purposes->GetItemCount(); ++i)
      Info.ExtendedKeyUsages.push_back(GetOid(*purposes->GetItem(i)->FindChild("Purpose")));
    return true;
  }
  if (Id == kOidNameConstraints) {
    TVantroCryptoASN1Compiler h;
    if (!h.LoadFromBytesWithSchema(kNameConstraintsSchema, Value))
      throw EVantroCryptoError(seInvalidDataFormat, "Malformed name constraints");
    Info.HasNameConstraints = true;
    ReadSubtrees(Value, h.FindElement("Permitted"), Info.PermittedSubtrees);
    ReadSubtrees(Value, h.FindElement("Excluded"), Info.ExcludedSubtrees);
    return true;
  }
  return false;
}

// The hash and salt length of an RSA-PSS signature from its parameters (SHA-1 and 20 when absent); false for
// parameters the verifier cannot use.
bool PssParameters(const TBytes& Params, TVantroCryptoHashAlgorithm& Hash, int32_t& Salt,
                   std::string& HashOid) {
  Hash = haSha1;
  Salt = 20;
  HashOid = std::string(kOidSha1);
  if (Params.empty()) return true;
  TVantroCryptoAsn1Document params(afRsassaPssParams, Params);
  const std::string h = params.GetOid("PssHashOid");
  if (h == "2.16.840.1.101.3.4.2.1")
    Hash = haSha256;
  else if (h == "2.16.840.1.101.3.4.2.2")
    Hash = haSha384;
  else if (h == "2.16.840.1.101.3.4.2.3")
    Hash = haSha512;
  else if (!h.empty() && h != kOidSha1)
    return false;
  if (!h.empty()) HashOid = h;
  const std::string mgfHash = params.GetOid("PssMaskHashOid");
  if (!mgfHash.empty() && mgfHash != HashOid) return false;
  TVantroCryptoLexemInfo* saltNode = params.FindElement("PssSaltLength");
  if (!saltNode->HasFlag(lfEmpty)) {
    const TBytes v = GetUnsignedInteger(*saltNode);
    if (v.size() > 2) return false;
    Salt = v.size() == 2 ? (v[0] << 8) | v[1] : v[0];
  }
  return true;
}

const TCurveRow* FindCurve(std::string_view Oid) {
  for (const TCurveRow& c : kCurves)
    if (Oid == c.Oid) return &c;
  return nullptr;
}

// The size of a certificate's key in bits (0 for a key the verifier does not know or cannot read).
int32_t KeyBits(const TX509CertificateInfo& Cert) {
  if (Cert.KeyOid == kOidEcPublicKey) {
    const TCurveRow* curve = FindCurve(Cert.CurveOid);
    return curve ? curve->Bits : 0;
  }
  if (Cert.KeyOid != kOidRsaEncryption && Cert.KeyOid != kOidRsaPss) return 0;
  try {
    TVantroCryptoAsn1Document rsa(afRsaPublicKey, Cert.PublicKey);
    const TBytes modulus = StripLeadingZeros(rsa.GetUnsignedInteger("PubMod"));
    if (modulus.empty()) return 0;
    return static_cast<int32_t>((modulus.size() - 1) * 8 + std::bit_width(modulus[0]));
  } catch (const EVantroCryptoError&) {
    return 0;
  }
}

std::string ExtensionName(const std::string& Oid) {
  for (const TOidName& n : kExtensionNames)
    if (Oid == n.Oid) return std::string(n.Name) + " (" + Oid + ")";
  return Oid;
}

bool CertificateSignatureValid(const TX509CertificateInfo& Cert, const TX509CertificateInfo& Issuer) {
  try {
    const TX509SignatureAlgorithm* algorithm = FindSignatureAlgorithm(Cert.SignatureOid);
    if (!algorithm) return false;
    TVantroCryptoHashAlgorithm hash = haSha256;
    int32_t salt = 0;
    const bool pss = algorithm->Kind == TX509SignatureAlgorithm::skRsaPss;
    const bool ecdsa = algorithm->Kind == TX509SignatureAlgorithm::skEcdsa;
    if (pss) {
      std::string hashOid;
      if (!PssParameters(Cert.SignatureParams, hash, salt, hashOid)) return false;
    } else if (algorithm->Hash < 0 || (algorithm->Kind != TX509SignatureAlgorithm::skRsaPkcs1 && !ecdsa)) {
      return false;
    } else {
      hash = static_cast<TVantroCryptoHashAlgorithm>(algorithm->Hash);
    }
    const TBytes digest = HashBytes(hash, Cert.Tbs);
    if (ecdsa) {
      if (Issuer.KeyOid != "1.2.840.10045.2.1") return false;
      TVantroCryptoEcCurve curve;
      if (Issuer.CurveOid == "1.2.840.10045.3.1.7")
        curve = ecP256;
      else if (Issuer.CurveOid == "1.3.132.0.34")
        curve = ecP384;
      else if (Issuer.CurveOid == "1.3.132.0.35")
        curve = ecP521;
      else
        return false;
      return EcdsaVerify(curve, digest, Cert.Signature, Issuer.PublicKey);
    }
    if (Issuer.KeyOid != "1.2.840.113549.1.1.1" && Issuer.KeyOid != "1.2.840.113549.1.1.10") return false;
    TVantroCryptoAsn1Document rsa(afRsaPublicKey, Issuer.PublicKey);
    return RsaVerify(hash, pss ? rpPss : rpPkcs1v15, digest, Cert.Signature, rsa.GetUnsignedInteger("PubMod"),
                     rsa.GetUnsignedInteger("PubExp"), salt);
  } catch (const EVantroCryptoError&) {
    return false;
  }
}

bool DnsNameMatches(std::string Pattern, std::string Host) {
  Pattern = LowerCase(Pattern);
  Host = LowerCase(Host);
  if (!Host.empty() && Host.back() == '.') Host.pop_back();
  if (!Pattern.empty() && Pattern.back() == '.') Pattern.pop_back();
  if (Pattern.empty() || Host.empty()) return false;
  if (Pattern.rfind("*.", 0) != 0) return Pattern == Host;
  const std::string suffix = Pattern.substr(1);  // ".example.com"
  // The wildcard stands for exactly one label, and the rest must have at least two labels and be no public
  // suffix ("*.co.uk" would stand for every name registered under co.uk).
  if (suffix.find('.', 1) == std::string::npos || suffix.find('*') != std::string::npos) return false;
  if (Host.size() <= suffix.size() || Host.compare(Host.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  if (IsPublicSuffix(suffix.substr(1))) return false;
  const std::string label = Host.substr(0, Host.size() - suffix.size());
  return label.find('.') == std::string::npos;
}

std::string DisplayName(const TX509CertificateInfo& C) {
  return C.Subject.empty() ? "(no subject)" : C.Subject;
}

bool Allows(const std::vector<std::string>& Purposes, std::string_view Purpose) {
  return std::find(Purposes.begin(), Purposes.end(), Purpose) != Purposes.end() ||
         std::find(Purposes.begin(), Purposes.end(), kOidAnyExtendedKeyUsage) != Purposes.end();
}

// ---- Name constraints

std::string NormalDnsName(std::string Name) {
  Name = LowerCase(Name);
  if (!Name.empty() && Name.back() == '.') Name.pop_back();
  return Name;
}

// A DNS name lies in the subtree Base: Base itself or any name below it ("example.com" holds
// "www.example.com", not "badexample.com"); a Base with a leading dot holds only the names below it; an
// empty Base holds every name.
bool DnsWithin(const std::string& Name, const std::string& Base) {
  if (Base.empty()) return true;
  if (Base.front() == '.') return Name.size() > Base.size() && Name.ends_with(Base);
  return Name == Base ||
         (Name.size() > Base.size() && Name.ends_with(Base) && Name[Name.size() - Base.size() - 1] == '.');
}

// A wildcard name "*.Rest" stands for every name one label above Rest: all of them lie within Base when Rest
// does (or Base is ".Rest" itself), and at least one does when, further, Base is one label above Rest.
bool WildcardWithin(const std::string& Rest, const std::string& Base) {
  return DnsWithin(Rest, Base) || Base == "." + Rest;
}
bool WildcardMeets(const std::string& Rest, const std::string& Base) {
  if (WildcardWithin(Rest, Base)) return true;
  const std::string bare = !Base.empty() && Base.front() == '.' ? Base.substr(1) : Base;
  const size_t dot = bare.find('.');
  return Base.front() != '.' && dot != std::string::npos && dot > 0 && bare.substr(dot + 1) == Rest;
}

bool IpWithin(const TBytes& Address, const TX509NameSubtree& Net) {
  if (Address.size() != Net.Address.size()) return false;
  for (size_t i = 0; i < Address.size(); ++i)
    if ((Address[i] & Net.Mask[i]) != (Net.Address[i] & Net.Mask[i])) return false;
  return true;
}

std::string IpText(const TBytes& Address) {
  std::array<uint8_t, 16> a{};
  std::copy(Address.begin(), Address.end(), a.begin());
  return SysAddrToText(Address.size() == 16, a);
}

const char* NameKindText(uint8_t Tag) {
  switch (Tag) {
    case 0:
      return "other name";
    case 1:
      return "e-mail address";
    case 3:
      return "X.400 address";
    case 4:
      return "directory name";
    case 5:
      return "EDI party name";
    case 6:
      return "URI";
    case 8:
      return "registered ID";
    default:
      return "name";
  }
}

// The leaf's names against the name constraints of one CA of the path: why they break them, or empty.
std::string NameConstraintsFault(const TX509CertificateInfo& Leaf, const TX509CertificateInfo& Ca) {
  if (!Ca.HasNameConstraints) return "";
  // Kinds of name the verifier does not check are refused wherever the leaf carries such a name.
  for (const auto* list : {&Ca.PermittedSubtrees, &Ca.ExcludedSubtrees})
    for (const TX509NameSubtree& t : *list) {
      if (t.Kind != TX509NameSubtree::nkOther) continue;
      const bool present = t.OtherTag == 4 ? !Leaf.SubjectDer.empty() && !Leaf.Subject.empty()
                                           : std::find(Leaf.OtherNameTags.begin(), Leaf.OtherNameTags.end(),
                                                       t.OtherTag) != Leaf.OtherNameTags.end();
      if (present)
        return "the name constraints of certificate '" + DisplayName(Ca) + "' restrict the " +
               NameKindText(t.OtherTag) + " of certificates, which this program does not check";
    }
  bool permitDns = false, permitIp = false;
  for (const TX509NameSubtree& t : Ca.PermittedSubtrees) {
    permitDns = permitDns || t.Kind == TX509NameSubtree::nkDns;
    permitIp = permitIp || t.Kind == TX509NameSubtree::nkIp;
  }
  auto refuse = [&](const std::string& Name, bool Excluded) {
    return "the name '" + Name + "' of certificate '" + DisplayName(Leaf) + "' is " +
           (Excluded ? "excluded by" : "outside") + " the name constraints of certificate '" +
           DisplayName(Ca) + "'";
  };
  for (const std::string& raw : Leaf.DnsNames) {
    const std::string name = NormalDnsName(raw);
    const bool wildcard = name.starts_with("*.");
    const std::string rest = wildcard ? name.substr(2) : name;
    for (const TX509NameSubtree& t : Ca.ExcludedSubtrees) {
      if (t.Kind != TX509NameSubtree::nkDns) continue;
      const std::string base = NormalDnsName(t.Dns);
      if (wildcard ? WildcardMeets(rest, base) : DnsWithin(name, base)) return refuse(raw, true);
    }
    if (!permitDns) continue;
    bool inside = false;
    for (const TX509NameSubtree& t : Ca.PermittedSubtrees) {
      if (t.Kind != TX509NameSubtree::nkDns) continue;
      const std::string base = NormalDnsName(t.Dns);
      inside = inside || (wildcard ? WildcardWithin(rest, base) : DnsWithin(name, base));
    }
    if (!inside) return refuse(raw, false);
  }
  for (const TBytes& address : Leaf.IpAddresses) {
    for (const TX509NameSubtree& t : Ca.ExcludedSubtrees)
      if (t.Kind == TX509NameSubtree::nkIp && IpWithin(address, t)) return refuse(IpText(address), true);
    if (!permitIp) continue;
    bool inside = false;
    for (const TX509NameSubtree& t : Ca.PermittedSubtrees)
      inside = inside || (t.Kind == TX509NameSubtree::nkIp && IpWithin(address, t));
    if (!inside) return refuse(IpText(address), false);
  }
  return "";
}

// One attribute value in the string form of distinguished names: the characters that would change how the
// name reads (separators, quotes, a leading '#' or blank, a trailing blank) get a backslash, and control
// bytes become \XX, so that a server's certificate can neither fake another name nor send terminal
// escape sequences through a message that shows it.
std::string EscapeNameValue(const std::string& Value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(Value.size());
  for (size_t i = 0; i < Value.size(); ++i) {
    const auto c = static_cast<unsigned char>(Value[i]);
    if (c < 0x20 || c == 0x7F) {
      out += '\\';
      out += kHex[c >> 4];
      out += kHex[c & 15];
      continue;
    }
    const bool special = c == ',' || c == '+' || c == '"' || c == '\\' || c == '<' || c == '>' || c == ';' ||
                         (i == 0 && (c == '#' || c == ' ')) || (i + 1 == Value.size() && c == ' ');
    if (special) out += '\\';
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

std::string DistinguishedNameText(const TVantroCryptoAsn1Document& Doc, TVantroCryptoLexemInfo& Name) {
  std::string out;
  for (int i = 0; i < Name.GetItemCount(); ++i) {
    TVantroCryptoLexemInfo* attrs = Name.GetItem(i)->FindChild("Attrs");
    std::string rdn;
    for (int k = 0; k < attrs->GetItemCount(); ++k) {
      TVantroCryptoLexemInfo* attr = attrs->GetItem(k);
      const std::string oid = GetOid(*attr->FindChild("AttrType"));
      const char* name = nullptr;
      for (const TOidName& n : kAttributeNames)
        if (oid == n.Oid) name = n.Name;
      TVantroCryptoLexemInfo* value = attr->FindChild("AttrValue");
      const TVantroCryptoASN1DataType t = value->Data.DataType;
      const std::string text = kASN1StringTypes.Contains(t) ? EscapeNameValue(GetText(*value))
                                                            : "#" + HexText(WholeElement(Doc, *value));
      if (!rdn.empty()) rdn += " + ";
      rdn += (name ? std::string(name) : oid) + "=" + text;
    }
    if (!out.empty()) out += ", ";
    out += rdn;
  }
  return out;
}

const TX509SignatureAlgorithm* FindSignatureAlgorithm(std::string_view Oid) {
  for (const TX509SignatureAlgorithm& a : kSignatureAlgorithms)
    if (Oid == a.Oid) return &a;
  return nullptr;
}

std::string WeakSignatureHash(const TX509CertificateInfo& Cert) {
  const TX509SignatureAlgorithm* algorithm = FindSignatureAlgorithm(Cert.SignatureOid);
  if (!algorithm) return "";
  if (algorithm->Kind == TX509SignatureAlgorithm::skRsaPss) {
    TVantroCryptoHashAlgorithm hash;
    int32_t salt;
    std::string hashOid;
    try {
      PssParameters(Cert.SignatureParams, hash, salt, hashOid);
    } catch (const EVantroCryptoError&) {
      return "";
    }
    return hashOid == kOidSha1 ? "SHA-1" : "";
  }
  return algorithm->WeakHash ? algorithm->WeakHash : "";
}

TX509CertificateInfo ReadCertificateInfo(const TBytes& Der) {
  TVantroCryptoAsn1Document doc(afCertificate, Der);
  TX509CertificateInfo info;
  info.Der = Der;
  info.Tbs = WholeElement(doc, *doc.FindElement("TBSCertificate"));
  TVantroCryptoLexemInfo* issuer = doc.FindElement("Issuer");
  TVantroCryptoLexemInfo* subject = doc.FindElement("Subject");
  info.IssuerDer = WholeElement(doc, *issuer);
  info.SubjectDer = WholeElement(doc, *subject);
  info.Issuer = DistinguishedNameText(doc, *issuer);
  info.Subject = DistinguishedNameText(doc, *subject);
  info.SignatureOid = doc.GetOid("OuterSignatureAlgorithm");
  TVantroCryptoLexemInfo* params = doc.FindElement("OuterSignatureParameters");
  if (!params->HasFlag(lfEmpty) && params->Data.DataType != dtNull)
    info.SignatureParams = WholeElement(doc, *params);
  info.Signature = doc.GetBytes("SignatureValue");
  info.NotBefore = GetDateTime(*doc.FindElement("NotBefore"));
  info.NotAfter = GetDateTime(*doc.FindElement("NotAfter"));
  info.KeyOid = doc.GetOid("PublicKeyAlgorithm");
  TVantroCryptoLexemInfo* keyParams = doc.FindElement("PublicKeyParameters");
  if (!keyParams->HasFlag(lfEmpty) && keyParams->Data.DataType == dtObjectIdentifier)
    info.CurveOid = GetOid(*keyParams);
  info.PublicKey = doc.GetBytes("SubjectPublicKey");
  info.KeyBits = KeyBits(info);
  TVantroCryptoLexemInfo* extensions = doc.FindElement("Extensions");
  std::vector<std::string> seen;
  for (int i = 0; i < extensions->GetItemCount(); ++i) {
    TVantroCryptoLexemInfo* ext = extensions->GetItem(i);
    const std::string id = GetOid(*ext->FindChild("ExtnID"));
    if (std::find(seen.begin(), seen.end(), id) != seen.end() && info.DuplicateExtension.empty())
      info.DuplicateExtension = id;
    seen.push_back(id);
    TVantroCryptoLexemInfo* critical = ext->FindChild("Critical");
    const bool isCritical =
        !critical->HasFlag(lfEmpty) && TVantroCryptoASN1Reader::AsBoolean(nullptr, critical->Data);
    if (!ReadExtension(info, id, GetBytes(*ext->FindChild("ExtnValue"))) && isCritical)
      info.UnprocessedCriticalExtensions.push_back(id);
  }
  return info;
}

// ---------------------------------------------------------------------------------------------------------
// Trust store

std::shared_ptr<TVantroTlsTrustStore> TVantroTlsTrustStore::FromPem(std::string_view Text) {
  auto store = std::make_shared<TVantroTlsTrustStore>();
  for (const TPemBlock& b : PemDecode(Text))
    if (b.Label == "CERTIFICATE" || b.Label == "TRUSTED CERTIFICATE" || b.Label == "X509 CERTIFICATE")
      store->AddCertificate(b.Data);
  return store;
}

bool TVantroTlsTrustStore::AddCertificate(const TBytes& Der) {
  try {
    TX509CertificateInfo info = ReadCertificateInfo(Der);
    for (const TX509CertificateInfo& a : Anchors_)
      if (a.Der == info.Der) return true;
    Anchors_.push_back(std::move(info));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TVantroTlsTrustStore::AddFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) return;
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (LooksLikePem(content)) {
    for (const TPemBlock& b : PemDecode(content))
      if (b.Label == "CERTIFICATE" || b.Label == "X509 CERTIFICATE") AddCertificate(b.Data);
  } else if (!content.empty()) {
    AddCertificate(TBytes(content.begin(), content.end()));
  }
}

void TVantroTlsTrustStore::AddDirectory(const std::string& Path) {
  DIR* dir = opendir(Path.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) AddFile(Path + "/" + n);
}

std::shared_ptr<const TVantroTlsTrustStore> TVantroTlsTrustStore::System() {
  static TMutex lock;
  static std::map<std::string, std::shared_ptr<const TVantroTlsTrustStore>> cache GUARDED_BY(lock);
  const char* file = std::getenv("SSL_CERT_FILE");
  const char* dir = std::getenv("SSL_CERT_DIR");
  const std::string key = std::string(file ? file : "") + "\n" + (dir ? dir : "");
  TLockGuard guard(lock);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  auto store = std::make_shared<TVantroTlsTrustStore>();
  if (file && *file) {
    store->AddFile(file);
  } else if (dir && *dir) {
    for (const std::string& d : SplitString(dir, ':'))
      if (!d.empty()) store->AddDirectory(d);
  } else {
    std::ifstream bundle("/etc/ssl/certs/ca-certificates.crt");
    if (bundle)
      store->AddFile("/etc/ssl/certs/ca-certificates.crt");
    else
      store->AddDirectory("/etc/ssl/certs");
  }
  cache[key] = store;
  return store;
}

// ---------------------------------------------------------------------------------------------------------
// Verification

namespace {

const std::string kFailed = "TLS certificate verification failed: ";

std::string DuplicateExtensionFault(const TX509CertificateInfo& Cert) {
  return "certificate '" + DisplayName(Cert) + "' carries the extension " +
         ExtensionName(Cert.DuplicateExtension) + " more than once";
}

// Why a certificate's key is too weak for a verified connection; empty when it is strong enough. Keys of
// other algorithms are left to the signature checks, which cannot use them.
std::string KeyWeakness(const TX509CertificateInfo& Cert) {
  const std::string who = "certificate '" + DisplayName(Cert) + "' has ";
  if (Cert.KeyOid == kOidRsaEncryption || Cert.KeyOid == kOidRsaPss) {
    if (Cert.KeyBits >= kMinRsaBits) return "";
    return who +
           (Cert.KeyBits > 0 ? "a " + std::to_string(Cert.KeyBits) + "-bit RSA key"
                             : "an unreadable RSA key") +
           "; at least " + std::to_string(kMinRsaBits) + " bits are required";
  }
  if (Cert.KeyOid == kOidEcPublicKey) {
    const TCurveRow* curve = FindCurve(Cert.CurveOid);
    if (curve && curve->Accepted) return "";
    return who +
           (curve ? "a " + std::to_string(curve->Bits) + "-bit EC key on " + curve->Name
                  : "an EC key on the curve " +
                        (Cert.CurveOid.empty() ? std::string("(not named)") : Cert.CurveOid)) +
           "; only P-256, P-384 and P-521 are accepted";
  }
  return "";
}

// Path building: a depth-first search from the server's first certificate to a trust anchor. At each step
// the certificates that may have issued the current one are tried in turn: the anchors of the issuer's
// name first (one that signed it and is valid now ends the search), then the certificates the server sent,
// in the order sent, each at most once in a path. A candidate that fails (its signature does not verify,
// it may not sign, it is itself unusable, or no path goes on above it) is set aside for the next one. When
// none leads to an anchor, the failure that came furthest from the leaf is reported, the first found of
// several that came equally far. At most kMaxPathTries sent candidates are tried in all, so that a pile of
// look-alike certificates cannot keep the search going.
class TPathSearch {
 public:
  TPathSearch(const std::vector<TX509CertificateInfo>& Sent, const TVantroTlsTrustStore& Store, TDateTime Now)
      : Sent_(Sent), Store_(Store), Now_(Now), Used_(Sent.size(), false) {}

  // Returns when a path is found; raises the most useful failure otherwise.
  void Run() {
    Used_[0] = true;
    if (!Extend(Sent_[0], 0)) Reject(kFailed + Failure_);
  }

 private:
  const std::vector<TX509CertificateInfo>& Sent_;
  const TVantroTlsTrustStore& Store_;
  const TDateTime Now_;
  std::vector<bool> Used_;  // the sent certificates on the path being tried
  int Tries_ = 0;
  bool GaveUp_ = false;
  std::string Failure_;  // the most useful failure so far, and how far above the leaf it was found
  size_t FailureDepth_ = 0;

  const TX509CertificateInfo& Leaf() const { return Sent_[0]; }

  // Notes a failure Depth certificates above the leaf; always false.
  bool Fail(size_t Depth, const std::string& Message) {
    if (!GaveUp_ && (Failure_.empty() || Depth > FailureDepth_)) {
      Failure_ = Message;
      FailureDepth_ = Depth;
    }
    return false;
  }

  // What is wrong with a certificate of the path in itself, Depth above the leaf; empty when nothing.
  std::string CertificateFault(const TX509CertificateInfo& Cert, size_t Depth) const {
    if (!Cert.DuplicateExtension.empty()) return DuplicateExtensionFault(Cert);
    if (!Cert.UnprocessedCriticalExtensions.empty())
      return "certificate '" + DisplayName(Cert) +
             "' has a critical extension this program does not process (" +
             Cert.UnprocessedCriticalExtensions.front() + ")";
    if (Cert.HasExtendedKeyUsage && !Allows(Cert.ExtendedKeyUsages, kOidServerAuth))
      return Depth == 0 ? "certificate '" + DisplayName(Cert) +
                              "' is not for servers (its extended key usage does not include serverAuth)"
                        : "CA certificate '" + DisplayName(Cert) +
                              "' may not issue server certificates (its extended key usage does not include "
                              "serverAuth)";
    const std::string weak = WeakSignatureHash(Cert);
    if (!weak.empty())
      return "certificate '" + DisplayName(Cert) + "' is signed with " + weak +
             ", which is no longer trusted";
    return KeyWeakness(Cert);
  }

  // What keeps Issuer, whose key signed Cert (Depth above the leaf), from being its issuer; empty when
  // nothing.
  std::string IssuerFault(const TX509CertificateInfo& Issuer, const TX509CertificateInfo& Cert,
                          size_t Depth) const {
    // A repeated extension first: of two basic constraints or key usages, neither can be trusted.
    if (!Issuer.DuplicateExtension.empty()) return DuplicateExtensionFault(Issuer);
    if (!Issuer.HasBasicConstraints || !Issuer.IsCa)
      return "certificate '" + DisplayName(Issuer) + "' is not a CA and may not sign '" + DisplayName(Cert) +
             "'";
    if (Issuer.HasKeyUsage && !Issuer.KeyCertSign)
      return "the key usage of certificate '" + DisplayName(Issuer) + "' does not allow signing certificates";
    if (Issuer.PathLength >= 0 && static_cast<int64_t>(Depth) > Issuer.PathLength)
      return "the path length limit of certificate '" + DisplayName(Issuer) + "' is exceeded";
    return NameConstraintsFault(Leaf(), Issuer);
  }

  // Whether a path leads from Current, Depth above the leaf and already on the path, to an anchor.
  bool Extend(const TX509CertificateInfo& Current, size_t Depth) {
    if (Depth > kMaxPath) return Fail(Depth, "the certificate path is too long");
    if (Now_ < Current.NotBefore)
      return Fail(Depth, "certificate '" + DisplayName(Current) + "' is not yet valid");
    if (Now_ > Current.NotAfter) return Fail(Depth, "certificate '" + DisplayName(Current) + "' has expired");
    // A certificate that is itself a trust anchor ends the path.
    for (const TX509CertificateInfo& a : Store_.Anchors())
      if (a.Der == Current.Der) return true;
    const std::string fault = CertificateFault(Current, Depth);
    if (!fault.empty()) return Fail(Depth, fault);
    // An anchor that signed it and is valid now ends the path. Several anchors may share a name (renewed
    // roots), so an expired or non-matching one does not end the search.
    bool named = false;
    const TX509CertificateInfo* expiredAnchor = nullptr;
    for (const TX509CertificateInfo& a : Store_.Anchors()) {
      if (a.SubjectDer != Current.IssuerDer) continue;
      named = true;
      if (!CertificateSignatureValid(Current, a)) continue;
      if (Now_ < a.NotBefore || Now_ > a.NotAfter) {
        expiredAnchor = &a;
        continue;
      }
      const std::string constraints = NameConstraintsFault(Leaf(), a);
      if (constraints.empty()) return true;
      Fail(Depth + 1, constraints);
    }
    // The certificates the server sent that signed it.
    bool signedBySent = false;
    for (size_t i = 0; i < Sent_.size(); ++i) {
      const TX509CertificateInfo& candidate = Sent_[i];
      if (Used_[i] || candidate.Der.empty() || candidate.SubjectDer != Current.IssuerDer) continue;
      named = true;
      if (GaveUp_ || ++Tries_ > kMaxPathTries) {
        if (!GaveUp_)
          Failure_ = "no path to a trusted certificate was found among the first " +
                     std::to_string(kMaxPathTries) + " candidate issuers the server sent";
        GaveUp_ = true;
        return false;
      }
      // A key too weak to be taken is refused before its signature is checked (the curves refused here are
      // ones whose signatures the verifier cannot check in the first place).
      const std::string weakKey = KeyWeakness(candidate);
      if (!weakKey.empty()) {
        Fail(Depth + 1, weakKey);
        continue;
      }
      if (!CertificateSignatureValid(Current, candidate)) continue;
      signedBySent = true;
      const std::string issuerFault = IssuerFault(candidate, Current, Depth);
      if (!issuerFault.empty()) {
        Fail(Depth + 1, issuerFault);
        continue;
      }
      Used_[i] = true;
      const bool found = Extend(candidate, Depth + 1);
      Used_[i] = false;
      if (found) return true;
    }
    if (signedBySent) return false;  // why each issuer failed is noted already, further from the leaf
    if (expiredAnchor)
      return Fail(Depth, "trust anchor '" + DisplayName(*expiredAnchor) + "' is not valid now");
    if (named)
      return Fail(Depth, "the signature of certificate '" + DisplayName(Current) + "' does not verify");
    return Fail(Depth,
                "certificate '" + DisplayName(Current) + "' has an unknown issuer '" + Current.Issuer + "'");
  }
};

}  // namespace

bool CertificateMatchesHost(const TX509CertificateInfo& Cert, const std::string& HostName) {
  std::string host;
  try {
    host = AsciiHostName(HostName);
  } catch (const EVantroTlsError&) {
    return false;
  }
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const size_t zone = host.find('%');
  if (host.find(':') != std::string::npos && zone != std::string::npos) host = host.substr(0, zone);
  std::array<uint8_t, 16> addr{};
  const bool v6 = host.find(':') != std::string::npos;
  if (SysTextToAddr(v6, host, addr)) {
    const TBytes want(addr.begin(), addr.begin() + (v6 ? 16 : 4));
    return std::find(Cert.IpAddresses.begin(), Cert.IpAddresses.end(), want) != Cert.IpAddresses.end();
  }
  for (const std::string& name : Cert.DnsNames)
    if (DnsNameMatches(name, host)) return true;
  return false;
}

void VerifyCertificateChain(const std::vector<TBytes>& Chain, const std::string& HostName,
                            const TVantroTlsTrustStore& Store, TDateTime Now) {
  if (Chain.empty()) Reject(kFailed + "the server sent no certificate");
  std::vector<TX509CertificateInfo> sent;
  for (size_t i = 0; i < Chain.size(); ++i) {
    try {
      sent.push_back(ReadCertificateInfo(Chain[i]));
    } catch (const std::exception& e) {
      if (i == 0) Reject(kFailed + "the server certificate is unreadable: " + e.what());
      sent.emplace_back();  // an unreadable extra certificate can never be an issuer
    }
  }
  const TX509CertificateInfo& leaf = sent[0];
  // Of two subjectAltName extensions, neither says which names the certificate is for.
  if (!leaf.DuplicateExtension.empty()) Reject(kFailed + DuplicateExtensionFault(leaf));
  if (!leaf.HasSubjectAltName)
    Reject(kFailed + "certificate '" + DisplayName(leaf) +
           "' has no subjectAltName, so it names no server (a common name alone does not count)");
  try {
    AsciiHostName(HostName);
  } catch (const EVantroTlsError& e) {
    Reject(kFailed + e.what());
  }
  if (HostName.empty() || !CertificateMatchesHost(leaf, HostName))
    Reject(kFailed + "certificate '" + DisplayName(leaf) + "' does not match the server name '" + HostName +
           "'");
  // A verified connection takes only key exchanges the server signs (TLS 1.3, ECDHE and DHE).
  if (leaf.HasKeyUsage && !leaf.DigitalSignature)
    Reject(kFailed + "certificate '" + DisplayName(leaf) +
           "' may not sign the handshake (its key usage does not include digitalSignature)");
  VerifyCertificatePath(sent, Store, Now);
}

void VerifyCertificatePath(const std::vector<TX509CertificateInfo>& Sent, const TVantroTlsTrustStore& Store,
                           TDateTime Now) {
  if (Sent.empty()) Reject(kFailed + "the server sent no certificate");
  TPathSearch(Sent, Store, Now).Run();
}
