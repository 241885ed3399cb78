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

// Runs the operation on the key, then again with the key secret; returns the reference result.
template <typename F>
TBytes Check(const char* Name, TBytes Key, F&& Operation) {
  const TBytes Expected = Operation(Key);
  Secret(Key);
  TBytes Got = Operation(Key);
  Public(Got);
  const bool Same = Got == Expected;
  std::printf("%-28s %s\n", Name, Same ? "ok" : "WRONG RESULT");
  if (!Same) ++Failures;
  return Expected;
}

struct TCurve {
  const char* Name;
  TVantroCryptoEcCurve Curve;
  size_t Bytes;
};

// Public-key derivation, ECDH and ECDSA signing on one curve. One key pair serves as the peer of the key
// exchange and as the signing key, so no further point multiplications are spent on setting them up.
void CheckCurve(const TCurve& C, const std::string& Suffix) {
  const std::string Name = C.Name;
  const TBytes Key = RandomScalar(C.Bytes);
  const TBytes Q = Check((Name + " public key" + Suffix).c_str(), Key,
                         [&](const TBytes& K) { return EcPublicKey(C.Curve, K); });
  Check((Name + " ECDH" + Suffix).c_str(), RandomScalar(C.Bytes),
        [&](const TBytes& K) { return EcdhSharedSecret(C.Curve, K, Q); });
  // ECDSA signing draws a fresh nonce each time, so there is no reference signature: check that it verifies.
  TBytes SigningKey = Key;
  const TBytes Hash = Random(32);
  Secret(SigningKey);
  TBytes Sig = NistEcdsaSign(uint8_t(C.Curve), Hash, SigningKey);
  Public(Sig);
  const bool Ok = EcdsaVerify(C.Curve, Hash, Sig, Q);
  std::printf("%-28s %s\n", (Name + " ECDSA signing" + Suffix).c_str(), Ok ? "ok" : "WRONG RESULT");
  if (!Ok) ++Failures;
}

// One group of operations per run, so that the groups run as separate valgrind processes side by side.
void CheckX25519() {
  const TBytes Peer =
      Check("X25519 public key", Random(32), [](const TBytes& K) { return X25519PublicKey(K); });
  Check("X25519 shared secret", Random(32), [&](const TBytes& K) { return X25519SharedSecret(K, Peer); });
}

const TCurve kCurves[] = {{"P-256", ecP256, 32}, {"P-384", ecP384, 48}, {"P-521", ecP521, 66}};

// Memcheck runs MULX/ADX but hides them from CPUID, so the detected features take the other P-256
// routines: the MULX/ADX ones are checked with the features forced on.
void CheckP256MulxAdx() {
  if (!HaveX86Kernels()) {
    std::printf("no x86 kernels: nothing to check\n");
    return;
  }
  TCpuFeatures Forced = BackendFeatures();
  Forced.BMI2 = Forced.ADX = true;
  SetBackendFeatures(Forced);
  CheckCurve(kCurves[0], " (MULX/ADX)");
  ResetBackendFeatures();
}

// Finite-field exponentiation with a secret exponent: a 512-bit modulus (an even word count, 64-bit
// digits) and a 480-bit one (an odd word count, 32-bit words).
void CheckModPow() {
  for (size_t Bytes : {size_t(64), size_t(60)}) {
    TBytes Modulus = Random(Bytes);
    Modulus[0] |= 0x80;
    Modulus[Bytes - 1] |= 1;
    TBytes Base = Random(Bytes);
    Base[0] &= 0x7F;
    Check(Bytes == 64 ? "ModPowSecret (16 words)" : "ModPowSecret (15 words)", Random(Bytes),
          [&](const TBytes& E) { return ModPowSecret(Base, E, Modulus); });
  }
}

struct TGroup {
  const char* Name;
  void (*Run)();
};

const TGroup kGroups[] = {
    {"x25519", CheckX25519},
    {"p256", [] { CheckCurve(kCurves[0], ""); }},
    {"p256-mulx", CheckP256MulxAdx},
    {"p384", [] { CheckCurve(kCurves[1], ""); }},
    {"p521", [] { CheckCurve(kCurves[2], ""); }},
    {"modpow", CheckModPow},
};

}  // namespace

// Usage: netlib_ct_check [GROUP... | --leak]; without a group every group runs.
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
    for (int I = 1; I < Argc; ++I) {
      bool Known = false;
      for (const auto& G : kGroups) Known = Known || std::strcmp(Argv[I], G.Name) == 0;
      if (!Known) {
        std::printf("unknown group: %s\n", Argv[I]);
        return 2;
      }
    }
    for (const auto& G : kGroups) {
      bool Wanted = Argc == 1;
      for (int I = 1; I < Argc; ++I) Wanted = Wanted || std::strcmp(Argv[I], G.Name) == 0;
      if (Wanted) G.Run();
    }
  } catch (const std::exception& E) {
    std::printf("error: %s\n", E.what());
    return 2;
  }
  return Failures == 0 ? 0 : 1;
}
