// The constant-time check of the secret-key operations, run under valgrind's memcheck.
//
// Each operation runs twice: once with its secret defined, for the reference result, then with the secret's
// bytes marked undefined. Memcheck reports every conditional jump and every memory address that depends on
// an undefined value, so any branch or table index on a secret makes valgrind exit with an error. The
// results are marked defined again only to compare them with the reference.
//
// With the argument --leak the program branches on a secret on purpose: the harness must catch that.
#include "netlib/crypto/backend.h"
#include "netlib/crypto/public_key.h"
#include "netlib/crypto/rng.h"
#include "netlib/crypto/support.h"
#include "tests/netlib/crypto/ct/ct_marks.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <string>

namespace {

int Failures = 0;

// A random scalar below the order: the top byte is kept small.
TBytes RandomScalar(size_t N) {
  TBytes B = Random(N);
  B[0] = N == 66 ? 0x00 : 0x7F & B[0];
  B[N - 1] |= 1;
  return B;
}

template <typename F>
void Check(const char* Name, TBytes Key, F&& Operation) {
  const TBytes Expected = Operation(Key);
  Secret(Key);
  TBytes Got = Operation(Key);
  Public(Got);
  const bool Same = Got == Expected;
  std::printf("%-28s %s\n", Name, Same ? "ok" : "WRONG RESULT");
  if (!Same) ++Failures;
}

struct TCurve {
  const char* Name;
  TVantroCryptoEcCurve Curve;
  size_t Bytes;
};

// Public-key derivation, ECDH and ECDSA signing on each curve.
void CheckCurves(std::span<const TCurve> Curves, const std::string& Suffix) {
  for (const auto& C : Curves) {
    const std::string Name = C.Name;
    const TBytes PeerPublic = EcPublicKey(C.Curve, RandomScalar(C.Bytes));
    Check((Name + " public key" + Suffix).c_str(), RandomScalar(C.Bytes),
          [&](const TBytes& K) { return EcPublicKey(C.Curve, K); });
    Check((Name + " ECDH" + Suffix).c_str(), RandomScalar(C.Bytes),
          [&](const TBytes& K) { return EcdhSharedSecret(C.Curve, K, PeerPublic); });
  }
  // ECDSA signing draws a fresh nonce each time, so the two signatures differ: check that each verifies.
  for (const auto& C : Curves) {
    TBytes Key = RandomScalar(C.Bytes);
    const TBytes Q = EcPublicKey(C.Curve, Key);
    const TBytes Hash = Random(32);
    Secret(Key);
    TBytes Sig = NistEcdsaSign(uint8_t(C.Curve), Hash, Key);
    Public(Sig);
    const bool Ok = EcdsaVerify(C.Curve, Hash, Sig, Q);
    std::printf("%-28s %s\n", (std::string(C.Name) + " ECDSA signing" + Suffix).c_str(),
                Ok ? "ok" : "WRONG RESULT");
    if (!Ok) ++Failures;
  }
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc > 1 && std::strcmp(Argv[1], "--leak") == 0) {
    TBytes Key = Random(32);
    Secret(Key);
    // A deliberate branch on a secret bit.
    volatile int Sink = 0;
    if (Key[0] & 1) Sink = 1;
    return Sink * 0;
  }
  try {
    const TBytes Peer25519 = X25519PublicKey(Random(32));
    Check("X25519 public key", Random(32), [](const TBytes& K) { return X25519PublicKey(K); });
    Check("X25519 shared secret", Random(32),
          [&](const TBytes& K) { return X25519SharedSecret(K, Peer25519); });

    const TCurve kCurves[] = {{"P-256", ecP256, 32}, {"P-384", ecP384, 48}, {"P-521", ecP521, 66}};
    CheckCurves(kCurves, "");
    // Memcheck runs MULX/ADX but hides them from CPUID, so the detected features take the other P-256
    // routines: the MULX/ADX ones are checked with the features forced on.
    if (HaveX86Kernels()) {
      TCpuFeatures Forced = BackendFeatures();
      Forced.BMI2 = Forced.ADX = true;
      SetBackendFeatures(Forced);
      CheckCurves(std::span(kCurves, 1), " (MULX/ADX)");
      ResetBackendFeatures();
    }

    // Finite-field exponentiation with a secret exponent: a 512-bit modulus (an even word count, 64-bit
    // digits) and a 480-bit one (an odd word count, 32-bit words).
    for (size_t Bytes : {size_t(64), size_t(60)}) {
      TBytes Modulus = Random(Bytes);
      Modulus[0] |= 0x80;
      Modulus[Bytes - 1] |= 1;
      TBytes Base = Random(Bytes);
      Base[0] &= 0x7F;
      Check(Bytes == 64 ? "ModPowSecret (16 words)" : "ModPowSecret (15 words)", Random(Bytes),
            [&](const TBytes& E) { return ModPowSecret(Base, E, Modulus); });
    }
  } catch (const std::exception& E) {
    std::printf("error: %s\n", E.what());
    return 2;
  }
  return Failures == 0 ? 0 : 1;
}
