// Helpers of the decoder tests: making fixtures with the system's image tools, reading reference frames
// and comparing decoded pixels with them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "tests/support/image_compare.h"
#include "tests/support/temp_dir.h"

// Runs a system tool (looked up with SystemTool) with arguments; false with its output in Error when it is
// missing or fails.
bool RunTool(const std::string& Tool, const std::vector<std::string>& Args, std::string* Error = nullptr);
bool HaveTool(const std::string& Tool);

TBytes ReadFileBytes(const std::string& Path);
bool WriteFileBytes(const std::string& Path, const TBytes& Data);

// Straight-alpha B, G, R, A pixels as a test image.
TTestImage BgraToImage(const uint8_t* Bgra, int Width, int Height);
inline TTestImage BgraToImage(const TBytes& Bgra, int Width, int Height) {
  return BgraToImage(Bgra.data(), Width, Height);
}

// ImageMagick's coalesced frames of an animation, as PAM files read back.
bool ReferenceCoalesced(const TTempDir& Dir, const std::string& File, std::vector<TTestImage>& Frames,
                        std::string& Error);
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
