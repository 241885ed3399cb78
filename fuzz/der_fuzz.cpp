// Fuzz target for the DER reader: the input is read under every built-in document format, and every value
// of a document that matches is read out as text. Malformed input must end in EVantroCryptoError, never in a
// crash, a hang or another exception.
#include "netlib/crypto/asn1.h"
#include "netlib/crypto/asn1_document.h"
#include "netlib/crypto/support.h"

#include <cstddef>
#include <cstdint>

namespace {

// Reads every present element of a matched tree through the value readers.
void ReadAll(TVantroCryptoLexemInfo& Node, int Depth) {
  if (Depth > 64 || Node.HasFlag(lfEmpty)) return;
  for (int i = 0; i < Node.GetItemCount(); ++i) ReadAll(*Node.GetItem(i), Depth + 1);
  if (auto* complex = dynamic_cast<TVantroCryptoComplexLexemInfo*>(&Node)) {
    for (const auto& child : complex->Children) ReadAll(*child, Depth + 1);
    if (!complex->Children.empty()) return;
  }
  try {
    (void)GetText(Node);
    (void)GetString(Node);
    (void)GetBytes(Node);
    if (Node.Data.DataType == dtInteger) (void)GetUnsignedInteger(Node);
  } catch (const EVantroCryptoError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const TBytes bytes(Data, Data + Size);
  for (int f = afCertificate; f <= afRsassaPssParams; ++f) {
    try {
      TVantroCryptoAsn1Document doc(static_cast<TVantroCryptoAsn1Format>(f), bytes);
      ReadAll(*doc.Holder()->Root, 0);
      if (f == afCertificate) {
        (void)doc.GetOid("PublicKeyAlgorithm");
        (void)doc.GetBytes("SubjectPublicKey");
        (void)GetDateTime(*doc.FindElement("NotAfter"));
      }
    } catch (const EVantroCryptoError&) {
    }
  }
  return 0;
}
