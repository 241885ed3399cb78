// Helpers of the decoder tests.
#include "tests/graphics/decoder_fixtures.h"

#include "render/graphics/webp_decoder.h"
#include "tests/support/net_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

// Runs external image tools to make fixtures and reference pictures, and holds the WebP decoder's
// output against dwebp's. Tool calls go through RunTool, which turns a missing program or a
// nonzero exit code into an error text; the reference readers then load the files the tool wrote
// into the caller's temporary directory. CheckAgainstDwebp makes a PNG, encodes it and passes the
// result to CheckFileAgainstDwebp, which decodes it both ways and compares. The Put functions
// append bytes to a buffer, the wider little-endian ones building on the narrower.
bool HaveTool(const std::string& Tool) { return !SystemTool(Tool).empty(); }

bool RunTool(const std::string& Tool, const std::vector<std::string>& Args, std::string* Error) {
  const std::string path = SystemTool(Tool);
  if (path.empty()) {
    if (Error) *Error = Tool + " is not installed";
    return false;
  }
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), Args.begin(), Args.end());
  std::string out;
  const int rc = RunProgram(argv, &out);
  if (rc != 0) {
    if (Error) *Error = Tool + " failed (" + std::to_string(rc) + "): " + out;
    return false;
  }
  return true;
}

TTestImage BgraToImage(const uint8_t* Bgra, int Width, int Height) {
  TTestImage img;
  img.Width = Width;
  img.Height = Height;
  // The cast comes first so that the product is computed in size_t and not in int.
  img.Rgba.resize(static_cast<size_t>(Width) * Height * 4);
  for (size_t i = 0; i < img.Rgba.size(); i += 4) {
    // Only blue and red change places: the bytes 10, 20, 30, 255 become 30, 20, 10, 255.
    img.Rgba[i] = Bgra[i + 2];
    img.Rgba[i + 1] = Bgra[i + 1];
    img.Rgba[i + 2] = Bgra[i];
    img.Rgba[i + 3] = Bgra[i + 3];
  }
  return img;
}

// Names is appended to, not cleared, and on failure it already holds the path of the frame that
// failed. File numbers start at 0 in each call, so a second call with the same Dir writes over the
// first one's files.
bool MakeFramePngs(const TTempDir& Dir, const std::vector<std::vector<std::string>>& Frames,
                   std::vector<std::string>& Names, std::string& Error) {
  for (size_t i = 0; i < Frames.size(); ++i) {
    std::vector<std::string> args = Frames[i];
    Names.push_back(Dir.File("f" + std::to_string(i) + ".png"));
    // The PNG32 prefix forces RGBA; otherwise ImageMagick may pick a smaller pixel format for
    // opaque or grey pictures.
    args.push_back("PNG32:" + Names.back());
    if (!RunTool("convert", args, &Error)) return false;
  }
  return true;
}

bool ReferencePillow(const TTempDir& Dir, const std::string& File, std::vector<TTestImage>& Frames, int& Loop,
                     std::vector<int>& Durations, std::string& Error) {
  // The extension is dropped here, so two inputs that differ only in extension share output names
  // within one Dir.
  const std::string stem = Dir.File(std::filesystem::path(File).stem().string() + "-pil");
  const std::string info = stem + ".txt";
  // With "-c", sys.argv[1] is the first argument after the script: the input, then the stem, then
  // the info file. The info file holds "frames loop" and then one duration per line. Pillow
  // updates im.info frame by frame, so the duration is read after seek and load.
  const std::string script =
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nout = open(sys.argv[3], 'w')\n"
      "out.write('%d %d\\n' % (im.n_frames, im.info.get('loop', 0)))\n"
      "for i in range(im.n_frames):\n  im.seek(i)\n  im.load()\n  out.write('%d\\n' % "
      "im.info.get('duration', 0))\n"
      "  im.convert('RGBA').save(sys.argv[2] + '-%d.png' % i)\n";
  if (!RunTool("python3", {"-c", script, File, stem, info}, &Error)) return false;
  std::ifstream in(info);
  // Stays 0 when the info file cannot be read, which makes the result false.
  size_t count = 0;
  in >> count >> Loop;
  Frames.assign(count, TTestImage{});
  Durations.assign(count, 0);
  for (size_t i = 0; i < count; ++i) {
    in >> Durations[i];
    if (!ReadPng(stem + "-" + std::to_string(i) + ".png", Frames[i], Error)) return false;
  }
  return count > 0;
}

bool ReferenceCoalesced(const TTempDir& Dir, const std::string& File, std::vector<TTestImage>& Frames,
                        std::string& Error) {
  Frames.clear();
  const std::string stem = Dir.File(std::filesystem::path(File).filename().string() + "-ref");
  // "-coalesce" makes each frame a full picture, "-alpha on" keeps the fourth channel even for
  // opaque frames, and "+adjoin" writes one numbered file per frame.
  if (!RunTool("convert",
               {File, "-coalesce", "-alpha", "on", "-depth", "8", "+adjoin", "PAM:" + stem + "-%04d.pam"},
               &Error))
    return false;
  // The number of frames is not known beforehand; the first missing file number ends the loop.
  for (int i = 0;; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "-%04d.pam", i);
    const std::string path = stem + name;
    if (!std::filesystem::exists(path)) break;
    TTestImage img;
    if (!ReadPam(path, img, Error)) return false;
    Frames.push_back(std::move(img));
  }
  if (Frames.empty()) Error = "convert wrote no frames";
  return !Frames.empty();
}

bool ReferenceDwebp(const TTempDir& Dir, const std::string& File, TTestImage& Image, std::string& Error) {
  const std::string out = Dir.File(std::filesystem::path(File).filename().string() + "-ref.pam");
  if (!RunTool("dwebp", {"-quiet", "-pam", File, "-o", out}, &Error)) return false;
  return ReadPam(out, Image, Error);
}

bool HaveWebPTools() { return HaveTool("cwebp") && HaveTool("dwebp") && HaveTool("convert"); }

// The ASSERT macros return from this function only, so a caller carries on after a failure here.
void CheckFileAgainstDwebp(const TTempDir& Dir, const std::string& WebP, int Tolerance) {
  std::string error;
  TTestImage ref;
  ASSERT_TRUE(ReferenceDwebp(Dir, WebP, ref, error)) << error;
  const TBytes data = ReadFileData(WebP);
  int32_t w = 0, h = 0;
  TLumoraPixelBlock px = DecodeWebPBgra(data.data(), data.size(), w, h);
  ASSERT_TRUE(px) << "not decoded";
  ASSERT_EQ(w, ref.Width);
  ASSERT_EQ(h, ref.Height);
  std::string msg;
  EXPECT_TRUE(ImagesMatch(BgraToImage(px.get(), w, h), ref, Tolerance,
                          "webp-" + std::filesystem::path(WebP).stem().string(), msg))
      << msg;
}

void CheckAgainstDwebp(const TTempDir& Dir, const std::string& Name, const std::vector<std::string>& Source,
                       const std::vector<std::string>& CwebpArgs, int Tolerance) {
  SCOPED_TRACE(Name);
  const std::string png = Dir.File(Name + ".png"), webp = Dir.File(Name + ".webp");
  std::vector<std::string> args = Source;
  args.push_back("PNG32:" + png);
  std::string error;
  ASSERT_TRUE(RunTool("convert", args, &error)) << error;
  std::vector<std::string> c = CwebpArgs;
  // The caller's options come before the input and output names.
  c.insert(c.end(), {"-quiet", png, "-o", webp});
  ASSERT_TRUE(RunTool("cwebp", c, &error)) << error;
  CheckFileAgainstDwebp(Dir, webp, Tolerance);
}

void PutBe32(TBytes& Out, uint32_t V) {
  for (int s = 24; s >= 0; s -= 8) Out.push_back(static_cast<uint8_t>(V >> s));
}
void PutLe16(TBytes& Out, uint32_t V) {
  // The cast keeps the low byte, so 0x1234 is written as 34 12. Higher bits are ignored, which
  // lets PutLe24 pass its value on whole.
  Out.push_back(static_cast<uint8_t>(V));
  Out.push_back(static_cast<uint8_t>(V >> 8));
}
void PutLe24(TBytes& Out, uint32_t V) {
  PutLe16(Out, V);
  Out.push_back(static_cast<uint8_t>(V >> 16));
}
void PutLe32(TBytes& Out, uint32_t V) {
  PutLe24(Out, V);
  Out.push_back(static_cast<uint8_t>(V >> 24));
}
// The terminating zero is not written.
void PutText(TBytes& Out, const char* Text) {
  while (*Text) Out.push_back(static_cast<uint8_t>(*Text++));
}
