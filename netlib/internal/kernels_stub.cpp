// Kernels not written yet: they decline, so the portable code runs.
#include "netlib/internal/crypto_kernels.h"

#ifdef PULSARIN_X86_KERNELS
// Supplies kernels that do no work: each returns false or 0 without touching its arguments,
// leaving the caller to run the portable code.
bool AesNiEncryptBlock(uint8_t*, const uint8_t*, int) { return false; }
bool AesNiDecryptBlock(uint8_t*, const uint8_t*, int) { return false; }
bool PclmulGhash(uint8_t*, const uint8_t*) { return false; }
bool Sse2ChaCha20Block(uint8_t*, const uint32_t*) { return false; }
bool Sse2ChaCha20Blocks4(uint8_t*, uint32_t*, size_t) { return false; }
bool Avx2ChaCha20Blocks8(uint8_t*, uint32_t*, size_t) { return false; }
// The Poly1305 kernels return a size_t, so they decline with 0.
size_t Sse2Poly1305(uint32_t*, const uint32_t*, const uint8_t*, size_t) { return 0; }
size_t Avx2Poly1305(uint32_t*, const uint32_t*, const uint8_t*, size_t) { return 0; }
#endif
