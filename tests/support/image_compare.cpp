// PNG and PAM reading and image comparison for tests.
#include "tests/support/image_compare.h"

#include "tests/support/temp_dir.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// Loads PNG and PAM files into one RGBA layout, writes that layout back, and compares two such
// images pixel by pixel. The readers return false with a reason in Error, and the PAM reader
// leaves the image untouched until the whole file has proved valid. ImagesMatch sits on top: it
// runs CompareImages and, on a mismatch, saves both images and builds its message from Describe.
bool ReadPng(const std::string& Path, TTestImage& Image, std::string& Error) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, Path.c_str())) {
    Error = Path + ": " + img.message;
    return false;
  }
  // Has to come after the begin call, which fills in the file's own format, and before
  // PNG_IMAGE_SIZE, which depends on it. As RGBA, a 10 by 5 image needs 200 bytes.
  img.format = PNG_FORMAT_RGBA;
  Image.Width = static_cast<int>(img.width);
  Image.Height = static_cast<int>(img.height);
  Image.Rgba.assign(PNG_IMAGE_SIZE(img), 0);
  if (!png_image_finish_read(&img, nullptr, Image.Rgba.data(), 0, nullptr)) {
    Error = Path + ": " + img.message;
    png_image_free(&img);
    return false;
  }
  return true;
}

bool WritePng(const std::string& Path, const TTestImage& Image) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(Image.Width);
  img.height = static_cast<png_uint_32>(Image.Height);
  img.format = PNG_FORMAT_RGBA;
  // The zero arguments ask for no 16-bit conversion and for tightly packed rows, which is how Rgba
  // is laid out.
  return png_image_write_to_file(&img, Path.c_str(), 0, Image.Rgba.data(), 0, nullptr) != 0;
}

bool ReadPam(const std::string& Path, TTestImage& Image, std::string& Error) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) {
    Error = "cannot read " + Path;
    return false;
  }
  std::string line;
  std::getline(in, line);
  if (line != "P7") {
    Error = Path + ": not a PAM file";
    return false;
  }
  int width = 0, height = 0, depth = 0, maxval = 0;
  std::string tupl;
  // Header lines may come in any order, and unknown keys are skipped. A missing size, DEPTH or
  // MAXVAL stays 0 and is rejected below.
  while (std::getline(in, line) && line != "ENDHDR") {
    std::istringstream ss(line);
    std::string key;
    ss >> key;
    if (key == "WIDTH")
      ss >> width;
    else if (key == "HEIGHT")
      ss >> height;
    else if (key == "DEPTH")
      ss >> depth;
    else if (key == "MAXVAL")
      ss >> maxval;
    else if (key == "TUPLTYPE")
      ss >> tupl;
  }
  if (width <= 0 || height <= 0 || maxval != 255 || depth < 1 || depth > 4) {
    Error = Path + ": unsupported PAM header";
    return false;
  }
  std::vector<uint8_t> raw(static_cast<size_t>(width) * height * depth);
  in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  if (static_cast<size_t>(in.gcount()) != raw.size()) {
    Error = Path + ": truncated PAM data";
    return false;
  }
  Image.Width = width;
  Image.Height = height;
  // Alpha starts at 255, so depths 1 and 3, which carry none, come out opaque.
  Image.Rgba.assign(static_cast<size_t>(width) * height * 4, 255);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    const uint8_t* s = &raw[i * depth];
    uint8_t* d = &Image.Rgba[i * 4];
    if (depth >= 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      if (depth == 4) d[3] = s[3];
    } else {
      // Grey is copied to all three colours: at depth 2 the bytes 80 40 become 80 80 80 40.
      d[0] = d[1] = d[2] = s[0];
      if (depth == 2) d[3] = s[1];
    }
  }
  return true;
}

bool WritePam(const std::string& Path, const TTestImage& Image) {
  std::ofstream out(Path, std::ios::binary);
  out << "P7\nWIDTH " << Image.Width << "\nHEIGHT " << Image.Height
      << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  out.write(reinterpret_cast<const char*>(Image.Rgba.data()),
            static_cast<std::streamsize>(Image.Rgba.size()));
  // A stream that failed to open stays failed through the writes, so this reports that case too.
  return static_cast<bool>(out);
}

std::string TImageDiff::Describe() const {
  if (!SameSize) return "the images differ in size";
  std::ostringstream ss;
  ss << PixelsOverTolerance << " pixels over the tolerance, largest channel difference " << MaxDelta;
  // FirstX stays -1 when no pixel exceeded the tolerance, and the position is then left out.
  if (FirstX >= 0) ss << ", first at (" << FirstX << ", " << FirstY << ")";
  return ss.str();
}

TImageDiff CompareImages(const TTestImage& A, const TTestImage& B, int Tolerance) {
  TImageDiff d;
  // The buffer sizes are compared too, because Pixel indexes without a bounds check.
  d.SameSize = A.Width == B.Width && A.Height == B.Height && A.Rgba.size() == B.Rgba.size();
  if (!d.SameSize) return d;
  for (int y = 0; y < A.Height; ++y)
    for (int x = 0; x < A.Width; ++x) {
      const uint8_t* a = A.Pixel(x, y);
      const uint8_t* b = B.Pixel(x, y);
      // Skipped before MaxDelta is updated, so hidden colours do not show up in the report either.
      if (a[3] == 0 && b[3] == 0) continue;
      int worst = 0;
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int{a[c]} - int{b[c]}));
      d.MaxDelta = std::max(d.MaxDelta, worst);
      // A difference equal to the tolerance passes: 200 against 203 counts at tolerance 2 but not
      // at 3. MaxDelta includes differences within the tolerance as well.
      if (worst > Tolerance) {
        if (d.PixelsOverTolerance++ == 0) {
          d.FirstX = x;
          d.FirstY = y;
        }
      }
    }
  return d;
}

// Message and the disk are left alone on a match. Name becomes part of the file names, so a second
// failure under the same name overwrites the first one's images.
bool ImagesMatch(const TTestImage& Actual, const TTestImage& Expected, int Tolerance, const std::string& Name,
                 std::string& Message) {
  const TImageDiff d = CompareImages(Actual, Expected, Tolerance);
  if (d.SameSize && d.PixelsOverTolerance == 0) return true;
  const std::string dir = BinaryDir() + "/test-artefacts";
  std::filesystem::create_directories(dir);
  WritePng(dir + "/" + Name + ".actual.png", Actual);
  WritePng(dir + "/" + Name + ".expected.png", Expected);
  Message = Name + ": " + d.Describe() + " (images in " + dir + ")";
  return false;
}
