// Frame composition, the animated image, cursors, the player and the clock.
#include "render/graphics/animated_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

TLumoraImageHandle FakeImage(uintptr_t N) { return reinterpret_cast<TLumoraImageHandle>(N); }

TEST(TAnimCanvas, LimitsOfCanvasAndFrameList) {
  TBytes c;
  EXPECT_FALSE(AllocAnimCanvas(c, 0, 5));
  EXPECT_FALSE(AllocAnimCanvas(c, 8192, 8193));
  EXPECT_FALSE(AllocAnimCanvas(c, 2000000000, 2000000000));  // the product needs 64 bits
  EXPECT_TRUE(AllocAnimCanvas(c, 3, 2));
  EXPECT_EQ(c.size(), 24u);

  TLumoraRawAnimFrameArray frames;
  TBytes small(4, 1);
  for (size_t i = 0; i < 4096; ++i) ASSERT_TRUE(AppendAnimFrame(small, 1, frames));
  EXPECT_FALSE(AppendAnimFrame(small, 1, frames));
  EXPECT_EQ(frames.size(), 4096u);

  // 64 frames of 16,777,216 bytes fill the budget exactly; the 65th is refused. Checked without
  // allocating: the budget test comes before the copy.
  TLumoraRawAnimFrameArray big(64);
  TBytes canvas16m(16777216);
  EXPECT_FALSE(AnimFrameListHasRoom(big, canvas16m.size()));
  EXPECT_FALSE(AppendAnimFrame(canvas16m, 1, big));
  big.resize(63);
  EXPECT_TRUE(AnimFrameListHasRoom(big, canvas16m.size()));
  EXPECT_TRUE(AppendAnimFrame(canvas16m, 1, big));
  EXPECT_FALSE(AnimFrameListHasRoom(TLumoraRawAnimFrameArray(4096), 4));
  EXPECT_TRUE(AnimFrameListHasRoom(TLumoraRawAnimFrameArray(4095), 4));
}

TEST(TLumoraAnimComposer, MovesFramesAndDisposesOnTheNextCanvas) {
  TLumoraAnimComposer c;
  EXPECT_EQ(c.Canvas(), nullptr);  // before Alloc
  EXPECT_FALSE(c.Alloc(8192, 8193));
  ASSERT_TRUE(c.Alloc(3, 2));
  auto fill = [&](uint8_t V) {
    uint8_t* p = c.Canvas();
    std::memset(p, V, 24);
    return p;
  };
  // Frame 0: the canvas itself goes into the list, not a copy of it.
  const uint8_t* first = fill(1);
  ASSERT_TRUE(c.Append(10));
  ASSERT_EQ(c.Frames().size(), 1u);
  EXPECT_EQ(c.Frames()[0].Pixels.data(), first);
  EXPECT_EQ(c.Frames()[0].Delay, 10);
  // Its disposal (clear the right column) waits for the next canvas, which starts as a copy of frame 0.
  c.ClearRect(2, 0, 5, 5);
  EXPECT_EQ(c.Frames()[0].Pixels, TBytes(24, 1));
  uint8_t* second = c.Canvas();
  EXPECT_NE(second, first);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(second[(y * 3 + x) * 4], x == 2 ? 0 : 1);
  // Disposal "previous": only the saved rectangle comes back.
  c.SaveRect(-1, 1, 2, 9);  // clipped: (0, 1) 1 × 1
  second[12] = 7;           // (0, 1), inside the rectangle
  second[4] = 7;            // (1, 0), outside it
  ASSERT_TRUE(c.Append(20));
  c.RestoreRect();
  const uint8_t* third = c.Canvas();
  EXPECT_EQ(third[12], 1);
  EXPECT_EQ(third[4], 7);
  EXPECT_EQ(c.Frames()[1].Pixels[12], 7);
  // On a live canvas a disposal acts at once.
  c.ClearRect(0, 0, 1, 1);
  EXPECT_EQ(c.Canvas()[0], 0);
  ASSERT_EQ(c.Frames().size(), 2u);
}

TEST(TAnimCanvas, CompositeClipsAndBlends) {
  TBytes c;
  ASSERT_TRUE(AllocAnimCanvas(c, 2, 2));
  // Alpha 128 onto transparent keeps the source colours and alpha.
  const TBytes half = {10, 20, 30, 128};
  CompositeAnimFrame(c, 2, half, 0, 0, 1, 1, true);
  EXPECT_EQ(TBytes(c.begin(), c.begin() + 4), half);
  // Over an opaque pixel: out alpha 255, colours mixed.
  c[4] = 200, c[5] = 100, c[6] = 0, c[7] = 255;
  CompositeAnimFrame(c, 2, half, 1, 0, 1, 1, true);
  EXPECT_EQ(c[7], 255);
  EXPECT_EQ(c[4], (200 * 255 * 127 / 255 + 10 * 128 + 127) / 255);
  // A source far outside on every side writes nothing, and a large one is clipped.
  const TBytes before = c;
  TBytes red(4 * 9);
  for (size_t i = 0; i < red.size(); i += 4) red[i + 2] = 255, red[i + 3] = 255;
  CompositeAnimFrame(c, 2, red, -5, 0, 3, 3, false);
  CompositeAnimFrame(c, 2, red, 2, 0, 3, 3, false);
  CompositeAnimFrame(c, 2, red, 0, -3, 3, 3, false);
  EXPECT_EQ(c, before);
  CompositeAnimFrame(c, 2, red, -1, -1, 3, 3, false);
  for (size_t i = 0; i < c.size(); i += 4) EXPECT_EQ(c[i + 2], 255);
  // A short source buffer limits the rows.
  CompositeAnimFrame(c, 2, TBytes(8, 0), 0, 0, 2, 5, false);
  EXPECT_EQ(c[0 + 3], 0);
  EXPECT_EQ(c[8 + 3], 255);
  ClearAnimCanvasRect(c, 2, 2, 1, 1, 5, 5);
  EXPECT_EQ(c[12 + 3], 0);
  EXPECT_EQ(c[8 + 3], 255);
  TBytes saved;
  SnapshotAnimCanvas(c, saved);
  ClearAnimCanvasRect(c, 2, 2, -10, -10, 100, 100);
  RestoreAnimCanvas(c, TBytes(3));
  EXPECT_NE(c, saved);
  RestoreAnimCanvas(c, saved);
  EXPECT_EQ(c, saved);
}

TEST(TLumoraAnimatedImage, DelaysAndFrames) {
  TLumoraAnimatedImage a;
  EXPECT_EQ(a.FirstFrame(), nullptr);
  a.AddFrame(FakeImage(1), 0);
  a.AddFrame(FakeImage(2), -5);
  a.AddFrame(FakeImage(3), 70);
  EXPECT_EQ(a.GetFrame(0).Delay, 20);
  EXPECT_EQ(a.GetFrame(1).Delay, 20);
  EXPECT_EQ(a.GetFrame(2).Delay, 70);
  EXPECT_EQ(a.FirstFrame(), FakeImage(1));
  EXPECT_THROW(a.GetFrame(3), std::out_of_range);
}

TEST(TLumoraAnimationCursor, PlaysLoopsAndFinishesOnTheLastFrame) {
  TLumoraAnimatedImage a;
  for (uintptr_t i = 1; i <= 3; ++i) a.AddFrame(FakeImage(i), 100);
  a.SetLoopCount(2);
  TLumoraAnimationCursor c(nullptr, &a, 1000);
  std::vector<int> shown{c.FrameIndex()};
  int64_t now = 1000;
  for (int i = 0; i < 20 && !c.Finished(); ++i) {
    now = c.NextDue();
    if (c.Advance(now)) shown.push_back(c.FrameIndex());
  }
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 0, 1, 2}));
  EXPECT_TRUE(c.Finished());
  EXPECT_EQ(c.CurrentImage(), FakeImage(3));
  EXPECT_EQ(c.NextDue(), -1);
}

TEST(TLumoraAnimationCursor, LateAdvanceSkipsAndPauseShifts) {
  TLumoraAnimatedImage a;
  a.AddFrame(FakeImage(1), 100);
  a.AddFrame(FakeImage(2), 50);
  TLumoraAnimationCursor c(nullptr, &a, 0);
  EXPECT_FALSE(c.Advance(99));
  EXPECT_TRUE(c.Advance(1100));  // a second late
  EXPECT_EQ(c.NextDueTime(), 1150);
  c.Pause(1110);
  EXPECT_TRUE(c.IsPaused());
  c.Resume(1610);
  EXPECT_EQ(c.NextDueTime(), 1650);
  c.Resume(2000);  // without a pause: nothing
  EXPECT_EQ(c.NextDueTime(), 1650);

  TLumoraAnimatedImage one;
  one.AddFrame(FakeImage(1), 100);
  TLumoraAnimationCursor single(nullptr, &one, 0);
  EXPECT_FALSE(single.Advance(100000));
  EXPECT_EQ(single.NextDue(), -1);
  TLumoraAnimationCursor none(nullptr, nullptr, 0);
  EXPECT_EQ(none.CurrentImage(), nullptr);
}

class TStepTimeline : public TLumoraSvgAnimTimeline {
 public:
  explicit TStepTimeline(double Last) : Last_(Last) {}
  // A change every half second up to Last seconds.
  double NextEventTime(double T) const override {
    const double next = std::ceil(T * 2) / 2;
    return next <= Last_ ? next : std::numeric_limits<double>::infinity();
  }

 private:
  double Last_;
};

TEST(TLumoraTimedAnimationCursor, FollowsTheTimeline) {
  TLumoraTimedAnimationCursor c(nullptr, 1000, std::make_unique<TStepTimeline>(1.0));
  EXPECT_FALSE(c.Finished());
  EXPECT_EQ(c.NextDue(), 0);  // an event at 0 is due at once
  EXPECT_TRUE(c.Advance(1000));
  EXPECT_TRUE(c.Advance(1200));  // seeks 0.2 s: next event 0.5 s
  EXPECT_DOUBLE_EQ(c.NextEvent(), 500);
  EXPECT_EQ(c.NextDue(), 1500);
  EXPECT_FALSE(c.Advance(1400));
  EXPECT_TRUE(c.Advance(1500));
  EXPECT_TRUE(c.Advance(2100));  // past the last event
  EXPECT_TRUE(c.Finished());
  EXPECT_EQ(c.NextDue(), -1);
  EXPECT_DOUBLE_EQ(c.ElapsedSeconds(), 1.1);
}

TEST(TLumoraAnimationPlayer, FinishedTimelineWaitsForEver) {
  TLumoraAnimationPlayer p;
  EXPECT_EQ(p.TimeToNextFrame(), 15);
  EXPECT_FALSE(p.Step(true));
  p.SetTimeline(std::make_unique<TStepTimeline>(-1.0));  // no event at all
  EXPECT_FALSE(p.IsRunning());
  EXPECT_EQ(p.TimeToNextFrame(), 2147483647);

  p.SetTimeline(std::make_unique<TStepTimeline>(100.0));
  EXPECT_TRUE(p.IsRunning());
  EXPECT_FALSE(p.Step(false));  // an inactive view pauses the animation
  EXPECT_FALSE(p.IsRunning());
  EXPECT_TRUE(p.ResumeIfSuspended());
  EXPECT_TRUE(p.IsRunning());
  p.SetPaused(true);
  EXPECT_FALSE(p.ResumeIfSuspended());
  p.SetTimeline(std::make_unique<TStepTimeline>(100.0));
  EXPECT_TRUE(p.Cursor()->IsPaused());  // a new timeline follows the player's pause
  p.SetPaused(false);
  EXPECT_TRUE(p.IsRunning());
  p.SetTimeline(nullptr);
  EXPECT_EQ(p.ElapsedSeconds(), 0.0);
}

TEST(TAnimationClock, TimeToNextFrame) {
  EXPECT_EQ(TimeToNextFrame(1000, 1010), 15);
  EXPECT_EQ(TimeToNextFrame(1000, 1100), 100);
  EXPECT_EQ(TimeToNextFrame(1000, -1), 2147483647);
  EXPECT_EQ(TimeToNextFrame(1000, 0), 15);
  EXPECT_EQ(TimeToNextFrame(0, int64_t{1} << 40), 2147483647);
  const int64_t a = AnimationClockMs(), b = AnimationClockMs();
  EXPECT_GT(a, 0);
  EXPECT_LE(a, b);
}

}  // namespace
