// APNG decoding against Pillow and ImageMagick, every colour type and depth, and hand-built streams.
#include "render/graphics/apng_decode.h"

#include "render/graphics/encoding.h"
#include "render/graphics/internal/inflater.h"
#include "render/graphics/stream.h"
#include "render/graphics/webp_decoder.h"
#include "tests/graphics/decoder_fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>

namespace {

void Chunk(TBytes& Out, const char* Type, const TBytes& Data) {
  PutBe32(Out, static_cast<uint32_t>(Data.size()));
  const size_t start = Out.size();
  PutText(Out, Type);
  Out.insert(Out.end(), Data.begin(), Data.end());
  PutBe32(Out, static_cast<uint32_t>(crc32(0, &Out[start], static_cast<uInt>(Out.size() - start))));
}

TBytes Zlib(const TBytes& Raw) {
  uLongf len = compressBound(static_cast<uLong>(Raw.size()));
  TBytes out(len);
  EXPECT_EQ(compress2(out.data(), &len, Raw.data(), static_cast<uLong>(Raw.size()), 9), Z_OK);
  out.resize(len);
  return out;
}

TBytes Ihdr(uint32_t W, uint32_t H, uint8_t Depth, uint8_t Type, uint8_t Interlace = 0) {
  TBytes d;
  PutBe32(d, W);
  PutBe32(d, H);
  d.insert(d.end(), {Depth, Type, 0, 0, Interlace});
  return d;
}

TBytes Actl(uint32_t Frames, uint32_t Plays) {
  TBytes d;
  PutBe32(d, Frames);
  PutBe32(d, Plays);
  return d;
}

TBytes Fctl(uint32_t Seq, uint32_t W, uint32_t H, uint32_t X, uint32_t Y, uint16_t Num, uint16_t Den,
            uint8_t Dispose, uint8_t Blend) {
  TBytes d;
  PutBe32(d, Seq);
  PutBe32(d, W);
  PutBe32(d, H);
  PutBe32(d, X);
  PutBe32(d, Y);
  d.push_back(static_cast<uint8_t>(Num >> 8));
  d.push_back(static_cast<uint8_t>(Num));
  d.push_back(static_cast<uint8_t>(Den >> 8));
  d.push_back(static_cast<uint8_t>(Den));
  d.push_back(Dispose);
  d.push_back(Blend);
  return d;
}

// Image data of W × H RGBA pixels (8-bit, filter 0 rows), zlib-compressed.
TBytes RgbaData(uint32_t W, uint32_t H, uint32_t Rgba) {
  TBytes raw;
  for (uint32_t y = 0; y < H; ++y) {
    raw.push_back(0);
    for (uint32_t x = 0; x < W; ++x) PutBe32(raw, Rgba);
  }
  return Zlib(raw);
}

TBytes Fdat(uint32_t Seq, const TBytes& Data) {
  TBytes d;
  PutBe32(d, Seq);
  d.insert(d.end(), Data.begin(), Data.end());
  return d;
}

TBytes Signature() { return {137, 80, 78, 71, 13, 10, 26, 10}; }

bool Decode(const TBytes& Data, TLumoraRawAnimation& A) {
  TLumoraMemoryStream s(Data.data(), Data.size());
  return DecodeApngFrames(&s, A);
}

uint32_t PixelBgra(const TLumoraRawAnimation& A, size_t Frame, int X, int Y) {
  const uint8_t* p = &A.Frames[Frame].Pixels[(static_cast<size_t>(Y) * A.Width + X) * 4];
  return static_cast<uint32_t>(p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]);
}

// The image with each colour premultiplied by its alpha, as the still-image reader hands pixels out.
TTestImage Premultiplied(TTestImage Image) {
  for (size_t i = 0; i < Image.Rgba.size(); i += 4) {
    const unsigned a = Image.Rgba[i + 3];
    for (size_t c = 0; c < 3; ++c)
      Image.Rgba[i + c] = static_cast<uint8_t>(a == 0 ? 0 : (Image.Rgba[i + c] * a + 127) / 255);
  }
  return Image;
}

uint8_t PaethOf(int A, int B, int C) {
  const int p = A + B - C, pa = std::abs(p - A), pb = std::abs(p - B), pc = std::abs(p - C);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? A : pb <= pc ? B : C);
}

// A still PNG of Rows (RowLength bytes of samples each) whose row y is filtered with filter type y mod 5,
// its image data cut into IDAT chunks of at most ChunkBytes.
TBytes FilteredPng(uint32_t W, uint8_t Depth, uint8_t Type, size_t Unit, const std::vector<TBytes>& Rows,
                   const TBytes& Palette, size_t ChunkBytes) {
  TBytes raw;
  TBytes up(Rows[0].size(), 0);
  for (size_t y = 0; y < Rows.size(); ++y) {
    const TBytes& row = Rows[y];
    const uint8_t type = static_cast<uint8_t>(y % 5);
    raw.push_back(type);
    for (size_t i = 0; i < row.size(); ++i) {
      const int left = i >= Unit ? row[i - Unit] : 0, above = up[i], corner = i >= Unit ? up[i - Unit] : 0;
      const int predicted = type == 0   ? 0
                            : type == 1 ? left
                            : type == 2 ? above
                            : type == 3 ? (left + above) / 2
                                        : PaethOf(left, above, corner);
      raw.push_back(static_cast<uint8_t>(row[i] - predicted));
    }
    up = row;
  }
  TBytes out = Signature();
  Chunk(out, "IHDR", Ihdr(W, static_cast<uint32_t>(Rows.size()), Depth, Type));
  if (!Palette.empty()) Chunk(out, "PLTE", Palette);
  const TBytes z = Zlib(raw);
  for (size_t i = 0; i < z.size(); i += ChunkBytes)
    Chunk(out, "IDAT",
          TBytes(z.begin() + static_cast<long>(i),
                 z.begin() + static_cast<long>(std::min(z.size(), i + ChunkBytes))));
  Chunk(out, "IEND", {});
  return out;
}

// Turns a still PNG into a one-frame APNG by putting acTL and fcTL in front of its first IDAT.
TBytes MakeAnimated(const TBytes& Png) {
  TBytes out(Png.begin(), Png.begin() + 8);
  size_t pos = 8;
  bool done = false;
  while (pos + 8 <= Png.size()) {
    const uint32_t len =
        static_cast<uint32_t>(Png[pos] << 24 | Png[pos + 1] << 16 | Png[pos + 2] << 8 | Png[pos + 3]);
    if (!done && std::memcmp(&Png[pos + 4], "IDAT", 4) == 0) {
      const uint32_t w = static_cast<uint32_t>(Png[16] << 24 | Png[17] << 16 | Png[18] << 8 | Png[19]);
      const uint32_t h = static_cast<uint32_t>(Png[20] << 24 | Png[21] << 16 | Png[22] << 8 | Png[23]);
      Chunk(out, "acTL", Actl(1, 0));
      Chunk(out, "fcTL", Fctl(0, w, h, 0, 0, 1, 10, 0, 0));
      done = true;
    }
    out.insert(out.end(), Png.begin() + static_cast<long>(pos),
               Png.begin() + static_cast<long>(pos + 12 + len));
    pos += 12 + len;
  }
  return out;
}

TEST(TApngDecode, EveryColourTypeAndDepth) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is missing";
  TTempDir dir;
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    int Tolerance;    // 16-bit samples: we take the high byte, ImageMagick rounds
    int Depth, Type;  // what the file must hold, so that every combination is covered
  };
  const std::string grad = "gradient:white-black";
  const std::vector<TCase> cases = {
      {"grey1",
       {"-size", "19x7", grad, "-depth", "1", "-define", "png:color-type=0", "-define", "png:bit-depth=1"},
       0,
       1,
       0},
      {"grey2",
       {"-size", "19x7", grad, "-depth", "2", "-define", "png:color-type=0", "-define", "png:bit-depth=2"},
       0,
       2,
       0},
      {"grey4",
       {"-size", "19x7", grad, "-depth", "4", "-define", "png:color-type=0", "-define", "png:bit-depth=4"},
       0,
       4,
       0},
      {"grey8",
       {"-size", "19x7", grad, "-define", "png:color-type=0", "-define", "png:bit-depth=8", "-depth", "8"},
       0,
       8,
       0},
      {"grey16",
       {"-size", "19x7", grad, "-depth", "16", "-define", "png:color-type=0", "-define", "png:bit-depth=16"},
       1,
       16,
       0},
      {"rgb8",
       {"-size", "23x11", "gradient:red-blue", "-define", "png:color-type=2", "-depth", "8"},
       0,
       8,
       2},
      {"rgb16",
       {"-size", "23x11", "gradient:red-blue", "-depth", "16", "-define", "png:color-type=2"},
       1,
       16,
       2},
      {"palette", {"-size", "23x11", "plasma:fractal", "-seed", "3", "-colors", "200", "PNG8:"}, 0, 8, 3},
      {"palette4",
       {"-size", "23x11", "gradient:red-blue", "-colors", "12", "-define", "png:color-type=3", "-define",
        "png:bit-depth=4"},
       0,
       4,
       3},
      {"palette2",
       {"-size", "23x11", "xc:red", "-fill", "blue", "-draw", "rectangle 0,0 10,5", "-define",
        "png:color-type=3", "-define", "png:bit-depth=2"},
       0,
       2,
       3},
      {"greyalpha8",
       {"-size", "21x9", grad, "(", "-size", "21x9", "gradient:gray20-white", ")", "-alpha", "off",
        "-compose", "copy_opacity", "-composite", "-define", "png:color-type=4", "-depth", "8"},
       0,
       8,
       4},
      {"greyalpha16",
       {"-size", "21x9", grad, "(", "-size", "21x9", "gradient:gray20-white", ")", "-alpha", "off",
        "-compose", "copy_opacity", "-composite", "-depth", "16", "-define", "png:color-type=4"},
       1,
       16,
       4},
      {"rgba8",
       {"-size", "21x9", "gradient:red-blue", "(", "-size", "21x9", "gradient:gray20-white", ")", "-alpha",
        "off", "-compose", "copy_opacity", "-composite", "-define", "png:color-type=6", "-depth", "8"},
       0,
       8,
       6},
      {"rgba16",
       {"-size", "21x9", "gradient:red-blue", "(", "-size", "21x9", "gradient:gray20-white", ")", "-alpha",
        "off", "-compose", "copy_opacity", "-composite", "-depth", "16", "-define", "png:color-type=6"},
       1,
       16,
       6},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string file = dir.File(std::string(c.Name) + ".png");
    std::vector<std::string> args = c.Args;
    std::string error;
    // "PNG8:" is a prefix of the output name.
    if (args.back() == "PNG8:") {
      args.pop_back();
      args.push_back("PNG8:" + file);
    } else {
      args.push_back(file);
    }
    ASSERT_TRUE(RunTool("convert", args, &error)) << error;
    const TBytes png = ReadFileData(file);
    ASSERT_GT(png.size(), 30u);
    EXPECT_EQ(png[24], c.Depth);
    EXPECT_EQ(png[25], c.Type);
    std::vector<TTestImage> ref;
    ASSERT_TRUE(ReferenceCoalesced(dir, file, ref, error)) << error;
    TLumoraRawAnimation a;
    const TBytes apng = MakeAnimated(png);
    ASSERT_TRUE(Decode(apng, a));
    ASSERT_EQ(a.Frames.size(), 1u);
    EXPECT_EQ(a.Frames[0].Delay, 100);
    std::string msg;
    EXPECT_TRUE(ImagesMatch(BgraToImage(a.Frames[0].Pixels, a.Width, a.Height), ref[0], c.Tolerance,
                            std::string("apng-") + c.Name, msg))
        << msg;
    // The same file as a still image, premultiplied.
    TLumoraPixelBlock px;
    int32_t w = 0, h = 0;
    ASSERT_EQ(DecodePngStill(png.data(), png.size(), px, w, h), psDecoded);
    ASSERT_EQ(w, ref[0].Width);
    ASSERT_EQ(h, ref[0].Height);
    EXPECT_TRUE(ImagesMatch(BgraToImage(px.get(), w, h), Premultiplied(ref[0]), c.Tolerance,
                            std::string("png-") + c.Name, msg))
        << msg;
  }
}

TEST(TApngDecode, MatchesPillowOnAnApngasmAnimation) {
  if (!HaveTool("apngasm") || !HaveTool("convert") || !HaveTool("python3"))
    GTEST_SKIP() << "apngasm, ImageMagick or Pillow is missing";
  TTempDir dir;
  std::string error;
  // Frames that differ in small regions, so that apngasm writes sub-rectangles with blending.
  const std::vector<std::vector<std::string>> frames = {
      {"-size", "48x32", "xc:none", "-fill", "red", "-draw", "circle 24,16 24,4"},
      {"-size", "48x32", "xc:none", "-fill", "red", "-draw", "circle 24,16 24,4", "-fill", "#0000ff80",
       "-draw", "rectangle 2,2 14,14"},
      {"-size", "48x32", "xc:none", "-fill", "green", "-draw", "rectangle 30,20 46,30"},
      {"-size", "48x32", "xc:none", "-fill", "green", "-draw", "rectangle 30,20 46,30", "-fill", "yellow",
       "-draw", "point 1,1"},
  };
  std::vector<std::string> names;
  ASSERT_TRUE(MakeFramePngs(dir, frames, names, error)) << error;
  const std::string out = dir.File("anim.png");
  std::vector<std::string> asmArgs{out};
  asmArgs.insert(asmArgs.end(), names.begin(), names.end());
  asmArgs.insert(asmArgs.end(), {"3", "10"});  // 3/10 s each
  ASSERT_TRUE(RunTool("apngasm", asmArgs, &error)) << error;
  // Pillow composes the frames.
  std::vector<TTestImage> ref;
  std::vector<int> durations;
  int loop = -1;
  ASSERT_TRUE(ReferencePillow(dir, out, ref, loop, durations, error)) << error;
  ASSERT_EQ(ref.size(), frames.size());
  TLumoraFileStream s;
  ASSERT_TRUE(s.Open(out));
  ASSERT_TRUE(IsAnimatedPngStream(&s));
  TLumoraRawAnimation a;
  ASSERT_TRUE(DecodeApngFrames(&s, a));
  ASSERT_EQ(a.Frames.size(), frames.size());
  for (size_t i = 0; i < a.Frames.size(); ++i) {
    EXPECT_EQ(a.Frames[i].Delay, 300);
    std::string msg;
    EXPECT_TRUE(ImagesMatch(BgraToImage(a.Frames[i].Pixels, a.Width, a.Height), ref[i], 1,
                            "apngasm-" + std::to_string(i), msg))
        << msg;
  }
}

// A 2 × 1 RGBA animation builder for the rules only this decoder defines.
struct TApngBuilder {
  TBytes Out = Signature();
  uint32_t Seq = 0;
  TApngBuilder(uint32_t W, uint32_t H, uint32_t Frames) {
    Chunk(Out, "IHDR", Ihdr(W, H, 8, 6));
    Chunk(Out, "acTL", Actl(Frames, 0));
  }
  void Frame(uint32_t W, uint32_t H, uint32_t X, uint32_t Y, uint32_t Rgba, uint8_t Dispose = 0,
             uint8_t Blend = 0, uint16_t Num = 1, uint16_t Den = 10) {
    Chunk(Out, "fcTL", Fctl(Seq++, W, H, X, Y, Num, Den, Dispose, Blend));
    Chunk(Out, "fdAT", Fdat(Seq++, RgbaData(W, H, Rgba)));
  }
  void End() { Chunk(Out, "IEND", {}); }
};

TEST(TApngDecode, DefaultImageBeforeOrAfterTheFirstFrameControl) {
  // fcTL before IDAT: the default image is frame 0.
  TBytes a = Signature();
  Chunk(a, "IHDR", Ihdr(2, 1, 8, 6));
  Chunk(a, "acTL", Actl(2, 0));
  Chunk(a, "fcTL", Fctl(0, 2, 1, 0, 0, 1, 10, 0, 0));
  Chunk(a, "IDAT", RgbaData(2, 1, 0xFF0000FF));
  Chunk(a, "fcTL", Fctl(1, 1, 1, 1, 0, 1, 10, 0, 0));
  Chunk(a, "fdAT", Fdat(2, RgbaData(1, 1, 0x00FF00FF)));
  Chunk(a, "IEND", {});
  TLumoraRawAnimation r;
  ASSERT_TRUE(Decode(a, r));
  ASSERT_EQ(r.Frames.size(), 2u);
  EXPECT_EQ(PixelBgra(r, 0, 0, 0), 0x0000FFFFu);
  EXPECT_EQ(PixelBgra(r, 1, 1, 0), 0x00FF00FFu);
  EXPECT_EQ(PixelBgra(r, 1, 0, 0), 0x0000FFFFu);

  // fcTL after IDAT: the animation starts with the first fdAT frame.
  TBytes b = Signature();
  Chunk(b, "IHDR", Ihdr(2, 1, 8, 6));
  Chunk(b, "acTL", Actl(1, 0));
  Chunk(b, "IDAT", RgbaData(2, 1, 0xFF0000FF));
  Chunk(b, "fcTL", Fctl(0, 2, 1, 0, 0, 1, 10, 0, 0));
  Chunk(b, "fdAT", Fdat(1, RgbaData(2, 1, 0x0000FFFF)));
  Chunk(b, "IEND", {});
  ASSERT_TRUE(Decode(b, r));
  ASSERT_EQ(r.Frames.size(), 1u);
  EXPECT_EQ(PixelBgra(r, 0, 0, 0), 0xFF0000FFu);

  // Sniffing: acTL after IDAT is not seen as animated, although the decoder takes it.
  TBytes c = Signature();
  Chunk(c, "IHDR", Ihdr(2, 1, 8, 6));
  Chunk(c, "IDAT", RgbaData(2, 1, 0xFF0000FF));
  Chunk(c, "acTL", Actl(1, 0));
  Chunk(c, "fcTL", Fctl(0, 2, 1, 0, 0, 1, 10, 0, 0));
  Chunk(c, "fdAT", Fdat(1, RgbaData(2, 1, 0x0000FFFF)));
  Chunk(c, "IEND", {});
  TLumoraMemoryStream cs(c.data(), c.size());
  EXPECT_FALSE(IsAnimatedPngStream(&cs));
  EXPECT_EQ(cs.Position(), 0);
  EXPECT_TRUE(Decode(c, r));
  // ... and so is an acTL after 32 other chunks.
  TBytes d = Signature();
  Chunk(d, "IHDR", Ihdr(2, 1, 8, 6));
  for (int i = 0; i < 32; ++i) Chunk(d, "tEXt", {'a', 0, 'b'});
  Chunk(d, "acTL", Actl(1, 0));
  TLumoraMemoryStream ds(d.data(), d.size());
  EXPECT_FALSE(IsAnimatedPngStream(&ds));
}

TEST(TApngDecode, FrameCountDelaysAndDisposal) {
  TApngBuilder b(2, 1, 2);
  b.Frame(2, 1, 0, 0, 0xFF0000FF, /*Dispose=*/2, 0, 1, 3);  // first frame: previous acts as background
  b.Frame(1, 1, 1, 0, 0x00FF00FF, /*Dispose=*/2, 0, 5, 0);  // restores the canvas before it
  b.Frame(1, 1, 0, 0, 0x0000FFFF, 0, 0, 0, 10);
  b.End();
  TLumoraRawAnimation r;
  ASSERT_TRUE(Decode(b.Out, r));
  ASSERT_EQ(r.Frames.size(), 2u);  // acTL says 2: the third is dropped
  EXPECT_EQ(r.Frames[0].Delay, 333);
  EXPECT_EQ(r.Frames[1].Delay, 50);
  EXPECT_EQ(PixelBgra(r, 1, 0, 0), 0u);  // cleared by the first frame's dispose
  EXPECT_EQ(PixelBgra(r, 1, 1, 0), 0x00FF00FFu);

  TApngBuilder all(2, 1, 0);
  all.Frame(2, 1, 0, 0, 0xFF0000FF);
  all.Frame(1, 1, 1, 0, 0x00FF00FF, 2);
  all.Frame(1, 1, 0, 0, 0x0000FF80, 0, /*Blend=*/1, 0, 10);
  all.End();
  ASSERT_TRUE(Decode(all.Out, r));
  ASSERT_EQ(r.Frames.size(), 3u);  // acTL says 0: every frame
  EXPECT_EQ(r.Frames[2].Delay, 0);
  EXPECT_EQ(PixelBgra(r, 2, 1, 0), 0x0000FFFFu);  // restored to red before frame 2
  EXPECT_EQ(PixelBgra(r, 2, 0, 0), 0x80007FFFu);  // half blue over red
}

TEST(TApngDecode, FailuresAndPartialResults) {
  TLumoraRawAnimation r;
  TApngBuilder wide(2, 1, 0);
  wide.Frame(2, 1, 1, 0, 0xFF0000FF);  // one pixel beyond the canvas
  wide.End();
  EXPECT_FALSE(Decode(wide.Out, r));

  TBytes interlaced = Signature();
  Chunk(interlaced, "IHDR", Ihdr(2, 1, 8, 6, 1));
  Chunk(interlaced, "acTL", Actl(1, 0));
  EXPECT_FALSE(Decode(interlaced, r));

  // A second header must never resize the canvas under decoded frames.
  TApngBuilder twice(2, 1, 0);
  twice.Frame(2, 1, 0, 0, 0xFF0000FF);
  Chunk(twice.Out, "IHDR", Ihdr(100, 100, 8, 6));
  twice.Frame(100, 100, 0, 0, 0xFF0000FF);
  twice.End();
  EXPECT_FALSE(Decode(twice.Out, r));

  // Truncated inside frame 5: frames 1 to 4.
  TApngBuilder cut(2, 2, 6);
  for (int i = 0; i < 6; ++i) cut.Frame(2, 2, 0, 0, 0x10203040u + static_cast<uint32_t>(i));
  TBytes data = cut.Out;
  size_t fifth = 0;
  int seen = 0;
  for (size_t i = 0; i + 4 <= data.size(); ++i)
    if (std::memcmp(&data[i], "fdAT", 4) == 0 && ++seen == 5) fifth = i;
  ASSERT_GT(fifth, 0u);
  data.resize(fifth + 12);
  ASSERT_TRUE(Decode(data, r));
  EXPECT_EQ(r.Frames.size(), 4u);

  // No acTL: a still image, not an animation.
  TBytes still = Signature();
  Chunk(still, "IHDR", Ihdr(2, 1, 8, 6));
  Chunk(still, "IDAT", RgbaData(2, 1, 0xFF0000FF));
  Chunk(still, "IEND", {});
  EXPECT_FALSE(Decode(still, r));
  // Corrupt image data.
  TApngBuilder bad(2, 1, 0);
  Chunk(bad.Out, "fcTL", Fctl(0, 2, 1, 0, 0, 1, 10, 0, 0));
  Chunk(bad.Out, "fdAT", Fdat(1, {1, 2, 3, 4, 5, 6}));
  bad.End();
  EXPECT_FALSE(Decode(bad.Out, r));
  TBytes junk = {1, 2, 3};
  TLumoraMemoryStream js(junk.data(), junk.size());
  EXPECT_FALSE(DecodeApngFrames(&js, r));
  EXPECT_EQ(js.Position(), 0);
}

TEST(TApngDecode, KeysAndPaletteRange) {
  // 16-bit RGB with a colour key: the full 16-bit values must match, not the high bytes.
  TBytes a = Signature();
  Chunk(a, "IHDR", Ihdr(2, 1, 16, 2));
  Chunk(a, "tRNS", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
  Chunk(a, "acTL", Actl(1, 0));
  Chunk(a, "fcTL", Fctl(0, 2, 1, 0, 0, 1, 10, 0, 0));
  Chunk(a, "IDAT", Zlib({0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x12, 0x35, 0x56, 0x78, 0x9A, 0xBC}));
  Chunk(a, "IEND", {});
  TLumoraRawAnimation r;
  ASSERT_TRUE(Decode(a, r));
  EXPECT_EQ(PixelBgra(r, 0, 0, 0) & 0xFF, 0u);
  EXPECT_EQ(PixelBgra(r, 0, 1, 0), 0x9A5612FFu);

  // Palette of two entries; index 3 is transparent black.
  TBytes p = Signature();
  Chunk(p, "IHDR", Ihdr(2, 1, 2, 3));
  Chunk(p, "PLTE", {255, 0, 0, 0, 255, 0});
  Chunk(p, "tRNS", {128});
  Chunk(p, "acTL", Actl(1, 0));
  Chunk(p, "fcTL", Fctl(0, 2, 1, 0, 0, 1, 10, 0, 0));
  Chunk(p, "IDAT", Zlib({0, 0x30}));  // indexes 0 and 3
  Chunk(p, "IEND", {});
  ASSERT_TRUE(Decode(p, r));
  EXPECT_EQ(PixelBgra(r, 0, 0, 0), 0x0000FF80u);
  EXPECT_EQ(PixelBgra(r, 0, 1, 0), 0u);
}

TEST(TInflateBytes, ExactSizeOrNothing) {
  TBytes raw(1000);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7);
  const TBytes z = Zlib(raw);
  TBytes out;
  EXPECT_TRUE(InflateBytes(z, out, 1000));
  EXPECT_EQ(out, raw);
  EXPECT_TRUE(InflateBytes(z, out, 500));  // more data than expected is no error
  EXPECT_EQ(out.size(), 500u);
  EXPECT_FALSE(InflateBytes(z, out, 1001));
  EXPECT_TRUE(out.empty());
  TBytes broken = z;
  broken[0] = 0x78 ^ 0x0F;  // not a zlib header
  EXPECT_FALSE(InflateBytes(broken, out, 1000));
  EXPECT_FALSE(InflateBytes(TBytes(z.begin(), z.begin() + static_cast<long>(z.size() / 2)), out, 1000));
  EXPECT_FALSE(InflateBytes(TBytes{}, out, 10));
}

TEST(TPngStill, EveryFilterForEveryPixelSize) {
  // Rows of random samples, each filtered with another of the five filters, for every filter unit (1, 2,
  // 3, 4, 6 and 8 bytes) and for samples below a byte; the image data spread over many IDAT chunks, or in
  // one chunk larger than the pieces a file is read in. Our still decoding (from memory and from the file)
  // and our animation decoding against ImageMagick's.
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is missing";
  TTempDir dir;
  struct TCase {
    const char* Name;
    uint8_t Depth, Type;
    int Channels;
    int Tolerance;  // 16-bit samples: we take the high byte, ImageMagick rounds
    uint32_t W = 37, H = 16;
    size_t ChunkBytes = 97;
  } cases[] = {
      {"grey2", 2, 0, 1, 0},
      {"grey8", 8, 0, 1, 0},
      {"greyalpha8", 8, 4, 2, 0},
      {"grey16", 16, 0, 1, 1},
      {"rgb8", 8, 2, 3, 0},
      {"rgba8", 8, 6, 4, 0},
      {"greyalpha16", 16, 4, 2, 2},
      {"rgb16", 16, 2, 3, 1},
      {"rgba16", 16, 6, 4, 2},
      {"palette4", 4, 3, 1, 0},
      {"palette8", 8, 3, 1, 0},
      {"one large chunk", 8, 6, 4, 0, 400, 300, SIZE_MAX},  // about 480 KB of data in one IDAT
  };
  std::mt19937 random(7);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const size_t rowLength = (c.W * static_cast<size_t>(c.Channels) * c.Depth + 7) / 8;
    const size_t unit = std::max<size_t>(1, static_cast<size_t>(c.Channels) * c.Depth / 8);
    TBytes palette;
    if (c.Type == 3)
      for (int i = 0; i < (1 << c.Depth) * 3; ++i) palette.push_back(static_cast<uint8_t>(random()));
    std::vector<TBytes> rows(c.H, TBytes(rowLength));
    for (TBytes& row : rows)
      for (uint8_t& b : row) b = static_cast<uint8_t>(random());
    const TBytes png = FilteredPng(c.W, c.Depth, c.Type, unit, rows, palette, c.ChunkBytes);
    const std::string file = dir.File(std::string("filters-") + std::to_string(c.Type) + "-" +
                                      std::to_string(c.Depth) + "-" + std::to_string(c.W) + ".png");
    WriteFileData(file, png);
    std::vector<TTestImage> ref;
    std::string error;
    ASSERT_TRUE(ReferenceCoalesced(dir, file, ref, error)) << error;
    TLumoraPixelBlock px;
    int32_t w = 0, h = 0;
    ASSERT_EQ(DecodePngStill(png.data(), png.size(), px, w, h), psDecoded);
    ASSERT_EQ(w, static_cast<int32_t>(c.W));
    ASSERT_EQ(h, static_cast<int32_t>(c.H));
    std::string msg;
    EXPECT_TRUE(ImagesMatch(BgraToImage(px.get(), w, h), Premultiplied(ref[0]), c.Tolerance,
                            std::string("filters-") + c.Name, msg))
        << msg;
    TLumoraFileStream f;
    ASSERT_TRUE(f.Open(file));
    TLumoraPixelBlock fromFile;
    ASSERT_EQ(DecodePngStill(&f, fromFile, w, h), psDecoded);
    EXPECT_EQ(std::memcmp(fromFile.get(), px.get(), static_cast<size_t>(w) * static_cast<size_t>(h) * 4), 0);
    TLumoraRawAnimation a;
    ASSERT_TRUE(Decode(MakeAnimated(png), a));
    EXPECT_TRUE(ImagesMatch(BgraToImage(a.Frames[0].Pixels, a.Width, a.Height), ref[0], c.Tolerance,
                            std::string("filters-apng-") + c.Name, msg))
        << msg;
  }
}

TEST(TPngStill, LeavesInterlacedImagesToTheSystemAndRefusesDamage) {
  TLumoraPixelBlock px;
  int32_t w = -1, h = -1;
  int32_t stride = 0;
  // An interlaced PNG is not taken here; the still-image reader hands it to the system's reader.
  if (HaveTool("convert")) {
    TTempDir dir;
    const std::string file = dir.File("interlaced.png");
    std::string error;
    ASSERT_TRUE(
        RunTool("convert", {"-size", "9x7", "xc:#3060c0", "-interlace", "PNG", "PNG24:" + file}, &error))
        << error;
    const TBytes data = ReadFileData(file);
    ASSERT_EQ(data[28], 1);  // interlace method 1
    EXPECT_EQ(DecodePngStill(data.data(), data.size(), px, w, h), psNotTaken);
    EXPECT_FALSE(px);
    TLumoraMemoryStream s(data.data(), data.size());
    ASSERT_TRUE(DecodeStillImage(&s, px, w, h, stride));
    EXPECT_EQ(w, 9);
    EXPECT_EQ(TBytes(px.get(), px.get() + 4), (TBytes{0xC0, 0x60, 0x30, 255}));
  }
  TBytes good = Signature();
  Chunk(good, "IHDR", Ihdr(2, 1, 8, 6));
  Chunk(good, "IDAT", RgbaData(2, 1, 0xFF000080));
  Chunk(good, "IEND", {});
  ASSERT_EQ(DecodePngStill(good.data(), good.size(), px, w, h), psDecoded);
  EXPECT_EQ(TBytes(px.get(), px.get() + 8), (TBytes{0, 0, 128, 128, 0, 0, 128, 128}));  // premultiplied
  struct TCase {
    const char* Name;
    TBytes Png;
    TPngStillResult Expected;
  };
  TBytes noData = Signature();
  Chunk(noData, "IHDR", Ihdr(2, 1, 8, 6));
  Chunk(noData, "IEND", {});
  TBytes cut(good.begin(), good.end() - 20);  // inside the image data
  TBytes corrupt = Signature();
  Chunk(corrupt, "IHDR", Ihdr(2, 1, 8, 6));
  Chunk(corrupt, "IDAT", {0x78, 0x9C, 1, 2, 3, 4, 5});
  TBytes noPalette = Signature();
  Chunk(noPalette, "IHDR", Ihdr(2, 1, 8, 3));
  Chunk(noPalette, "IDAT", Zlib({0, 0, 0}));
  // One pixel above the limit (67,108,865 one-bit grey pixels), with complete data.
  TBytes huge = Signature();
  Chunk(huge, "IHDR", Ihdr(67108865, 1, 1, 0));
  Chunk(huge, "IDAT", Zlib(TBytes(1 + (67108865 + 7) / 8, 0)));
  const TCase cases[] = {
      {"not a PNG", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, psNotTaken},
      {"no image data", noData, psFailed},
      {"cut inside the data", cut, psFailed},
      {"corrupt data", corrupt, psFailed},
      {"palette image without palette", noPalette, psFailed},
      {"beyond the pixel limit", huge, psFailed},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(DecodePngStill(c.Png.data(), c.Png.size(), px, w, h), c.Expected);
    EXPECT_FALSE(px);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
  }
}

TEST(TApngDecode, FullFrameListKeepsTheFramesSoFarUnlessTheNextFrameIsDamaged) {
  // Frame 4097 is refused: the first 4096 are kept. A frame the list would refuse is still decoded, so that
  // damaged data fails the whole decoding as it does anywhere else.
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged);
    TApngBuilder b(1, 1, 0);
    for (uint32_t i = 0; i < 4096; ++i) b.Frame(1, 1, 0, 0, 0x000000FFu | (i & 0xFF) << 24, 0, 0, 1, 100);
    if (damaged) {
      Chunk(b.Out, "fcTL", Fctl(b.Seq++, 1, 1, 0, 0, 1, 100, 0, 0));
      Chunk(b.Out, "fdAT", Fdat(b.Seq++, {0x78, 0x9C, 1, 2, 3}));
    } else {
      b.Frame(1, 1, 0, 0, 0x00FF00FF);
    }
    b.End();
    TLumoraRawAnimation r;
    if (damaged) {
      EXPECT_FALSE(Decode(b.Out, r));
      EXPECT_TRUE(r.Frames.empty());
      continue;
    }
    ASSERT_TRUE(Decode(b.Out, r));
    ASSERT_EQ(r.Frames.size(), 4096u);
    EXPECT_EQ(PixelBgra(r, 4095, 0, 0), 0x0000FFFFu);  // frame 4095: red 255
  }
}

TEST(TLumoraInflater, ReadsPieceByPieceFromBlocks) {
  TBytes raw(5000);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 13 + i / 7);
  const TBytes z = Zlib(raw);
  // The compressed stream handed out a few bytes at a time; read in rows of 333 bytes.
  size_t given = 0;
  TLumoraInflater in([&](const uint8_t*& D, size_t& N) {
    if (given == z.size()) return false;
    D = z.data() + given;
    N = std::min<size_t>(3, z.size() - given);
    given += N;
    return true;
  });
  TBytes out(333);
  size_t done = 0;
  while (done + out.size() <= raw.size()) {
    ASSERT_TRUE(in.Read(out.data(), out.size()));
    EXPECT_EQ(TBytes(raw.begin() + static_cast<long>(done), raw.begin() + static_cast<long>(done + 333)),
              out);
    done += out.size();
  }
  // Past the end of the stream: a failure, and every read after it fails.
  EXPECT_FALSE(in.Read(out.data(), out.size()));
  EXPECT_FALSE(in.Read(out.data(), 1));
  // Input that stops early, and data that is not a zlib stream.
  TLumoraInflater half(z.data(), z.size() / 2);
  TBytes all(raw.size());
  EXPECT_FALSE(half.Read(all.data(), all.size()));
  const TBytes junk = {1, 2, 3, 4, 5};
  TLumoraInflater bad(junk.data(), junk.size());
  EXPECT_FALSE(bad.Read(all.data(), 1));
}

}  // namespace
