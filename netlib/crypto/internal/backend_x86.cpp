// Kernel selection from the processor's features, in builds for x86-64.
#include "netlib/crypto/backend.h"
#include "netlib/crypto/bytes.h"
#include "netlib/crypto/internal/kernels.h"

// Picks kernels by testing processor feature flags, returning a function pointer, or null when a
// required flag is missing. The ChaCha20 and Poly1305 selectors instead take a level, which
// SimdLevel derives from the same flags.
bool HaveX86Kernels() { return true; }

void WipeKernelStack(void* Data, size_t Size) { SecureZero(Data, Size); }

TAesBlockKernel AesEncryptKernel() { return BackendFeatures().AESNI ? &AesNiEncryptBlock : nullptr; }
TAesBlockKernel AesDecryptKernel() { return BackendFeatures().AESNI ? &AesNiDecryptBlock : nullptr; }
TGhashKernel GhashKernel() { return BackendFeatures().PCLMULQDQ ? &PclmulGhash : nullptr; }
TAesCtrKernel AesCtrKernel() { return BackendFeatures().AESNI ? &AesNiCtrBlocks : nullptr; }
TGhashBlocksKernel GhashBlocksKernel() { return BackendFeatures().PCLMULQDQ ? &PclmulGhashBlocks : nullptr; }
// One kernel does both the AES and the GHASH work, so either feature alone is not enough.
TAesGcmKernel AesGcmKernel() {
  const TCpuFeatures& f = BackendFeatures();
  return f.AESNI && f.PCLMULQDQ && f.SSSE3 ? &AesNiGcmBlocks : nullptr;
}

TSha32Kernel Sha1Kernel() {
  const TCpuFeatures& f = BackendFeatures();
  return f.SHA && f.SSSE3 && f.SSE41 ? &ShaNiSha1Blocks : nullptr;
}
TSha32Kernel Sha256Kernel() {
  const TCpuFeatures& f = BackendFeatures();
  return f.SHA && f.SSSE3 && f.SSE41 ? &ShaNiSha256Blocks : nullptr;
}
TSha512Kernel Sha512Kernel() {
  const TCpuFeatures& f = BackendFeatures();
  return f.AVX2 && f.BMI2 ? &Avx2Sha512Blocks : nullptr;
}

// AVX2 is tested first because such processors also report SSE2: both flags give 2, SSE2 alone
// gives 1.
uint8_t SimdLevel() {
  const TCpuFeatures& f = BackendFeatures();
  return f.AVX2 ? 2 : f.SSE2 ? 1 : 0;
}
// Levels 1 and 2 share the SSE2 kernel for a single block.
TChaCha20BlockKernel ChaCha20BlockKernel(uint8_t Level) { return Level != 0 ? &Sse2ChaCha20Block : nullptr; }
// Unit matches the kernel's block count, 4 or 8, and is 0 exactly when the result is null.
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
// Level 2 vouches only for AVX2, so BMI2 is tested separately; without it this is null while
// Poly1305Kernel(2) still returns a kernel.
TChaCha20Poly1305Kernel ChaCha20Poly1305Kernel(uint8_t Level) {
  return Level == 2 && BackendFeatures().BMI2 ? &Avx2ChaCha20Poly1305 : nullptr;
}
TMulAddRowKernel MulAddRowKernel() {
  const TCpuFeatures& f = BackendFeatures();
  return f.BMI2 && f.ADX ? &AdxMulAddRow : nullptr;
}
bool P256AdxKernel() {
  const TCpuFeatures& f = BackendFeatures();
  return f.BMI2 && f.ADX;
}
