// The constant-time check of the ciphers, authenticators and keyed hashes, run under valgrind's memcheck.
//
// Each operation runs twice: once with its secrets defined, for the reference result, then with the key and
// data bytes marked undefined. Memcheck reports every conditional jump and every memory address that depends
// on an undefined value, so a branch or a table index on a secret makes valgrind exit with an error. Results
// are marked defined again only to compare them with the reference. Everything runs with the portable code
// and with the kernels selected for the processor that valgrind presents.
//
// With the argument --leak the program indexes a table with a secret byte on purpose: the harness must catch
// that.
#include "netlib/crypto/backend.h"
#include "netlib/crypto/cipher.h"
#include "netlib/crypto/crypto.h"
#include "netlib/crypto/rng.h"
#include "tests/netlib/crypto/ct/ct_marks.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

int Failures = 0;

// Operation gets the key and the data; both are secret in the second run.
void Check(const std::string& Name, TBytes Key, TBytes Data,
           const std::function<TBytes(const TBytes&, const TBytes&)>& Operation) {
  const TBytes Expected = Operation(Key, Data);
  Secret(Key);
  Secret(Data);
  TBytes Got = Operation(Key, Data);
  Public(Got);
  const bool Same = Got == Expected;
  std::printf("%-44s %s\n", Name.c_str(), Same ? "ok" : "WRONG RESULT");
  if (!Same) ++Failures;
}

TBytes Seal(TVantroCryptoCipherAlgorithm Algorithm, const TBytes& Key, const TBytes& Data) {
  TVantroCryptoCipher C(Algorithm, cmAead, Key);
  TBytes Ciphertext, Tag;
  C.Seal(Data, TBytes(12, 7), TBytes(20, 9), Ciphertext, Tag);
  Ciphertext.insert(Ciphertext.end(), Tag.begin(), Tag.end());
  return Ciphertext;
}

TBytes Transform(TVantroCryptoCipherAlgorithm Algorithm, TVantroCryptoCipherMode Mode, bool Encrypting,
                 const TBytes& Key, const TBytes& Data) {
  TVantroCryptoCipher C(Algorithm, Mode, Key);
  TBytes Out;
  const TBytes Iv = Mode == cmEcb ? TBytes() : TBytes(static_cast<size_t>(C.GetBlockSize()), 3);
  if (Encrypting)
    C.Encrypt(Out, Data, Iv);
  else
    C.Decrypt(Out, Data, Iv);
  return Out;
}

void RunAll(const char* Level) {
  const std::string L = std::string(" (") + Level + ")";
  for (size_t KeyBytes : {16u, 24u, 32u}) {
    const std::string Bits = std::to_string(KeyBytes * 8);
    Check("AES-" + Bits + " ECB encrypt" + L, Random(KeyBytes), Random(32),
          [](const TBytes& K, const TBytes& D) { return Transform(caAes, cmEcb, true, K, D); });
    Check("AES-" + Bits + " CBC decrypt" + L, Random(KeyBytes), Random(32),
          [](const TBytes& K, const TBytes& D) { return Transform(caAes, cmCbc, false, K, D); });
    Check("AES-" + Bits + "-GCM seal" + L, Random(KeyBytes), Random(150),
          [](const TBytes& K, const TBytes& D) { return Seal(caAes, K, D); });
  }
  Check("AES-128 CTR and CFB-128" + L, Random(16), Random(40), [](const TBytes& K, const TBytes& D) {
    TBytes A = Transform(caAes, cmCtr, true, K, D), B = Transform(caAes, cmCfb128, true, K, D);
    A.insert(A.end(), B.begin(), B.end());
    return A;
  });
  Check("ChaCha20-Poly1305 seal" + L, Random(32), Random(600),
        [](const TBytes& K, const TBytes& D) { return Seal(caChaCha20Poly1305, K, D); });
  // Whole groups of eight blocks end on their own path in the one-pass kernel.
  Check("ChaCha20-Poly1305 seal, 1 KiB" + L, Random(32), Random(1024),
        [](const TBytes& K, const TBytes& D) { return Seal(caChaCha20Poly1305, K, D); });
  Check("DES ECB encrypt" + L, Random(8), Random(16),
        [](const TBytes& K, const TBytes& D) { return Transform(caDes, cmEcb, true, K, D); });
  Check("Triple DES CBC decrypt" + L, Random(24), Random(16),
        [](const TBytes& K, const TBytes& D) { return Transform(caTripleDes, cmCbc, false, K, D); });
  for (TVantroCryptoHashAlgorithm H : {haMd5, haSha1, haSha256, haSha384}) {
    Check("HMAC " + std::to_string(HashDigestSize(H)) + "-byte digest" + L, Random(40), Random(200),
          [H](const TBytes& K, const TBytes& D) { return HmacBytes(H, K, D); });
  }
  Check("HKDF-SHA-256 extract and expand" + L, Random(32), Random(32), [](const TBytes& K, const TBytes& D) {
    return HkdfExpand(haSha256, HkdfExtract(haSha256, K, D), TBytes{1, 2, 3}, 100);
  });
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc > 1 && std::strcmp(Argv[1], "--leak") == 0) {
    TBytes Key = Random(16);
    Secret(Key);
    // A deliberate table lookup with a secret index, as an S-box table would do.
    static volatile uint8_t Table[256];
    volatile uint8_t Sink = Table[Key[0]];
    return Sink * 0;
  }
  try {
    SetBackendFeatures(TCpuFeatures{});
    RunAll("portable");
    ResetBackendFeatures();
    RunAll("kernels");
  } catch (const std::exception& E) {
    std::printf("error: %s\n", E.what());
    return 2;
  }
  return Failures == 0 ? 0 : 1;
}
