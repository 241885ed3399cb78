// The cryptography facade's DER document: one certificate, key or signature value read under a built-in
// schema, with its values read out by element name.
#pragma once

#include "base/bytes.h"
#include "netlib/crypto/asn1.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The document formats the facade reads.
enum TVantroCryptoAsn1Format : uint8_t {
  afCertificate,
  afEcSignature,
  afRsaPublicKey,
  afRsaPrivateKey,
  afRsassaPssParams,
};

// The schema of a format; any other value raises "Unsupported ASN.1 format".
TVantroCryptoASN1Description FormatDescription(TVantroCryptoAsn1Format Format);

// A DER document matched against the schema of its format. Construction fails with EVantroCryptoError:
// "The ASN.1 document is malformed" when the octets do not match the schema, seInvalidDataFormat for a broken
// encoding (lengths, identifiers, object identifiers, times, strings). The document keeps a private copy of
// the octets and zeroes it, and every value it read, when it is destroyed.
class TVantroCryptoAsn1Document {
 public:
  TVantroCryptoAsn1Document(TVantroCryptoAsn1Format Format, const TBytes& Bytes);
  ~TVantroCryptoAsn1Document();
  TVantroCryptoAsn1Document(const TVantroCryptoAsn1Document&) = delete;
  TVantroCryptoAsn1Document& operator=(const TVantroCryptoAsn1Document&) = delete;

  // The element of that name (seElementNotFound when the schema has none); an absent OPTIONAL element or an
  // array without items gives its empty template node.
  TVantroCryptoLexemInfo* FindElement(std::string_view Name);
  // The element's content octets (of a BIT STRING, the octets after the unused-bits octet).
  TBytes GetBytes(std::string_view Name);
  // A non-negative INTEGER as a big-endian magnitude without leading zero octets.
  TBytes GetUnsignedInteger(std::string_view Name);
  // An OBJECT IDENTIFIER in dotted form ("" for an absent one).
  std::string GetOid(std::string_view Name);

  TVantroCryptoASN1Compiler* Holder() const { return Holder_.get(); }

 private:
  std::unique_ptr<TVantroCryptoASN1Compiler> Holder_;
  void CheckDocument() const;
};
