// Kernel selection in builds without the x86-64 kernels (ARM64): none, whatever the features say; every
// hash and cipher runs its portable code.
#include "netlib/crypto/backend.h"

bool HaveX86Kernels() { return false; }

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
TChaCha20Poly1305Kernel ChaCha20Poly1305Kernel(uint8_t) { return nullptr; }
TMulAddRowKernel MulAddRowKernel() { return nullptr; }
bool P256AdxKernel() { return false; }
