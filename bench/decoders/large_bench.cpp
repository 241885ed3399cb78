// Large images (64 megapixels) decoded by our decoders beside reference decoders, in one run: the time of
// one decoding and the memory it needs at its peak above what the process held before.
//
// Every file of the folder named by PULSARIN_LARGE_IMAGES (run-large.sh makes it with make_large.py) gets
// "<file>/ours" (through the program's own entry points, reading a file stream as the program does),
// "<file>/pillow" (a python3 process with Pillow that times its own decoding and reports it), and for a still
// PNG "<file>/libpng" (libpng's simplified reader into B, G, R, A, in this process). A peer decodes as many
// frames as ours produced. Times are manual (the decoding alone: no process start, no freeing of the
// output); run with --benchmark_enable_random_interleaving=true and repetitions so that ours and the peers
// take turns.
//
// Counters: "peak_MiB" is the resident size's peak during the decoding less the size before it (the kernel's
// high-water mark, reset first), "output_MiB" the bytes of what the decoder hands out (ours: every frame;
// Pillow: the one frame it holds), "beyond_MiB" the difference.
#include "render/graphics/apng_decode.h"
#include "render/graphics/gif_decode.h"
#include "render/graphics/stream.h"
#include "render/graphics/webp_decoder.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The kernel's resident-size figures of this process, in KiB.
int64_t StatusKiB(const char* Field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(Field);
  while (std::getline(in, line))
    if (line.compare(0, n, Field) == 0 && line.size() > n && line[n] == ':')
      return std::stoll(line.substr(n + 1));
  return 0;
}

// Resets the high-water mark to the present resident size; returns that size. Free heap memory is handed
// back first, so that a decoding that reuses what an earlier one freed is still charged for it.
int64_t ResetPeak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return StatusKiB("VmRSS");
}

struct TDecoded {
  double Seconds = 0;
  double PeakMiB = 0;    // above the size before the decoding
  double OutputMiB = 0;  // the frames' bytes
  int Frames = 0;
  bool Animated = false;
};

// Ours, as the program reads the file: animations from a file stream, a still image through the still
// reader.
TDecoded DecodeOurs(const std::string& Path) {
  TDecoded r;
  TLumoraFileStream file;
  if (!file.Open(Path)) return r;
  const int64_t before = ResetPeak();
  const auto start = std::chrono::steady_clock::now();
  TLumoraRawAnimation animation;
  TLumoraPixelBlock still;
  int32_t w = 0, h = 0, stride = 0;
  if ((IsGifStream(&file) && DecodeGifFrames(&file, animation)) ||
      (file.Seek(0) && IsAnimatedPngStream(&file) && DecodeApngFrames(&file, animation))) {
    r.Frames = static_cast<int>(animation.Frames.size());
    r.Animated = true;
    r.OutputMiB = static_cast<double>(animation.Width) * animation.Height * 4 * r.Frames / 1048576.0;
  } else if (DecodeStillImage(&file, still, w, h, stride)) {
    r.Frames = 1;
    r.OutputMiB = static_cast<double>(stride) * h / 1048576.0;
  }
  r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.PeakMiB = static_cast<double>(StatusKiB("VmHWM") - before) / 1024.0;
  return r;
}

// libpng's simplified reader: the whole image as B, G, R, A (premultiplied, as ours hands it out).
TDecoded DecodeLibpng(const std::string& Path) {
  TDecoded r;
  const int64_t before = ResetPeak();
  const auto start = std::chrono::steady_clock::now();
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, Path.c_str())) {
    image.format = PNG_FORMAT_BGRA | PNG_FORMAT_FLAG_ASSOCIATED_ALPHA;
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[PNG_IMAGE_SIZE(image)]);
    if (png_image_finish_read(&image, nullptr, pixels.get(), 0, nullptr)) {
      r.Frames = 1;
      r.OutputMiB = static_cast<double>(PNG_IMAGE_SIZE(image)) / 1048576.0;
    }
    r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.PeakMiB = static_cast<double>(StatusKiB("VmHWM") - before) / 1024.0;
  }
  png_image_free(&image);
  return r;
}

// Pillow in its own process: it opens the file, loads Frames frames (each composed on the one canvas it
// keeps) and prints its decoding time, the growth of its resident size at the peak (measured as above) and
// the bytes of the image it holds at the end (one frame: its output).
const char* kPillowScript = R"(
import sys, time
from PIL import Image
def kib(field):
    for line in open('/proc/self/status'):
        if line.startswith(field + ':'):
            return int(line.split()[1])
path, frames = sys.argv[1], int(sys.argv[2])
open('/proc/self/clear_refs', 'w').write('5')
before = kib('VmRSS')
start = time.perf_counter()
im = Image.open(path)
for i in range(frames):
    im.seek(i)
    im.load()
seconds = time.perf_counter() - start
print(seconds, (kib('VmHWM') - before) / 1024.0, im.size[0] * im.size[1] * 4 / 1048576.0)
)";

TDecoded DecodePillow(const std::string& Path, int Frames) {
  TDecoded r;
  int out[2];
  if (pipe(out) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string frames = std::to_string(Frames);
  std::vector<char*> argv = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>("-c"),
                             const_cast<char*>(kPillowScript),      const_cast<char*>(Path.c_str()),
                             const_cast<char*>(frames.c_str()),     nullptr};
  pid_t pid = 0;
  const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  if (!started || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return r;
  if (std::sscanf(text.c_str(), "%lf %lf %lf", &r.Seconds, &r.PeakMiB, &r.OutputMiB) == 3) r.Frames = Frames;
  return r;
}

void Report(benchmark::State& State, const TDecoded& D) {
  State.counters["frames"] = D.Frames;
  State.counters["peak_MiB"] = D.PeakMiB;
  State.counters["output_MiB"] = D.OutputMiB;
  State.counters["beyond_MiB"] = D.PeakMiB - D.OutputMiB;
}

template <typename TFn>
void Register(const std::string& Name, TFn Decode) {
  benchmark::RegisterBenchmark(Name.c_str(),
                               [Decode](benchmark::State& State) {
                                 TDecoded d;
                                 for (auto _ : State) {
                                   d = Decode();
                                   if (d.Frames == 0) {
                                     State.SkipWithError("not decoded");
                                     break;
                                   }
                                   State.SetIterationTime(d.Seconds);
                                 }
                                 Report(State, d);
                               })
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

void RegisterLargeImages(const std::filesystem::path& Dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(Dir))
    if (entry.is_regular_file() && entry.path().extension() != ".py") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    const std::string file = path.string(), name = path.filename().string();
    // The peers decode as many frames as ours produced.
    const TDecoded probe = DecodeOurs(file);
    if (probe.Frames == 0) {
      std::fprintf(stderr, "%s: not decoded, left out\n", file.c_str());
      continue;
    }
    Register(name + "/ours", [file] { return DecodeOurs(file); });
    const int frames = probe.Frames;
    Register(name + "/pillow", [file, frames] { return DecodePillow(file, frames); });
    if (path.extension() == ".png" && !probe.Animated)
      Register(name + "/libpng", [file] { return DecodeLibpng(file); });
  }
}
