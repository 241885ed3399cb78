// Helpers of the decoder tests: making fixtures with the system's image tools, reading reference frames
// and comparing decoded pixels with them.
#pragma once

#include "base/bytes.h"
#include "tests/support/image_compare.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// Runs a system tool (looked up with SystemTool) with arguments; false with its output in Error when it is
// missing or fails.
bool RunTool(const std::string& Tool, const std::vector<std::string>& Args, std::string* Error = nullptr);
bool HaveTool(const std::string& Tool);

// Straight-alpha B, G, R, A pixels as a test image.
TTestImage BgraToImage(const uint8_t* Bgra, int Width, int Height);
inline TTestImage BgraToImage(const TBytes& Bgra, int Width, int Height) {
  return BgraToImage(Bgra.data(), Width, Height);
}

// Makes each frame (ImageMagick arguments) into Dir/f<index>.png with 8-bit RGBA, its path appended to
// Names; false with the tool's output in Error.
bool MakeFramePngs(const TTempDir& Dir, const std::vector<std::vector<std::string>>& Frames,
                   std::vector<std::string>& Names, std::string& Error);
// ImageMagick's coalesced frames of an animation, as PAM files read back.
bool ReferenceCoalesced(const TTempDir& Dir, const std::string& File, std::vector<TTestImage>& Frames,
                        std::string& Error);
// Pillow's composed frames of an animation (RGBA), with its loop count and frame durations in ms.
bool ReferencePillow(const TTempDir& Dir, const std::string& File, std::vector<TTestImage>& Frames, int& Loop,
                     std::vector<int>& Durations, std::string& Error);
// dwebp's decoding of a still WebP file (straight alpha).
bool ReferenceDwebp(const TTempDir& Dir, const std::string& File, TTestImage& Image, std::string& Error);

// Makes Source (ImageMagick arguments) into a PNG, encodes it with cwebp and CwebpArgs, and expects our
// decoding to match dwebp's within Tolerance (gtest failures otherwise).
void CheckAgainstDwebp(const TTempDir& Dir, const std::string& Name, const std::vector<std::string>& Source,
                       const std::vector<std::string>& CwebpArgs, int Tolerance = 0);
// Our decoding of a WebP file against dwebp's.
void CheckFileAgainstDwebp(const TTempDir& Dir, const std::string& WebP, int Tolerance = 0);
bool HaveWebPTools();

// Big-endian and little-endian writers for hand-built fixtures.
void PutBe32(TBytes& Out, uint32_t V);
void PutLe16(TBytes& Out, uint32_t V);
void PutLe24(TBytes& Out, uint32_t V);
void PutLe32(TBytes& Out, uint32_t V);
void PutText(TBytes& Out, const char* Text);

// A bit writer for hand-built lossless streams, least significant bit first.
struct TBitWriter {
  TBytes Out;
  uint64_t Acc = 0;
  int Count = 0;
  void Put(uint32_t V, int N) {
    Acc |= static_cast<uint64_t>(V) << Count;
    Count += N;
    while (Count >= 8) {
      Out.push_back(static_cast<uint8_t>(Acc));
      Acc >>= 8;
      Count -= 8;
    }
  }
  TBytes Finish() {
    if (Count) Out.push_back(static_cast<uint8_t>(Acc));
    Count = 0;
    Acc = 0;
    return Out;
  }
  // A simple prefix code with one symbol (zero bits per use).
  void OneSymbol(uint32_t Symbol) {
    Put(1, 1);  // simple
    Put(0, 1);  // one symbol
    Put(1, 1);  // 8-bit symbol
    Put(Symbol, 8);
  }
  // A normal prefix code over Alphabet in which A and B have one bit each (A < B: 0 → A, 1 → B).
  void TwoSymbolsNormal(uint32_t A, uint32_t B, uint32_t Alphabet) {
    Put(0, 1);
    Put(0, 4);  // four code-length codes: 17, 18, 0 and 1
    Put(0, 3), Put(0, 3), Put(1, 3), Put(1, 3);
    Put(0, 1);  // lengths for the whole alphabet
    for (uint32_t s = 0; s < Alphabet; ++s) Put(s == A || s == B ? 1 : 0, 1);
  }
  // A simple prefix code with two symbols (one bit per use: 0 → the smaller, 1 → the larger).
  void TwoSymbols(uint32_t A, uint32_t B) {
    Put(1, 1);
    Put(1, 1);
    Put(1, 1);
    Put(A, 8);
    Put(B, 8);
  }
  // A normal prefix code in which the symbols 0 to 2^Length - 1 all have Length bits (Length 1 to 15).
  // The code-length code has the one symbol Length (zero bits per use) and a symbol limit stops the
  // lengths after the last symbol.
  void FixedLengthCode(int Length) {
    static const int kOrder[19] = {17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const int slot = static_cast<int>(std::find(kOrder, kOrder + 19, Length) - kOrder);
    Put(0, 1);
    Put(static_cast<uint32_t>(std::max(slot + 1, 4) - 4), 4);
    for (int i = 0; i < std::max(slot + 1, 4); ++i) Put(i == slot ? 1 : 0, 3);
    const uint32_t count = 1u << Length;
    int k = 0;
    while (count - 2 >= (1u << (2 + 2 * k))) ++k;
    Put(1, 1), Put(static_cast<uint32_t>(k), 3), Put(count - 2, 2 + 2 * k);
  }
  // Symbol S of a FixedLengthCode(Length): its canonical code, most significant bit first.
  void FixedLengthSymbol(uint32_t S, int Length) {
    uint32_t reversed = 0;
    for (int i = 0; i < Length; ++i) reversed |= ((S >> i) & 1) << (Length - 1 - i);
    Put(reversed, Length);
  }
};

inline TBytes Vp8lHeader(int W, int H, TBitWriter& Body) {
  TBitWriter head;
  head.Put(0x2F, 8);
  head.Put(static_cast<uint32_t>(W - 1), 14);
  head.Put(static_cast<uint32_t>(H - 1), 14);
  head.Put(0, 1);  // alpha is used: not declared
  head.Put(0, 3);
  TBytes out = head.Finish();
  const TBytes body = Body.Finish();
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A W × H lossless stream of one colour (0xAARRGGBB): every prefix code has a single symbol.
inline TBytes SolidVp8l(int W, int H, uint32_t Argb) {
  TBitWriter b;
  b.Put(0, 1);  // no transform
  b.Put(0, 1);  // no colour cache
  b.Put(0, 1);  // no meta codes
  b.OneSymbol((Argb >> 8) & 0xFF);
  b.OneSymbol((Argb >> 16) & 0xFF);
  b.OneSymbol(Argb & 0xFF);
  b.OneSymbol(Argb >> 24);
  b.OneSymbol(0);  // distance
  return Vp8lHeader(W, H, b);
}
