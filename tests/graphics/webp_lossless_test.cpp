// Lossless WebP ("VP8L") and the alpha plane against dwebp, and streams only this decoder's rules define.
#include "render/graphics/webp_decoder.h"
#include "tests/graphics/decoder_fixtures.h"

#include <gtest/gtest.h>

namespace {

TEST(TVP8LDecode, MatchesDwebp) {
  if (!HaveWebPTools()) GTEST_SKIP() << "the webp tools or ImageMagick are missing";
  TTempDir dir;
  const std::vector<std::string> plasma = {"-seed", "11", "-size", "97x61", "plasma:fractal"};
  const std::vector<std::string> alpha = {
      "-size", "67x45",    "gradient:red-blue", "(",         "-size", "67x45", "radial-gradient:white-none",
      ")",     "-compose", "copy_opacity",      "-composite"};
  for (int z : {0, 3, 6, 9})
    CheckAgainstDwebp(dir, "plasma-z" + std::to_string(z), plasma, {"-lossless", "-z", std::to_string(z)});
  CheckAgainstDwebp(dir, "alpha-exact", alpha, {"-lossless", "-exact", "-z", "9"});
  CheckAgainstDwebp(dir, "alpha", alpha, {"-lossless", "-z", "5"});
  CheckAgainstDwebp(dir, "near", plasma, {"-near_lossless", "40"});
  // Prefix-code groups whose first use in the entropy image is not in group order.
  CheckAgainstDwebp(dir, "logo", {"logo:", "-resize", "256x256!"}, {"-lossless"});
  CheckAgainstDwebp(dir, "one", {"-size", "1x1", "xc:#12345678"}, {"-lossless"});
  CheckAgainstDwebp(dir, "odd17", {"-seed", "2", "-size", "17x17", "plasma:fractal"},
                    {"-lossless", "-z", "9"});
  CheckAgainstDwebp(dir, "wide", {"-seed", "4", "-size", "600x9", "plasma:fractal"},
                    {"-lossless", "-z", "7"});
  for (int colours : {2, 3, 4, 11, 16, 100}) {
    CheckAgainstDwebp(dir, "palette" + std::to_string(colours),
                      {"-seed", "5", "-size", "53x29", "plasma:fractal", "-dither", "None", "-colors",
                       std::to_string(colours)},
                      {"-lossless", "-z", "9"});
  }
}

uint32_t PixelArgb(const TBytes& Rgba, size_t I) {
  return static_cast<uint32_t>(Rgba[I * 4 + 3] << 24 | Rgba[I * 4] << 16 | Rgba[I * 4 + 1] << 8 |
                               Rgba[I * 4 + 2]);
}

TEST(TVP8LDecode, HandBuiltStreams) {
  // A 3 × 1 image of one colour whose alpha is 0x40 although the alpha bit says unused: alpha is kept.
  {
    TBitWriter b;
    b.Put(0, 1);        // no transform
    b.Put(0, 1);        // no colour cache
    b.Put(0, 1);        // no meta codes
    b.OneSymbol(0x22);  // green
    b.OneSymbol(0x11);  // red
    b.OneSymbol(0x33);  // blue
    b.OneSymbol(0x40);  // alpha
    b.OneSymbol(0);     // distance
    const TBytes s = Vp8lHeader(3, 1, b);
    TBytes rgba;
    int32_t w, h;
    ASSERT_TRUE(DecodeVP8L(s.data(), s.size(), rgba, w, h));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(PixelArgb(rgba, 2), 0x40112233u);
  }
  // Two subtract-green transforms are both applied.
  {
    TBitWriter b;
    b.Put(1, 1), b.Put(2, 2);
    b.Put(1, 1), b.Put(2, 2);
    b.Put(0, 1);
    b.Put(0, 1), b.Put(0, 1);
    b.OneSymbol(0x10), b.OneSymbol(0x01), b.OneSymbol(0x02), b.OneSymbol(0xFF), b.OneSymbol(0);
    const TBytes s = Vp8lHeader(1, 1, b);
    TBytes rgba;
    int32_t w, h;
    ASSERT_TRUE(DecodeVP8L(s.data(), s.size(), rgba, w, h));
    EXPECT_EQ(PixelArgb(rgba, 0), 0xFF211022u);
  }
  // A 3-entry colour table packs 2-bit indexes, four to a pixel; index 3 lies beyond the table and gives
  // transparent black.
  {
    TBitWriter b;
    b.Put(1, 1), b.Put(3, 2), b.Put(2, 8);  // colour indexing, 3 colours
    // The table image (3 × 1), delta-coded: red and alpha take 0x00 (bit 0) or 0xFF (bit 1).
    b.Put(0, 1);  // no cache
    b.OneSymbol(0x00), b.TwoSymbols(0x00, 0xFF), b.OneSymbol(0), b.TwoSymbols(0x00, 0xFF), b.OneSymbol(0);
    b.Put(1, 1), b.Put(1, 1);  // FF, FF → entry 0 = FF FF 00 00
    b.Put(1, 1), b.Put(0, 1);  // +FF, +00 → entry 1 = FF FE 00 00
    b.Put(0, 1), b.Put(0, 1);  // entry 2 = entry 1
    b.Put(0, 1);               // end of transforms
    b.Put(0, 1), b.Put(0, 1);  // no cache, no meta codes
    // 5 pixels → 2 packed pixels whose green holds the indexes 0, 1, 2, 3 (0xE4) and 3 (0x03).
    b.TwoSymbols(0x03, 0xE4);  // canonical order: 0x03 has code 0
    b.OneSymbol(0), b.OneSymbol(0), b.OneSymbol(0), b.OneSymbol(0);
    b.Put(1, 1), b.Put(0, 1);
    const TBytes s = Vp8lHeader(5, 1, b);
    TBytes rgba;
    int32_t w, h;
    ASSERT_TRUE(DecodeVP8L(s.data(), s.size(), rgba, w, h));
    ASSERT_EQ(rgba.size(), 20u);
    EXPECT_EQ(PixelArgb(rgba, 0), 0xFFFF0000u);
    EXPECT_EQ(PixelArgb(rgba, 1), 0xFFFE0000u);
    EXPECT_EQ(PixelArgb(rgba, 2), 0xFFFE0000u);
    EXPECT_EQ(PixelArgb(rgba, 3), 0u);
    EXPECT_EQ(PixelArgb(rgba, 4), 0u);
  }
}

TEST(TVP8LDecode, PredictorModesFourteenAndFifteenPredictBlack) {
  for (uint32_t mode : {0u, 14u, 15u}) {
    SCOPED_TRACE(mode);
    TBitWriter b;
    b.Put(1, 1), b.Put(0, 2), b.Put(0, 3);  // predictor, 4 × 4 blocks
    // Sub-image 1 × 1: green = the mode.
    b.Put(0, 1);
    b.OneSymbol(mode), b.OneSymbol(0), b.OneSymbol(0), b.OneSymbol(0), b.OneSymbol(0);
    b.Put(0, 1);
    b.Put(0, 1), b.Put(0, 1);
    // Residuals: every pixel green +1 (alpha residual 0).
    b.OneSymbol(1), b.OneSymbol(0), b.OneSymbol(0), b.OneSymbol(0), b.OneSymbol(0);
    const TBytes s = Vp8lHeader(2, 2, b);
    TBytes rgba;
    int32_t w, h;
    ASSERT_TRUE(DecodeVP8L(s.data(), s.size(), rgba, w, h));
    EXPECT_EQ(PixelArgb(rgba, 0), 0xFF000100u);  // black + 1
    EXPECT_EQ(PixelArgb(rgba, 1), 0xFF000200u);  // left + 1
    EXPECT_EQ(PixelArgb(rgba, 2), 0xFF000200u);  // above + 1
    EXPECT_EQ(PixelArgb(rgba, 3), 0xFF000100u);  // the mode: black + 1
  }
}

TEST(TVP8LDecode, Refusals) {
  TBytes rgba;
  int32_t w, h;
  const TBytes tiny = {0x2F, 0, 0, 0};
  EXPECT_FALSE(DecodeVP8L(tiny.data(), tiny.size(), rgba, w, h));
  TBitWriter v;
  TBytes version = Vp8lHeader(1, 1, v);
  version[4] |= 0x20;  // version 1
  EXPECT_FALSE(DecodeVP8L(version.data(), version.size(), rgba, w, h));
  // 16384 × 16384 without colour indexing exceeds the pixel limit before anything is allocated.
  TBitWriter big;
  big.Put(0, 1), big.Put(0, 1), big.Put(0, 1);
  for (int i = 0; i < 5; ++i) big.OneSymbol(0);
  const TBytes huge = Vp8lHeader(16384, 16384, big);
  EXPECT_FALSE(DecodeVP8L(huge.data(), huge.size(), rgba, w, h));
  // Cache bits of 12.
  TBitWriter cache;
  cache.Put(0, 1), cache.Put(1, 1), cache.Put(12, 4);
  const TBytes badCache = Vp8lHeader(1, 1, cache);
  EXPECT_FALSE(DecodeVP8L(badCache.data(), badCache.size(), rgba, w, h));
  // A backward reference before the first pixel.
  TBitWriter ref;
  ref.Put(0, 1), ref.Put(0, 1), ref.Put(0, 1);
  ref.TwoSymbolsNormal(0, 256, 280), ref.OneSymbol(0), ref.OneSymbol(0), ref.OneSymbol(0), ref.OneSymbol(0);
  ref.Put(1, 1);  // a backward reference of length 1, distance code 1 (the pixel above)
  const TBytes early = Vp8lHeader(2, 1, ref);
  EXPECT_FALSE(DecodeVP8L(early.data(), early.size(), rgba, w, h));
  // Running out of data.
  TBitWriter cut;
  cut.Put(0, 1), cut.Put(0, 1), cut.Put(0, 1);
  cut.TwoSymbols(1, 2);
  TBytes truncated = Vp8lHeader(64, 64, cut);
  EXPECT_FALSE(DecodeVP8L(truncated.data(), truncated.size(), rgba, w, h));
}

TEST(TVP8LDecode, ManyPrefixGroupsStayWithinABound) {
  // A 1 × 1 image whose entropy image names group 65,535: all 65,536 groups are read (a few bytes each),
  // but only the one in use is kept, so the tables cannot outgrow the image.
  TBitWriter b;
  b.Put(0, 1);               // no transform
  b.Put(0, 1);               // no cache
  b.Put(1, 1), b.Put(0, 3);  // meta codes, prefix bits 2
  // Entropy image 1 × 1: red 0xFF and green 0xFF name group 0xFFFF.
  b.Put(0, 1);
  b.OneSymbol(0xFF), b.OneSymbol(0xFF), b.OneSymbol(0), b.OneSymbol(0), b.OneSymbol(0);
  for (int g = 0; g < 65536; ++g)
    for (int i = 0; i < 5; ++i) b.OneSymbol(g == 65535 && i != 4 ? 0x77 : 0);
  const TBytes s = Vp8lHeader(1, 1, b);
  TBytes rgba;
  int32_t w, h;
  ASSERT_TRUE(DecodeVP8L(s.data(), s.size(), rgba, w, h));
  EXPECT_EQ(PixelArgb(rgba, 0), 0x77777777u);
}

// A 244 × 244 stream with prefix bits 2 whose 61 × 61 entropy image gives every 4 × 4 block a group of its
// own: 3,721 groups, each with five one-symbol codes (1,280 table entries a group), the colour of a block
// from its group. Valid and far inside the format's limits; the pixels themselves take no bits.
TBitWriter ManyGroupsBody(bool Main) {
  TBitWriter b;
  if (Main) b.Put(0, 1);     // no transform
  b.Put(0, 1);               // no colour cache
  b.Put(1, 1), b.Put(0, 3);  // meta codes, prefix bits 2
  // The entropy image: green (the group's low byte) with 8-bit codes, red (its high byte) with 4-bit codes.
  b.Put(0, 1);  // no colour cache
  b.FixedLengthCode(8);
  b.FixedLengthCode(4);
  b.OneSymbol(0), b.OneSymbol(0), b.OneSymbol(0);
  for (uint32_t g = 0; g < 61 * 61; ++g) {
    b.FixedLengthSymbol(g & 0xFF, 8);
    b.FixedLengthSymbol(g >> 8, 4);
  }
  for (uint32_t g = 0; g < 61 * 61; ++g) {
    b.OneSymbol((g * 7) & 0xFF);  // green
    b.OneSymbol(g & 0xFF);        // red
    b.OneSymbol(g >> 4);          // blue
    b.OneSymbol(0xFF);            // alpha
    b.OneSymbol(0);               // distance
  }
  b.Put(0, 32);  // padding: the pixels read nothing
  return b;
}

TEST(TVP8LDecode, ThousandsOfPrefixGroupsDecode) {
  TBitWriter body = ManyGroupsBody(true);
  const TBytes s = Vp8lHeader(244, 244, body);
  TBytes rgba;
  int32_t w, h;
  ASSERT_TRUE(DecodeVP8L(s.data(), s.size(), rgba, w, h));
  ASSERT_EQ(w, 244);
  for (int y : {0, 3, 4, 117, 243})
    for (int x : {0, 5, 130, 243}) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      const uint32_t g = static_cast<uint32_t>(y / 4 * 61 + x / 4);
      EXPECT_EQ(PixelArgb(rgba, static_cast<size_t>(y) * 244 + x),
                0xFF000000u | (g & 0xFF) << 16 | ((g * 7) & 0xFF) << 8 | (g >> 4));
    }
  // The same stream as a lossy image's alpha plane: alpha is the green channel, not a fall-back to opaque.
  TBitWriter alphaBody = ManyGroupsBody(true);
  TBytes alpha = {1};  // compressed, no filter
  const TBytes bits = alphaBody.Finish();
  alpha.insert(alpha.end(), bits.begin(), bits.end());
  const TBytes plane = DecodeAlphaPlane(alpha.data(), alpha.size(), 244, 244);
  ASSERT_EQ(plane.size(), 244u * 244u);
  EXPECT_EQ(plane[0], 0);
  EXPECT_EQ(plane[243 * 244 + 243], ((60 * 61 + 60) * 7) & 0xFF);
}

TEST(TAlphaPlane, FiltersAndMethods) {
  // Uncompressed, vertical filter: each row from the row above; the first row from left to right.
  const TBytes vertical = {0 | (2 << 2), 10, 1, 1, 5, 0, 250};
  const TBytes plane = DecodeAlphaPlane(vertical.data(), vertical.size(), 3, 2);
  EXPECT_EQ(plane, (TBytes{10, 11, 12, 15, 11, 6}));
  const TBytes horizontal = {1 << 2, 10, 1, 1, 5, 0, 250};
  EXPECT_EQ(DecodeAlphaPlane(horizontal.data(), horizontal.size(), 3, 2), (TBytes{10, 11, 12, 15, 15, 9}));
  // Gradient: clip(left + above - above-left).
  const TBytes gradient = {3 << 2, 10, 20, 30, 5, 0, 0};
  EXPECT_EQ(DecodeAlphaPlane(gradient.data(), gradient.size(), 3, 2), (TBytes{10, 30, 60, 15, 35, 65}));
  const TBytes method2 = {2, 1, 2, 3};
  EXPECT_TRUE(DecodeAlphaPlane(method2.data(), method2.size(), 3, 1).empty());
  const TBytes shortRaw = {0, 1, 2};
  EXPECT_TRUE(DecodeAlphaPlane(shortRaw.data(), shortRaw.size(), 3, 1).empty());
  EXPECT_TRUE(DecodeAlphaPlane(nullptr, 0, 3, 1).empty());
}

}  // namespace
