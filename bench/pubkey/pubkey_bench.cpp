// Public-key operations per second: X25519, ECDH, ECDSA signing and verification, RSA verification.
// run.sh runs this beside `openssl speed` for the same operations and prints the ratios.
#include "netlib/crypto/public_key.h"
#include "netlib/crypto/rng.h"

#include <benchmark/benchmark.h>

namespace {

TBytes Random(size_t N) {
  TBytes B(N);
  FillRandom(B.data(), int64_t(N));
  return B;
}

TBytes Scalar(size_t N) {
  TBytes B = Random(N);
  B[0] = N == 66 ? 0x01 : B[0] & 0x7F;
  return B;
}

void Ops(benchmark::State& State) {
  State.counters["ops"] = benchmark::Counter(double(State.iterations()), benchmark::Counter::kIsRate);
}

void BM_X25519(benchmark::State& State) {
  const TBytes Own = Random(32), Peer = X25519PublicKey(Random(32));
  for (auto _ : State) benchmark::DoNotOptimize(X25519SharedSecret(Own, Peer));
  Ops(State);
}
BENCHMARK(BM_X25519)->Name("ecdh/X25519");

void BM_Ecdh(benchmark::State& State, TVantroCryptoEcCurve Curve, size_t Bytes) {
  const TBytes Own = Scalar(Bytes), Peer = EcPublicKey(Curve, Scalar(Bytes));
  for (auto _ : State) benchmark::DoNotOptimize(EcdhSharedSecret(Curve, Own, Peer));
  Ops(State);
}
BENCHMARK_CAPTURE(BM_Ecdh, p256, ecP256, 32)->Name("ecdh/P-256");
BENCHMARK_CAPTURE(BM_Ecdh, p384, ecP384, 48)->Name("ecdh/P-384");
BENCHMARK_CAPTURE(BM_Ecdh, p521, ecP521, 66)->Name("ecdh/P-521");

void BM_EcdsaSign(benchmark::State& State, TVantroCryptoEcCurve Curve, size_t Bytes) {
  const TBytes Key = Scalar(Bytes);
  const TBytes Hash = Random(Bytes == 66 ? 64 : Bytes);
  for (auto _ : State) benchmark::DoNotOptimize(NistEcdsaSign(uint8_t(Curve), Hash, Key));
  Ops(State);
}
BENCHMARK_CAPTURE(BM_EcdsaSign, p256, ecP256, 32)->Name("ecdsa sign/P-256");
BENCHMARK_CAPTURE(BM_EcdsaSign, p384, ecP384, 48)->Name("ecdsa sign/P-384");
BENCHMARK_CAPTURE(BM_EcdsaSign, p521, ecP521, 66)->Name("ecdsa sign/P-521");

void BM_EcdsaVerify(benchmark::State& State, TVantroCryptoEcCurve Curve, size_t Bytes) {
  const TBytes Key = Scalar(Bytes), Q = EcPublicKey(Curve, Key);
  const TBytes Hash = Random(Bytes == 66 ? 64 : Bytes);
  const TBytes Sig = NistEcdsaSign(uint8_t(Curve), Hash, Key);
  for (auto _ : State) {
    if (!EcdsaVerify(Curve, Hash, Sig, Q)) State.SkipWithError("signature did not verify");
  }
  Ops(State);
}
BENCHMARK_CAPTURE(BM_EcdsaVerify, p256, ecP256, 32)->Name("ecdsa verify/P-256");
BENCHMARK_CAPTURE(BM_EcdsaVerify, p384, ecP384, 48)->Name("ecdsa verify/P-384");
BENCHMARK_CAPTURE(BM_EcdsaVerify, p521, ecP521, 66)->Name("ecdsa verify/P-521");

// RSA verification with e = 65537 of a random signature under a random odd modulus: the exponentiation
// and the padding check run in full (the padding then does not match, which costs the same).
void BM_RsaVerify(benchmark::State& State, size_t Bytes) {
  TBytes N = Random(Bytes);
  N[0] |= 0xC0;
  N[Bytes - 1] |= 1;
  TBytes S = Random(Bytes);
  S[0] &= 0x3F;
  const TBytes E = {0x01, 0x00, 0x01};
  const TBytes Hash = Random(32);
  for (auto _ : State) benchmark::DoNotOptimize(RsaVerify(haSha256, rpPkcs1v15, Hash, S, N, E, 0));
  Ops(State);
}
BENCHMARK_CAPTURE(BM_RsaVerify, 2048, 256)->Name("rsa verify/2048");
BENCHMARK_CAPTURE(BM_RsaVerify, 4096, 512)->Name("rsa verify/4096");

// The finite-field Diffie-Hellman step of TLS 1.2 DHE: a 32-byte secret exponent under a 2048-bit prime,
// in constant time (every one of the modulus's 2048 bits is processed).
void BM_FfdhSecret(benchmark::State& State) {
  TBytes P = Random(256);
  P[0] |= 0x80;
  P[255] |= 1;
  TBytes G = Random(256);
  G[0] &= 0x3F;
  const TBytes X = Random(32);
  for (auto _ : State) benchmark::DoNotOptimize(ModPowSecret(G, X, P));
  Ops(State);
}
BENCHMARK(BM_FfdhSecret)->Name("ffdh/2048");

}  // namespace

BENCHMARK_MAIN();
