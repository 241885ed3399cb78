// The WebP container: animations (against Pillow on files from img2webp, gif2webp and webpmux, and built
// here for the rules only this reader defines), extended still images with alpha, premultiplied pixels and
// the still-image reader for every other format.
#include "render/graphics/stream.h"
#include "render/graphics/webp_decoder.h"
#include "tests/graphics/decoder_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

// Appends one RIFF chunk. The size field holds the unpadded length, while the data is padded to an
// even length, so a 5-byte payload records 5 but takes 8 + 5 + 1 = 14 bytes.
void Chunk(TBytes& Out, const char* FourCC, const TBytes& Payload) {
  PutText(Out, FourCC);
  PutLe32(Out, static_cast<uint32_t>(Payload.size()));
  Out.insert(Out.end(), Payload.begin(), Payload.end());
  if (Payload.size() & 1) Out.push_back(0);
}

// Builds the 10-byte "VP8X" payload: a flag byte, three zero bytes, then width and height as
// 24-bit values less one. In Flags, 0x02 marks an animation and 0x10 marks alpha. W and H must be
// at least 1, since 0 would wrap around.
TBytes Vp8x(uint8_t Flags, int W, int H) {
  TBytes p{Flags, 0, 0, 0};
  PutLe24(p, static_cast<uint32_t>(W - 1));
  PutLe24(p, static_cast<uint32_t>(H - 1));
  return p;
}

// Builds the 6-byte "ANIM" payload. Loops goes into 16 bits, and 0 stands for endless repetition.
TBytes Anim(uint32_t Background, int Loops) {
  TBytes p;
  PutLe32(p, Background);
  PutLe16(p, static_cast<uint32_t>(Loops));
  return p;
}

// A frame of W × H pixels of one colour at (X, Y); Flags bit 0 disposes, bit 1 does not blend.
TBytes Anmf(int X, int Y, int W, int H, int Duration, uint8_t Flags, uint32_t Argb, int BitstreamW = 0) {
  TBytes p;
  // Offsets are stored halved, so X and Y must be even: 3 would be stored as 1 and put the frame
  // at 2.
  PutLe24(p, static_cast<uint32_t>(X / 2));
  PutLe24(p, static_cast<uint32_t>(Y / 2));
  PutLe24(p, static_cast<uint32_t>(W - 1));
  PutLe24(p, static_cast<uint32_t>(H - 1));
  PutLe24(p, static_cast<uint32_t>(Duration));
  p.push_back(Flags);
  // The pixels form a nested chunk with a size of their own. A non-zero BitstreamW makes that
  // bitstream declare another width than the frame header above it, which is how the damage test
  // gets contradictory sizes.
  Chunk(p, "VP8L", SolidVp8l(BitstreamW ? BitstreamW : W, H, Argb));
  return p;
}

// The size field counts the "WEBP" tag and the chunks but not the 8 bytes before them. Chunks
// therefore start at offset 12, and the payload of the first one at offset 20; later tests rely on
// both numbers.
TBytes RiffFile(const TBytes& Chunks) {
  TBytes out;
  PutText(out, "RIFF");
  PutLe32(out, static_cast<uint32_t>(4 + Chunks.size()));
  PutText(out, "WEBP");
  out.insert(out.end(), Chunks.begin(), Chunks.end());
  return out;
}

bool DecodeFrames(const TBytes& File, TLumoraRawAnimation& A) {
  TLumoraMemoryStream s(File.data(), File.size());
  return DecodeWebPFrames(&s, A);
}

// Pixel (X, Y) of a frame as B, G, R, A.
TBytes PixelAt(const TLumoraRawAnimation& A, size_t Frame, int X, int Y) {
  // The row length is the canvas width, not the width of the frame's rectangle, because decoded
  // frames are full canvases. On a canvas 4 wide, pixel (2, 3) starts at byte (3 * 4 + 2) * 4 =
  // 56. The coordinates are not checked.
  const uint8_t* p = A.Frames[Frame].Pixels.data() +
                     (static_cast<size_t>(Y) * static_cast<size_t>(A.Width) + static_cast<size_t>(X)) * 4;
  return TBytes(p, p + 4);
}

// These are in the B, G, R, A order of PixelAt, whereas Anmf takes its colour as 0xAARRGGBB: the
// frame colour 0xFFFF0000 is expected back as kRed.
const TBytes kRed{0, 0, 255, 255}, kGreen{0, 255, 0, 255}, kBlue{255, 0, 0, 255}, kClear{0, 0, 0, 0};

TEST(TWebPAnimation, FramesDelaysAndLoopCount) {
  TBytes chunks;
  // 0x12 sets both the alpha flag (0x10) and the animation flag (0x02).
  Chunk(chunks, "VP8X", Vp8x(0x12, 4, 4));
  Chunk(chunks, "ANIM", Anim(0xFFFFFFFF, 0));
  Chunk(chunks, "ANMF", Anmf(0, 0, 4, 4, 70, 0, 0xFFFF0000));
  Chunk(chunks, "ANMF", Anmf(0, 0, 4, 4, 0, 0, 0xFF00FF00));
  // This frame covers only the lower right quarter of the canvas. Pixel (1, 1) of the composed
  // third frame must therefore still show the green of the second one.
  Chunk(chunks, "ANMF", Anmf(2, 2, 2, 2, 200, 0, 0xFF0000FF));
  const TBytes file = RiffFile(chunks);

  // Read from the stream's position, which is put back.
  TBytes prefixed{1, 2, 3, 4, 5};
  // Five foreign bytes in front make offset 0 wrong, so a reader that rewinds to the start instead
  // of working from the current position fails here.
  prefixed.insert(prefixed.end(), file.begin(), file.end());
  TLumoraMemoryStream s(prefixed.data(), prefixed.size());
  ASSERT_TRUE(s.Seek(5));
  EXPECT_TRUE(IsAnimatedWebPStream(&s));
  EXPECT_EQ(s.Position(), 5);
  TLumoraRawAnimation a;
  ASSERT_TRUE(DecodeWebPFrames(&s, a));
  EXPECT_EQ(s.Position(), 5);
  EXPECT_EQ(a.Width, 4);
  EXPECT_EQ(a.Height, 4);
  EXPECT_EQ(a.LoopCount, 0);
  ASSERT_EQ(a.Frames.size(), 3u);
  EXPECT_EQ(a.Frames[0].Delay, 70);
  EXPECT_EQ(a.Frames[1].Delay, 0);
  EXPECT_EQ(a.Frames[2].Delay, 200);
  // The 2 × 2 third frame also has 64 bytes, as each frame is stored as the whole 4 × 4 canvas
  // after composition.
  for (const auto& f : a.Frames) EXPECT_EQ(f.Pixels.size(), 4u * 4 * 4);
  EXPECT_EQ(PixelAt(a, 0, 3, 3), kRed);
  EXPECT_EQ(PixelAt(a, 2, 1, 1), kGreen);
  EXPECT_EQ(PixelAt(a, 2, 2, 2), kBlue);

  // Without "ANIM" the loop count is 0; with one it is read.
  TBytes noAnim;
  Chunk(noAnim, "VP8X", Vp8x(0x02, 4, 4));
  Chunk(noAnim, "ANMF", Anmf(0, 0, 4, 4, 10, 0, 0xFFFF0000));
  ASSERT_TRUE(DecodeFrames(RiffFile(noAnim), a));
  EXPECT_EQ(a.LoopCount, 0);
  TBytes loops;
  Chunk(loops, "VP8X", Vp8x(0x02, 4, 4));
  Chunk(loops, "ANIM", Anim(0, 5));
  Chunk(loops, "ANMF", Anmf(0, 0, 4, 4, 10, 0, 0xFFFF0000));
  ASSERT_TRUE(DecodeFrames(RiffFile(loops), a));
  EXPECT_EQ(a.LoopCount, 5);
}

TEST(TWebPAnimation, BlendAndDispose) {
  // Builds a 4 × 4 canvas filled by a red first frame, then a 2 × 2 second frame at (2, 2). Pixels
  // with x or y below 2 thus show what happened to the first frame alone, the others how the
  // second was combined with it.
  auto twoFrames = [](uint8_t FirstFlags, uint8_t SecondFlags, uint32_t SecondArgb) {
    TBytes c;
    Chunk(c, "VP8X", Vp8x(0x02, 4, 4));
    Chunk(c, "ANIM", Anim(0xFFFFFFFF, 0));  // opaque white background: never used
    Chunk(c, "ANMF", Anmf(0, 0, 4, 4, 10, FirstFlags, 0xFFFF0000));
    Chunk(c, "ANMF", Anmf(2, 2, 2, 2, 10, SecondFlags, SecondArgb));
    return RiffFile(c);
  };
  TLumoraRawAnimation a;
  // Not blended: the transparent rectangle replaces the red one.
  ASSERT_TRUE(DecodeFrames(twoFrames(0, 2, 0x00000000), a));
  EXPECT_EQ(PixelAt(a, 1, 2, 2), kClear);
  EXPECT_EQ(PixelAt(a, 1, 1, 1), kRed);
  // Blended: red shows through a transparent frame, and mixes with a half-transparent blue one.
  ASSERT_TRUE(DecodeFrames(twoFrames(0, 0, 0x00000000), a));
  EXPECT_EQ(PixelAt(a, 1, 3, 3), kRed);
  // Blue with alpha 128 over opaque red gives blue 255 * 128 / 255 = 128 and red 255 * 127 / 255 =
  // 127. The result stays opaque, and the tolerance of 1 leaves room for rounding.
  ASSERT_TRUE(DecodeFrames(twoFrames(0, 0, 0x800000FF), a));
  const TBytes mixed = PixelAt(a, 1, 2, 3);
  EXPECT_NEAR(mixed[0], 128, 1);
  EXPECT_NEAR(mixed[2], 127, 1);
  EXPECT_EQ(mixed[3], 255);
  // Dispose clears the first frame's rectangle to transparent black, not to the background colour.
  ASSERT_TRUE(DecodeFrames(twoFrames(1, 0, 0xFF00FF00), a));
  EXPECT_EQ(PixelAt(a, 0, 0, 0), kRed);
  EXPECT_EQ(PixelAt(a, 1, 0, 0), kClear);
  EXPECT_EQ(PixelAt(a, 1, 3, 3), kGreen);
}

TEST(TWebPAnimation, DamageKeepsEarlierFramesOrRefuses) {
  // Puts a good first frame before Second, which must already be a complete chunk with its header,
  // since its bytes are copied as they are. Flags, W and H change only the "VP8X" chunk; the first
  // frame stays 4 × 4.
  auto withSecond = [](const TBytes& Second, uint8_t Flags = 0x02, int W = 4, int H = 4) {
    TBytes c;
    Chunk(c, "VP8X", Vp8x(Flags, W, H));
    Chunk(c, "ANMF", Anmf(0, 0, 4, 4, 10, 0, 0xFFFF0000));
    c.insert(c.end(), Second.begin(), Second.end());
    return RiffFile(c);
  };
  TLumoraRawAnimation a;
  TBytes sizeMismatch, outside, third;
  // The frame header says 2 × 2 but the bitstream inside says 3 × 2.
  Chunk(sizeMismatch, "ANMF", Anmf(0, 0, 2, 2, 10, 0, 0xFF00FF00, /*BitstreamW=*/3));
  // X = 4 on a canvas 4 wide starts just past the right edge.
  Chunk(outside, "ANMF", Anmf(4, 0, 2, 2, 10, 0, 0xFF00FF00));
  Chunk(third, "ANMF", Anmf(0, 0, 2, 2, 10, 0, 0xFF00FF00));
  // A bad frame ends the decoding but does not fail it. The count of 1 also shows that the reader
  // does not skip the bad frame and go on with the good one after it, which would give 2.
  for (const TBytes& second : {sizeMismatch, outside}) {
    TBytes f = withSecond(second);
    // This is appended after the file was wrapped, so the RIFF size no longer covers it. That does
    // not hide the chunk from the reader, which does not use that size.
    Chunk(f, "ANMF", Anmf(0, 0, 2, 2, 10, 0, 0xFF00FF00));  // never reached
    ASSERT_TRUE(DecodeFrames(f, a));
    EXPECT_EQ(a.Frames.size(), 1u);
  }
  // Cut inside the second frame's chunk.
  const TBytes whole = withSecond(third);
  ASSERT_TRUE(DecodeFrames(whole, a));
  EXPECT_EQ(a.Frames.size(), 2u);
  ASSERT_TRUE(DecodeFrames(TBytes(whole.begin(), whole.end() - 5), a));
  EXPECT_EQ(a.Frames.size(), 1u);

  // Refusals leave the animation empty.
  auto refused = [&](const TBytes& File) {
    // Stale values are planted first, so that the checks below prove the decoder clears the
    // animation rather than leaving it untouched.
    a.Width = 9;
    a.Frames.resize(2);
    EXPECT_FALSE(DecodeFrames(File, a));
    EXPECT_TRUE(a.Frames.empty());
    EXPECT_EQ(a.Width, 0);
  };
  refused(withSecond(third, /*Flags=*/0x10));      // "VP8X" without the animation flag
  refused(withSecond(third, 0x02, 16384, 16384));  // canvas above the pixel limit
  TBytes early;
  Chunk(early, "ANMF", Anmf(0, 0, 4, 4, 10, 0, 0xFFFF0000));  // before "VP8X"
  Chunk(early, "VP8X", Vp8x(0x02, 4, 4));
  refused(RiffFile(early));
  TBytes noFrames;
  Chunk(noFrames, "VP8X", Vp8x(0x02, 4, 4));
  Chunk(noFrames, "ANIM", Anim(0, 0));
  refused(RiffFile(noFrames));
  // 20 bytes hold the 12-byte file header and the "VP8X" chunk header, but none of its payload.
  refused(TBytes(whole.begin(), whole.begin() + 20));
  TBytes notRiff = whole;
  notRiff[0] = 'X';
  refused(notRiff);
  EXPECT_FALSE(DecodeWebPFrames(nullptr, a));

  // Only a first "VP8X" chunk with the animation flag marks an animated stream.
  TLumoraMemoryStream still(whole.data(), 23);
  EXPECT_FALSE(IsAnimatedWebPStream(&still));
  // The "ANMF" chunks are still present here; without the flag they do not make the stream
  // animated.
  const TBytes plain = withSecond(third, 0x10);
  TLumoraMemoryStream p(plain.data(), plain.size());
  EXPECT_FALSE(IsAnimatedWebPStream(&p));
  EXPECT_FALSE(IsAnimatedWebPStream(nullptr));
}

// Finds the payload offset of the first chunk named FourCC in a WebP file (0 when missing).
size_t FindChunk(const TBytes& File, const char* FourCC) {
  // Starts behind the 12-byte file header. A payload can begin at 20 at the earliest, so 0 is free
  // to mean missing. Only the chunk's header is known to lie inside the file, not its payload.
  for (size_t pos = 12; pos + 8 <= File.size();) {
    // The top byte is widened before the shift; as an int, a value of 0x80 or more would reach the
    // sign bit and spoil the size.
    const size_t size =
        File[pos + 4] | File[pos + 5] << 8 | File[pos + 6] << 16 | static_cast<size_t>(File[pos + 7]) << 24;
    if (std::memcmp(&File[pos], FourCC, 4) == 0) return pos + 8;
    // Skips the pad byte of odd sizes too; without it, every later chunk would be looked for one
    // byte early.
    pos += 8 + size + (size & 1);
  }
  return 0;
}

TEST(TWebPStill, ExtendedLossyWithAlpha) {
  if (!HaveWebPTools()) GTEST_SKIP() << "the webp tools or ImageMagick are missing";
  TTempDir dir;
  std::string error;
  const std::string png = dir.File("a.png"), webp = dir.File("a.webp");
  ASSERT_TRUE(RunTool("convert",
                      {"-size", "21x13", "gradient:yellow-blue", "(", "-size", "21x13", "gradient:white-none",
                       ")", "-compose", "copy_opacity", "-composite", "PNG32:" + png},
                      &error))
      << error;
  ASSERT_TRUE(RunTool("cwebp", {"-quiet", "-q", "80", png, "-o", webp}, &error)) << error;
  CheckFileAgainstDwebp(dir, webp);
  const TBytes file = ReadFileData(webp);
  const size_t alph = FindChunk(file, "ALPH");
  ASSERT_NE(alph, 0u) << "cwebp wrote no alpha chunk";
  // Having "VP8X" as the first chunk puts its flag byte at offset 20, which the edit of noFlag
  // below depends on.
  ASSERT_EQ(FindChunk(file, "VP8X"), 20u);
  int32_t w = 0, h = 0;
  const TLumoraPixelBlock withAlpha = DecodeWebPBgra(file.data(), file.size(), w, h);
  ASSERT_TRUE(withAlpha);
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  // Decodes a changed copy and compares it with withAlpha, expecting alpha 255 throughout and the
  // same blue byte in each pixel. Losing the alpha plane must not disturb the lossy colours.
  auto opaqueWithSameColours = [&](const TBytes& Changed) {
    int32_t w2 = 0, h2 = 0;
    const TLumoraPixelBlock px = DecodeWebPBgra(Changed.data(), Changed.size(), w2, h2);
    ASSERT_TRUE(px);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(px[i * 4 + 3], 255) << i;
      ASSERT_EQ(px[i * 4], withAlpha[i * 4]) << i;
    }
  };
  TBytes noFlag = file;
  // Clears the alpha flag but leaves the "ALPH" chunk in place: the flag decides whether the chunk
  // counts.
  noFlag[20] &= static_cast<uint8_t>(~0x10);
  opaqueWithSameColours(noFlag);
  TBytes corrupt = file;
  // The low two bits of the first payload byte select the method. An unusable alpha plane makes
  // the image opaque instead of failing the decode.
  corrupt[alph] = 0x03;  // compression method 3 does not exist
  opaqueWithSameColours(corrupt);
}

TEST(TWebPStill, PremultipliedPixels) {
  TBytes file;
  PutText(file, "RIFF");
  PutLe32(file, 0);  // the RIFF size is never used
  PutText(file, "WEBP");
  Chunk(file, "VP8L", SolidVp8l(1, 1, 0x803264C8));  // alpha 128, red 50, green 100, blue 200
  int32_t w = 0, h = 0;
  const TLumoraPixelBlock straight = DecodeWebPBgra(file.data(), file.size(), w, h);
  ASSERT_TRUE(straight);
  EXPECT_EQ(TBytes(straight.get(), straight.get() + 4), (TBytes{200, 100, 50, 128}));
  TLumoraPixelBlock pre;
  ASSERT_TRUE(DecodeWebPRgba(file.data(), file.size(), w, h, pre));
  // Each colour is multiplied by 128 / 255: 200 gives 100, 100 gives 50 and 50 gives 25. Despite
  // the function's name, blue still comes first.
  EXPECT_EQ(TBytes(pre.get(), pre.get() + 4), (TBytes{100, 50, 25, 128}));
  EXPECT_FALSE(DecodeWebPRgba(nullptr, 10, w, h, pre));
  EXPECT_FALSE(DecodeWebPRgba(file.data(), 0, w, h, pre));
  // The block held the pixel of the successful call above, so finding it empty shows that a
  // refusal clears the output.
  EXPECT_FALSE(pre);
}

TEST(TStillImage, EveryFormatPremultiplied) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is missing";
  TTempDir dir;
  std::string error;
  // Half-transparent white beside opaque red.
  const std::string png = dir.File("s.png");
  ASSERT_TRUE(RunTool(
      "convert",
      {"-size", "1x1", "xc:rgba(255,255,255,0.50196)", "-size", "1x1", "xc:red", "+append", "PNG32:" + png},
      &error))
      << error;
  TBytes data = ReadFileData(png);
  TLumoraMemoryStream s(data.data(), data.size());
  ASSERT_TRUE(s.Seek(9));  // read from the start whatever the position
  TLumoraPixelBlock px;
  int32_t w = 0, h = 0, stride = 0;
  ASSERT_TRUE(DecodeStillImage(&s, px, w, h, stride));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(stride, 8);
  // 0.50196 * 255 is 128, so premultiplied white becomes 128 in all four bytes; opaque red is
  // unchanged.
  EXPECT_EQ(TBytes(px.get(), px.get() + 8), (TBytes{128, 128, 128, 128, 0, 0, 255, 255}));

  for (const char* format : {"JPEG", "BMP", "GIF", "TIFF", "PPM"}) {
    SCOPED_TRACE(format);
    const std::string file = dir.File(std::string("s.") + format);
    ASSERT_TRUE(RunTool("convert", {"-size", "7x5", "xc:#3060c0", std::string(format) + ":" + file}, &error))
        << error;
    TLumoraFileStream f;
    ASSERT_TRUE(f.Open(file));
    ASSERT_TRUE(DecodeStillImage(&f, px, w, h, stride));
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(stride, 28);
    // Index 34 is the last of the 7 × 5 = 35 pixels, so rows that are missing or misplaced at the
    // end would show. The tolerance of 3 is for JPEG, which is lossy.
    EXPECT_NEAR(px[34 * 4], 0xC0, 3);
    EXPECT_NEAR(px[34 * 4 + 1], 0x60, 3);
    EXPECT_NEAR(px[34 * 4 + 2], 0x30, 3);
    EXPECT_EQ(px[34 * 4 + 3], 255);
  }
  // A WebP goes through this decoder, premultiplied.
  TBytes webp;
  PutText(webp, "RIFF");
  PutLe32(webp, 0);
  PutText(webp, "WEBP");
  Chunk(webp, "VP8L", SolidVp8l(1, 1, 0x803264C8));
  TLumoraMemoryStream ws(webp.data(), webp.size());
  ASSERT_TRUE(DecodeStillImage(&ws, px, w, h, stride));
  EXPECT_EQ(TBytes(px.get(), px.get() + 4), (TBytes{100, 50, 25, 128}));
  // Formats outside the still-image list (an SVG, an icon, an XPM) are not handed to any installed reader,
  // whatever the file is called.
  for (const std::string& other :
       {std::string("<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'><rect width='20' "
                    "height='10' fill='red'/></svg>"),
        std::string("/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #ff0000\", \"a\"};\n"),
        std::string("\0\0\1\0\1\0", 6)}) {
    const std::string file = dir.File("disguised.png");
    WriteFileText(file, other);
    TLumoraFileStream f;
    ASSERT_TRUE(f.Open(file));
    EXPECT_FALSE(DecodeStillImage(&f, px, w, h, stride));
  }
  // Neither an image nor anything at all.
  const TBytes junk(100, 0x5A);
  TLumoraMemoryStream js(junk.data(), junk.size());
  EXPECT_FALSE(DecodeStillImage(&js, px, w, h, stride));
  EXPECT_FALSE(px);
  TLumoraMemoryStream empty(junk.data(), 0);
  EXPECT_FALSE(DecodeStillImage(&empty, px, w, h, stride));
  EXPECT_FALSE(DecodeStillImage(nullptr, px, w, h, stride));
}

void CheckAgainstPillow(const TTempDir& Dir, const std::string& File, int ExpectedLoop) {
  SCOPED_TRACE(File);
  std::vector<TTestImage> ref;
  std::vector<int> durations;
  // Starts at a value that no file can give, so a loop count left unset by the helper cannot pass
  // for a real one.
  int loop = -1;
  std::string error;
  ASSERT_TRUE(ReferencePillow(Dir, File, ref, loop, durations, error)) << error;
  const TBytes data = ReadFileData(File);
  TLumoraMemoryStream s(data.data(), data.size());
  ASSERT_TRUE(IsAnimatedWebPStream(&s));
  TLumoraRawAnimation a;
  ASSERT_TRUE(DecodeWebPFrames(&s, a));
  EXPECT_EQ(a.LoopCount, ExpectedLoop);
  // Pillow's own count is checked as well, which catches a tool that did not write the loop count
  // the test asked for.
  EXPECT_EQ(loop, ExpectedLoop);
  // Must stop here on a mismatch, because the loop below indexes both lists with the same i.
  ASSERT_EQ(a.Frames.size(), ref.size());
  for (size_t i = 0; i < ref.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a.Frames[i].Delay, durations[i]);
    std::string msg;
    // Straight-alpha blending rounds differently by one.
    EXPECT_TRUE(ImagesMatch(BgraToImage(a.Frames[i].Pixels, a.Width, a.Height), ref[i], 1,
                            std::filesystem::path(File).stem().string() + "-" + std::to_string(i), msg))
        << msg;
  }
}

TEST(TWebPAnimation, MatchesPillowOnToolMadeAnimations) {
  if (!HaveWebPTools() || !HaveTool("img2webp") || !HaveTool("gif2webp") || !HaveTool("webpmux") ||
      !HaveTool("python3"))
    GTEST_SKIP() << "the webp tools, ImageMagick or Pillow are missing";
  TTempDir dir;
  std::string error;
  // Frames that change in small regions, with transparency, so that the encoders write sub-rectangles
  // that blend or not and dispose or not.
  const std::vector<std::vector<std::string>> frames = {
      {"-size", "48x32", "xc:none", "-fill", "red", "-draw", "circle 24,16 24,4"},
      {"-size", "48x32", "xc:none", "-fill", "red", "-draw", "circle 24,16 24,4", "-fill", "#0000ff80",
       "-draw", "rectangle 2,2 14,14"},
      {"-size", "48x32", "xc:none", "-fill", "green", "-draw", "rectangle 30,20 46,30"},
      {"-seed", "4", "-size", "48x32", "plasma:fractal"},
  };
  std::vector<std::string> names;
  ASSERT_TRUE(MakeFramePngs(dir, frames, names, error)) << error;
  // img2webp with lossless and lossy frames.
  const std::string mixed = dir.File("img2webp.webp");
  // The options apply to the images after them: names[0] is lossless by default, names[1] and
  // names[2] are lossy, and names[3] is lossless again. The delay is 70 ms for the first two and
  // 120 ms for the rest.
  ASSERT_TRUE(RunTool("img2webp",
                      {"-loop", "3", "-d", "70", names[0], "-lossy", "-q", "80", names[1], "-d", "120",
                       names[2], "-lossless", names[3], "-o", mixed},
                      &error))
      << error;
  CheckAgainstPillow(dir, mixed, 3);

  // gif2webp of a GIF whose frames dispose to the background and to the previous frame.
  const std::string gif = dir.File("anim.gif");
  // ImageMagick's settings also hold for the images that follow, so names[2] and names[3] both
  // dispose to the previous frame. The delay of 20 is in hundredths of a second, that is 200 ms.
  ASSERT_TRUE(RunTool("convert",
                      {"-dispose", "Background", "-delay", "20", names[0], "-dispose", "None", names[1],
                       "-dispose", "Previous", names[2], names[3], "-loop", "0", gif},
                      &error))
      << error;
  for (const char* mode : {"-lossy", "-mixed"}) {
    const std::string out = dir.File(std::string("gif2webp") + mode + ".webp");
    ASSERT_TRUE(RunTool("gif2webp", {"-quiet", mode, gif, "-o", out}, &error)) << error;
    CheckAgainstPillow(dir, out, 0);
  }

  // webpmux with explicit offsets, dispose and blend, over an opaque white background colour.
  std::vector<std::string> parts;
  const std::vector<std::vector<std::string>> pieces = {
      {"-seed", "2", "-size", "40x30", "plasma:fractal"},
      {"-size", "16x12", "xc:#ff000080"},
      {"-size", "20x10", "radial-gradient:blue-none"},
  };
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::vector<std::string> args = pieces[i];
    const std::string p = dir.File("piece" + std::to_string(i) + ".png");
    args.push_back("PNG32:" + p);
    ASSERT_TRUE(RunTool("convert", args, &error)) << error;
    parts.push_back(dir.File("piece" + std::to_string(i) + ".webp"));
    // Both conditional arguments switch together: piece 1 is written with "-lossless -exact", the
    // other two with "-q 70".
    ASSERT_TRUE(RunTool(
        "cwebp", {"-quiet", i == 1 ? "-lossless" : "-q", i == 1 ? "-exact" : "70", p, "-o", parts.back()},
        &error))
        << error;
  }
  const std::string muxed = dir.File("webpmux.webp");
  // A frame option reads +duration+x+y+dispose, then +b to blend or -b not to. "+50+10+6+1+b"
  // shows for 50 ms at (10, 6), is disposed and blends. The first piece sets the 40 × 30 canvas,
  // and the third, 20 × 10 at (20, 20), ends exactly at its corner.
  ASSERT_TRUE(RunTool("webpmux",
                      {"-frame", parts[0], "+100+0+0+0-b", "-frame", parts[1], "+50+10+6+1+b", "-frame",
                       parts[2], "+80+20+20+0-b", "-frame", parts[1], "+60+4+2+0+b", "-loop", "2", "-bgcolor",
                       "255,255,255,255", "-o", muxed},
                      &error))
      << error;
  CheckAgainstPillow(dir, muxed, 2);
}

// The list holds at most 4,096 frames. Of the 4,100 written here the last 4 are dropped, and the
// decode still succeeds. The 2 × 2 canvas keeps this cheap at 16 bytes of pixels a frame.
TEST(TWebPAnimation, FullFrameListKeepsTheFramesSoFar) {
  TBytes chunks;
  Chunk(chunks, "VP8X", Vp8x(0x02, 2, 2));
  TBytes frame;
  Chunk(frame, "ANMF", Anmf(0, 0, 2, 2, 10, 0, 0xFF123456));
  for (int i = 0; i < 4100; ++i) chunks.insert(chunks.end(), frame.begin(), frame.end());
  TLumoraRawAnimation a;
  ASSERT_TRUE(DecodeFrames(RiffFile(chunks), a));
  EXPECT_EQ(a.Frames.size(), 4096u);
}

}  // namespace
