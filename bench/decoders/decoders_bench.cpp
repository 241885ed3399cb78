// Decoding speed of the image decoders on a fixed corpus: every file of the folder named by
// PULSARIN_DECODER_CORPUS (run.sh makes it) is decoded whole, all frames of an animation included. The
// "megapixels" counter is the pixels one decoding produces, so real time / megapixels is ms per megapixel.
#include "render/graphics/apng_decode.h"
#include "render/graphics/gif_decode.h"
#include "render/graphics/stream.h"
#include "render/graphics/webp_decoder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

// Decodes one file the way the program would; returns the pixels produced (0 on failure).
double DecodeOnce(const TBytes& Data) {
  TLumoraMemoryStream stream(Data.data(), Data.size());
  TLumoraRawAnimation a;
  if ((IsGifStream(&stream) && DecodeGifFrames(&stream, a)) ||
      (stream.Seek(0) && IsAnimatedPngStream(&stream) && DecodeApngFrames(&stream, a)) ||
      (stream.Seek(0) && IsAnimatedWebPStream(&stream) && DecodeWebPFrames(&stream, a)))
    return static_cast<double>(a.Width) * a.Height * static_cast<double>(a.Frames.size());
  int32_t w = 0, h = 0;
  if (TLumoraPixelBlock px = DecodeWebPBgra(Data.data(), Data.size(), w, h))
    return static_cast<double>(w) * h;
  return 0;
}

void RegisterCorpus(const std::filesystem::path& Dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(Dir))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    auto data =
        std::make_shared<TBytes>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const double pixels = DecodeOnce(*data);
    if (pixels == 0) {
      std::fprintf(stderr, "%s: not decoded, left out\n", path.c_str());
      continue;
    }
    benchmark::RegisterBenchmark(path.filename().c_str(),
                                 [data, pixels](benchmark::State& State) {
                                   for (auto _ : State) benchmark::DoNotOptimize(DecodeOnce(*data));
                                   State.counters["megapixels"] = pixels / 1e6;
                                   State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) *
                                                           static_cast<int64_t>(data->size()));
                                 })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);
  }
}

}  // namespace

// Large images beside reference decoders (large_bench.cpp).
void RegisterLargeImages(const std::filesystem::path& Dir);

int main(int argc, char** argv) {
  const char* dir = std::getenv("PULSARIN_DECODER_CORPUS");
  const char* large = std::getenv("PULSARIN_LARGE_IMAGES");
  const bool haveDir = dir && std::filesystem::is_directory(dir),
             haveLarge = large && std::filesystem::is_directory(large);
  if (!haveDir && !haveLarge) {
    std::fprintf(stderr,
                 "set PULSARIN_DECODER_CORPUS to a folder of images (bench/decoders/run.sh makes one), or "
                 "PULSARIN_LARGE_IMAGES to a folder of large ones (bench/decoders/run-large.sh)\n");
    return 2;
  }
  if (haveDir) RegisterCorpus(dir);
  if (haveLarge) RegisterLargeImages(large);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
