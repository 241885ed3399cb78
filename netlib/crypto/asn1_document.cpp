// The cryptography facade's DER document.
#include "netlib/crypto/asn1_document.h"

#include "netlib/crypto/support.h"

// Offers a DER document that is matched in full on construction and then read by element name. The
// constructor turns the format into a built-in schema and loads a copy of the octets into Holder_;
// each getter finds its node through FindElement and passes it to the free reader of the same
// name. A format outside the enumeration raises.
TVantroCryptoASN1Description FormatDescription(TVantroCryptoAsn1Format Format) {
  switch (Format) {
    case afCertificate:
      return asn1_CERTIFICATE_DESC;
    case afEcSignature:
      return asn1_EC_SIGN_DESC;
    case afRsaPublicKey:
      return asn1_RSA_PUBLIC_KEY_PKCS1_DESC;
    case afRsaPrivateKey:
      return asn1_RSA_PRIVATE_KEY_PKCS1_DESC;
    case afRsassaPssParams:
      return asn1_RSASSA_PSS_PARAMS_DESC;
  }
  throw EVantroCryptoError(seInvalidInputArgs, "Unsupported ASN.1 format");
}

TVantroCryptoAsn1Document::TVantroCryptoAsn1Document(TVantroCryptoAsn1Format Format, const TBytes& Bytes)
    : Holder_(std::make_unique<TVantroCryptoASN1Compiler>()) {
  // A schema mismatch comes back as false and is raised here, while encoding errors pass through
  // as they are, so a constructed document has always matched.
  if (!Holder_->LoadFromBytes(FormatDescription(Format), Bytes))
    throw EVantroCryptoError(seInternalError, "The ASN.1 document is malformed");
}

TVantroCryptoAsn1Document::~TVantroCryptoAsn1Document() = default;

void TVantroCryptoAsn1Document::CheckDocument() const {
  if (!Holder_) throw EVantroCryptoError(seInternalError, "ASN.1 document is not initialized");
}

TVantroCryptoLexemInfo* TVantroCryptoAsn1Document::FindElement(std::string_view Name) {
  if (Name.empty()) throw EVantroCryptoError(seInvalidInputArgs, "ASN.1 element name must not be empty");
  CheckDocument();
  TVantroCryptoLexemInfo* node = Holder_->FindElement(Name);
  if (!node) throw EVantroCryptoError(seInternalError, "ASN.1 document is not initialized");
  return node;
}

// The leading :: is needed: inside the class, the member of the same name hides the free function.
TBytes TVantroCryptoAsn1Document::GetBytes(std::string_view Name) { return ::GetBytes(*FindElement(Name)); }

TBytes TVantroCryptoAsn1Document::GetUnsignedInteger(std::string_view Name) {
  return ::GetUnsignedInteger(*FindElement(Name));
}

std::string TVantroCryptoAsn1Document::GetOid(std::string_view Name) { return ::GetOid(*FindElement(Name)); }
