// Animations: frame composition, the decoded animation, cursors, the player and the clock.
#include "render/graphics/animated_image.h"

#include "base/large_buffers.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

// Builds the full-size frames of an animation and decides when each is due. Frames are drawn on a
// canvas of four bytes per pixel, through the free canvas functions or through
// TLumoraAnimComposer, which gives its buffer to the frame list and copies it back only when
// drawing goes on. Blending works on straight alpha, not on what PremultiplyBgra yields. A cursor
// holds the place reached in a TLumoraAnimatedImage or an SVG timeline, and TLumoraAnimationPlayer
// drives a timeline cursor by AnimationClockMs. Times are in milliseconds, and a due time of -1
// means that nothing is awaited.
void PremultiplyBgra(uint8_t* Pixels, size_t PixelCount) {
  for (size_t i = 0; i < PixelCount; ++i) {
    uint8_t* p = Pixels + i * 4;
    const unsigned a = p[3];
    if (a == 255) continue;
    if (a == 0) {
      p[0] = p[1] = p[2] = 0;
      continue;
    }
    // Adding 127 rounds to the nearest value: 200 at alpha 128 gives 25727 / 255 = 100. A second
    // pass over the same pixels would darken them again.
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * a + 127) / 255);
  }
}

bool AllocAnimCanvas(TBytes& Canvas, int32_t Width, int32_t Height) {
  if (Width < 1 || Height < 1) return false;
  // Multiplied in 64 bits, so that a huge size meets the limit instead of wrapping below it. A
  // refused size leaves Canvas untouched.
  const int64_t pixels = static_cast<int64_t>(Width) * Height;
  if (pixels > kLumoraMaxPixels) return false;
  AssignLargeBuffer(Canvas, static_cast<size_t>(pixels) * 4);
  return true;
}

void SnapshotAnimCanvas(const TBytes& Canvas, TBytes& Saved) { Saved = Canvas; }

void RestoreAnimCanvas(TBytes& Canvas, const TBytes& Saved) {
  // A missing snapshot or one of another size leaves the canvas as it is.
  if (!Saved.empty() && Saved.size() == Canvas.size()) Canvas = Saved;
}

void ClearAnimCanvasRect(TBytes& Canvas, int32_t CanvasWidth, int32_t CanvasHeight, int32_t X, int32_t Y,
                         int32_t W, int32_t H) {
  if (CanvasWidth < 1 || W < 1 || H < 1) return;
  // Only whole rows that the buffer really holds count, whatever CanvasHeight says.
  const int64_t rows = std::min<int64_t>(
      CanvasHeight, static_cast<int64_t>(Canvas.size() / (static_cast<size_t>(CanvasWidth) * 4)));
  // The edges are 64-bit so that X + W cannot overflow. X = -5 and W = 10 on a canvas 8 wide clear
  // columns 0 to 4.
  const int64_t x0 = std::max<int64_t>(X, 0), y0 = std::max<int64_t>(Y, 0);
  const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(X) + W, CanvasWidth);
  const int64_t y1 = std::min<int64_t>(static_cast<int64_t>(Y) + H, rows);
  if (x0 >= x1 || y0 >= y1) return;
  for (int64_t y = y0; y < y1; ++y)
    std::memset(&Canvas[static_cast<size_t>((y * CanvasWidth + x0) * 4)], 0,
                static_cast<size_t>((x1 - x0) * 4));
}

void CompositeAnimRow(uint8_t* Dest, const uint8_t* Source, size_t Pixels, bool Blend) {
  // Without Blend the source replaces alpha as well, so its transparent pixels erase what was
  // there.
  if (!Blend) {
    std::memcpy(Dest, Source, Pixels * 4);
    return;
  }
  for (size_t i = 0; i < Pixels; ++i, Source += 4, Dest += 4) {
    const unsigned a = Source[3];
    if (a == 255) {
      std::memcpy(Dest, Source, 4);
      continue;
    }
    if (a == 0) continue;
    const unsigned da = Dest[3];
    // Source-over on straight alpha: the colours are weighted by alpha and divided by the
    // resulting alpha o. Source 200 at alpha 128 over an opaque 100 gives o = 128 + 127 = 255 and
    // (12700 + 25600 + 127) / 255 = 150.
    const unsigned o = a + (da * (255 - a) + 127) / 255;
    if (o == 0) {
      std::memset(Dest, 0, 4);
      continue;
    }
    for (int c = 0; c < 3; ++c) {
      const unsigned v = (Dest[c] * da * (255 - a) / 255 + Source[c] * a + o / 2) / o;
      // Rounding can carry v past 255: white at alpha 128 over white at alpha 1 gives o = 128 and
      // v = 256, which would wrap to 0 without the limit.
      Dest[c] = static_cast<uint8_t>(std::min(255u, v));
    }
    Dest[3] = static_cast<uint8_t>(o);
  }
}

void CompositeAnimFrame(TBytes& Canvas, int32_t CanvasWidth, const uint8_t* Source, size_t SourceLength,
                        int32_t X, int32_t Y, int32_t SourceWidth, int32_t SourceHeight, bool Blend) {
  if (CanvasWidth < 1 || SourceWidth < 1 || SourceHeight < 1 || !Source) return;
  const int64_t canvasRows = static_cast<int64_t>(Canvas.size() / (static_cast<size_t>(CanvasWidth) * 4));
  // A source shorter than its stated height is drawn only as far as its complete rows go.
  const int64_t srcRows = std::min<int64_t>(
      SourceHeight, static_cast<int64_t>(SourceLength / (static_cast<size_t>(SourceWidth) * 4)));
  // The clip is kept in source coordinates. X = -3 with a source 10 wide on a canvas 5 wide copies
  // source columns 3 to 7 to canvas columns 0 to 4.
  const int64_t sx0 = std::max<int64_t>(0, -static_cast<int64_t>(X));
  const int64_t sy0 = std::max<int64_t>(0, -static_cast<int64_t>(Y));
  const int64_t sx1 = std::min<int64_t>(SourceWidth, static_cast<int64_t>(CanvasWidth) - X);
  const int64_t sy1 = std::min<int64_t>(srcRows, canvasRows - Y);
  if (sx0 >= sx1 || sy0 >= sy1) return;
  for (int64_t sy = sy0; sy < sy1; ++sy)
    CompositeAnimRow(&Canvas[static_cast<size_t>(((sy + Y) * CanvasWidth + sx0 + X) * 4)],
                     Source + static_cast<size_t>((sy * SourceWidth + sx0) * 4),
                     static_cast<size_t>(sx1 - sx0), Blend);
}

bool AnimFrameListHasRoom(const TLumoraRawAnimFrameArray& Frames, size_t FrameBytes) {
  if (Frames.size() > kMaxAnimFrames - 1) return false;
  // The new frame is counted in, and every frame is taken to be FrameBytes long, so the limit
  // holds only for lists of equal-sized frames.
  return (static_cast<uint64_t>(Frames.size()) + 1) * FrameBytes <= kMaxAnimFrameBytes;
}

bool AppendAnimFrame(const TBytes& Canvas, int32_t Delay, TLumoraRawAnimFrameArray& Frames) {
  if (!AnimFrameListHasRoom(Frames, Canvas.size())) return false;
  // The frame gets a copy, so the caller can go on drawing on the same canvas.
  Frames.push_back(TLumoraRawAnimFrame{Canvas, Delay});
  return true;
}

// ---- TLumoraAnimComposer ----

bool TLumoraAnimComposer::Alloc(int32_t Width, int32_t Height) {
  // A refused size returns before any field changes, so the frames composed so far survive.
  if (!AllocAnimCanvas(Canvas_, Width, Height)) return false;
  Width_ = Width;
  Height_ = Height;
  Live_ = true;
  Pending_ = pdNone;
  Saved_.clear();
  SavedRect_ = TRect{};
  Frames_.clear();
  return true;
}

bool TLumoraAnimComposer::HasRoom() const {
  // Worked out from the dimensions, because Canvas_ no longer holds the pixels after Append.
  return AnimFrameListHasRoom(Frames_, static_cast<size_t>(Width_) * static_cast<size_t>(Height_) * 4);
}

// After Append the canvas is rebuilt here from the last frame, and then the clearing or restoring
// asked for meanwhile is applied. Fetch the pointer anew after each Append, as the earlier buffer
// now belongs to the stored frame. Null when there is neither a canvas nor a frame.
uint8_t* TLumoraAnimComposer::Canvas() {
  if (!Live_) {
    if (Frames_.empty()) return nullptr;
    AssignLargeBuffer(Canvas_, Frames_.back().Pixels);
    Live_ = true;
    const TPending op = Pending_;
    Pending_ = pdNone;
    Apply(op, PendingRect_);
  }
  return Canvas_.data();
}

// Rectangles are clipped before they are stored or applied, so Apply can index the canvas without
// checks of its own.
TLumoraAnimComposer::TRect TLumoraAnimComposer::Clip(int32_t X, int32_t Y, int32_t W, int32_t H) const {
  if (W < 1 || H < 1) return TRect{};
  const int64_t x0 = std::max<int64_t>(X, 0), y0 = std::max<int64_t>(Y, 0);
  const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(X) + W, Width_);
  const int64_t y1 = std::min<int64_t>(static_cast<int64_t>(Y) + H, Height_);
  if (x0 >= x1 || y0 >= y1) return TRect{};
  return TRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
               static_cast<int32_t>(y1 - y0)};
}

void TLumoraAnimComposer::SaveRect(int32_t X, int32_t Y, int32_t W, int32_t H) {
  // This comes first because it may carry out a pending restore, which still needs the old Saved_
  // and must show in the pixels saved now.
  uint8_t* canvas = Canvas();
  SavedRect_ = Clip(X, Y, W, H);
  const size_t rowBytes = static_cast<size_t>(SavedRect_.W) * 4;
  Saved_.resize(rowBytes * static_cast<size_t>(SavedRect_.H));
  if (!canvas) return;
  for (int32_t r = 0; r < SavedRect_.H; ++r)
    std::memcpy(&Saved_[static_cast<size_t>(r) * rowBytes],
                canvas + (static_cast<size_t>(SavedRect_.Y + r) * static_cast<size_t>(Width_) +
                          static_cast<size_t>(SavedRect_.X)) *
                             4,
                rowBytes);
}

bool TLumoraAnimComposer::Append(int32_t Delay) {
  // A second Append needs a call of Canvas() in between, since the first one gave the buffer away.
  if (!Live_ || !HasRoom()) return false;
  Frames_.emplace_back();  // may throw: the canvas is still whole then
  Frames_.back().Pixels.swap(Canvas_);
  Frames_.back().Delay = Delay;
  Live_ = false;
  Pending_ = pdNone;
  return true;
}

// Called after Append, this only notes the rectangle, and Canvas() clears it in the next copy
// while the stored frame stays whole. Called before Append, it changes the frame about to be
// stored. Only the latest clear or restore request is kept.
void TLumoraAnimComposer::ClearRect(int32_t X, int32_t Y, int32_t W, int32_t H) {
  const TRect r = Clip(X, Y, W, H);
  if (Live_) {
    Apply(pdClear, r);
  } else {
    Pending_ = pdClear;
    PendingRect_ = r;
  }
}

void TLumoraAnimComposer::RestoreRect() {
  if (Live_) {
    Apply(pdRestore, SavedRect_);
  } else {
    Pending_ = pdRestore;
    PendingRect_ = SavedRect_;
  }
}

void TLumoraAnimComposer::Apply(TPending Op, TRect R) {
  if (Op == pdNone || R.W < 1 || R.H < 1) return;
  const size_t rowBytes = static_cast<size_t>(R.W) * 4;
  // Saved_ holds the rows packed without gaps, so its size must match the rectangle exactly or the
  // rows would be misread.
  if (Op == pdRestore && Saved_.size() != rowBytes * static_cast<size_t>(R.H)) return;
  for (int32_t r = 0; r < R.H; ++r) {
    uint8_t* row =
        &Canvas_[(static_cast<size_t>(R.Y + r) * static_cast<size_t>(Width_) + static_cast<size_t>(R.X)) * 4];
    if (Op == pdClear)
      std::memset(row, 0, rowBytes);
    else
      std::memcpy(row, &Saved_[static_cast<size_t>(r) * rowBytes], rowBytes);
  }
}

// ---- TLumoraAnimatedImage ----

void TLumoraAnimatedImage::AddFrame(TLumoraImageHandle Image, int32_t Delay) {
  // Shorter delays, zero and negative ones included, become 20 ms.
  Frames_.push_back(TLumoraAnimFrame{Image, std::max(Delay, 20)});
}

const TLumoraAnimFrame& TLumoraAnimatedImage::GetFrame(int32_t Index) const {
  if (Index < 0 || static_cast<size_t>(Index) >= Frames_.size())
    throw std::out_of_range("List index out of bounds");
  return Frames_[static_cast<size_t>(Index)];
}

TLumoraImageHandle TLumoraAnimatedImage::FirstFrame() const {
  return Frames_.empty() ? nullptr : Frames_.front().Image;
}

// ---- Cursors ----

void TLumoraAnimationCursorBase::Pause(int64_t Now) {
  // Zero stands for not paused. A repeated Pause keeps the first time, so the whole break is
  // counted.
  if (PauseTime_ == 0) PauseTime_ = Now;
}

void TLumoraAnimationCursorBase::Resume(int64_t Now) {
  // Paused at 1000 and resumed at 1500, the cursor is shifted by 500 and goes on where it stopped.
  if (PauseTime_ != 0 && PauseTime_ < Now) Shift(Now - PauseTime_);
  PauseTime_ = 0;
}

TLumoraAnimationCursor::TLumoraAnimationCursor(const void* Owner, const TLumoraAnimatedImage* Animation,
                                               int64_t StartTime)
    : TLumoraAnimationCursorBase(Owner), Animation_(Animation) {
  if (Animation_ && Animation_->FrameCount() > 0) NextDueTime_ = StartTime + Animation_->GetFrame(0).Delay;
}

bool TLumoraAnimationCursor::Advance(int64_t Now) {
  if (Finished_ || !Animation_ || Animation_->FrameCount() < 2 || Now < NextDueTime_) return false;
  if (FrameIndex_ < Animation_->FrameCount() - 1) {
    ++FrameIndex_;
  } else {
    ++LoopsDone_;
    // A loop is counted when its last frame has run out. At the limit FrameIndex_ stays on that
    // last frame; a LoopCount of 0 or less repeats without end.
    if (Animation_->LoopCount() > 0 && LoopsDone_ >= Animation_->LoopCount()) {
      Finished_ = true;
      return false;
    }
    FrameIndex_ = 0;
  }
  const int32_t delay = Animation_->GetFrame(FrameIndex_).Delay;
  // Counting from the old due time keeps the pace despite small delays: due 1000, delay 100,
  // called at 1030 gives 1100. Called at 1250 it starts afresh at 1350, so missed frames are not
  // rushed through.
  NextDueTime_ += delay;
  if (Now >= NextDueTime_) NextDueTime_ = Now + delay;
  return true;
}

int64_t TLumoraAnimationCursor::NextDue() const {
  if (Finished_ || !Animation_ || Animation_->FrameCount() < 2) return -1;
  return NextDueTime_;
}

TLumoraImageHandle TLumoraAnimationCursor::CurrentImage() const {
  if (!Animation_ || FrameIndex_ < 0 || FrameIndex_ >= Animation_->FrameCount()) return nullptr;
  return Animation_->GetFrame(FrameIndex_).Image;
}

TLumoraTimedAnimationCursor::TLumoraTimedAnimationCursor(const void* Owner, int64_t StartTime,
                                                         std::unique_ptr<TLumoraSvgAnimTimeline> Timeline)
    : TLumoraAnimationCursorBase(Owner), Timeline_(std::move(Timeline)), StartTime_(StartTime) {
  Seek(0);
}

void TLumoraTimedAnimationCursor::Seek(double TimeMs) {
  // The timeline counts in seconds, the cursor in milliseconds. No timeline means no further
  // event, which finishes the cursor.
  NextEvent_ = Timeline_ ? Timeline_->NextEventTime(TimeMs / 1000.0) * 1000.0
                         : std::numeric_limits<double>::infinity();
  Finished_ = std::isinf(NextEvent_) || std::isnan(NextEvent_);
}

bool TLumoraTimedAnimationCursor::Advance(int64_t Now) {
  if (Finished_ || IsPaused()) return false;
  Elapsed_ = StartTime_ < Now ? static_cast<double>(Now - StartTime_) : 0.0;
  if (Elapsed_ >= NextEvent_) {
    // The search starts from the elapsed time, not from the event just reached, so a late call
    // does not replay the gap.
    Seek(Elapsed_);
    return true;
  }
  return false;
}

int64_t TLumoraTimedAnimationCursor::NextDue() const {
  if (Finished_ || IsPaused()) return -1;
  if (NextEvent_ <= Elapsed_) return 0;
  // Rounded up so that the wake-up does not come before the event: one at 33.4 is awaited until
  // 34.
  const double due = static_cast<double>(StartTime_) + std::ceil(NextEvent_);
  // Converting a double beyond the int64_t range is undefined, so far-off events are capped.
  if (due >= 9.2e18) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(due);
}

// ---- Player ----

void TLumoraAnimationPlayer::SetTimeline(std::unique_ptr<TLumoraSvgAnimTimeline> Timeline) {
  Cursor_.reset();
  if (!Timeline) return;
  const int64_t now = AnimationClockMs();
  Cursor_ = std::make_unique<TLumoraTimedAnimationCursor>(nullptr, now, std::move(Timeline));
  // A timeline set during a pause is held at its own start time, so it begins from zero on
  // resuming.
  if (Paused_) Cursor_->Pause(now);
}

bool TLumoraAnimationPlayer::ResumeIfSuspended() {
  // Ends only the pause that Step(false) made; one set through SetPaused stays.
  if (!Cursor_ || Paused_ || !Cursor_->IsPaused()) return false;
  Cursor_->Resume(AnimationClockMs());
  return true;
}

bool TLumoraAnimationPlayer::Step(bool Active) {
  if (!Cursor_) return false;
  // This does not lift an earlier suspension, so ResumeIfSuspended has to be called first when the
  // player becomes active again.
  if (Active) return Cursor_->Advance(AnimationClockMs());
  Cursor_->Pause(AnimationClockMs());
  return false;
}

bool TLumoraAnimationPlayer::IsRunning() const {
  return Cursor_ && !Cursor_->IsPaused() && !Cursor_->Finished();
}

int32_t TLumoraAnimationPlayer::TimeToNextFrame() const {
  if (!Cursor_) return 15;
  return ::TimeToNextFrame(AnimationClockMs(), Cursor_->NextDue());
}

void TLumoraAnimationPlayer::SetPaused(bool Value) {
  Paused_ = Value;
  if (!Cursor_) return;
  // If Step(false) has already paused the cursor, its earlier pause time stands.
  if (Value)
    Cursor_->Pause(AnimationClockMs());
  else
    Cursor_->Resume(AnimationClockMs());
}

double TLumoraAnimationPlayer::ElapsedSeconds() const { return Cursor_ ? Cursor_->ElapsedSeconds() : 0.0; }

// ---- Clock ----

int64_t AnimationClockMs() {
  timespec ts{};
  // The monotonic clock does not jump when the wall time is set, so due times and pause lengths
  // stay valid.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The counter's frequency here is 10^9 per second; whole seconds and the remainder are scaled apart so
  // that nothing overflows.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int32_t TimeToNextFrame(int64_t Now, int64_t Due) {
  const uint64_t now = static_cast<uint64_t>(Now), due = static_cast<uint64_t>(Due);
  // Due = -1 is the largest unsigned value and so gives the longest wait.
  if (now + 15 >= due) return 15;
  // The wait is at least 15 ms: due 1000 gives 100 at 900 but 15 at 990 and at any later time. The
  // cap keeps the result within int32_t.
  return static_cast<int32_t>(std::min<uint64_t>(due - now, 2147483647u));
}
