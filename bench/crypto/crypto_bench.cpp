// Throughput of the hashes, HMAC-SHA512 and AEAD ciphers on 1 KiB and 16 KiB messages, with the processor
// kernels and with the portable code only. The AEAD ciphers are measured twice: through the facade's Seal
// (what the TLS record layer calls: it copies the plaintext into a new ciphertext array) and in place on the
// cipher object (as `openssl speed -evp` encrypts its buffer), each with a fresh nonce and 13 bytes of
// additional data per message.
#include "netlib/crypto/backend.h"
#include "netlib/crypto/cipher.h"
#include "netlib/crypto/crypto.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// Selects the kernels (or none) for the objects made next; kernels are chosen at key setup and Initialize.
void UseKernels(bool On) {
  if (On)
    ResetBackendFeatures();
  else
    SetBackendFeatures(TCpuFeatures{});
}

void Hash(benchmark::State& State, TVantroCryptoHashAlgorithm Algorithm, bool Kernels, size_t Size) {
  UseKernels(Kernels);
  const TBytes Data(Size, 0x5A);
  TVantroCryptoHash H(Algorithm);
  for (auto _ : State) {
    H.Update(Data);
    benchmark::DoNotOptimize(H.Final());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Size));
  ResetBackendFeatures();
}

// HMAC with a 32-byte key, one message per iteration (as `openssl speed -hmac` keys once and MACs each
// buffer).
void Hmac(benchmark::State& State, TVantroCryptoHashAlgorithm Algorithm, bool Kernels, size_t Size) {
  UseKernels(Kernels);
  const TBytes Data(Size, 0x5A);
  TVantroCryptoHmac H(Algorithm, TBytes(32, 7));
  for (auto _ : State) {
    H.Update(Data);
    benchmark::DoNotOptimize(H.Final());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Size));
  ResetBackendFeatures();
}

void Seal(benchmark::State& State, TVantroCryptoCipherAlgorithm Algorithm, size_t KeyBytes, bool Kernels,
          size_t Size) {
  UseKernels(Kernels);
  const TBytes Data(Size, 0x5A), Nonce(12, 1), Aad(13, 2);
  TVantroCryptoCipher C(Algorithm, cmAead, TBytes(KeyBytes, 3));
  TBytes Ciphertext, Tag;
  for (auto _ : State) {
    C.Seal(Data, Nonce, Aad, Ciphertext, Tag);
    benchmark::DoNotOptimize(Tag.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Size));
  ResetBackendFeatures();
}

void InPlace(benchmark::State& State, TVantroCryptoCipherAlgorithm Algorithm, size_t KeyBytes, bool Kernels,
             size_t Size) {
  UseKernels(Kernels);
  std::unique_ptr<TSymmetricAlgorithm> C;
  if (Algorithm == caAes)
    C = std::make_unique<TCipher_Rijndael>();
  else
    C = std::make_unique<TCipher_Chacha20Poly1305>();
  C->SetKey(TBytes(KeyBytes, 3));
  C->SetMode(cmodeAEAD);
  TBytes Data(Size, 0x5A);
  const TBytes Nonce(12, 1), Aad(13, 2);
  for (auto _ : State) {
    C->SetIV(Nonce);
    C->SetAAD(Aad);
    C->Encrypt(Data.data(), 0, Data.size(), Data.data(), 0);
    benchmark::DoNotOptimize(Data.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Size));
  ResetBackendFeatures();
}

// Names are "<openssl speed algorithm>/<kernels|portable>/<seal|in-place|hash|mac>/<bytes>" so that run.sh
// can pair them with the peer.
const int kRegistered = [] {
  for (size_t Size : {size_t{1024}, size_t{16384}}) {
    for (bool Kernels : {true, false}) {
      const std::string Level = Kernels ? "/kernels" : "/portable";
      const std::string Bytes = "/" + std::to_string(Size);
      benchmark::RegisterBenchmark(("sha256" + Level + "/hash" + Bytes).c_str(), Hash, haSha256, Kernels,
                                   Size);
      benchmark::RegisterBenchmark(("sha512" + Level + "/hash" + Bytes).c_str(), Hash, haSha512, Kernels,
                                   Size);
      benchmark::RegisterBenchmark(("hmac(sha512)" + Level + "/mac" + Bytes).c_str(), Hmac, haSha512, Kernels,
                                   Size);
      const struct {
        const char* Name;
        TVantroCryptoCipherAlgorithm Algorithm;
        size_t KeyBytes;
      } kCiphers[] = {{"aes-128-gcm", caAes, 16},
                      {"aes-256-gcm", caAes, 32},
                      {"chacha20-poly1305", caChaCha20Poly1305, 32}};
      for (const auto& C : kCiphers) {
        benchmark::RegisterBenchmark((C.Name + Level + "/seal" + Bytes).c_str(), Seal, C.Algorithm,
                                     C.KeyBytes, Kernels, Size);
        benchmark::RegisterBenchmark((C.Name + Level + "/in-place" + Bytes).c_str(), InPlace, C.Algorithm,
                                     C.KeyBytes, Kernels, Size);
      }
    }
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
