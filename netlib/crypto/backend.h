// Chooses the accelerated kernel for each hash and cipher from the processor's features.
//
// Every kernel computes exactly what the portable code of its hash or cipher computes, only faster. A kernel
// returns true when it processed its input and false when the caller must run the portable code. Hashes ask
// for their kernel at every Initialize, ciphers at every key setup.
//
// The backend works from its own copy of the feature record. SetBackendFeatures replaces that copy (tests
// and benchmarks force the portable, SSE2 or AVX2 paths with it); it must only be called while no hash or
// cipher is being set up on another thread.
#pragma once

#include "netlib/crypto/cpu.h"

#include <cstddef>
#include <cstdint>

// One 16-byte AES block in place over the round keys (expanded key, or the inverse schedule for decryption).
using TAesBlockKernel = bool (*)(uint8_t* Block, const uint8_t* RoundKeys, int Rounds);
// X becomes X * H in GF(2^128) with GCM's bit order; both 16 bytes.
using TGhashKernel = bool (*)(uint8_t* X, const uint8_t* H);
// Blocks counter-mode blocks: block i of Data is XORed with the encryption of the counter block, which is
// then incremented (Inc32: the last four bytes as a big-endian number modulo 2^32; otherwise the whole block
// as one big-endian number). Counter is updated in place.
using TAesCtrKernel = bool (*)(uint8_t* Data, size_t Blocks, uint8_t* Counter, const uint8_t* RoundKeys,
                               int Rounds, bool Inc32);
// GHASH over Blocks whole 16-byte blocks: for each block X becomes (X xor block) * H. Powers holds H, H^2,
// ..., H^8 (16 bytes each, in the GCM byte order); Blocks is a multiple of 8.
using TGhashBlocksKernel = bool (*)(uint8_t* X, const uint8_t* Powers, const uint8_t* Data, size_t Blocks);
// AES-GCM over whole groups of eight blocks in one pass: each block's counter is first incremented (inc32)
// and its keystream XORed into Data, and the ciphertext (the output when encrypting, the input when
// decrypting) goes through GHASH into X with Powers = H, ..., H^8 as for TGhashBlocksKernel. Counter names
// the last block used afterwards. Returns the blocks done (Blocks rounded down to a multiple of 8, or 0).
using TAesGcmKernel = size_t (*)(uint8_t* Data, size_t Blocks, uint8_t* Counter, const uint8_t* RoundKeys,
                                 int Rounds, uint8_t* X, const uint8_t* Powers, bool Encrypt);
// Any number of 64-byte blocks into 5 (SHA-1) or 8 (SHA-256) state words.
using TSha32Kernel = bool (*)(uint32_t* State, const uint8_t* Data, size_t Blocks);
// Any number of 128-byte blocks into 8 state words.
using TSha512Kernel = bool (*)(uint64_t* State, const uint8_t* Data, size_t Blocks);
// One ChaCha20 block: Block (64 bytes) is replaced by the block function of the 16-word State.
using TChaCha20BlockKernel = bool (*)(uint8_t* Block, const uint32_t* State);
// XORs the keystream of Blocks consecutive counter values (State word 12 upwards) into Data and advances the
// counter by Blocks; Blocks is a multiple of the kernel's unit.
using TChaCha20MultiBlockKernel = bool (*)(uint8_t* Data, uint32_t* State, size_t Blocks);
// Poly1305 over the largest multiple of 32 (SSE2) or 64 (AVX2) bytes of Data: H holds five 26-bit limbs,
// Powers the table built by Poly1305PowerTable. Returns the bytes consumed.
using TPoly1305Kernel = size_t (*)(uint32_t* H, const uint32_t* Powers, const uint8_t* Data, size_t Length);
// A whole ChaCha20-Poly1305 message in one pass: the one-time key from the block at State's counter (word
// 12), Length bytes of Source encrypted or decrypted into Data with the keystream from the next counter on,
// and the 16-byte Tag over Aad and the ciphertext (Data when Encrypting, else Source). Source is Data (in
// place) or does not overlap it.
using TChaCha20Poly1305Kernel = bool (*)(uint8_t* Data, const uint8_t* Source, size_t Length,
                                         const uint32_t* State, const uint8_t* Aad, size_t AadLength,
                                         uint8_t* Tag, bool Encrypting);
// T[0 .. Count) += X x Y[0 .. Count) for Count >= 1; returns the carry out of the top word (a full word:
// the sum is below 2^(64 (Count + 1))). The running time depends on Count alone.
using TMulAddRowKernel = uint64_t (*)(uint64_t* T, const uint64_t* Y, uint64_t X, size_t Count);

// The feature record the selectors below look at.
TCpuFeatures BackendFeatures();
void SetBackendFeatures(const TCpuFeatures& Features);
// Back to the detected features.
void ResetBackendFeatures();

TAesBlockKernel AesEncryptKernel();
TAesBlockKernel AesDecryptKernel();
TGhashKernel GhashKernel();
TAesCtrKernel AesCtrKernel();
TGhashBlocksKernel GhashBlocksKernel();
TAesGcmKernel AesGcmKernel();
TSha32Kernel Sha1Kernel();
TSha32Kernel Sha256Kernel();
TSha512Kernel Sha512Kernel();

// 2 with AVX2, else 1 with SSE2, else 0.
uint8_t SimdLevel();
TChaCha20BlockKernel ChaCha20BlockKernel(uint8_t Level);
// Units is set to the kernel's block count per call (4 or 8), 0 when there is none.
TChaCha20MultiBlockKernel ChaCha20MultiBlockKernel(uint8_t Level, uint32_t& Unit);
TPoly1305Kernel Poly1305Kernel(uint8_t Level);
// A whole ChaCha20-Poly1305 message in one pass (AVX2 and BMI2).
TChaCha20Poly1305Kernel ChaCha20Poly1305Kernel(uint8_t Level);
// With BMI2 and ADX.
TMulAddRowKernel MulAddRowKernel();
// Whether the P-256 field and group-order arithmetic runs on its MULX/ADX routines (BMI2 and ADX).
bool P256AdxKernel();

// True when this build carries the x86-64 kernels; false on other processors (ARM64), where every selector
// above returns none whatever the features say and the portable code runs.
bool HaveX86Kernels();
