// Tests of the native host's addresses, local reads and text: resolving references against folders and http
// bases, resource keys, percent escapes, reads that refuse FIFOs, devices and huge files, stylesheet text,
// and text-transform in any locale.
#include "render/view/native_container.h"
#include "tests/support/temp_dir.h"
#include "tests/view/native_test_host.h"
#include "tests/view/recording_host_canvas.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cwctype>
#include <thread>

namespace {

TEST(TLumoraNativeContainer, ResolveResourceUrl) {
  TRecordingHostCanvas canvas;
  TLumoraNativeContainer host(&canvas);
  host.SetBaseUrl("/pages/site");
  const struct {
    const char* Url;
    const char* Base;
    const char* Expected;
  } cases[] = {
      // Local bases are folders; "/" is appended unless the base ends with it.
      {"img/a.png", "/site", "/site/img/a.png"},
      {"img/a.png", "/site/", "/site/img/a.png"},
      {"a.png", "", "/pages/site/a.png"},  // no base given: the container's
      // A backslash is an ordinary character; a drive path is a relative name here.
      {"img\\a.png", "/site", "/site/img\\a.png"},
      {"C:\\x\\a.png", "/site", "/site/C:\\x\\a.png"},
      {"\\a.png", "/site", "/site/\\a.png"},
      // Only a leading "/" makes a local path absolute.
      {"/abs/a.png", "/site", "/abs/a.png"},
      {"/abs/a%20b.png", "/site", "/abs/a b.png"},
      // Percent escapes of local references are decoded; "+" is not a space.
      {"a%20b.png", "/site", "/site/a b.png"},
      {"a+b.png", "/site", "/site/a+b.png"},
      {"100%.png", "/site", "/site/100%.png"},
      // Two slashes with a local base: https.
      {"//cdn.test/a.png", "/site", "https://cdn.test/a.png"},
      // Absolute URLs come back unchanged.
      {"https://other.test/a.png", "/site", "https://other.test/a.png"},
      {"file:///x/a%20b.png", "/site", "file:///x/a%20b.png"},
      {"x-y.z+1://host/p", "/site", "x-y.z+1://host/p"},
      // http bases resolve by RFC 3986.
      {"img/a.png", "http://h.test/x/y.html", "http://h.test/x/img/a.png"},
      {"../a.png", "http://h.test/x/y.html", "http://h.test/a.png"},
      {"/a.png?q=1", "https://h.test/x/y.html", "https://h.test/a.png?q=1"},
      {"//cdn.test/a.png", "http://h.test/x/", "http://cdn.test/a.png"},
      {"a%20b.png", "http://h.test/", "http://h.test/a%20b.png"},  // kept encoded in a URL
      // A scheme written in capitals is no http base: the base is taken as a folder.
      {"img/a.png", "HTTP://h.test/x/y.html", "HTTP://h.test/x/y.html/img/a.png"},
      {"a.png", "http:/", "http:/a.png"},  // too short for an http base
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Url) + " against " + c.Base);
    EXPECT_EQ(host.ResolveResourceUrl(c.Url, c.Base), c.Expected);
  }
  host.SetBaseUrl("");
  EXPECT_EQ(host.ResolveResourceUrl("a%41.png", ""), "aA.png");  // no base at all
}

TEST(TLumoraNativeContainer, HasRemoteSchemeAndIsHttpUrl) {
  const struct {
    const char* Url;
    bool Remote;
    bool Http;
  } cases[] = {
      {"https://h.test/a.png", true, true},
      {"http://h.test/", true, true},
      {"file:///x/a.png", true, false},
      {"ab:c", true, false},
      {"data:image/png;base64,AA==", false, false},
      {"DATA:text/plain,x", false, false},  // any letter case
      {"C:\\x\\a.png", false, false},       // a one-letter scheme is a drive
      {"/x/a.png", false, false},
      {"x.png", false, false},
      {"HTTPS://h.test/", true, false},  // an http base is written in lower case
      {"http://", true, false},          // 7 characters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Url);
    EXPECT_EQ(TLumoraNativeContainer::HasRemoteScheme(c.Url), c.Remote);
    EXPECT_EQ(TLumoraNativeContainer::IsHttpUrl(c.Url), c.Http);
  }
}

TEST(TLumoraNativeContainer, DecodePercentEscapes) {
  const struct {
    std::string Text;
    std::string Expected;
  } cases[] = {
      {"plain", "plain"},
      {"%41%42c", "ABc"},
      {"%e2%82%ac", "\xE2\x82\xAC"},            // bytes, lower-case digits
      {"a%00.png", std::string("a\0.png", 6)},  // a NUL byte comes out as it is
      {"%zz%4", "%zz%4"},                       // no two hexadecimal digits: copied
      {"100%", "100%"},
      {"%%41", "%A"},
      {"a+b", "a+b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(TLumoraNativeContainer::DecodePercentEscapes(c.Text), c.Expected);
  }
}

TEST(TLumoraNativeContainer, MakeResourceKey) {
  TRecordingHostCanvas canvas;
  TLumoraNativeContainer host(&canvas);
  const struct {
    const char* Url;
    const char* Expected;
  } cases[] = {
      {"#logo", "#logo"},                    // application images
      {"@STATUS_ONLINE", "@STATUS_ONLINE"},  // program resources
      {"data:x", "data:x"},                  // data: URIs of six characters or more
      {"#", "/site/#"},                      // too short: a file name
      {"@", "/site/@"},
      {"data:", "/site/data:"},
      {"a%20b.png", "/site/a b.png"},
      {"https://h.test/a.png", "https://h.test/a.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Url);
    EXPECT_EQ(host.MakeResourceKey(c.Url, "/site"), c.Expected);
  }
}

// ---- Local reads

TEST(ReadLocalResourceFile, ReadsRegularFilesOnly) {
  TTempDir dir;
  WriteFileText(dir.File("a.css"), "p{}");
  WriteFileText(dir.File("empty.css"), "");
  TBytes data;
  ASSERT_TRUE(ReadLocalResourceFile(dir.File("a.css"), data));
  EXPECT_EQ(std::string(data.begin(), data.end()), "p{}");
  EXPECT_TRUE(ReadLocalResourceFile(dir.File("empty.css"), data));
  EXPECT_TRUE(data.empty());
  EXPECT_FALSE(ReadLocalResourceFile(dir.File("missing.css"), data));
  EXPECT_FALSE(ReadLocalResourceFile(dir.Path(), data));   // a folder
  EXPECT_FALSE(ReadLocalResourceFile("/dev/zero", data));  // a device never ends
  EXPECT_FALSE(ReadLocalResourceFile("/dev/null", data));
  EXPECT_FALSE(ReadLocalResourceFile(dir.File("a.css") + std::string("\0x", 2), data));  // NUL in the name
  EXPECT_FALSE(ReadLocalResourceFile("", data));
  EXPECT_TRUE(data.empty());

  // A file above the limit is refused without reading it; one at the limit is read.
  WriteFileText(dir.File("big"), "");
  ASSERT_EQ(truncate(dir.File("big").c_str(), kMaxLocalResourceBytes + 1), 0);
  EXPECT_FALSE(ReadLocalResourceFile(dir.File("big"), data));
  WriteFileText(dir.File("small"), "0123456789");
  EXPECT_FALSE(ReadLocalResourceFile(dir.File("small"), data, 9));
  EXPECT_TRUE(ReadLocalResourceFile(dir.File("small"), data, 10));
  EXPECT_EQ(data.size(), 10u);
}

// Opening a FIFO with no writer would wait for one for ever: the read must come back at once, refused. A
// watchdog writer frees a reader that blocked, so that a fault fails the test instead of hanging it.
TEST(ReadLocalResourceFile, RefusesAFifoWithoutBlocking) {
  TTempDir dir;
  const std::string fifo = dir.File("pipe.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> done{false}, rescued{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (done) return;
    rescued = true;
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  });
  TBytes data;
  const bool read = ReadLocalResourceFile(fifo, data);
  done = true;
  watchdog.join();
  EXPECT_FALSE(read);
  EXPECT_FALSE(rescued) << "the read waited for a writer";

  // The same through the host: an image, a stylesheet.
  TRecordingHostCanvas canvas;
  TLumoraNativeContainer host(&canvas);
  host.SetBaseUrl(dir.Path());
  EXPECT_EQ(host.LoadImage("pipe.png", "", false), nullptr);
  EXPECT_TRUE(host.HasFailedLoad(fifo));
  std::string css = "x", base;
  host.ImportCss(css, "pipe.png", base);
  EXPECT_EQ(css, "");
  EXPECT_FALSE(host.HasCachedCss(fifo));
}

TEST(StylesheetTextFromBytes, LinesAndEncodings) {
  auto bytes = [](std::string_view S) { return TBytes(S.begin(), S.end()); };
  const struct {
    const char* Name;
    TBytes Data;
    std::string Expected;
  } cases[] = {
      {"lines end with LF", bytes("a{}\r\nb{}\rc{}\nd{}"), "a{}\nb{}\nc{}\nd{}\n"},
      {"empty", bytes(""), ""},
      {"UTF-8 mark dropped", bytes("\xEF\xBB\xBFp{}"), "p{}\n"},
      {"UTF-16LE", TBytes{0xFF, 0xFE, 'p', 0, '{', 0, '}', 0, 0xAC, 0x20}, "p{}\xE2\x82\xAC\n"},
      {"UTF-16BE with a pair", TBytes{0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}, "\xF0\x9F\x98\x80\n"},
      {"malformed UTF-8 repaired", bytes("a\xFF"), "a\xEF\xBF\xBD\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(StylesheetTextFromBytes(c.Data), c.Expected);
  }
}

// ---- Text

TEST(TLumoraNativeContainer, TransformTextFullMappings) {
  TRecordingHostCanvas canvas;
  TLumoraNativeContainer host(&canvas);
  const struct {
    const char* Name;
    const char* Text;
    uint8_t Transform;
    const char* Expected;
  } cases[] = {
      {"ligature upper-cased in full", "\xEF\xAC\x81sh", 2, "FISH"},
      {"capital I with dot lower-cased in full", "\xC4\xB0", 3, "i\xCC\x87"},
      {"final sigma", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", 3, "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},
      {"sigma inside a word", "\xCE\xA3\xCE\x91", 3, "\xCF\x83\xCE\xB1"},
      {"sigma alone is not final", "\xCE\xA3", 3, "\xCF\x83"},
      {"sigma before an apostrophe is final", "\xCE\x91\xCE\xA3'", 3, "\xCE\xB1\xCF\x82'"},
      {"capitalize changes the byte length", "\xC9\x90x", 1, "\xE2\xB1\xAFx"},  // ɐ → Ɐ
      {"capitalize keeps malformed bytes", "a\xFF b", 1, "A\xFF B"},
      {"capitalize does not expand",
       "\xC3\x9F"
       "a",
       1,
       "\xC3\x9F"
       "a"},  // ß has no one-letter capital
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string text = c.Text;
    host.TransformText(text, c.Transform);
    EXPECT_EQ(text, c.Expected);
  }
}

// The user's locale does not change the mapping: in Turkish "i" upper-cases to "İ" and "I" lower-cases to
// "ı", which a page written in any other language must not get.
TEST(TLumoraNativeContainer, TransformTextIgnoresATurkishLocale) {
  const std::string old = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "tr_TR.UTF-8")) GTEST_SKIP() << "the tr_TR.UTF-8 locale is not installed";
  EXPECT_EQ(std::towupper(L'i'), static_cast<wint_t>(0x130));  // the locale really is Turkish
  TRecordingHostCanvas canvas;
  TLumoraNativeContainer host(&canvas);
  std::string upper = "istanbul i\xC4\xB1", capital = "istanbul izmir", lower = "ISTANBUL";
  host.TransformText(upper, 2);
  host.TransformText(capital, 1);
  host.TransformText(lower, 3);
  std::setlocale(LC_ALL, old.c_str());
  EXPECT_EQ(upper, "ISTANBUL II");  // dotless ı upper-cases to I as well
  EXPECT_EQ(capital, "Istanbul Izmir");
  EXPECT_EQ(lower, "istanbul");
}

}  // namespace
