// pulsarin-dev digest against openssl dgst on the same files, with the kernels and with the portable code.
#include "netlib/crypto/backend.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/dev_tool.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// The first word of the output: the hex digest in both tools' "-r" style lines.
std::string FirstWord(const std::string& S) { return S.substr(0, S.find_first_of(" \n")); }

}  // namespace

// Each algorithm a test of its own, so that the tool's starts (it maps the whole program's libraries) run
// side by side.
class DevDigest : public testing::TestWithParam<const char*> {};

TEST_P(DevDigest, MatchesOpensslDgst) {
  const std::string Openssl = SystemTool("openssl");
  if (Openssl.empty()) GTEST_SKIP() << "openssl is not installed";
  const std::string Alg = GetParam();
  TTempDir Dir("pulsarin-digest");
  std::mt19937 Rng(4);
  std::string Data(300000 + 17, '\0');
  for (char& C : Data) C = static_cast<char>(Rng());
  WriteFileText(Dir.File("data.bin"), Data);
  WriteFileText(Dir.File("empty.bin"), "");
  for (const char* File : {"data.bin", "empty.bin"}) {
    SCOPED_TRACE(Alg + " " + File);
    std::string Want, Ours, Portable;
    ASSERT_EQ(RunProgram({Openssl, "dgst", "-" + Alg, "-r", Dir.File(File)}, &Want), 0) << Want;
    ASSERT_EQ(RunProgram({DevTool(), "digest", Alg, Dir.File(File)}, &Ours), 0) << Ours;
    ASSERT_EQ(RunProgram({DevTool(), "digest", Alg, Dir.File(File), "--portable"}, &Portable), 0);
    EXPECT_EQ(FirstWord(Ours), FirstWord(Want));
    EXPECT_EQ(FirstWord(Portable), FirstWord(Want));
  }
  std::string Want, Ours;
  ASSERT_EQ(RunProgram({Openssl, "dgst", "-" + Alg, "-mac", "HMAC", "-macopt", "hexkey:0badc0ffee", "-r",
                        Dir.File("data.bin")},
                       &Want),
            0)
      << Want;
  ASSERT_EQ(RunProgram({DevTool(), "digest", Alg, Dir.File("data.bin"), "--hmac-key", "0badc0ffee"}, &Ours),
            0);
  EXPECT_EQ(FirstWord(Ours), FirstWord(Want)) << "HMAC " << Alg;
}

INSTANTIATE_TEST_SUITE_P(Algorithms, DevDigest,
                         testing::Values("md5", "sha1", "sha224", "sha256", "sha384", "sha512"),
                         [](const testing::TestParamInfo<const char*>& I) { return std::string(I.param); });

TEST(DevDigestUse, WrongArgumentsAndTheKernelList) {
  TTempDir Dir("pulsarin-digest");
  WriteFileText(Dir.File("data.bin"), "abc");
  std::string Out;
  EXPECT_EQ(RunProgram({DevTool(), "digest", "sha3", Dir.File("data.bin")}, &Out), 2);
  EXPECT_EQ(RunProgram({DevTool(), "digest", "sha256", Dir.File("missing.bin")}, &Out), 1);
  EXPECT_EQ(RunProgram({DevTool(), "digest", "sha256", Dir.File("data.bin"), "extra"}, &Out), 2);
  EXPECT_NE(Out.find("unexpected argument extra"), std::string::npos) << Out;
  EXPECT_EQ(RunProgram({DevTool(), "digest", "sha256", Dir.File("data.bin"), "--hmac-key"}, &Out), 2);
  EXPECT_NE(Out.find("--hmac-key needs a key"), std::string::npos) << Out;
  EXPECT_EQ(RunProgram({DevTool(), "digest", "--kernels"}, &Out), 0);
  EXPECT_NE(Out.find("SHA-256"), std::string::npos) << Out;
  if (!HaveX86Kernels()) {
    // A build without the x86 kernels (ARM64) says so, and lists the portable code for everything.
    EXPECT_NE(Out.find("processor kernels: none in this build"), std::string::npos) << Out;
    EXPECT_EQ(Out.find(" kernel,"), std::string::npos) << Out;
    EXPECT_EQ(Out.find("features: SSE2"), std::string::npos) << Out;
  } else {
    EXPECT_NE(Out.find("features: SSE2="), std::string::npos) << Out;
  }
}
