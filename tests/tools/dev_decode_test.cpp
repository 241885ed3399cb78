// pulsarin-dev decode against ImageMagick (a frame of a GIF) and dwebp (a lossy WebP), and its refusals.
#include "tests/support/image_compare.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/dev_tool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

void ExpectSamePam(const std::string& Ours, const std::string& Reference, const std::string& Name) {
  TTestImage a, b;
  std::string error, msg;
  ASSERT_TRUE(ReadPam(Ours, a, error)) << error;
  ASSERT_TRUE(ReadPam(Reference, b, error)) << error;
  EXPECT_TRUE(ImagesMatch(a, b, 0, Name, msg)) << msg;
}

}  // namespace

TEST(DevDecode, WritesTheRequestedFrame) {
  const std::string convert = SystemTool("convert"), cwebp = SystemTool("cwebp"), dwebp = SystemTool("dwebp");
  if (convert.empty() || cwebp.empty() || dwebp.empty())
    GTEST_SKIP() << "ImageMagick or the webp tools are missing";
  TTempDir dir("pulsarin-devdecode");
  std::string out;
  const std::string gif = dir.File("a.gif");
  ASSERT_EQ(RunProgram({convert, "-delay", "30", "-size", "20x10", "xc:red", "xc:lime", "(", "-size", "20x10",
                        "gradient:blue-yellow", ")", "-loop", "0", gif},
                       &out),
            0)
      << out;
  ASSERT_EQ(RunProgram({DevTool(), "decode", gif, dir.File("ours.pam"), "--frame", "2"}, &out), 0) << out;
  EXPECT_NE(out.find("GIF 20x10, 3 frames"), std::string::npos) << out;
  ASSERT_EQ(
      RunProgram({convert, gif + "[2]", "-alpha", "on", "-depth", "8", "PAM:" + dir.File("ref.pam")}, &out),
      0)
      << out;
  ExpectSamePam(dir.File("ours.pam"), dir.File("ref.pam"), "devdecode-gif");

  const std::string png = dir.File("p.png"), webp = dir.File("p.webp");
  ASSERT_EQ(RunProgram({convert, "-seed", "5", "-size", "33x17", "plasma:fractal", png}, &out), 0) << out;
  ASSERT_EQ(RunProgram({cwebp, "-quiet", png, "-o", webp}, &out), 0) << out;
  ASSERT_EQ(RunProgram({DevTool(), "decode", webp, dir.File("ours.pam")}, &out), 0) << out;
  ASSERT_EQ(RunProgram({dwebp, "-quiet", "-pam", webp, "-o", dir.File("ref.pam")}, &out), 0) << out;
  ExpectSamePam(dir.File("ours.pam"), dir.File("ref.pam"), "devdecode-webp");

  // Wrong arguments, a missing file, a frame that does not exist, and data that is no image.
  EXPECT_EQ(RunProgram({DevTool(), "decode", webp}, &out), 2);
  EXPECT_EQ(RunProgram({DevTool(), "decode", webp, dir.File("x.pam"), "--frame", "-1"}, &out), 2);
  EXPECT_EQ(RunProgram({DevTool(), "decode", dir.File("missing.gif"), dir.File("x.pam")}, &out), 1);
  EXPECT_EQ(RunProgram({DevTool(), "decode", gif, dir.File("x.pam"), "--frame", "3"}, &out), 1);
  EXPECT_EQ(RunProgram({DevTool(), "decode", webp, dir.File("x.pam"), "--frame", "1"}, &out), 1);
  EXPECT_EQ(RunProgram({DevTool(), "decode", BinaryDir() + "/CMakeCache.txt", dir.File("x.pam")}, &out), 1);
}
