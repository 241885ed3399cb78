// pulsarin-dev digest: the digest or HMAC of a file, and which processor kernels the cryptography uses.
#include "base/hex.h"
#include "netlib/crypto/backend.h"
#include "netlib/crypto/crypto.h"
#include "netlib/crypto/functions.h"
#include "tools/commands.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Parses the command line, then streams a file or standard input through a plain hash or, when a
// key was given, an HMAC, and prints the result in lower-case hexadecimal. The optional kernel
// listing runs first and shares the backend's feature set with the hashing, so clearing that set
// has to come before both. Bad arguments return 2; a file that cannot be opened or read returns 1.
bool AlgorithmByName(const std::string& Name, TVantroCryptoHashAlgorithm& Out) {
  static const struct {
    const char* Name;
    TVantroCryptoHashAlgorithm Algorithm;
  } kNames[] = {{"md5", haMd5},       {"sha1", haSha1},     {"sha224", haSha224},
                {"sha256", haSha256}, {"sha384", haSha384}, {"sha512", haSha512}};
  for (const auto& N : kNames)
    if (Name == N.Name) {
      Out = N.Algorithm;
      return true;
    }
  return false;
}

void PrintKernels() {
  if (HaveX86Kernels()) {
    const TCpuFeatures F = BackendFeatures();
    std::printf(
        "features: SSE2=%d SSSE3=%d SSE4.1=%d AES-NI=%d PCLMULQDQ=%d SHA=%d AVX2=%d VAES=%d VPCLMULQDQ=%d "
        "BMI2=%d ADX=%d\n",
        F.SSE2, F.SSSE3, F.SSE41, F.AESNI, F.PCLMULQDQ, F.SHA, F.AVX2, F.VAES, F.VPCLMULQDQ, F.BMI2, F.ADX);
  } else {
    std::printf("processor kernels: none in this build; every hash and cipher runs the portable code\n");
  }
  auto Which = [](bool Kernel) { return Kernel ? "kernel" : "portable"; };
  // Unit is filled in by the call below. It starts at 0, and a value still 0 afterwards is what
  // reports ChaCha20 as portable; the returned kernel itself is not needed.
  uint32_t Unit = 0;
  ChaCha20MultiBlockKernel(SimdLevel(), Unit);
  std::printf("SHA-1 %s, SHA-256 %s, SHA-512 %s, AES %s, GHASH %s, ChaCha20 %s (%u blocks), Poly1305 %s\n",
              Which(Sha1Kernel() != nullptr), Which(Sha256Kernel() != nullptr),
              Which(Sha512Kernel() != nullptr), Which(AesEncryptKernel() != nullptr),
              Which(GhashKernel() != nullptr), Which(Unit != 0), Unit,
              Which(Poly1305Kernel(SimdLevel()) != nullptr));
}

}  // namespace

int DevDigest(std::span<char*> Args) {
  std::string Algorithm, File, KeyHex;
  bool Portable = false, Kernels = false;
  for (size_t I = 0; I < Args.size(); ++I) {
    const std::string A = Args[I];
    if (A == "--hmac-key") {
      if (I + 1 == Args.size()) {
        std::fprintf(stderr, "digest: --hmac-key needs a key in hexadecimal\n");
        return 2;
      }
      KeyHex = Args[++I];
    } else if (A == "--portable") {
      Portable = true;
    } else if (A == "--kernels") {
      Kernels = true;
    } else if (Algorithm.empty()) {
      Algorithm = A;
    } else if (File.empty()) {
      File = A;
    } else {
      std::fprintf(stderr, "digest: unexpected argument %s\n", A.c_str());
      return 2;
    }
  }
  if (Portable) SetBackendFeatures(TCpuFeatures{});
  if (Kernels) {
    PrintKernels();
    // Without an algorithm the listing is the whole job; with one, the digest follows it.
    if (Algorithm.empty()) return 0;
  }
  TVantroCryptoHashAlgorithm Hash;
  // Hash may still be unset inside this branch; past it, AlgorithmByName has filled it in.
  if (File.empty() || !AlgorithmByName(Algorithm, Hash)) {
    std::fprintf(stderr,
                 "digest: give one of md5, sha1, sha224, sha256, sha384, sha512 and a file (- for stdin)\n");
    return 2;
  }
  std::ifstream In;
  std::istream* Stream = &std::cin;
  if (File != "-") {
    In.open(File, std::ios::binary);
    if (!In) {
      std::fprintf(stderr, "digest: cannot read %s\n", File.c_str());
      return 1;
    }
    Stream = &In;
  }
  // Exactly one of these two is created, and the read loop and the final step choose by testing
  // Plain.
  std::unique_ptr<TVantroCryptoHash> Plain;
  std::unique_ptr<TVantroCryptoHmac> Keyed;
  if (KeyHex.empty())
    Plain = std::make_unique<TVantroCryptoHash>(Hash);
  else
    Keyed = std::make_unique<TVantroCryptoHmac>(Hash, HexToBytes(KeyHex));
  std::vector<char> Buffer(1 << 16);
  while (*Stream) {
    // The last block is usually short: 70000 bytes arrive as 65536 and then 4464, and that second
    // read sets the end and fail flags. gcount still reports 4464, so they are hashed before the
    // loop condition stops.
    Stream->read(Buffer.data(), static_cast<std::streamsize>(Buffer.size()));
    const int64_t Got = Stream->gcount();
    if (Got <= 0) break;
    if (Plain)
      Plain->Update(Buffer.data(), Got);
    else
      Keyed->Update(Buffer.data(), Got);
  }
  // A normal end of input sets the fail flag too, so bad() is what singles out a real read error.
  if (Stream->bad()) {
    std::fprintf(stderr, "digest: read error on %s\n", File.c_str());
    return 1;
  }
  const std::string Hex = HexText(Plain ? Plain->Final() : Keyed->Final(), /*Lower=*/true);
  std::printf("%s  %s\n", Hex.c_str(), File.c_str());
  return 0;
}
