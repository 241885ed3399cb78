// The x86-64 kernels, each in a file compiled for the instructions it needs. Only the backend calls them,
// and only after checking the processor's features. CMake compiles them (and internal/*_x86.cpp) only in
// builds for x86-64.
#pragma once

#include <cstddef>
#include <cstdint>

// Zeroes a kernel's local copies of keys, keystream and intermediate values before it returns (in a file
// compiled for plain x86-64, through a store the optimiser keeps).
void WipeKernelStack(void* Data, size_t Size);

bool ShaNiSha1Blocks(uint32_t* State, const uint8_t* Data, size_t Blocks);
bool ShaNiSha256Blocks(uint32_t* State, const uint8_t* Data, size_t Blocks);
bool Avx2Sha512Blocks(uint64_t* State, const uint8_t* Data, size_t Blocks);

bool AesNiEncryptBlock(uint8_t* Block, const uint8_t* RoundKeys, int Rounds);
bool AesNiDecryptBlock(uint8_t* Block, const uint8_t* RoundKeys, int Rounds);
bool PclmulGhash(uint8_t* X, const uint8_t* H);
bool AesNiCtrBlocks(uint8_t* Data, size_t Blocks, uint8_t* Counter, const uint8_t* RoundKeys, int Rounds,
                    bool Inc32);
bool PclmulGhashBlocks(uint8_t* X, const uint8_t* Powers, const uint8_t* Data, size_t Blocks);
size_t AesNiGcmBlocks(uint8_t* Data, size_t Blocks, uint8_t* Counter, const uint8_t* RoundKeys, int Rounds,
                      uint8_t* X, const uint8_t* Powers, bool Encrypt);

bool Sse2ChaCha20Block(uint8_t* Block, const uint32_t* State);
bool Sse2ChaCha20Blocks4(uint8_t* Data, uint32_t* State, size_t Blocks);
bool Avx2ChaCha20Blocks8(uint8_t* Data, uint32_t* State, size_t Blocks);
bool Avx2ChaCha20Poly1305(uint8_t* Data, const uint8_t* Source, size_t Length, const uint32_t* State,
                          const uint8_t* Aad, size_t AadLength, uint8_t* Tag, bool Encrypting);
size_t Sse2Poly1305(uint32_t* H, const uint32_t* Powers, const uint8_t* Data, size_t Length);
size_t Avx2Poly1305(uint32_t* H, const uint32_t* Powers, const uint8_t* Data, size_t Length);

uint64_t AdxMulAddRow(uint64_t* T, const uint64_t* Y, uint64_t X, size_t Count);
