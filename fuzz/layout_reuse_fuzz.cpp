// Fuzz target for the placements a layout keeps and reuses (kept measurements and layouts, the probes of
// shrink-to-fit boxes): the input chooses a random layout tree (tests/layout/random_layout_tree.h), which is
// laid out with them and again afresh everywhere, at the width and depth the input picks.
//
// Checked: both layouts place every box the same, box for box (a layout that ran past the budget of fresh
// layouts is not compared: past it boxes keep earlier layouts on purpose).
//
// The input's bytes are the random numbers, four at a time; once they run out the numbers come from a
// generator seeded with a hash of the input, so a short input still makes a full tree.
#include "render/layout/render_item.h"
#include "tests/layout/random_layout_tree.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The numbers of one input: its bytes, then the seeded generator.
std::function<uint32_t()> InputNumbers(const uint8_t* Data, size_t Size) {
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (size_t i = 0; i < Size; ++i) hash = (hash ^ Data[i]) * 1099511628211ull;
  std::vector<uint8_t> bytes(Data, Data + Size);
  return [bytes = std::move(bytes), at = size_t{0}, rng = std::mt19937_64(hash)]() mutable {
    if (at + 4 <= bytes.size()) {
      uint32_t v;
      std::memcpy(&v, bytes.data() + at, 4);
      at += 4;
      return v;
    }
    return static_cast<uint32_t>(rng());
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 4096) return 0;
  // The first byte picks the container's width (20 to 795 px) and the tree's depth (2 to 4).
  const uint8_t pick = Size > 0 ? Data[0] : 0;
  const float width = 20.0f + static_cast<float>((pick & 31) * 25);
  const int depth = 2 + (pick >> 5) % 3;
  const std::function<uint32_t()> numbers = InputNumbers(Size > 0 ? Data + 1 : Data, Size > 0 ? Size - 1 : 0);
  const std::vector<TLumoraPosition> reused = LayOutRandomTree(numbers, depth, width, /*Afresh=*/false);
  if (LastLayoutPlaceCount() >= kMaxPlacesPerLayout) return 0;
  const std::vector<TLumoraPosition> fresh = LayOutRandomTree(numbers, depth, width, /*Afresh=*/true);
  if (LastLayoutPlaceCount() >= kMaxPlacesPerLayout) return 0;
  const int64_t i = FirstDifferentBox(reused, fresh);
  if (i < 0) return 0;
  if (static_cast<size_t>(i) < reused.size() && static_cast<size_t>(i) < fresh.size())
    std::fprintf(stderr, "layout reuse: box %lld is %s with kept placements, %s afresh\n",
                 static_cast<long long>(i), Str(reused[i]).c_str(), Str(fresh[i]).c_str());
  else
    std::fprintf(stderr, "layout reuse: %zu boxes with kept placements, %zu afresh\n", reused.size(),
                 fresh.size());
  std::abort();
}
