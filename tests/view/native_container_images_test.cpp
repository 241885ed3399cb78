// Tests of the native host's images: the five sources, format sniffing, still and animation caches, the
// failure memory, application images, retired animations, SVG timelines, and the painting of backgrounds and
// list markers as canvas calls. Fixtures are made at run time by ImageMagick, gifsicle, apngasm, cwebp and
// img2webp; images decode through the canvas's real decoders.
#include "render/graphics/engine.h"
#include "render/graphics/stream.h"
#include "render/svg/svg_renderer_canvas.h"
#include "render/view/native_container.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"
#include "tests/view/native_test_host.h"
#include "tests/view/recording_host_canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

// Image files made once per test process by the system's image tools.
class TImageFiles {
 public:
  // The function-local static is built on first use and lives until the process ends, so the
  // fixtures one test makes serve the tests that run after it.
  static TImageFiles& Get() {
    static TImageFiles files;
    return files;
  }
  // The path of a fixture; empty (with Error() set) when the tools could not make it.
  std::string Path(const std::string& Name) {
    // The map holds failures as well: an empty path stored for a name is returned as it is, so a
    // missing tool is not started again for each test that wants the fixture.
    if (const auto it = Made_.find(Name); it != Made_.end()) return it->second;
    std::string path = Make(Name);
    // The entry is written only after Make returns, because Make may call Path for another fixture
    // (a.webp needs a.png) and change the map on the way.
    Made_[Name] = path;
    return path;
  }
  const std::string& Error() const { return Error_; }
  std::string Folder() const { return Dir_.Path(); }

 private:
  // Argv[0] is the bare tool name. It is resolved by SystemTool in a copy, so the messages in
  // Error_ can still give the short name. A non-zero exit status counts as failure, and the tool's
  // captured output becomes part of the skip message.
  bool Run(const std::vector<std::string>& Argv) {
    std::vector<std::string> argv = Argv;
    argv[0] = SystemTool(argv[0]);
    if (argv[0].empty()) {
      Error_ = Argv[0] + " is not installed";
      return false;
    }
    std::string out;
    if (RunProgram(argv, &out) != 0) {
      Error_ = Argv[0] + " failed: " + out;
      return false;
    }
    return true;
  }
  // The extension of the output path tells most of the tools which format to write, so a fixture's
  // name is also its format. A name not listed here runs no tool and comes back as an empty path.
  std::string Make(const std::string& Name) {
    const std::string out = Dir_.File(Name);
    // The two frames differ in colour so that they stay distinct frames. PNG32: forces 8-bit RGBA
    // output, where ImageMagick might otherwise pick a palette or fewer bits for a single colour.
    // Each animation rewrites the same two files with the same content.
    auto frames = [&] {
      return Run({"convert", "-size", "8x8", "xc:red", "PNG32:" + Dir_.File("f0.png")}) &&
             Run({"convert", "-size", "8x8", "xc:blue", "PNG32:" + Dir_.File("f1.png")});
    };
    bool ok = false;
    // The stills made from scratch have different sizes, none of them square, so a mixed-up file
    // or swapped width and height shows in a size check; a.webp is made from a.png and shares its
    // 4 x 3. The animations ask for 100 ms a frame in each tool's own unit: 10 hundredths for
    // gifsicle, 1/10 second for apngasm, 100 ms for img2webp.
    if (Name == "a.png")
      ok = Run({"convert", "-size", "4x3", "xc:red", "PNG32:" + out});
    else if (Name == "a.jpg")
      ok = Run({"convert", "-size", "5x4", "xc:blue", out});
    else if (Name == "a.bmp")
      ok = Run({"convert", "-size", "6x2", "xc:green", "BMP3:" + out});
    else if (Name == "a.webp")
      ok = !Path("a.png").empty() && Run({"cwebp", "-quiet", "-lossless", Dir_.File("a.png"), "-o", out});
    else if (Name == "one.gif")
      ok = Run({"convert", "-size", "7x5", "xc:red", out});
    else if (Name == "two.gif")
      ok = frames() && Run({"convert", Dir_.File("f0.png"), Dir_.File("g0.gif")}) &&
           Run({"convert", Dir_.File("f1.png"), Dir_.File("g1.gif")}) &&
           Run({"gifsicle", "--delay", "10", "--loop", Dir_.File("g0.gif"), Dir_.File("g1.gif"), "-o", out});
    else if (Name == "anim.png")
      ok = frames() && Run({"apngasm", out, Dir_.File("f0.png"), Dir_.File("f1.png"), "1", "10"});
    else if (Name == "anim.webp")
      ok = frames() &&
           Run({"img2webp", "-lossless", Dir_.File("f0.png"), "-d", "100", Dir_.File("f1.png"), "-o", out});
    return ok ? out : std::string();
  }

  TTempDir Dir_{"pulsarin-native-images"};
  std::map<std::string, std::string> Made_;
  std::string Error_;
};

// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test body, not in
// a helper or lambda that returns a value. It expands to two statements and so cannot be the body
// of an if without braces. Tests that load by bare file name still need it, since it is what puts
// the file in the shared folder.
#define FIXTURE(Var, Name)                               \
  const std::string Var = TImageFiles::Get().Path(Name); \
  if (Var.empty()) GTEST_SKIP() << TImageFiles::Get().Error();

// The result of the call is not checked: an image that cannot be loaded shows as a width of 0, as
// FailureMemory expects.
TLumoraSize SizeOf(TLumoraNativeContainer& Host, const std::string& Url) {
  TLumoraSize size;
  Host.GetImageSize(Url, "", size);
  return size;
}

TEST(TLumoraNativeContainer, SniffImageFormat) {
  const struct {
    const char* Name;
    // Cases whose bytes contain NUL are built with an explicit length, since a plain literal would
    // end at the first NUL: "BM\0\0" would shrink to two bytes. The case cut short relies on just
    // that and holds five bytes, "RIFF" and 0x10.
    std::string Bytes;
    uint8_t Expected;
  } cases[] = {
      {"PNG", "\x89PNG\r\n\x1A\n", ifPng},
      {"JPEG", "\xFF\xD8\xFF\xE0", ifJpeg},
      {"BMP", std::string("BM\0\0", 4), ifBmp},
      {"GIF", "GIF89a", ifGif},
      {"SVG", "<svg xmlns", ifSvg},
      {"XML", "<?xml version", ifSvg},
      {"SVG after a byte-order mark", "\xEF\xBB\xBF<svg", ifSvg},
      {"WebP", std::string("RIFF\x10\0\0\0WEBP", 12), ifWebP},
      {"RIFF of another kind", std::string("RIFF\x10\0\0\0AVI ", 12), ifUnknown},
      {"WebP cut short", "RIFF\x10\0\0", ifUnknown},
      {"three bytes", "GIF", ifUnknown},
      {"text", "hello world", ifUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The three dots match no signature, so a sniffer that read from the start of the stream
    // instead of its position would fail the cases that expect a format.
    const std::string bytes = "..." + c.Bytes;
    TLumoraMemoryStream stream(bytes.data(), bytes.size());
    stream.Seek(3);  // sniffing starts at the position and puts it back
    EXPECT_EQ(TLumoraNativeContainer::SniffImageFormat(stream), c.Expected);
    EXPECT_EQ(stream.Position(), 3);
  }
}

TEST(TLumoraNativeContainer, StillImagesFromFiles) {
  FIXTURE(png, "a.png");
  FIXTURE(jpg, "a.jpg");
  FIXTURE(bmp, "a.bmp");
  FIXTURE(webp, "a.webp");
  FIXTURE(gif, "one.gif");
  TRecordingHostCanvas canvas;
  TLumoraNativeContainer host(&canvas);
  host.SetBaseUrl(TImageFiles::Get().Folder());
  const struct {
    const char* Url;
    float Width, Height;
  } cases[] = {
      {"a.png", 4, 3}, {"a.jpg", 5, 4},                      // JPEG and BMP through the toolkit's loaders
      {"a.bmp", 6, 2}, {"a.webp", 4, 3}, {"one.gif", 7, 5},  // one frame: a still image, not an animation
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Url);
    TLumoraImageHandle image = host.LoadImage(c.Url, "", false);
    ASSERT_NE(image, nullptr);
    // The caches are keyed by the resolved path, base folder plus "/" plus reference, not by the
    // reference as written.
    const std::string key = TImageFiles::Get().Folder() + "/" + c.Url;
    EXPECT_TRUE(host.HasStillImage(key));
    EXPECT_FALSE(host.HasAnimation(key));
    EXPECT_EQ(host.GetAnimatedImage(c.Url, ""), nullptr);
    EXPECT_EQ(host.LoadImage(c.Url, "", false), image);  // decoded once
    const TLumoraSize size = SizeOf(host, c.Url);
    EXPECT_EQ(size.Width, c.Width);
    EXPECT_EQ(size.Height, c.Height);
    // Preset to the opposite of the expected value, so the check below shows that GetImageInfo
    // writes it even when it returns false.
    bool hasRatio = true;
    float ratio = 1;
    TLumoraSize info;
    // False here means the image has a size of its own, which is still filled in;
    // SvgTimelinesAndRatios covers the true case, where there is only a ratio.
    EXPECT_FALSE(host.GetImageInfo(c.Url, "", info, hasRatio, ratio));
    EXPECT_EQ(info.Width, c.Width);
    EXPECT_FALSE(hasRatio);
  }
  // Five files, five images: neither the second LoadImage nor the size and info queries decoded
  // anything again.
  EXPECT_EQ(canvas.ImagesMade, 5);
  // rfind with position 0 can match only at the start of the line, so it gives 0 for a line that
  // begins with the prefix and npos otherwise. The host must read the files itself and hand over
  // bytes, not pass paths to the canvas.
  for (const std::string& line : canvas.Log) EXPECT_NE(line.rfind("LoadImageFile", 0), 0u) << line;
}

TEST(TLumoraNativeContainer, AnimationsFromFilesAndTheirFirstFrameFromResources) {
  FIXTURE(gif, "two.gif");
  FIXTURE(apng, "anim.png");
  FIXTURE(awebp, "anim.webp");
  TRecordingHostCanvas canvas;
  TTestNativeContainer host(&canvas);
  host.Resources["ANIM"] = ReadFileData(gif);
  std::vector<std::string> loaded;
  // The hook records keys, so the comparison after the loop checks both how often it ran and in
  // which order.
  host.AnimationLoadedHook = [&](TLumoraNativeContainer& Sender, const std::string& Key,
                                 TLumoraAnimatedImage* Animation) {
    EXPECT_EQ(&Sender, &host);
    EXPECT_EQ(Animation->FrameCount(), 2);
    loaded.push_back(Key);
  };
  for (const std::string& file : {gif, apng, awebp}) {
    SCOPED_TRACE(file);
    TLumoraImageHandle image = host.LoadImage(file, "", false);
    ASSERT_NE(image, nullptr);
    TLumoraAnimatedImage* animation = host.GetAnimatedImage(file, "");
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->FrameCount(), 2);
    // GetAnimatedImage and LoadImage share one cache entry, so a caller that knows nothing of
    // animation still gets a picture to draw, and the handle belongs to the animation.
    EXPECT_EQ(animation->FirstFrame(), image);  // frame 0 is the still picture
    EXPECT_TRUE(host.HasAnimation(file));
    EXPECT_FALSE(host.HasStillImage(file));
    EXPECT_EQ(host.LoadImage(file, "", false), image);
    EXPECT_EQ(SizeOf(host, file).Width, 8);
  }
  // One entry for each file, although each was loaded twice and looked up as an animation: cache
  // hits do not call the hook.
  EXPECT_EQ(loaded, (std::vector<std::string>{gif, apng, awebp}));

  // The same GIF as a program resource shows its first frame only; resource names ignore letter case.
  const int before = canvas.ImagesMade;
  TLumoraImageHandle still = host.LoadImage("@anim", "", false);
  ASSERT_NE(still, nullptr);
  EXPECT_EQ(host.GetAnimatedImage("@anim", ""), nullptr);
  EXPECT_TRUE(host.HasStillImage("@anim"));
  // Both frames are decoded before the animation is given up. Two images are made and one is
  // freed, which leaves frame 0 as the still image.
  EXPECT_EQ(canvas.ImagesMade - before, 2);
  EXPECT_EQ(canvas.ImagesFreed, 1);  // the second frame went at once
  // Still the three files: a resource reduced to its first frame is not reported as a loaded
  // animation.
  EXPECT_EQ(loaded.size(), 3u);
  EXPECT_EQ(host.LoadImage("@MISSING", "", false), nullptr);
}

TEST(TLumoraNativeContainer, DataUrisAndSvgText) {
  FIXTURE(png, "a.png");
  FIXTURE(gif, "two.gif");
  TRecordingHostCanvas canvas;
  TLumoraNativeContainer host(&canvas);
  // Each group of three bytes becomes 24 bits and then four 6-bit digits, with '=' where the input
  // ran out. The single byte 0x4D gives v = 0x4D0000, digits 19 and 16, and so "TQ==". As v never
  // exceeds 24 bits, the first shift needs no mask.
  auto base64 = [](const TBytes& Data) {
    static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < Data.size(); i += 3) {
      uint32_t v = Data[i] << 16;
      if (i + 1 < Data.size()) v |= Data[i + 1] << 8;
      if (i + 2 < Data.size()) v |= Data[i + 2];
      out += kDigits[v >> 18];
      out += kDigits[(v >> 12) & 63];
      out += i + 1 < Data.size() ? kDigits[(v >> 6) & 63] : '=';
      out += i + 2 < Data.size() ? kDigits[v & 63] : '=';
    }
    return out;
  };
  const std::string pngUri = "data:image/png;base64," + base64(ReadFileData(png));
  // The base is given to show that it plays no part: the image is found below under the URI
  // itself.
  ASSERT_NE(host.LoadImage(pngUri, "/elsewhere", false), nullptr);
  EXPECT_TRUE(host.HasStillImage(pngUri));
  EXPECT_EQ(SizeOf(host, pngUri).Width, 4);

  // An animated GIF in a data: URI is registered under the URI.
  const std::string gifUri = "data:image/gif;base64," + base64(ReadFileData(gif));
  ASSERT_NE(host.LoadImage(gifUri, "", false), nullptr);
  EXPECT_NE(host.GetAnimatedImage(gifUri, ""), nullptr);

  // SVG text, percent-encoded, and SVG after a UTF-8 byte-order mark: vector images.
  const std::string svgUri = "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg'/%3E";
  TLumoraImageHandle svg = host.LoadImage(svgUri, "", false);
  ASSERT_NE(svg, nullptr);
  EXPECT_TRUE(dynamic_cast<TRecordingHostCanvas::TStandInImage*>(svg)->Svg);
  const std::string bom =
      "data:image/svg+xml;base64," + base64(TBytes{0xEF, 0xBB, 0xBF, '<', 's', 'v', 'g', '/', '>'});
  TLumoraImageHandle bomSvg = host.LoadImage(bom, "", false);
  ASSERT_NE(bomSvg, nullptr);
  EXPECT_TRUE(dynamic_cast<TRecordingHostCanvas::TStandInImage*>(bomSvg)->Svg);

  // A broken data: URI and bytes that are no image fail and are remembered.
  EXPECT_EQ(host.LoadImage("data:image/png;base64,", "", false), nullptr);
  EXPECT_TRUE(host.HasFailedLoad("data:image/png;base64,"));
  // This one decodes properly to "hello world", but the bytes match no image format, so it fails
  // at a later step than the one above.
  EXPECT_EQ(host.LoadImage("data:text/plain,hello%20world", "", false), nullptr);
}

TEST(TLumoraNativeContainer, SvgFilesByNameOrContent) {
  TTempDir dir;
  // The text opens with a comment, not with one of the SVG openings listed in SniffImageFormat, so
  // the extension has to decide, and in capitals. The next file is the reverse: its extension says
  // nothing and its content decides.
  WriteFileText(dir.File("icon.SVG"), "<!-- a comment first --><svg xmlns='http://www.w3.org/2000/svg'/>");
  WriteFileData(dir.File("bom.img"), TBytes{0xEF, 0xBB, 0xBF, '<', 's', 'v', 'g', '/', '>'});
  // A picture's extension does not help when the bytes are no picture.
  WriteFileText(dir.File("text.png"), "this is no picture at all");
  TRecordingHostCanvas canvas;
  TLumoraNativeContainer host(&canvas);
  host.SetBaseUrl(dir.Path());
  for (const char* name : {"icon.SVG", "bom.img"}) {
    SCOPED_TRACE(name);
    TLumoraImageHandle image = host.LoadImage(name, "", false);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(dynamic_cast<TRecordingHostCanvas::TStandInImage*>(image)->Svg);
  }
  EXPECT_EQ(host.LoadImage("text.png", "", false), nullptr);
  EXPECT_TRUE(host.HasFailedLoad(dir.File("text.png")));
}

// A file named by a percent-decoded reference that holds a NUL byte is refused: the name is never cut at
// the NUL (which would open "a").
TEST(TLumoraNativeContainer, DecodedNulIsAFailedLoad) {
  FIXTURE(png, "a.png");
  TTempDir dir;
  WriteFileData(dir.File("a"), ReadFileData(png));
  TRecordingHostCanvas canvas;
  TLumoraNativeContainer host(&canvas);
  host.SetBaseUrl(dir.Path());
  // Shows first that "a" is a loadable image, so the null for the next name cannot come from a bad
  // fixture.
  EXPECT_NE(host.LoadImage("a", "", false), nullptr);
  EXPECT_EQ(host.LoadImage("a%00.png", "", false), nullptr);
  // The length of 5 keeps the leading NUL, which a plain literal would lose. The failure is
  // remembered under the whole decoded name, so it does not block "a" itself.
  EXPECT_TRUE(host.HasFailedLoad(dir.File("a") + std::string("\0.png", 5)));
  // The device opens like a file but has no end, so a loader that read until end of file would not
  // return.
  EXPECT_EQ(host.LoadImage("/dev/zero", "", false), nullptr);
}

TEST(TLumoraNativeContainer, RemoteImagesOnlyThroughTheFetchHook) {
  FIXTURE(png, "a.png");
  TRecordingHostCanvas canvas;
  TTestNativeContainer host(&canvas);
  const std::string url = "https://img.test/a.png";
  EXPECT_EQ(host.LoadImage(url, "", false), nullptr);  // no hook: no image, remembered as failed
  EXPECT_TRUE(host.HasFailedLoad(url));

  std::vector<std::string> fetched;
  bool serve = true;
  host.FetchUrlHook = [&](TLumoraNativeContainer&, const std::string& Url, TBytes& Data, bool& Success) {
    fetched.push_back(Url);
    Data = ReadFileData(png);
    Success = serve;
  };
  host.Now += kFailedLoadRetryMs;
  ASSERT_NE(host.LoadImage("a.png", "https://img.test/x/", false), nullptr);
  // The hook gets the address already resolved against the base, and is asked once.
  EXPECT_EQ(fetched, std::vector<std::string>{"https://img.test/x/a.png"});
  EXPECT_TRUE(host.HasStillImage("https://img.test/x/a.png"));
  // A hook that declines, or succeeds with nothing, gives no image.
  serve = false;
  // Each of these steps uses a new name, as a name that had just failed would be answered from the
  // failure memory without reaching the hook.
  EXPECT_EQ(host.LoadImage("b.png", "https://img.test/", false), nullptr);
  host.FetchUrlHook = [&](TLumoraNativeContainer&, const std::string&, TBytes&, bool& Success) {
    Success = true;
  };
  EXPECT_EQ(host.LoadImage("c.png", "https://img.test/", false), nullptr);
  EXPECT_TRUE(host.HasFailedLoad("https://img.test/c.png"));
}

// A failed key is not tried again for 5 seconds of the injected clock; AddImage and ClearImages forget every
// failure at once.
TEST(TLumoraNativeContainer, FailureMemory) {
  FIXTURE(png, "a.png");
  TRecordingHostCanvas canvas;
  TTestNativeContainer host(&canvas);
  int fetches = 0;
  bool serve = false;
  // The counter goes up on each call, served or not, so a null result with an unchanged count
  // means that the failure memory answered.
  host.FetchUrlHook = [&](TLumoraNativeContainer&, const std::string&, TBytes& Data, bool& Success) {
    ++fetches;
    if (serve) Data = ReadFileData(png);
    Success = serve;
  };
  const std::string url = "https://img.test/late.png";
  EXPECT_EQ(host.LoadImage(url, "", false), nullptr);
  EXPECT_EQ(fetches, 1);
  serve = true;
  host.Now += kFailedLoadRetryMs - 1;
  EXPECT_EQ(host.LoadImage(url, "", false), nullptr);  // still within the 5 seconds: not asked again
  // The size query goes through the same memory: it starts no fetch of its own and reports a width
  // of 0.
  TLumoraSize size;
  host.GetImageSize(url, "", size);
  EXPECT_EQ(fetches, 1);
  EXPECT_EQ(size.Width, 0);
  // Exactly kFailedLoadRetryMs has now passed since the failure, so the limit itself already
  // counts as time to retry.
  host.Now += 1;
  EXPECT_NE(host.LoadImage(url, "", false), nullptr);  // 5 seconds on: tried again
  EXPECT_EQ(fetches, 2);
  EXPECT_FALSE(host.HasFailedLoad(url));

  // "#" names never added fail and are remembered too.
  EXPECT_EQ(host.LoadImage("#nothing", "", false), nullptr);
  EXPECT_TRUE(host.HasFailedLoad("#nothing"));
  serve = false;
  // From here on the clock stands still. The later rises of the counter can therefore come only
  // from the memory being emptied, not from the 5 seconds running out.
  EXPECT_EQ(host.LoadImage("https://img.test/other.png", "", false), nullptr);
  EXPECT_EQ(fetches, 3);
  // AddImage of any name forgets every failure: the other image is asked for at once.
  host.AddImage("logo", ReadFileData(png));
  EXPECT_FALSE(host.HasFailedLoad("#nothing"));
  EXPECT_EQ(host.LoadImage("https://img.test/other.png", "", false), nullptr);
  EXPECT_EQ(fetches, 4);
  // The load just before failed and was remembered again, so this needs its own check: the count
  // goes from 4 to 5 only if ClearImages forgets it too.
  host.ClearImages();
  EXPECT_EQ(host.LoadImage("https://img.test/other.png", "", false), nullptr);
  EXPECT_EQ(fetches, 5);
}

TEST(TLumoraNativeContainer, ApplicationImages) {
  FIXTURE(png, "a.png");
  FIXTURE(gif, "two.gif");
  TRecordingHostCanvas canvas;
  TLumoraNativeContainer host(&canvas);
  const TBytes bytes = ReadFileData(png);
  TLumoraMemoryStream stream(bytes.data(), bytes.size());
  stream.Seek(5);  // the whole stream is taken, wherever it stands
  // The name is given bare and the host files it under "#logo". Until the first load it is kept as
  // encoded bytes, which is what HasPendingImage reports.
  host.AddImage("logo", stream);
  EXPECT_TRUE(host.HasPendingImage("#logo"));
  EXPECT_EQ(canvas.ImagesMade, 0);  // decoded on first use, not before
  TLumoraImageHandle logo = host.LoadImage("#logo", "", false);
  ASSERT_NE(logo, nullptr);
  EXPECT_FALSE(host.HasPendingImage("#logo"));
  EXPECT_TRUE(host.HasStillImage("#logo"));
  // "#" names are not resolved against a base, so any base finds the same decoded image.
  EXPECT_EQ(host.LoadImage("#logo", "/any/base", false), logo);
  EXPECT_EQ(canvas.ImagesMade, 1);

  // A document's own images go with ClearImages; application images stay, decoded or not.
  host.AddImage("spinner", ReadFileData(gif));
  ASSERT_NE(host.LoadImage(png, "", false), nullptr);
  host.AddImage("later", bytes);
  host.ClearImages();
  EXPECT_FALSE(host.HasStillImage(png));
  EXPECT_TRUE(host.HasStillImage("#logo"));
  EXPECT_TRUE(host.HasPendingImage("#spinner"));
  EXPECT_TRUE(host.HasPendingImage("#later"));
  EXPECT_NE(host.LoadImage("#spinner", "", false), nullptr);
  EXPECT_TRUE(host.HasAnimation("#spinner"));
  // Repeated now that "#spinner" is decoded, to cover an application image held as an animation
  // and not as a still or as bytes.
  host.ClearImages();
  EXPECT_TRUE(host.HasAnimation("#spinner"));

  // RemoveImage frees the image through the canvas; adding a name again replaces it.
  const int freed = canvas.ImagesFreed;
  host.RemoveImage("logo");
  EXPECT_FALSE(host.HasStillImage("#logo"));
  EXPECT_EQ(canvas.ImagesFreed, freed + 1);
  // Removal leaves no bytes behind to decode again, so the name is simply unknown.
  EXPECT_EQ(host.LoadImage("#logo", "", false), nullptr);
  // Replacing drops the decoded animation at once, while the new bytes only wait for their first
  // use. The count of freed images therefore rises by two, from freed + 1 to freed + 3.
  host.AddImage("spinner", bytes);
  EXPECT_FALSE(host.HasAnimation("#spinner"));
  EXPECT_EQ(canvas.ImagesFreed, freed + 3);  // both frames of the animation
  host.RemoveImage("later");
  EXPECT_FALSE(host.HasPendingImage("#later"));
}

// An animation removed while a view still plays it is kept, reachable by no key, until the view stops.
TEST(TLumoraNativeContainer, RetiredAnimations) {
  FIXTURE(gif, "two.gif");
  // The canvas is made outside the inner block because the host frees its images through it and
  // must go first. The counts can then be read after the host is gone.
  auto canvas = std::make_unique<TRecordingHostCanvas>();
  {
    TLumoraNativeContainer host(canvas.get());
    std::set<const TLumoraAnimatedImage*> playing;
    // The host cannot know what a view is playing, so it asks here before it frees an animation. A
    // true answer moves the animation to the retired list instead.
    host.AnimationInUseHook = [&](const TLumoraAnimatedImage* Animation) {
      return playing.contains(Animation);
    };
    ASSERT_NE(host.LoadImage(gif, "", false), nullptr);
    TLumoraAnimatedImage* animation = host.GetAnimatedImage(gif, "");
    ASSERT_NE(animation, nullptr);
    playing.insert(animation);

    host.ClearImages();
    EXPECT_FALSE(host.HasAnimation(gif));
    EXPECT_EQ(host.GetAnimatedImage(gif, ""), nullptr);
    EXPECT_EQ(host.RetiredAnimationCount(), 1u);
    EXPECT_EQ(canvas->ImagesFreed, 0);  // its frames are still drawn
    EXPECT_EQ(animation->FrameCount(), 2);

    // Loaded again, the key gets a new animation; the retired one lives on beside it.
    ASSERT_NE(host.LoadImage(gif, "", false), nullptr);
    EXPECT_NE(host.GetAnimatedImage(gif, ""), animation);
    // Without force, pruning asks the hook again and keeps what is still in use.
    host.PruneRetiredAnimations(/*Force=*/false);
    EXPECT_EQ(host.RetiredAnimationCount(), 1u);

    playing.clear();
    // Frees the two frames of the retired animation and the two of its successor, which was never
    // marked as playing and so is not retired: four in all. The pointer in animation is dead after
    // this call.
    host.ClearImages();  // prunes: the view no longer plays it
    EXPECT_EQ(host.RetiredAnimationCount(), 0u);
    EXPECT_EQ(canvas->ImagesFreed, 4);

    // Retired animations still playing when the host goes are freed with it.
    ASSERT_NE(host.LoadImage(gif, "", false), nullptr);
    playing.insert(host.GetAnimatedImage(gif, ""));
    host.ClearImages();
    EXPECT_EQ(host.RetiredAnimationCount(), 1u);
  }
  EXPECT_TRUE(canvas->LiveImages.empty());
  // Three loads of two frames each: six images made and six freed.
  EXPECT_EQ(canvas->ImagesMade, canvas->ImagesFreed);
}

TEST(TLumoraNativeContainer, DestructionFreesEveryImage) {
  FIXTURE(png, "a.png");
  FIXTURE(gif, "two.gif");
  auto canvas = std::make_unique<TRecordingHostCanvas>();
  {
    TLumoraNativeContainer host(canvas.get());
    // "app" and "pending" hold the same bytes as the file loaded below, but images are shared by
    // key and not by content, so "#app" and the file are decoded separately.
    host.AddImage("app", ReadFileData(png));
    host.AddImage("pending", ReadFileData(png));
    ASSERT_NE(host.LoadImage("#app", "", false), nullptr);
    ASSERT_NE(host.LoadImage(png, "", false), nullptr);
    ASSERT_NE(host.LoadImage(gif, "", false), nullptr);
  }
  // One for "#app", one for the PNG file and two for the GIF's frames. "#pending" was never asked
  // for, so it was never decoded.
  EXPECT_EQ(canvas->ImagesMade, 4);
  EXPECT_TRUE(canvas->LiveImages.empty());
}

TEST(TLumoraNativeContainer, SvgTimelinesAndRatios) {
  // This test needs a canvas that really renders SVG. SvgBackgroundAtAnAnimationTime registers the
  // renderer too, so each of them can run alone.
  RegisterSvgImageRenderer();
  const std::unique_ptr<TLumoraCanvas> canvas = CreateDefaultCanvas();
  TTempDir dir;
  // There is no width or height here, only a view box of 20 x 10, which gives the ratio of 2
  // checked below. The set element makes the one event, at 2 s.
  WriteFileText(dir.File("blink.svg"),
                "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 20 10'><rect width='20' height='10' "
                "fill='red'><set attributeName='fill' to='blue' begin='2s'/></rect></svg>");
  WriteFileText(
      dir.File("still.svg"),
      "<svg xmlns='http://www.w3.org/2000/svg' width='30' height='15'><rect width='30' height='15'/>"
      "</svg>");
  FIXTURE(png, "a.png");
  TLumoraNativeContainer host(canvas.get());
  host.SetBaseUrl(dir.Path());
  std::unique_ptr<TLumoraSvgAnimTimeline> timeline = host.GetSvgTimeline("blink.svg", "");
  ASSERT_NE(timeline, nullptr);
  EXPECT_NEAR(timeline->NextEventTime(0), 2, 1e-6);
  EXPECT_EQ(host.GetSvgTimeline("still.svg", ""), nullptr);  // nothing animates
  EXPECT_EQ(host.GetSvgTimeline(png, ""), nullptr);          // no SVG
  EXPECT_EQ(host.GetSvgTimeline("missing.svg", ""), nullptr);

  // An SVG without a size of its own has the ratio of its view box.
  TLumoraSize size;
  // The presets differ from the expected values, so the checks show that both were written.
  bool hasRatio = false;
  float ratio = 0;
  EXPECT_TRUE(host.GetImageInfo("blink.svg", "", size, hasRatio, ratio));
  EXPECT_TRUE(hasRatio);
  EXPECT_FLOAT_EQ(ratio, 2);
  EXPECT_FALSE(host.GetImageInfo("still.svg", "", size, hasRatio, ratio));
  EXPECT_EQ(size.Width, 30);
  EXPECT_EQ(size.Height, 15);

  // A size beyond any pixel count is held at the largest one.
  WriteFileText(dir.File("huge.svg"), "<svg xmlns='http://www.w3.org/2000/svg' width='1e20' height='10'/>");
  host.GetImageSize("huge.svg", "", size);
  // The width 1e20 is held at the largest 32-bit integer. As a float, this literal rounds to
  // 2147483648, since a float has only 24 significant bits.
  EXPECT_EQ(size.Width, 2147483647.0f);
  EXPECT_EQ(size.Height, 10);
}

// ---- Painting, as canvas calls

TLumoraBackgroundLayer Layer(TLumoraPosition Clip, TLumoraPosition Origin, uint8_t Repeat) {
  TLumoraBackgroundLayer l;
  l.BorderBox = Clip;
  l.ClipBox = Clip;
  l.ImageRect = Origin;
  l.Repeat = Repeat;
  return l;
}

TEST(TLumoraNativeContainer, BackgroundImageCalls) {
  FIXTURE(png, "a.png");
  TRecordingHostCanvas canvas;
  TLumoraNativeContainer host(&canvas);
  // The first rectangle in a tiled call is one copy, 50 x 40 at 10,20, and fixes where the pattern
  // starts; the second is the area to cover. A repeated axis takes its extent from the clip box
  // and the other from the origin box, so repeat-x covers 0 20 300 40. The 4 x 3 fixture is scaled
  // to the origin box.
  const auto clip = TLumoraPosition::Create(0, 0, 300, 200), origin = TLumoraPosition::Create(10, 20, 50, 40);
  const struct {
    const char* Name;
    uint8_t Repeat;
    std::vector<std::string> Calls;
  } cases[] = {
      {"repeat-x tiles one row over the clip box's width",
       brRepeatX,
       {"SaveState", "PushClipRect 0 0 300 200", "DrawImageTiled 10 20 50 40 over 0 20 300 40",
        "RestoreState"}},
      {"repeat-y",
       brRepeatY,
       {"SaveState", "PushClipRect 0 0 300 200", "DrawImageTiled 10 20 50 40 over 10 0 50 200",
        "RestoreState"}},
      {"repeat",
       brRepeat,
       {"SaveState", "PushClipRect 0 0 300 200", "DrawImageTiled 10 20 50 40 over 0 0 300 200",
        "RestoreState"}},
      {"no-repeat draws one copy",
       brNoRepeat,
       {"SaveState", "PushClipRect 0 0 300 200", "DrawImage 10 20 50 40", "RestoreState"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    canvas.Log.clear();
    host.DrawImage(nullptr, Layer(clip, origin, c.Repeat), png, "", nullptr, 0);
    EXPECT_EQ(canvas.Log, c.Calls);
  }
  // An empty origin box, or no image, draws nothing.
  canvas.Log.clear();
  // Not even a SaveState may be logged: both the empty box and the missing image are ruled out
  // before the canvas is touched.
  host.DrawImage(nullptr, Layer(clip, TLumoraPosition::Create(10, 20, 0, 40), brRepeat), png, "", nullptr, 0);
  host.DrawImage(nullptr, Layer(clip, origin, brRepeat), "missing.png", "/nowhere", nullptr, 0);
  EXPECT_TRUE(canvas.Log.empty());
}

TEST(TLumoraNativeContainer, RoundedBackgroundImageIsClippedToItsCorners) {
  FIXTURE(png, "a.png");
  TRecordingHostCanvas canvas;
  TLumoraNativeContainer host(&canvas);
  TLumoraBackgroundLayer layer =
      Layer(TLumoraPosition::Create(0, 0, 100, 50), TLumoraPosition::Create(0, 0, 100, 50), brNoRepeat);
  // One round corner, one elliptical corner and two square ones, so that swapped corners or
  // swapped x and y radii would show in the log.
  layer.Radii.TopLeftX = layer.Radii.TopLeftY = 10;
  layer.Radii.BottomRightX = 20;
  layer.Radii.BottomRightY = 5;
  host.DrawImage(nullptr, layer, png, "", nullptr, 0);
  // The usual factor for drawing a quarter ellipse as one cubic curve, about 4/3 * (sqrt(2) - 1).
  // The bottom-right corner runs from 100,45 to 80,50 with control points near 100,47.76 and
  // 91.05,50.
  const float k = 0.5522848f;
  // The path runs clockwise from the end of the top-left corner, and a square corner still emits a
  // curve with all its points in one place. Lines are compared as exact text, so the computed
  // coordinates go through LogNum.
  const std::vector<std::string> expected = {
      "SaveState",
      "PushClipRect 0 0 100 50 r 10,10 0,0 20,5 0,0",
      "BeginPath",
      "MoveTo 10 0",
      "LineTo 100 0",
      "CurveTo 100 0 100 0 100 0",  // a square corner
      "LineTo 100 45",
      "CurveTo 100 " + LogNum(45 + 5 * k) + " " + LogNum(80 + 20 * k) + " 50 80 50",
      "LineTo 0 50",
      "CurveTo 0 50 0 50 0 50",
      "LineTo 0 10",
      "CurveTo 0 " + LogNum(10 - 10 * k) + " " + LogNum(10 - 10 * k) + " 0 10 0",
      "ClosePath",
      "ClipToPath 0",
      "DrawImage 0 0 100 50",
      "RestoreState",
  };
  EXPECT_EQ(canvas.Log, expected);
}

TEST(TLumoraNativeContainer, FillsAndBorders) {
  TRecordingHostCanvas canvas;
  TLumoraNativeContainer host(&canvas);
  TLumoraBackgroundLayer layer =
      Layer(TLumoraPosition::Create(5, 5, 90, 40), TLumoraPosition::Create(10, 10, 20, 20), brRepeat);
  // Border, clip and origin boxes now all differ, so the log shows which one each fill uses: the
  // solid colour takes the border box, the gradients the origin box, and all of them are cut to
  // the clip box.
  layer.BorderBox = TLumoraPosition::Create(0, 0, 100, 50);
  host.DrawSolidFill(nullptr, layer, TLumoraWebColor::Create(0, 0, 255, 0));  // alpha 0: not a single call
  EXPECT_TRUE(canvas.Log.empty());
  host.DrawSolidFill(nullptr, layer, TLumoraWebColor::Create(255, 0, 0));
  TLumoraLinearGradientLayer linear;
  TLumoraRadialGradientLayer radial;
  TLumoraConicGradientLayer conic;
  host.DrawLinearGradient(nullptr, layer, linear);
  host.DrawRadialGradient(nullptr, layer, radial);
  host.DrawConicGradient(nullptr, layer, conic);
  // The last argument marks the root element's borders and shows in the log as "root". This call
  // and the two after it add no clip and so no save and restore.
  host.DrawBorders(nullptr, TLumoraBorders{}, TLumoraPosition::Create(1, 2, 3, 4), true);
  host.FillRect(nullptr, TLumoraPosition::Create(1, 2, 3, 4), TLumoraWebColor::Create(0, 255, 0));
  host.DrawLine(nullptr, 0, 1, 10, 1, TLumoraWebColor::Create(0, 0, 0), 2, 3);
  const std::vector<std::string> expected = {
      "SaveState",
      "PushClipRect 5 5 90 40",
      "FillRoundRect 0 0 100 50 #FF0000FF",
      "RestoreState",
      // Gradients fill the origin box.
      "SaveState",
      "PushClipRect 5 5 90 40",
      "FillLinearGradient 10 10 20 20",
      "RestoreState",  //
      "SaveState",
      "PushClipRect 5 5 90 40",
      "FillRadialGradient 10 10 20 20",
      "RestoreState",  //
      "SaveState",
      "PushClipRect 5 5 90 40",
      "FillConicGradient 10 10 20 20",
      "RestoreState",  //
      "DrawBorders 1 2 3 4 root",
      "FillRect 1 2 3 4 #00FF00FF",
      "DrawLine 0 1 10 1 #000000FF 2 3",
  };
  EXPECT_EQ(canvas.Log, expected);

  canvas.Log.clear();
  TLumoraBorderRadii radii;
  radii.TopLeftX = radii.TopLeftY = 4;
  // SetClip saves the state before it clips and DelClip restores it, so the two must be paired.
  // The transform in between has no undo call of its own and ends with that same restore.
  host.SetClip(TLumoraPosition::Create(1, 2, 3, 4), radii);
  host.PushOpacity(0.5f);
  host.ApplyTransform(1, 0, 0, 1, 5, 6);
  host.PopOpacity();
  host.DelClip();
  EXPECT_EQ(canvas.Log, (std::vector<std::string>{"SaveState", "PushClipRect 1 2 3 4 r 4,4 0,0 0,0 0,0",
                                                  "PushOpacity 0.5", "ConcatTransform 1 0 0 1 5 6",
                                                  "PopOpacity", "RestoreState"}));
  EXPECT_EQ(canvas.SaveDepth, 0);
}

TEST(TLumoraNativeContainer, ListMarkers) {
  FIXTURE(png, "a.png");
  TRecordingHostCanvas canvas;
  TLumoraNativeContainer host(&canvas);
  TLumoraFontMetrics metrics;
  TLumoraFontDescription desc;
  TLumoraFontDescription::Init(desc);
  desc.Size = 12;
  TLumoraFontHandle font = host.CreateFont(desc, nullptr, metrics);
  // Types 1, 2 and 3 are circle, disc and square, 6 is decimal and 0 is none, as the cases below
  // show. Index matters only for numbered types; the others pass -1.
  auto marker = [&](uint8_t Type, int32_t Index, bool WithFont, std::string Image = {}) {
    TLumoraListMarker m;
    m.MarkerType = Type;
    m.Index = Index;
    m.Font = WithFont ? font : nullptr;
    m.Color = TLumoraWebColor::Create(0, 0, 128);
    // The box is taller than wide, which tells the drawing rules apart: bullets take a 10 x 10
    // square at its top left, while text and images take the full 10 x 14.
    m.Pos = TLumoraPosition::Create(2, 3, 10, 14);
    m.Image = std::move(Image);
    return m;
  };
  const struct {
    const char* Name;
    TLumoraListMarker Marker;
    std::vector<std::string> Calls;
  } cases[] = {
      {"square in a 10 x 14 box", marker(3, -1, true), {"FillRect 2 3 10 10 #000080FF"}},
      {"disc", marker(2, -1, true), {"FillEllipse 2 3 10 10 #000080FF"}},
      {"circle", marker(1, -1, true), {"DrawEllipse 2 3 10 10 #000080FF 1"}},
      {"decimal 12", marker(6, 12, true), {"DrawText \"12.\" 2 3 10 14 #000080FF"}},
      {"decimal without a font", marker(6, 12, false), {}},
      {"none draws no number", marker(0, -1, true), {}},
      {"an image marker", marker(2, -1, true, png), {"DrawImage 2 3 10 14"}},
      {"an image that does not load: the bullet",
       marker(2, -1, true, "/nowhere/x.png"),
       {"FillEllipse 2 3 10 10 #000080FF"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    canvas.Log.clear();
    host.DrawListMarker(nullptr, c.Marker);
    EXPECT_EQ(canvas.Log, c.Calls);
  }
  // The caller owns the font. The markers in the table hold only the handle, so it is deleted
  // after the last of them is drawn.
  host.DeleteFont(font);
}

// On the real canvas: an SVG background drawn at 1 s shows its first state, at 2.5 s the state after its
// animation's event at 2 s.
TEST(TLumoraNativeContainer, SvgBackgroundAtAnAnimationTime) {
  RegisterSvgImageRenderer();
  const std::unique_ptr<TLumoraCanvas> canvas = CreateDefaultCanvas();
  TTempDir dir;
  WriteFileText(dir.File("blink.svg"),
                "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'><rect width='20' height='20' "
                "fill='red'><set attributeName='fill' to='blue' begin='2s'/></rect></svg>");
  TLumoraNativeContainer host(canvas.get());
  host.SetBaseUrl(dir.Path());
  // Draws the background at the given time into a 20 x 20 capture and returns its middle pixel as
  // 0xRRGGBB. If the pixels cannot be read it returns 0, black, which matches none of the expected
  // colours.
  auto centre = [&](double Time) {
    canvas->BeginPixelCapture(20, 20, TLumoraWebColor::White());
    host.DrawImage(
        nullptr,
        Layer(TLumoraPosition::Create(0, 0, 20, 20), TLumoraPosition::Create(0, 0, 20, 20), brNoRepeat),
        "blink.svg", "", nullptr, Time);
    uint8_t* px = nullptr;
    int32_t w = 0, h = 0, stride = 0;
    uint32_t rgb = 0;
    if (canvas->ReadCapturedPixels(px, w, h, stride)) {
      // Row 10 and column 10. Rows are stride bytes apart, which may be more than 20 * 4, so the
      // row offset must not be worked out from the width.
      const uint8_t* p = px + 10 * stride + 10 * 4;  // B, G, R, A
      rgb = (p[2] << 16) | (p[1] << 8) | p[0];
      canvas->FreePixelBuffer(px);
    }
    // Ends the capture whether or not the read worked, so that the next call can begin one of its
    // own.
    canvas->EndPixelCapture();
    return rgb;
  };
  EXPECT_EQ(centre(1.0), 0xFF0000u);
  EXPECT_EQ(centre(2.5), 0x0000FFu);
  // Going back in time gives red again: the picture depends on the time passed in, not on what an
  // earlier draw left behind.
  EXPECT_EQ(centre(0.0), 0xFF0000u);
}

}  // namespace
