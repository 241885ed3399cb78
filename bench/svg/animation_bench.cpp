// SMIL animation cost: computing every animated value of a document with N animations at one time, and how
// often the graphics layer's timed cursor wakes a view up for an animation that holds its value most of the
// time, against one that changes all the time (simulated clock: no waiting).
#include "render/graphics/animated_image.h"
#include "render/graphics/engine.h"
#include "render/svg/svg_renderer_canvas.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// N rects, each with a moving x, a colour cycle and a discrete visibility.
std::string AnimatedDocument(int N) {
  std::string s = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>";
  for (int i = 0; i < N / 3 + 1; ++i) {
    s += "<rect width='4' height='4' x='" + std::to_string(i % 100) + "'>";
    s += "<animate attributeName='x' values='0;50;20' keyTimes='0;0.3;1' dur='3s' repeatCount='indefinite'/>";
    s += "<animate attributeName='fill' values='red;#00ff00;blue' dur='2s' repeatCount='indefinite'/>";
    s += "<set attributeName='visibility' to='hidden' begin='1s;4s' dur='1s'/>";
    s += "</rect>";
  }
  return s + "</svg>";
}

void BM_EvaluateAnimations(benchmark::State& State) {
  const int n = static_cast<int>(State.range(0));
  TLumoraSvgCanvasRenderer r(GetThreadCanvas());
  float w, h;
  if (!r.LoadSvg(AnimatedDocument(n), w, h) || !r.HasAnimations()) {
    State.SkipWithError("the document did not load");
    return;
  }
  double t = 0;
  for (auto _ : State) {
    t += 0.016;
    r.SetAnimationTime(t);
    r.ApplyAnimations();
  }
  State.counters["animations"] = static_cast<double>(r.AnimationSet()->Animations().size());
  State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(r.AnimationSet()->Animations().size()));
}
BENCHMARK(BM_EvaluateAnimations)->RangeMultiplier(4)->Range(4, 4096);

// Wake-ups of a view's timer per second of animation, as the player schedules them: each tick advances the
// cursor and asks how long to wait (at least 15 ms).
void BM_AnimationWakeupsPerSecond(benchmark::State& State) {
  static const char* kDocuments[] = {
      // Holds its value: a blink twice a second, otherwise still.
      "<svg xmlns='http://www.w3.org/2000/svg'><rect width='4' height='4'>"
      "<animate attributeName='fill' values='red;red;blue;red' keyTimes='0;0.5;0.5;0.52' dur='1s' "
      "repeatCount='indefinite' calcMode='discrete'/></rect></svg>",
      // Frozen after one second.
      "<svg xmlns='http://www.w3.org/2000/svg'><rect width='4' height='4'>"
      "<animate attributeName='x' from='0' to='10' dur='1s' fill='freeze'/></rect></svg>",
      // Changes all the time.
      "<svg xmlns='http://www.w3.org/2000/svg'><rect width='4' height='4'>"
      "<animate attributeName='x' values='0;10;0' dur='1s' repeatCount='indefinite'/></rect></svg>",
  };
  static const char* kNames[] = {"holding", "frozen", "continuous"};
  const int which = static_cast<int>(State.range(0));
  TLumoraSvgCanvasRenderer r(GetThreadCanvas());
  float w, h;
  r.LoadSvg(kDocuments[which], w, h);
  constexpr int64_t kSeconds = 60;
  int64_t wakeups = 0, changes = 0;
  for (auto _ : State) {
    TLumoraTimedAnimationCursor cursor(nullptr, 0, r.CreateTimeline());
    int64_t now = 0;
    wakeups = changes = 0;
    while (now < kSeconds * 1000) {
      const int64_t due = cursor.NextDue();
      if (due < 0) break;  // finished: the timer stops
      now += TimeToNextFrame(now, due);
      ++wakeups;
      changes += cursor.Advance(now);
    }
  }
  State.SetLabel(kNames[which]);
  State.counters["wakeups_per_s"] = static_cast<double>(wakeups) / kSeconds;
  State.counters["redraws_per_s"] = static_cast<double>(changes) / kSeconds;
}
BENCHMARK(BM_AnimationWakeupsPerSecond)->DenseRange(0, 2);

}  // namespace
