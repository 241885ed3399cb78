// Kernel selection from the processor's features.
#include "netlib/crypto/backend.h"

#include "netlib/crypto/bytes.h"
#include "netlib/crypto/internal/kernels.h"

namespace {

TCpuFeatures& Features() {
  static TCpuFeatures f = GetCpuFeatures();
  return f;
}

}  // namespace

TCpuFeatures BackendFeatures() { return Features(); }
void SetBackendFeatures(const TCpuFeatures& F) { Features() = F; }
void ResetBackendFeatures() { Features() = GetCpuFeatures(); }

#ifdef PULSARIN_X86_KERNELS

void WipeKernelStack(void* Data, size_t Size) { SecureZero(Data, Size); }

TAesBlockKernel AesEncryptKernel() { return Features().AESNI ? &AesNiEncryptBlock : nullptr; }
TAesBlockKernel AesDecryptKernel() { return Features().AESNI ? &AesNiDecryptBlock : nullptr; }
TGhashKernel GhashKernel() { return Features().PCLMULQDQ ? &PclmulGhash : nullptr; }
TAesCtrKernel AesCtrKernel() { return Features().AESNI ? &AesNiCtrBlocks : nullptr; }
TGhashBlocksKernel GhashBlocksKernel() { return Features().PCLMULQDQ ? &PclmulGhashBlocks : nullptr; }
TAesGcmKernel AesGcmKernel() {
  const TCpuFeatures& f = Features();
  return f.AESNI && f.PCLMULQDQ && f.SSSE3 ? &AesNiGcmBlocks : nullptr;
}

TSha32Kernel Sha1Kernel() {
  const TCpuFeatures& f = Features();
  return f.SHA && f.SSSE3 && f.SSE41 ? &ShaNiSha1Blocks : nullptr;
}
TSha32Kernel Sha256Kernel() {
  const TCpuFeatures& f = Features();
  return f.SHA && f.SSSE3 && f.SSE41 ? &ShaNiSha256Blocks : nullptr;
}
TSha512Kernel Sha512Kernel() {
  const TCpuFeatures& f = Features();
  return f.AVX2 && f.BMI2 ? &Avx2Sha512Blocks : nullptr;
}

uint8_t SimdLevel() {
  const TCpuFeatures& f = Features();
  return f.AVX2 ? 2 : f.SSE2 ? 1 : 0;
}
TChaCha20BlockKernel ChaCha20BlockKernel(uint8_t Level) { return Level != 0 ? &Sse2ChaCha20Block : nullptr; }
TChaCha20MultiBlockKernel ChaCha20MultiBlockKernel(uint8_t Level, uint32_t& Unit) {
  switch (Level) {
    case 1:
      Unit = 4;
      return &Sse2ChaCha20Blocks4;
    case 2:
      Unit = 8;
      return &Avx2ChaCha20Blocks8;
    default:
      Unit = 0;
      return nullptr;
  }
}
TPoly1305Kernel Poly1305Kernel(uint8_t Level) {
  switch (Level) {
    case 1:
      return &Sse2Poly1305;
    case 2:
      return &Avx2Poly1305;
    default:
      return nullptr;
  }
}

#else

TAesBlockKernel AesEncryptKernel() { return nullptr; }
TAesBlockKernel AesDecryptKernel() { return nullptr; }
TGhashKernel GhashKernel() { return nullptr; }
TAesCtrKernel AesCtrKernel() { return nullptr; }
TGhashBlocksKernel GhashBlocksKernel() { return nullptr; }
TAesGcmKernel AesGcmKernel() { return nullptr; }
TSha32Kernel Sha1Kernel() { return nullptr; }
TSha32Kernel Sha256Kernel() { return nullptr; }
TSha512Kernel Sha512Kernel() { return nullptr; }
uint8_t SimdLevel() { return 0; }
TChaCha20BlockKernel ChaCha20BlockKernel(uint8_t) { return nullptr; }
TChaCha20MultiBlockKernel ChaCha20MultiBlockKernel(uint8_t, uint32_t& Unit) {
  Unit = 0;
  return nullptr;
}
TPoly1305Kernel Poly1305Kernel(uint8_t) { return nullptr; }

#endif
