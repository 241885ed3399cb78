// GIF decoding against ImageMagick's coalesced frames and hand-built streams.
#include "render/graphics/gif_decode.h"

#include "render/graphics/stream.h"
#include "tests/graphics/decoder_fixtures.h"

#include <gtest/gtest.h>

namespace {

// A small GIF writer for streams that only this decoder's rules define. Image data is coded as literals
// with a clear code often enough that the code width never grows.
struct TGifWriter {
  TBytes Out;

  explicit TGifWriter(int W, int H, int GlobalBits = 2,
                      const std::vector<uint32_t>& Colors = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}) {
    PutText(Out, "GIF89a");
    PutLe16(Out, static_cast<uint32_t>(W));
    PutLe16(Out, static_cast<uint32_t>(H));
    if (GlobalBits == 0) {
      Out.push_back(0);
    } else {
      Out.push_back(static_cast<uint8_t>(0x80 | (GlobalBits - 1)));
    }
    Out.push_back(0);  // background
    Out.push_back(0);  // aspect
    if (GlobalBits) PutTable(Colors, GlobalBits);
  }
  void PutTable(const std::vector<uint32_t>& Colors, int Bits) {
    for (int i = 0; i < (1 << Bits); ++i) {
      const uint32_t c = i < static_cast<int>(Colors.size()) ? Colors[static_cast<size_t>(i)] : 0;
      Out.push_back(static_cast<uint8_t>(c >> 16));
      Out.push_back(static_cast<uint8_t>(c >> 8));
      Out.push_back(static_cast<uint8_t>(c));
    }
  }
  void Loop(int Count) {
    Out.insert(Out.end(), {0x21, 0xFF, 11});
    PutText(Out, "NETSCAPE2.0");
    Out.insert(Out.end(), {3, 1});
    PutLe16(Out, static_cast<uint32_t>(Count));
    Out.push_back(0);
  }
  void Control(int DelayCs, int Disposal, int Transparent = -1) {
    Out.insert(Out.end(), {0x21, 0xF9, 4});
    Out.push_back(static_cast<uint8_t>((Disposal << 2) | (Transparent >= 0 ? 1 : 0)));
    PutLe16(Out, static_cast<uint32_t>(DelayCs));
    Out.push_back(static_cast<uint8_t>(Transparent >= 0 ? Transparent : 0));
    Out.push_back(0);
  }
  // Image with the given indexes (W × H, or fewer when EndEarly cuts the data with an end code).
  void Image(int X, int Y, int W, int H, const std::vector<uint8_t>& Indexes, int MinCode = 2,
             bool EndCode = true, size_t CutAfterBytes = SIZE_MAX) {
    Out.push_back(0x2C);
    PutLe16(Out, static_cast<uint32_t>(X));
    PutLe16(Out, static_cast<uint32_t>(Y));
    PutLe16(Out, static_cast<uint32_t>(W));
    PutLe16(Out, static_cast<uint32_t>(H));
    Out.push_back(0);
    Out.push_back(static_cast<uint8_t>(MinCode));
    TBytes data;
    uint32_t bits = 0;
    int count = 0;
    const int width = MinCode + 1, clear = 1 << MinCode;
    auto emit = [&](int code) {
      bits |= static_cast<uint32_t>(code) << count;
      count += width;
      while (count >= 8) {
        data.push_back(static_cast<uint8_t>(bits));
        bits >>= 8;
        count -= 8;
      }
    };
    const int run = clear - 2;
    for (size_t i = 0; i < Indexes.size(); ++i) {
      if (i % static_cast<size_t>(run) == 0) emit(clear);
      emit(Indexes[i]);
    }
    if (EndCode) emit(clear + 1);
    if (count > 0) data.push_back(static_cast<uint8_t>(bits));
    if (CutAfterBytes < data.size()) {
      data.resize(CutAfterBytes);
      for (size_t i = 0; i < data.size(); i += 255) {
        const size_t n = std::min<size_t>(255, data.size() - i);
        Out.push_back(static_cast<uint8_t>(n));
        Out.insert(Out.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
      }
      return;  // truncated stream: no terminator
    }
    for (size_t i = 0; i < data.size(); i += 255) {
      const size_t n = std::min<size_t>(255, data.size() - i);
      Out.push_back(static_cast<uint8_t>(n));
      Out.insert(Out.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
    }
    Out.push_back(0);
  }
  void End() { Out.push_back(0x3B); }
};

bool Decode(const TBytes& Data, TLumoraRawAnimation& Anim) {
  TLumoraMemoryStream s(Data.data(), Data.size());
  return DecodeGifFrames(&s, Anim);
}

const uint8_t* Px(const TLumoraRawAnimation& A, size_t Frame, int X, int Y) {
  return &A.Frames[Frame].Pixels[(static_cast<size_t>(Y) * A.Width + X) * 4];
}

void ExpectPixel(const TLumoraRawAnimation& A, size_t Frame, int X, int Y, uint32_t Bgra) {
  const uint8_t* p = Px(A, Frame, X, Y);
  const uint32_t got = static_cast<uint32_t>(p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]);
  EXPECT_EQ(got, Bgra) << "frame " << Frame << " at " << X << "," << Y;
}

struct TGifCase {
  const char* Name;
  std::vector<std::string> Convert;   // ImageMagick arguments before the output file
  std::vector<std::string> Gifsicle;  // when set, a second step run on the first result
  int Frames;
  int Loop;
};

// GIF files made by ImageMagick (and optimised by gifsicle), decoded and compared frame by frame with
// ImageMagick's own coalesced frames; each case is a test of its own.
const std::vector<TGifCase> kGifCases = {
    // Sub-rectangles with every disposal; ImageMagick stores "-loop 3" as 2 repeats, passed on as stored.
    {"disposals",
     {"-delay",     "7",     "-dispose", "None",      "-size",   "40x30",    "xc:red",   "-dispose",
      "Background", "-page", "+5+5",     "-size",     "10x10",   "xc:blue",  "-dispose", "Previous",
      "-page",      "+12+8", "-size",    "8x8",       "xc:lime", "-dispose", "None",     "-page",
      "+20+15",     "-size", "6x6",      "xc:yellow", "-loop",   "3"},
     {},
     4,
     2},
    // Many colours, interlaced rows.
    {"interlaced", {"-size", "64x47", "gradient:red-blue", "-interlace", "GIF"}, {}, 1, 1},
    // A noisy image fills the LZW table and forces deferred clear codes.
    {"plasma", {"-seed", "7", "-size", "203x151", "plasma:fractal"}, {}, 1, 1},
    // Transparency over a transparent start, optimised by gifsicle into transparent deltas.
    {"transparent",
     {"-dispose",
      "None",
      "-delay",
      "10",
      "-size",
      "30x30",
      "xc:none",
      "-fill",
      "red",
      "-draw",
      "circle 15,15 15,5",
      "(",
      "+clone",
      "-fill",
      "blue",
      "-draw",
      "rectangle 2,2 12,12",
      ")",
      "(",
      "+clone",
      "-fill",
      "green",
      "-draw",
      "rectangle 18,18 28,28",
      ")",
      "-loop",
      "0"},
     {"-O3"},
     3,
     0},
};

class TGifDecodeAgainstImageMagick : public ::testing::TestWithParam<TGifCase> {};

TEST_P(TGifDecodeAgainstImageMagick, MatchesImageMagickCoalesce) {
  if (!HaveTool("convert") || !HaveTool("gifsicle")) GTEST_SKIP() << "ImageMagick or gifsicle is missing";
  const TGifCase& c = GetParam();
  TTempDir dir;
  const std::string file = dir.File(std::string(c.Name) + ".gif");
  std::vector<std::string> args = c.Convert;
  args.push_back(file);
  std::string error;
  ASSERT_TRUE(RunTool("convert", args, &error)) << error;
  if (!c.Gifsicle.empty()) {
    std::vector<std::string> g = c.Gifsicle;
    g.insert(g.end(), {"-b", file});
    ASSERT_TRUE(RunTool("gifsicle", g, &error)) << error;
  }
  std::vector<TTestImage> ref;
  ASSERT_TRUE(ReferenceCoalesced(dir, file, ref, error)) << error;
  TLumoraFileStream s;
  ASSERT_TRUE(s.Open(file));
  TLumoraRawAnimation anim;
  ASSERT_TRUE(DecodeGifFrames(&s, anim));
  EXPECT_EQ(anim.LoopCount, c.Loop);
  ASSERT_EQ(anim.Frames.size(), static_cast<size_t>(c.Frames));
  ASSERT_EQ(ref.size(), anim.Frames.size());
  for (size_t i = 0; i < ref.size(); ++i) {
    std::string msg;
    EXPECT_TRUE(ImagesMatch(BgraToImage(anim.Frames[i].Pixels, anim.Width, anim.Height), ref[i], 0,
                            std::string("gif-") + c.Name + "-" + std::to_string(i), msg))
        << msg;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TGifDecodeAgainstImageMagick, ::testing::ValuesIn(kGifCases),
                         [](const ::testing::TestParamInfo<TGifCase>& Info) {
                           return std::string(Info.param.Name);
                         });

TEST(TGifDecode, LoopCountAndDelays) {
  TGifWriter w(2, 2);
  w.Image(0, 0, 2, 2, {0, 1, 2, 3});
  w.Control(7, 0);
  w.Image(0, 0, 2, 2, {3, 2, 1, 0});
  w.End();
  TLumoraRawAnimation a;
  ASSERT_TRUE(Decode(w.Out, a));
  EXPECT_EQ(a.LoopCount, 1);  // no NETSCAPE2.0 block: played once
  ASSERT_EQ(a.Frames.size(), 2u);
  EXPECT_EQ(a.Frames[0].Delay, 0);
  EXPECT_EQ(a.Frames[1].Delay, 70);
  ExpectPixel(a, 0, 0, 0, 0x0000FFFF);  // red as B, G, R, A
  ExpectPixel(a, 1, 1, 1, 0x0000FFFF);

  TGifWriter forever(1, 1);
  forever.Loop(0);
  forever.Image(0, 0, 1, 1, {1});
  forever.End();
  ASSERT_TRUE(Decode(forever.Out, a));
  EXPECT_EQ(a.LoopCount, 0);
}

TEST(TGifDecode, ZeroSizedImageConsumesTheControl) {
  TGifWriter w(2, 1);
  w.Control(5, 0, 0);  // transparent index 0
  w.Image(0, 0, 0, 0, {});
  w.Image(0, 0, 2, 1, {0, 1});
  w.End();
  TLumoraRawAnimation a;
  ASSERT_TRUE(Decode(w.Out, a));
  ASSERT_EQ(a.Frames.size(), 1u);
  EXPECT_EQ(a.Frames[0].Delay, 0);
  ExpectPixel(a, 0, 0, 0, 0x0000FFFF);  // index 0 drawn: the transparency went with the empty image
}

TEST(TGifDecode, DisposalTwoLeavesATransparentHole) {
  TGifWriter w(3, 1);
  w.Control(1, 2);
  w.Image(0, 0, 3, 1, {0, 0, 0});
  w.Control(1, 0, 3);
  w.Image(0, 0, 3, 1, {3, 1, 3});
  w.End();
  TLumoraRawAnimation a;
  ASSERT_TRUE(Decode(w.Out, a));
  ASSERT_EQ(a.Frames.size(), 2u);
  ExpectPixel(a, 1, 0, 0, 0);           // cleared, not the (opaque) background colour
  ExpectPixel(a, 1, 1, 0, 0x00FF00FF);  // green
}

TEST(TGifDecode, FramesOutsideTheScreenAndShortPalettes) {
  TGifWriter w(50, 1, 1, {0x112233, 0x445566});
  w.Image(0, 0, 2, 1, {0, 1});
  w.Image(100, 0, 2, 1, {1, 1});   // wholly outside
  w.Image(0, 0, 2, 1, {2, 3}, 2);  // indexes beyond a 2-entry table
  w.End();
  TLumoraRawAnimation a;
  ASSERT_TRUE(Decode(w.Out, a));
  ASSERT_EQ(a.Frames.size(), 3u);
  EXPECT_EQ(a.Frames[1].Pixels, a.Frames[0].Pixels);
  ExpectPixel(a, 2, 0, 0, 0x000000FF);
  ExpectPixel(a, 2, 1, 0, 0x000000FF);
}

TEST(TGifDecode, EarlyEndCodeAndTruncation) {
  // The end code after half the pixels: the rest shows palette entry 0.
  TGifWriter w(4, 1);
  w.Image(0, 0, 4, 1, {2, 2});
  w.Control(0, 0, 0);
  w.Image(0, 0, 4, 1, {1, 1});  // index 0 is transparent: the other half stays unchanged
  TGifWriter cut = w;
  w.End();
  TLumoraRawAnimation a;
  ASSERT_TRUE(Decode(w.Out, a));
  ASSERT_EQ(a.Frames.size(), 2u);
  ExpectPixel(a, 0, 1, 0, 0xFF0000FF);
  ExpectPixel(a, 0, 2, 0, 0x0000FFFF);
  ExpectPixel(a, 1, 1, 0, 0x00FF00FF);
  ExpectPixel(a, 1, 3, 0, 0x0000FFFF);

  // A stream cut inside the third image's data keeps the first two frames.
  std::vector<uint8_t> many(64, 3);
  cut.Image(0, 0, 4, 16, many, 2, true, 5);
  ASSERT_TRUE(Decode(cut.Out, a));
  EXPECT_EQ(a.Frames.size(), 2u);
}

TEST(TGifDecode, InterlacedRowsInImageOrder) {
  TGifWriter w(1, 5);
  // Stored rows 0, 4, 2, 1, 3 carry the colours of image rows 0 to 4.
  w.Out.push_back(0x2C);
  PutLe16(w.Out, 0);
  PutLe16(w.Out, 0);
  PutLe16(w.Out, 1);
  PutLe16(w.Out, 5);
  w.Out.push_back(0x40);
  TGifWriter tmp(1, 1);
  tmp.Out.clear();
  tmp.Image(0, 0, 1, 5, {0, 3, 2, 1, 3});
  w.Out.insert(w.Out.end(), tmp.Out.begin() + 10, tmp.Out.end());
  w.End();
  TLumoraRawAnimation a;
  ASSERT_TRUE(Decode(w.Out, a));
  ExpectPixel(a, 0, 0, 0, 0x0000FFFF);  // stored 0 → row 0: red
  ExpectPixel(a, 0, 0, 4, 0xFFFFFFFF);  // stored 1 → row 4: white
  ExpectPixel(a, 0, 0, 2, 0xFF0000FF);  // stored 2 → row 2: blue
  ExpectPixel(a, 0, 0, 1, 0x00FF00FF);  // stored 3 → row 1: green
  ExpectPixel(a, 0, 0, 3, 0xFFFFFFFF);  // stored 4 → row 3: white
}

TEST(TGifDecode, RefusesWhatIsNotAnImage) {
  TLumoraRawAnimation a;
  EXPECT_FALSE(DecodeGifFrames(nullptr, a));
  const TBytes notGif = {'G', 'I', 'F', '8', '8', 'a', 1, 0, 1, 0, 0, 0, 0};
  TLumoraMemoryStream s(notGif.data(), notGif.size());
  EXPECT_FALSE(IsGifStream(&s));
  EXPECT_FALSE(DecodeGifFrames(&s, a));
  EXPECT_EQ(s.Position(), 0);
  TGifWriter empty(0, 5);
  empty.End();
  EXPECT_FALSE(Decode(empty.Out, a));
  TGifWriter noFrames(4, 4);
  noFrames.End();
  EXPECT_FALSE(Decode(noFrames.Out, a));
  TGifWriter ok(1, 1);
  TLumoraMemoryStream s2(ok.Out.data(), ok.Out.size());
  EXPECT_TRUE(IsGifStream(&s2));
  EXPECT_EQ(s2.Position(), 0);
}

TEST(TGifDecode, FullFrameListKeepsTheFramesSoFar) {
  // 4097 images: the frame list takes 4096, the decoding ends there with those frames.
  TGifWriter w(2, 1);
  for (int i = 0; i < 4097; ++i) {
    w.Control(1, 0);
    w.Image(i % 2, 0, 1, 1, {static_cast<uint8_t>(i % 4)});
  }
  w.End();
  TLumoraRawAnimation a;
  ASSERT_TRUE(Decode(w.Out, a));
  ASSERT_EQ(a.Frames.size(), 4096u);
  ExpectPixel(a, 4095, 1, 0, 0xFFFFFFFF);  // frame 4095: index 3 (white) at x 1
  ExpectPixel(a, 4095, 0, 0, 0xFF0000FF);  // frame 4094 left index 2 (blue) at x 0
}

}  // namespace
