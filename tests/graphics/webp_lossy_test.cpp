// Lossy WebP ("VP8 ") against dwebp: cwebp files of many sizes and settings, and key frames built here
// with a boolean encoder for what cwebp never writes (several token partitions, segment filter levels,
// refused headers).
#include "render/graphics/internal/vp8_tables.h"
#include "render/graphics/webp_decoder.h"
#include "tests/graphics/decoder_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(TVP8Decode, MatchesDwebp) {
  if (!HaveWebPTools()) GTEST_SKIP() << "the webp tools or ImageMagick are missing";
  TTempDir dir;
  auto plasma = [](const char* Size, const char* Seed = "7") {
    return std::vector<std::string>{"-seed", Seed, "-size", Size, "plasma:fractal"};
  };
  struct TCase {
    const char* Name;
    std::vector<std::string> Source;
    std::vector<std::string> Cwebp;
  };
  const std::vector<TCase> cases = {
      {"default", plasma("97x61"), {"-q", "75"}},
      {"one-pixel", plasma("1x1"), {"-q", "75"}},
      {"seventeen", plasma("17x17"), {"-q", "75"}},
      {"odd-wide", plasma("255x129", "3"), {"-q", "40"}},
      {"column", plasma("1x33"), {"-q", "90"}},
      {"row", plasma("47x2"), {"-q", "90"}},
      {"low-quality", plasma("64x48"), {"-q", "2"}},
      {"high-quality", plasma("64x48"), {"-q", "100"}},
      // One segment, two, and four with strong noise shaping (different quantisers and filter levels).
      {"segments-1", plasma("80x80"), {"-q", "50", "-segments", "1"}},
      {"segments-2", plasma("80x80"), {"-q", "50", "-segments", "2", "-sns", "100"}},
      {"segments-4", plasma("80x80"), {"-q", "50", "-segments", "4", "-sns", "100"}},
      {"no-filter", plasma("50x50"), {"-q", "60", "-f", "0"}},
      {"simple-filter", plasma("50x50"), {"-q", "30", "-nostrong", "-f", "80"}},
      {"simple-sharp", plasma("50x50"), {"-q", "30", "-nostrong", "-sharpness", "6"}},
      {"normal-sharp", plasma("50x50"), {"-q", "20", "-f", "100", "-sharpness", "3"}},
      {"strongest", plasma("50x50"), {"-q", "10", "-f", "100", "-sharpness", "7"}},
      {"text", {"logo:", "-resize", "203x157!"}, {"-preset", "text"}},
      {"photo", {"logo:", "-resize", "203x157!"}, {"-preset", "photo", "-q", "60"}},
      // Alpha: compressed and raw planes, each prediction filter.
      {"alpha",
       {"-size", "45x37", "gradient:red-blue", "(", "-size", "45x37", "radial-gradient:white-none", ")",
        "-compose", "copy_opacity", "-composite"},
       {"-q", "70", "-alpha_filter", "best"}},
      {"alpha-raw",
       {"-size", "45x37", "gradient:red-blue", "(", "-size", "45x37", "radial-gradient:white-none", ")",
        "-compose", "copy_opacity", "-composite"},
       {"-alpha_method", "0", "-alpha_filter", "fast"}},
  };
  for (const TCase& c : cases) CheckAgainstDwebp(dir, c.Name, c.Source, c.Cwebp);
}

// ---- A boolean encoder and a key-frame writer ----

class TBoolWriter {
 public:
  void Put(bool Bit, int Prob) {
    const uint32_t split = 1 + (((Range_ - 1) * static_cast<uint32_t>(Prob)) >> 8);
    if (Bit) {
      Bottom_ += split;
      Range_ -= split;
    } else {
      Range_ = split;
    }
    while (Range_ < 128) {
      Range_ <<= 1;
      if (Bottom_ & (1u << 31))  // carry into the bytes already written
        for (size_t i = Out_.size(); i-- > 0;) {
          if (Out_[i] != 255) {
            ++Out_[i];
            break;
          }
          Out_[i] = 0;
        }
      Bottom_ <<= 1;
      if (--BitCount_ == 0) {
        Out_.push_back(static_cast<uint8_t>(Bottom_ >> 24));
        Bottom_ &= (1u << 24) - 1;
        BitCount_ = 8;
      }
    }
  }
  void Literal(uint32_t V, int N) {
    for (int i = N - 1; i >= 0; --i) Put((V >> i) & 1, 128);
  }
  void Signed(int V, int N) {
    Literal(static_cast<uint32_t>(std::abs(V)), N);
    Put(V < 0, 128);
  }
  TBytes Finish() {
    for (int i = 0; i < 32; ++i) Put(false, 128);
    return Out_;
  }

 private:
  uint32_t Range_ = 255;
  uint32_t Bottom_ = 0;
  int BitCount_ = 24;
  TBytes Out_;
};

enum { kDc, kV, kH, kTm, kB };

struct TMb {
  int Mode = kDc;  // 16×16 mode, or kB: every sub-block predicts DC
  bool Skip = true;
  int Dc = 0;  // the one coefficient: of the second-order block, or of the first sub-block for kB
  int Segment = 0;
};

struct TFrame {
  int Width = 16, Height = 16;
  bool ColourSpace = false;
  int Partitions = 1;
  int Q = 40;
  int FilterLevel = 0;
  bool SimpleFilter = false;
  int Sharpness = 0;
  bool Segments = false;
  bool SegmentAbsolute = true;
  int SegmentQ[4] = {0, 0, 0, 0};
  int SegmentFilter[4] = {0, 0, 0, 0};
  std::vector<TMb> Mbs;  // raster order; missing ones are skipped DC macroblocks
};

// Writes the tokens of one block holding at most one coefficient, at position First; true when it has one.
bool PutBlock(TBoolWriter& W, int Type, int Ctx, int First, int Value) {
  using namespace vp8;
  const uint8_t* p = kDefaultCoeffProbs[Type][kBands16[First]][Ctx];
  if (Value == 0) {
    W.Put(false, p[0]);
    return false;
  }
  const int a = std::abs(Value);
  W.Put(true, p[0]);
  W.Put(true, p[1]);
  if (a == 1) {
    W.Put(false, p[2]);
  } else {
    W.Put(true, p[2]);
    if (a <= 4) {
      W.Put(false, p[3]);
      W.Put(a > 2, p[4]);
      if (a > 2) W.Put(a == 4, p[5]);
    } else {
      W.Put(true, p[3]);
      if (a <= 10) {
        W.Put(false, p[6]);
        W.Put(a > 6, p[7]);
        if (a <= 6) {
          W.Put(a == 6, 159);
        } else {
          W.Put(((a - 7) >> 1) & 1, 165);
          W.Put((a - 7) & 1, 145);
        }
      } else {
        static const uint8_t cat3[] = {173, 148, 140}, cat4[] = {176, 155, 140, 135};
        static const uint8_t cat5[] = {180, 157, 141, 134, 130};
        static const uint8_t cat6[] = {254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129};
        W.Put(true, p[6]);
        const uint8_t* extra;
        int n, base;
        if (a < 35) {
          const bool four = a >= 19;
          W.Put(false, p[8]);
          W.Put(four, p[9]);
          extra = four ? cat4 : cat3, n = four ? 4 : 3, base = four ? 19 : 11;
        } else {
          const bool six = a >= 67;
          W.Put(true, p[8]);
          W.Put(six, p[10]);
          extra = six ? cat6 : cat5, n = six ? 11 : 5, base = six ? 67 : 35;
        }
        for (int i = 0; i < n; ++i) W.Put(((a - base) >> (n - 1 - i)) & 1, extra[i]);
      }
    }
  }
  W.Put(Value < 0, 128);
  if (First + 1 < 16) W.Put(false, kDefaultCoeffProbs[Type][kBands16[First + 1]][a == 1 ? 1 : 2][0]);
  return true;
}

// A key frame ("VP8 " payload) with default token probabilities and a skip probability of one half.
TBytes MakeKeyFrame(const TFrame& F) {
  using namespace vp8;
  const int mbw = (F.Width + 15) / 16, mbh = (F.Height + 15) / 16;
  TBoolWriter h;
  h.Put(F.ColourSpace, 128);
  h.Put(false, 128);  // clamping type
  h.Put(F.Segments, 128);
  if (F.Segments) {
    h.Put(true, 128);  // the map is sent
    h.Put(true, 128);  // so are the values
    h.Put(F.SegmentAbsolute, 128);
    for (int q : F.SegmentQ) h.Put(true, 128), h.Signed(q, 7);
    for (int f : F.SegmentFilter) h.Put(true, 128), h.Signed(f, 6);
    for (int i = 0; i < 3; ++i) h.Put(false, 128);  // tree probabilities stay 255
  }
  h.Put(F.SimpleFilter, 128);
  h.Literal(static_cast<uint32_t>(F.FilterLevel), 6);
  h.Literal(static_cast<uint32_t>(F.Sharpness), 3);
  h.Put(false, 128);  // no filter deltas
  h.Literal(F.Partitions == 8 ? 3 : F.Partitions == 4 ? 2 : F.Partitions == 2 ? 1 : 0, 2);
  h.Literal(static_cast<uint32_t>(F.Q), 7);
  for (int i = 0; i < 5; ++i) h.Put(false, 128);  // no quantiser deltas
  h.Put(false, 128);                              // refresh entropy probabilities
  for (int t = 0; t < kBlockTypes; ++t)
    for (int b = 0; b < kBands; ++b)
      for (int c = 0; c < kContexts; ++c)
        for (int p = 0; p < kTokenProbs; ++p) h.Put(false, kCoeffUpdateProbs[t][b][c][p]);
  h.Put(true, 128);
  h.Literal(128, 8);

  std::vector<TBoolWriter> parts(static_cast<size_t>(F.Partitions));
  std::vector<uint8_t> topModes(static_cast<size_t>(mbw) * 4, 0), topY(static_cast<size_t>(mbw) * 4, 0),
      topY2(static_cast<size_t>(mbw), 0);
  for (int mby = 0; mby < mbh; ++mby) {
    uint8_t leftModes[4] = {0, 0, 0, 0}, leftY[4] = {0, 0, 0, 0}, leftY2 = 0;
    for (int mbx = 0; mbx < mbw; ++mbx) {
      const size_t i = static_cast<size_t>(mby * mbw + mbx);
      const TMb mb = i < F.Mbs.size() ? F.Mbs[i] : TMb{};
      if (F.Segments) {
        h.Put(mb.Segment >= 2, 255);
        h.Put(mb.Segment & 1, 255);
      }
      h.Put(mb.Skip, 128);
      if (mb.Mode == kB) {
        h.Put(false, 145);
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x) {
            h.Put(false, kKeyFrameBModeProbs[topModes[static_cast<size_t>(mbx * 4 + x)]][leftModes[y]][0]);
            topModes[static_cast<size_t>(mbx * 4 + x)] = leftModes[y] = 0;
          }
      } else {
        h.Put(true, 145);
        h.Put(mb.Mode >= kH, 156);
        h.Put(mb.Mode == kV || mb.Mode == kTm, mb.Mode >= kH ? 128 : 163);
        static const uint8_t implied[4] = {0, 2, 3, 1};
        for (int k = 0; k < 4; ++k)
          topModes[static_cast<size_t>(mbx * 4 + k)] = leftModes[k] = implied[mb.Mode];
      }
      h.Put(false, 142);  // chroma predicts DC
      uint8_t* ty = &topY[static_cast<size_t>(mbx) * 4];
      if (mb.Skip) {
        std::fill(ty, ty + 4, 0);
        std::fill(leftY, leftY + 4, 0);
        if (mb.Mode != kB) topY2[static_cast<size_t>(mbx)] = leftY2 = 0;
        continue;
      }
      const size_t part = static_cast<size_t>(mby % F.Partitions);
      TBoolWriter& t = parts[part];
      if (mb.Mode != kB) {
        const bool nz = PutBlock(t, 1, topY2[static_cast<size_t>(mbx)] + leftY2, 0, mb.Dc);
        topY2[static_cast<size_t>(mbx)] = leftY2 = nz;
      }
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          const int value = mb.Mode == kB && x == 0 && y == 0 ? mb.Dc : 0;
          const bool nz = PutBlock(t, mb.Mode == kB ? 3 : 0, ty[x] + leftY[y], mb.Mode == kB ? 0 : 1, value);
          ty[x] = leftY[y] = nz;
        }
      for (int b = 0; b < 8; ++b) PutBlock(t, 2, 0, 0, 0);
    }
  }
  const TBytes first = h.Finish();
  TBytes out;
  PutLe24(out, 0x10u | static_cast<uint32_t>(first.size()) << 5);  // key frame, shown
  out.insert(out.end(), {0x9D, 0x01, 0x2A});
  PutLe16(out, static_cast<uint32_t>(F.Width));
  PutLe16(out, static_cast<uint32_t>(F.Height));
  out.insert(out.end(), first.begin(), first.end());
  std::vector<TBytes> tokens;
  for (TBoolWriter& p : parts) tokens.push_back(p.Finish());
  for (size_t i = 0; i + 1 < tokens.size(); ++i) PutLe24(out, static_cast<uint32_t>(tokens[i].size()));
  for (const TBytes& t : tokens) out.insert(out.end(), t.begin(), t.end());
  return out;
}

TBytes WrapVp8(const TBytes& Payload) {
  TBytes out;
  PutText(out, "RIFF");
  PutLe32(out, static_cast<uint32_t>(12 + Payload.size() + (Payload.size() & 1)));
  PutText(out, "WEBPVP8 ");
  PutLe32(out, static_cast<uint32_t>(Payload.size()));
  out.insert(out.end(), Payload.begin(), Payload.end());
  if (Payload.size() & 1) out.push_back(0);
  return out;
}

TBytes Decode(const TBytes& Payload, int32_t& W, int32_t& H) {
  return DecodeVP8(Payload.data(), Payload.size(), W, H);
}

// Decodes a built frame and, when dwebp is there, checks that it agrees.
TBytes DecodeChecked(const TTempDir& Dir, const std::string& Name, const TBytes& Payload) {
  int32_t w = 0, h = 0;
  TBytes px = Decode(Payload, w, h);
  EXPECT_FALSE(px.empty()) << Name;
  if (HaveTool("dwebp") && !px.empty()) {
    SCOPED_TRACE(Name);
    const std::string file = Dir.File(Name + ".webp");
    WriteFileData(file, WrapVp8(Payload));
    CheckFileAgainstDwebp(Dir, file);
  }
  return px;
}

// 64 × 64 pixels of varied macroblocks: every 16 × 16 mode with second-order DC values, sub-block
// macroblocks with large DC values (all token categories), skipped ones, and a last row that is all skipped.
TFrame VariedFrame(int Partitions) {
  TFrame f;
  f.Width = f.Height = 64;
  f.Partitions = Partitions;
  f.Q = 60;
  f.FilterLevel = 30;
  static const int values[] = {1, -2, 3, 4, -6, 9, 12, -30, 50, -100, 300, 0};
  for (int i = 0; i < 12; ++i) {
    TMb mb;
    mb.Mode = i % 5;
    mb.Skip = i == 5;
    mb.Dc = values[i];
    f.Mbs.push_back(mb);
  }
  return f;
}

TEST(TVP8Decode, BuiltFramesMatchDwebp) {
  TTempDir dir;
  {
    // Nothing coded: luma and chroma predict 128, which is 130, 130, 130.
    TFrame f;
    const TBytes px = DecodeChecked(dir, "grey", MakeKeyFrame(f));
    ASSERT_EQ(px.size(), 16u * 16 * 4);
    for (size_t i = 0; i < px.size(); i += 4)
      ASSERT_EQ(TBytes(px.begin() + i, px.begin() + i + 4), (TBytes{130, 130, 130, 255}));
  }
  {
    // Luma 16 with neutral chroma is black: the first sub-block's DC lowers 128 by 112.
    TFrame f;
    f.Q = 0;
    f.Mbs = {TMb{kB, false, -224, 0}};
    const TBytes px = DecodeChecked(dir, "black", MakeKeyFrame(f));
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(TBytes(px.begin(), px.begin() + 4), (TBytes{0, 0, 0, 255}));
  }
  for (int partitions : {1, 2, 4, 8})
    DecodeChecked(dir, "varied-" + std::to_string(partitions), MakeKeyFrame(VariedFrame(partitions)));
  TFrame simple = VariedFrame(1);
  simple.SimpleFilter = true;
  simple.Sharpness = 5;
  DecodeChecked(dir, "simple", MakeKeyFrame(simple));
  TFrame sharp = VariedFrame(2);
  sharp.FilterLevel = 63;
  sharp.Sharpness = 2;
  DecodeChecked(dir, "sharp", MakeKeyFrame(sharp));
  TFrame odd = VariedFrame(4);
  odd.Width = 50;
  odd.Height = 63;
  DecodeChecked(dir, "odd", MakeKeyFrame(odd));
  TFrame segments = VariedFrame(1);
  segments.Segments = true;
  segments.SegmentAbsolute = false;
  const int q[4] = {-20, 0, 30, 67}, lf[4] = {-30, 5, 20, 40};
  for (int s = 0; s < 4; ++s) segments.SegmentQ[s] = q[s], segments.SegmentFilter[s] = lf[s];
  for (size_t i = 0; i < segments.Mbs.size(); ++i) segments.Mbs[i].Segment = static_cast<int>(i % 4);
  DecodeChecked(dir, "segments", MakeKeyFrame(segments));
}

TEST(TVP8Decode, PartitionSizesAreCutToTheData) {
  const TBytes good = MakeKeyFrame(VariedFrame(4));
  int32_t w = 0, h = 0;
  const TBytes expected = Decode(good, w, h);
  ASSERT_FALSE(expected.empty());
  const size_t firstSize = (good[0] | good[1] << 8 | good[2] << 16) >> 5;
  const size_t table = 10 + firstSize;
  // The third partition claims far more than exists: it takes the rest, the fourth gets nothing, and the
  // fourth row (all skipped) never reads from it.
  TBytes overclaim = good;
  overclaim[table + 6] = overclaim[table + 7] = overclaim[table + 8] = 0xFF;
  EXPECT_EQ(Decode(overclaim, w, h), expected);
  // The first one claiming everything starves the second row, which has tokens.
  TBytes starved = good;
  starved[table] = starved[table + 1] = starved[table + 2] = 0xFF;
  EXPECT_TRUE(Decode(starved, w, h).empty());
  // A size table that does not fit.
  TBytes noTable(good.begin(), good.begin() + static_cast<ptrdiff_t>(table + 5));
  EXPECT_TRUE(Decode(noTable, w, h).empty());
}

TEST(TVP8Decode, FrameLevelDecidesWhetherTheFilterRuns) {
  TTempDir dir;
  TFrame f = VariedFrame(1);
  f.FilterLevel = 0;
  f.Segments = true;
  for (int& l : f.SegmentFilter) l = 20;
  const TBytes segmentLevel = DecodeChecked(dir, "segment-level", MakeKeyFrame(f));
  for (int& l : f.SegmentFilter) l = 0;
  const TBytes unfiltered = DecodeChecked(dir, "unfiltered", MakeKeyFrame(f));
  EXPECT_EQ(segmentLevel, unfiltered);
  f.FilterLevel = 1;
  for (int& l : f.SegmentFilter) l = 20;
  const TBytes filtered = DecodeChecked(dir, "filtered", MakeKeyFrame(f));
  EXPECT_NE(filtered, unfiltered);
}

TEST(TVP8Decode, Refusals) {
  const TBytes good = MakeKeyFrame(VariedFrame(1));
  int32_t w = -1, h = -1;
  ASSERT_FALSE(Decode(good, w, h).empty());

  TBytes inter = good;
  inter[0] |= 1;
  EXPECT_TRUE(Decode(inter, w, h).empty());
  TBytes startCode = good;
  startCode[4] = 0x02;
  EXPECT_TRUE(Decode(startCode, w, h).empty());
  EXPECT_TRUE(Decode(TBytes(good.begin(), good.begin() + 9), w, h).empty());
  EXPECT_TRUE(DecodeVP8(nullptr, 0, w, h).empty());
  // The first partition longer than the data.
  EXPECT_TRUE(Decode(TBytes(good.begin(), good.begin() + 40), w, h).empty());

  TFrame colour;
  colour.ColourSpace = true;
  EXPECT_TRUE(Decode(MakeKeyFrame(colour), w, h).empty());

  // Sizes are reported as soon as the header is read, also when the frame is then refused.
  TBytes zero = good;
  zero[6] = zero[7] = 0;
  EXPECT_TRUE(Decode(zero, w, h).empty());
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 64);
  TBytes huge = good;
  huge[6] = huge[8] = 0xFF;
  huge[7] = huge[9] = 0x3F;  // 16383 × 16383, above the pixel limit; refused before any plane is made
  EXPECT_TRUE(Decode(huge, w, h).empty());
  EXPECT_EQ(w, 16383);
  EXPECT_EQ(h, 16383);
  // Scale bits are ignored.
  TBytes scaled = good;
  scaled[7] |= 0xC0;
  EXPECT_EQ(Decode(scaled, w, h), Decode(good, w, h));
}

TEST(TVP8Decode, TruncatedFramesAreRefused) {
  if (!HaveWebPTools()) GTEST_SKIP() << "the webp tools or ImageMagick are missing";
  TTempDir dir;
  std::string error;
  const std::string png = dir.File("t.png"), webp = dir.File("t.webp");
  ASSERT_TRUE(RunTool("convert", {"-seed", "3", "-size", "64x64", "plasma:fractal", png}, &error)) << error;
  ASSERT_TRUE(RunTool("cwebp", {"-quiet", "-q", "90", png, "-o", webp}, &error)) << error;
  const TBytes file = ReadFileData(webp);
  ASSERT_GT(file.size(), 100u);
  const TBytes payload(file.begin() + 20, file.end());
  int32_t w = 0, h = 0;
  ASSERT_FALSE(Decode(payload, w, h).empty());
  // Cut inside the last macroblock row, and in the middle of the image.
  for (size_t keep : {payload.size() - 60, payload.size() / 2}) {
    SCOPED_TRACE(keep);
    EXPECT_TRUE(
        Decode(TBytes(payload.begin(), payload.begin() + static_cast<ptrdiff_t>(keep)), w, h).empty());
  }
}

}  // namespace
