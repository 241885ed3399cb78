// Images for tests: reading PNG and PAM files and comparing pixels with a tolerance.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// 8-bit straight (not premultiplied) RGBA pixels, rows top to bottom.
struct TTestImage {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Rgba;

  const uint8_t* Pixel(int X, int Y) const { return &Rgba[(static_cast<size_t>(Y) * Width + X) * 4]; }
};

// Read an image; false with the reason in Error. PNG of any colour type and depth (reduced to 8-bit RGBA);
// PAM with TUPLTYPE RGB_ALPHA, RGB, GRAYSCALE or GRAYSCALE_ALPHA and MAXVAL 255.
// "R,G,B" of the pixel at X, Y.
inline std::string Rgb(const TTestImage& Image, int X, int Y) {
  const uint8_t* p = Image.Pixel(X, Y);
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

bool ReadPng(const std::string& Path, TTestImage& Image, std::string& Error);
bool ReadPam(const std::string& Path, TTestImage& Image, std::string& Error);
// Writes RGBA PAM or PNG (for failure artefacts and reference inputs).
bool WritePam(const std::string& Path, const TTestImage& Image);
bool WritePng(const std::string& Path, const TTestImage& Image);

struct TImageDiff {
  bool SameSize = false;
  int MaxDelta = 0;  // the largest difference of one channel
  size_t PixelsOverTolerance = 0;
  int FirstX = -1, FirstY = -1;  // the first pixel over the tolerance
  std::string Describe() const;
};

// Compares channel by channel. Pixels whose alpha is 0 in both images count as equal whatever their colour.
TImageDiff CompareImages(const TTestImage& A, const TTestImage& B, int Tolerance);

// A gtest-friendly check: true when the images match within Tolerance; otherwise false with a description
// in Message, and both images written as PNG beside the build tree's test output for inspection.
bool ImagesMatch(const TTestImage& Actual, const TTestImage& Expected, int Tolerance, const std::string& Name,
                 std::string& Message);
