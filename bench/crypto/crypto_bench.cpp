// Throughput of the hashes and AEAD ciphers on 16 KiB messages, with the processor kernels and with the
// portable code only.
#include "netlib/crypto/backend.h"
#include "netlib/crypto/crypto.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr size_t kMessage = 16384;

// Selects the kernels (or none) for the objects made next; kernels are chosen at key setup and Initialize.
void UseKernels(bool On) {
  if (On)
    ResetBackendFeatures();
  else
    SetBackendFeatures(TCpuFeatures{});
}

void Hash(benchmark::State& State, TVantroCryptoHashAlgorithm Algorithm, bool Kernels) {
  UseKernels(Kernels);
  const TBytes Data(kMessage, 0x5A);
  TVantroCryptoHash H(Algorithm);
  for (auto _ : State) {
    H.Update(Data);
    benchmark::DoNotOptimize(H.Final());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * kMessage));
  ResetBackendFeatures();
}

void Seal(benchmark::State& State, TVantroCryptoCipherAlgorithm Algorithm, size_t KeyBytes, bool Kernels) {
  UseKernels(Kernels);
  const TBytes Data(kMessage, 0x5A), Nonce(12, 1), Aad(13, 2);
  TVantroCryptoCipher C(Algorithm, cmAead, TBytes(KeyBytes, 3));
  TBytes Ciphertext, Tag;
  for (auto _ : State) {
    C.Seal(Data, Nonce, Aad, Ciphertext, Tag);
    benchmark::DoNotOptimize(Tag.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * kMessage));
  ResetBackendFeatures();
}

// Names are "<openssl speed algorithm>/<kernels|portable>" so that run.sh can pair them with the peer.
const int kRegistered = [] {
  for (bool Kernels : {true, false}) {
    const std::string Suffix = Kernels ? "/kernels" : "/portable";
    benchmark::RegisterBenchmark(("sha256" + Suffix).c_str(), Hash, haSha256, Kernels);
    benchmark::RegisterBenchmark(("sha512" + Suffix).c_str(), Hash, haSha512, Kernels);
    benchmark::RegisterBenchmark(("aes-128-gcm" + Suffix).c_str(), Seal, caAes, size_t{16}, Kernels);
    benchmark::RegisterBenchmark(("aes-256-gcm" + Suffix).c_str(), Seal, caAes, size_t{32}, Kernels);
    benchmark::RegisterBenchmark(("chacha20-poly1305" + Suffix).c_str(), Seal, caChaCha20Poly1305, size_t{32},
                                 Kernels);
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
