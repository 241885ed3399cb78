// Tests of the declared picture sizes read from image headers: real files made by ImageMagick, hand-built
// headers of every form, and headers cut short.
#include "render/graphics/image_size.h"

#include "render/graphics/stream.h"
#include "render/graphics/webp_decoder.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The length comes from the string_view, and a bare literal ends at its first zero byte. Headers
// with zero bytes inside are therefore wrapped in a std::string with an explicit length.
TBytes Bytes(std::string_view S) { return TBytes(S.begin(), S.end()); }

// The sides 37 and 21 differ, so a reader that swapped width and height would fail here.
TEST(DeclaredImageSize, FilesMadeByImageMagick) {
  const std::string convert = SystemTool("convert");
  if (convert.empty()) GTEST_SKIP() << "ImageMagick is not installed";
  TTempDir dir;
  const struct {
    const char* Output;
    const char* Type;
  } cases[] = {
      {"PNG32:a.png", "png"}, {"a.jpg", "jpeg"},      {"a.gif", "gif"},     {"BMP3:a.bmp", "bmp"},
      {"BMP2:b.bmp", "bmp"},  {"a.tif", "tiff"},      {"PPM:a.ppm", "pnm"}, {"PGM:a.pgm", "pnm"},
      {"PAM:a.pam", "pnm"},   {"PNG24:b.png", "png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Output);
    const std::string out = c.Output;
    // The part before the colon is ImageMagick's format prefix and not part of the file name:
    // "PNG32:a.png" gives "a.png". Without a colon, find returns npos, and npos + 1 wraps to 0, so
    // "a.jpg" is kept whole.
    const std::string file = dir.File(out.substr(out.find(':') + 1));
    std::string log;
    // The prefix has to stand before the full path, as in "BMP3:" followed by the path, or convert
    // would pick the format from the extension and BMP2 and BMP3 would not both be covered.
    ASSERT_EQ(
        RunProgram({convert, "-size", "37x21", "gradient:red-blue",
                    out.find(':') == std::string::npos ? file : out.substr(0, out.find(':') + 1) + file},
                   &log),
        0)
        << log;
    const TBytes data = ReadFileData(file);
    int64_t w = 0, h = 0;
    ASSERT_TRUE(DeclaredImageSize(c.Type, data.data(), data.size(), w, h));
    EXPECT_EQ(w, 37);
    EXPECT_EQ(h, 21);
  }
}

// Byte order differs by format: 40000 is 00 00 9C 40 in PNG and 40 9C in GIF. The BMP height F0 FF
// FF FF is −16, the mark of rows stored top to bottom, and is reported as 16. In the long JPEG
// case the reader must skip a segment of length 4, a fill byte and a restart marker that has no
// length, then take the height 0x15 = 21 before the width 0x25 = 37.
TEST(DeclaredImageSize, HandBuiltHeaders) {
  const struct {
    const char* Name;
    const char* Type;
    TBytes Data;
    bool Ok;
    int64_t Width, Height;
  } cases[] = {
      {"PNG", "png", Bytes(std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x9C\x40\0\0\x9C\x40", 24)), true,
       40000, 40000},
      {"PNG without IHDR first", "png",
       Bytes(std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIDAT\0\0\0\1\0\0\0\1", 24)), false, 0, 0},
      {"GIF screen", "gif", Bytes(std::string("GIF89a\x40\x9C\x02\x00", 10)), true, 40000, 2},
      {"GIF cut short", "gif", Bytes("GIF89a\x40\x9C"), false, 0, 0},
      {"BMP top to bottom", "bmp",
       Bytes(std::string("BM\0\0\0\0\0\0\0\0\0\0\0\0\x28\0\0\0\x10\0\0\0\xF0\xFF\xFF\xFF", 26) +
             std::string(28, '\0')),
       true, 16, 16},
      {"BMP whose pixels begin past the end", "bmp",
       Bytes(std::string("BM\0\0\0\0\0\0\0\0\xFF\xFF\xFE\xFD\x28\0\0\0\x03\0\0\0\x07\0\0\0", 26)), false, 0,
       0},
      {"BMP whose info header is longer than the data", "bmp",
       Bytes(std::string("BM\0\0\0\0\0\0\0\0\0\0\0\0\xF0\xFF\xFF\xFF\x03\0\0\0\x07\0\0\0", 26)), false, 0, 0},
      {"BMP core header", "bmp",
       Bytes(std::string("BM\0\0\0\0\0\0\0\0\0\0\0\0\x0C\0\0\0\x03\0\x05\0", 22) + std::string(4, '\0')),
       true, 3, 5},
      {"JPEG with fill bytes and restart markers", "jpeg",
       Bytes(std::string(
           "\xFF\xD8\xFF\xE0\0\x04..\xFF\xFF\xD0\xFF\xC2\0\x0B\x08\x00\x15\x00\x25\x01\x01\x11\x00", 25)),
       true, 37, 21},
      {"JPEG scan before a frame", "jpeg", Bytes(std::string("\xFF\xD8\xFF\xDA\0\x02", 6)), false, 0, 0},
      {"JPEG huffman table is no frame", "jpeg", Bytes(std::string("\xFF\xD8\xFF\xC4\0\x02\xFF\xD9", 8)),
       false, 0, 0},
      {"JPEG length past the end", "jpeg", Bytes(std::string("\xFF\xD8\xFF\xC0\0\x11\x08", 7)), false, 0, 0},
      {"TIFF big-endian", "tiff",
       Bytes(std::string(
           "MM\0\x2A\0\0\0\x08\0\x02\x01\x00\0\x04\0\0\0\x01\0\0\x9C\x40\x01\x01\0\x03\0\0\0\x01\0\x07"
           "\0\0",
           34)),
       true, 40000, 7},
      {"TIFF directory past the end", "tiff", Bytes(std::string("II\x2A\0\xFF\xFF\0\0", 8)), false, 0, 0},
      {"PNM with comments", "pnm", Bytes("P6\n# made by hand\n 40000\t40000\n255\n"), true, 40000, 40000},
      {"PNM with a huge number", "pnm", Bytes("P5 99999999999999999999 1 255 "), true, 9999999999999,
       1},  // held
      {"PAM", "pnm", Bytes("P7\nWIDTH 12\nHEIGHT 9\nDEPTH 4\nMAXVAL 255\nENDHDR\n"), true, 12, 9},
      {"PAM without a height", "pnm", Bytes("P7\nWIDTH 12\nENDHDR\nHEIGHT 9\n"), false, 0, 0},
      {"unknown type", "webp", Bytes("RIFF....WEBP"), false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Starting from −1 shows that a refused header still sets both sides: the failing cases expect
    // 0, so a value left untouched would be caught.
    int64_t w = -1, h = -1;
    EXPECT_EQ(DeclaredImageSize(c.Type, c.Data.data(), c.Data.size(), w, h), c.Ok);
    EXPECT_EQ(w, c.Width);
    EXPECT_EQ(h, c.Height);
  }
}

// A still image whose header declares more pixels than the limit is refused before the system loader sees
// it (which would allocate the whole picture first); the same file with its true size decodes.
TEST(DeclaredImageSize, HugePicturesAreNotDecoded) {
  const std::string convert = SystemTool("convert");
  if (convert.empty()) GTEST_SKIP() << "ImageMagick is not installed";
  TTempDir dir;
  std::string log;
  ASSERT_EQ(RunProgram({convert, "-size", "2x2", "xc:red", dir.File("a.gif")}, &log), 0) << log;
  TBytes gif = ReadFileData(dir.File("a.gif"));
  TLumoraPixelBlock pixels;
  int32_t w = 0, h = 0, stride = 0;
  TLumoraMemoryStream stream(gif.data(), gif.size());
  // The unchanged file has to decode first. That shows the refusal below comes from the patched
  // size and not from a GIF the loader cannot read.
  ASSERT_TRUE(DecodeStillImage(&stream, pixels, w, h, stride));
  EXPECT_EQ(w, 2);
  // Bytes 6 and 7 hold the screen width and bytes 8 and 9 the height, low byte first: 0x40 + 0x9C
  // × 256 = 64 + 39936 = 40000.
  gif[6] = gif[8] = 0x40;  // a screen of 40000 × 40000
  gif[7] = gif[9] = 0x9C;
  // A second stream starts again at the header, after the bytes were patched.
  TLumoraMemoryStream huge(gif.data(), gif.size());
  EXPECT_FALSE(DecodeStillImage(&huge, pixels, w, h, stride));
  // The block still held the 2 × 2 picture from the first decode. A refused call must drop it, so
  // that a caller does not go on with old pixels.
  EXPECT_EQ(pixels, nullptr);
}

}  // namespace
