// data: URI decoding.
#include "render/svg/data_uri.h"

#include "render/svg/svg_renderer.h"

#include <gtest/gtest.h>

namespace {

// The decoded bytes as text, or "FAIL".
std::string Decode(std::string_view Uri) {
  std::unique_ptr<TLumoraMemoryStream> s;
  const bool ok = DecodeDataUri(Uri, s);
  if (!ok) {
    EXPECT_EQ(s, nullptr);
    return "FAIL";
  }
  EXPECT_NE(s, nullptr);
  if (!s) return "FAIL";
  EXPECT_EQ(s->Position(), 0);
  EXPECT_GE(s->Size(), 1);
  return std::string(reinterpret_cast<const char*>(s->Memory()), static_cast<size_t>(s->Size()));
}

}  // namespace

TEST(DataUri, Cases) {
  struct {
    const char* Uri;
    const char* Bytes;
  } cases[] = {
      {"data:text/plain;base64,SGVsbG8=", "Hello"},
      {"data:;base64,SGVs\r\nbG8g\n V29y bGQ=", "Hello World"},
      {"data:image/svg+xml;base64,PHN2Zy8+", "<svg/>"},
      {"data:,Hello%20World+!", "Hello World !"},
      {"data:text/plain,100%", "100%"},
      {"data:,%4g", "%4g"},
      {"data:,%41%4a%4A", "AJJ"},
      {"data:,%3Csvg%3E", "<svg>"},
      {"data:text/plain;base64,", "FAIL"},
      {"data:;base64,====", "FAIL"},
      {"data:;base64,!!!", "FAIL"},
      {"data:;base64,QQ", "A"},  // a group cut short still gives its whole bytes
      {"data:;base64,QUI", "AB"},
      {"data:;base64,Q", "FAIL"},         // one character carries no whole byte
      {"data:;base64,QUJD=QUJD", "ABC"},  // "=" ends the data
      {"DATA:,x", "FAIL"},
      {"data:x", "FAIL"},
      {"data:", "FAIL"},
      {"data:,", "FAIL"},
      {"data:text/plain,a,b", "a,b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Uri);
    EXPECT_EQ(Decode(c.Uri), c.Bytes);
  }
}

// A percent-encoded SVG document is recognised from its bytes.
TEST(DataUri, SvgTextIsRecognised) {
  std::unique_ptr<TLumoraMemoryStream> s;
  ASSERT_TRUE(DecodeDataUri("data:image/svg+xml,%3C%3Fxml version='1.0'%3F%3E%3Csvg xmlns='x'/%3E", s));
  EXPECT_TRUE(IsSvgData(s->Memory(), s->Size()));
}

// Base64 of every byte value, written by a standard tool, decodes back.
TEST(DataUri, AllByteValues) {
  // printf '\x00\x01...\xff' | base64 -w 76
  std::string expected;
  for (int i = 0; i < 256; ++i) expected += static_cast<char>(i);
  const char* b64 =
      "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\n"
      "OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3Bx\n"
      "cnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmq\n"
      "q6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj\n"
      "5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==";
  EXPECT_EQ(Decode(std::string("data:application/octet-stream;base64,") + b64), expected);
}
