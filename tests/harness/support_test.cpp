// The test harness itself: peers, ports, namespaces, the X server and image comparison.
#include "tests/support/display.h"
#include "tests/support/emulation.h"
#include "tests/support/image_compare.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

// Checks the harness against real resources: environment variables, child processes, network
// namespaces, an X server and image files. Helpers live as locals, so leaving a test or an inner
// scope ends their effect, and one test relies on that to get the outer home back. Tests that need
// python3, namespaces or an X server skip with a reason when the machine lacks them.
TEST(TestHome, TheProcessNeverSeesTheRealHome) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_NE(std::string(home).find("pulsarin-home"), std::string::npos);
  const char* data = std::getenv("XDG_DATA_HOME");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(data), std::string(home) + "/.local/share");
}

TEST(TestHome, NestedHomeIsRestored) {
  // Copied into a string, because the pointer from getenv may go stale once the inner home changes
  // the variable.
  const std::string before = std::getenv("XDG_CONFIG_HOME");
  {
    TTempXdgHome inner;
    EXPECT_EQ(std::string(std::getenv("XDG_CONFIG_HOME")), inner.ConfigHome());
    EXPECT_TRUE(std::filesystem::is_directory(inner.RuntimeDir()));
  }
  EXPECT_EQ(std::string(std::getenv("XDG_CONFIG_HOME")), before);
}

TEST(TPeerProcess, StartsWaitsForItsPortAndStops) {
  const std::string python = SystemTool("python3");
  if (python.empty()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  const uint16_t port = FreeLoopbackPort();
  // The script prints after listen and flushes at once, since buffered output would not appear
  // during the sleep. The 60 seconds keep the peer alive until Stop ends it.
  TPeerProcess peer({python, "-c",
                     "import socket,time\n"
                     "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                     "s.bind(('127.0.0.1'," +
                         std::to_string(port) +
                         ")); s.listen()\n"
                         "print('listening', flush=True)\n"
                         "time.sleep(60)\n"});
  ASSERT_TRUE(peer.WaitForPort("127.0.0.1", port)) << peer.Output();
  EXPECT_TRUE(peer.WaitForOutput("listening"));
  EXPECT_TRUE(peer.Running());
  peer.Stop();
  EXPECT_FALSE(peer.Running());
}

TEST(TPeerProcess, ReportsAPeerThatExitsBeforeListening) {
  TPeerProcess peer({"sh", "-c", "echo nothing here; exit 3"});
  // Nothing ever listens on the port, so the wait has to fail, and what the peer printed must
  // still be readable after its exit.
  EXPECT_FALSE(peer.WaitForPort("127.0.0.1", FreeLoopbackPort(), 5000));
  EXPECT_NE(peer.Output().find("nothing here"), std::string::npos);
}

TEST(TPeerProcess, FeedsStandardInput) {
  TPeerProcess peer({"sh", "-c", "read line; echo got:$line"}, {}, /*KeepStdin=*/true);
  // The newline completes the shell's read; without it the peer would go on waiting for input.
  ASSERT_TRUE(peer.WriteStdin("hello\n"));
  EXPECT_TRUE(peer.WaitForOutput("got:hello"));
}

TEST(RunProgram, ReturnsStatusAndOutput) {
  std::string out;
  // One string collects both streams, and the status is the program's own exit code.
  EXPECT_EQ(RunProgram({"sh", "-c", "echo out; echo err >&2; exit 4"}, &out), 4);
  EXPECT_NE(out.find("out"), std::string::npos);
  EXPECT_NE(out.find("err"), std::string::npos);
  // Under user-mode emulation posix_spawn cannot report a failed exec (the emulator runs the child as a
  // fork, not a vfork), so the child's exit status 127 says it instead.
  EXPECT_EQ(RunProgram({"/nonexistent/program"}), UnderEmulation() ? 127 : -1);
}

TEST(TNetNamespace, TwoHostsOnAVethLinkReachEachOther) {
  std::string why;
  if (!CanUseNetNamespaces(why)) GTEST_SKIP() << why;
  TNetNamespace a, b;
  ASSERT_TRUE(a.Ok()) << a.Error();
  ASSERT_TRUE(b.Ok()) << b.Error();
  std::string error;
  ASSERT_TRUE(ConnectNamespaces(a, "va", {"10.231.0.1/24", "fd00:231::1/64"}, b, "vb",
                                {"10.231.0.2/24", "fd00:231::2/64"}, error))
      << error;
  // A TCP connect from inside A to a listener inside B proves both ends and RunInside.
  int listener = -1;
  // A socket stays in the namespace where it was made, so the listener still belongs to b after
  // RunInside returns.
  b.RunInside([&] {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(7);
    inet_pton(AF_INET, "10.231.0.2", &addr.sin_addr);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
  });
  bool connected = false;
  a.RunInside([&] {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(7);
    inet_pton(AF_INET, "10.231.0.2", &addr.sin_addr);
    // The kernel completes the handshake from the listen queue, so connect succeeds although
    // accept is never called.
    connected = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(s);
  });
  // Closed only after the attempt, since closing it earlier would make the connect fail.
  close(listener);
  EXPECT_TRUE(connected);
}

TEST(TXvfb, StartsAServerAndSetsDisplay) {
  TXvfb x;
  if (!x.Ok()) GTEST_SKIP() << x.Error();
  EXPECT_EQ(std::string(std::getenv("DISPLAY")), x.Display());
}

TEST(ImageCompare, PngAndPamRoundTripAndTolerance) {
  TTempDir dir;
  TTestImage img;
  img.Width = 3;
  img.Height = 2;
  // Six pixels of four bytes; the fourth is half transparent and the fifth fully transparent, to
  // test alpha.
  img.Rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 128, 1, 2, 3, 0, 9, 9, 9, 255};
  ASSERT_TRUE(WritePng(dir.File("a.png"), img));
  ASSERT_TRUE(WritePam(dir.File("a.pam"), img));
  TTestImage png, pam;
  std::string error;
  ASSERT_TRUE(ReadPng(dir.File("a.png"), png, error)) << error;
  ASSERT_TRUE(ReadPam(dir.File("a.pam"), pam, error)) << error;
  // PNG is held to zero tolerance by the comparison, PAM to identical bytes.
  EXPECT_EQ(CompareImages(png, img, 0).PixelsOverTolerance, 0u);
  EXPECT_EQ(pam.Rgba, img.Rgba);

  TTestImage off = img;
  off.Rgba[0] = 253;
  // Byte 18 is the blue of pixel 4 (18 / 4), whose alpha is 0. The other change moves pixel 0's
  // red from 255 to 253, a difference of 2.
  off.Rgba[18] = 200;  // a fully transparent pixel may differ in colour
  EXPECT_EQ(CompareImages(off, img, 2).PixelsOverTolerance, 0u);
  const TImageDiff d = CompareImages(off, img, 1);
  EXPECT_EQ(d.PixelsOverTolerance, 1u);
  // The maximum is 2 and not 197, so the transparent pixel is left out of this figure too.
  EXPECT_EQ(d.MaxDelta, 2);
  EXPECT_EQ(d.FirstX, 0);

  EXPECT_FALSE(ReadPng(dir.File("missing.png"), png, error));
  // The header promises 2 × 2 × 4 = 16 bytes, but two follow.
  WriteFileText(dir.File("bad.pam"), "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nENDHDR\nxx");
  EXPECT_FALSE(ReadPam(dir.File("bad.pam"), pam, error));
  EXPECT_NE(error.find("truncated"), std::string::npos);
}
