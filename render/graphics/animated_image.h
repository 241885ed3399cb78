// Animations: the frame-composition helpers of the animation decoders, the decoded animation as canvas
// images, cursors that advance an animation against a millisecond clock, the player of SVG timelines, and
// the clock itself.
//
// Nothing here draws. The owner of a cursor asks it which frame to show (or how far a timeline has run),
// advances it from its timer, and schedules the timer with TimeToNextFrame so that idle animations cost
// nothing. All times are milliseconds of AnimationClockMs.
#pragma once

#include "base/bytes.h"
#include "render/graphics/image_handle.h"
#include "render/graphics/raw_animation.h"
#include "render/graphics/types.h"

#include <cstdint>
#include <memory>
#include <vector>

// ---- Frame composition on a working canvas (B, G, R, A bytes, straight alpha, rows top to bottom) ----

// The most frames an animation keeps and the most frame bytes in all (a working canvas has at most
// kLumoraMaxPixels pixels).
inline constexpr size_t kMaxAnimFrames = 4096;
inline constexpr uint64_t kMaxAnimFrameBytes = 1073741824;

// Canvas becomes Width × Height × 4 zero bytes; false (Canvas unchanged) for a side below 1 or more than
// kLumoraMaxPixels pixels.
bool AllocAnimCanvas(TBytes& Canvas, int32_t Width, int32_t Height);
void SnapshotAnimCanvas(const TBytes& Canvas, TBytes& Saved);
// Canvas becomes Saved, only when Saved is not empty and both have the same length.
void RestoreAnimCanvas(TBytes& Canvas, const TBytes& Saved);
// Clears the rectangle to transparent black, clipped to the canvas.
void ClearAnimCanvasRect(TBytes& Canvas, int32_t CanvasWidth, int32_t CanvasHeight, int32_t X, int32_t Y,
                         int32_t W, int32_t H);
// Puts a SourceWidth × SourceHeight frame at (X, Y), clipped on all sides. Blend false copies the pixels;
// true composes them with straight-alpha source-over.
void CompositeAnimFrame(TBytes& Canvas, int32_t CanvasWidth, const uint8_t* Source, size_t SourceLength,
                        int32_t X, int32_t Y, int32_t SourceWidth, int32_t SourceHeight, bool Blend);
inline void CompositeAnimFrame(TBytes& Canvas, int32_t CanvasWidth, const TBytes& Source, int32_t X,
                               int32_t Y, int32_t SourceWidth, int32_t SourceHeight, bool Blend) {
  CompositeAnimFrame(Canvas, CanvasWidth, Source.data(), Source.size(), X, Y, SourceWidth, SourceHeight,
                     Blend);
}
// Puts Pixels source pixels onto the canvas pixels at Dest: Blend false copies them, true composes them
// with straight-alpha source-over (one row of CompositeAnimFrame).
void CompositeAnimRow(uint8_t* Dest, const uint8_t* Source, size_t Pixels, bool Blend);
// Appends a copy of Canvas with Delay; false (nothing appended) when the list already holds kMaxAnimFrames
// frames or the frames would exceed kMaxAnimFrameBytes in all.
bool AppendAnimFrame(const TBytes& Canvas, int32_t Delay, TLumoraRawAnimFrameArray& Frames);
// Whether Frames takes one more frame of FrameBytes bytes (AppendAnimFrame's limits).
bool AnimFrameListHasRoom(const TLumoraRawAnimFrameArray& Frames, size_t FrameBytes);

// The working canvas of an animation decoder together with the frames appended from it, built so that a
// large canvas is never copied more often than the frame list needs.
//
// Append moves the canvas into the frame list instead of copying it. The next frame that draws asks for
// Canvas(), which copies the last frame and applies the disposal that frame left (ClearRect or
// RestoreRect after Append); a decoding that ends after a frame copies nothing more. N frames so cost N
// canvas buffers. The disposal "previous" keeps only the frame's own rectangle (SaveRect before drawing),
// the one part a frame draws on.
//
// States: no canvas (before Alloc, or refused) → live (Alloc, Canvas()) → appended (Append: the last
// frame holds the pixels, a disposal waits) → live (Canvas()). ClearRect and RestoreRect act at once on a
// live canvas.
class TLumoraAnimComposer {
 public:
  // AllocAnimCanvas: false for a side below 1 or more than kLumoraMaxPixels pixels.
  bool Alloc(int32_t Width, int32_t Height);
  int32_t Width() const { return Width_; }
  int32_t Height() const { return Height_; }
  // Whether the frame list takes one more frame.
  bool HasRoom() const;
  // The canvas to draw the next frame on (Width × Height × 4 bytes); nullptr before Alloc. May copy the
  // last frame, so it can throw std::bad_alloc.
  uint8_t* Canvas();
  // Keeps the canvas's pixels in the rectangle (clipped) for RestoreRect.
  void SaveRect(int32_t X, int32_t Y, int32_t W, int32_t H);
  // Appends the canvas with Delay; false (nothing appended, the canvas stays live) when the list is full.
  bool Append(int32_t Delay);
  // The disposals of the frame just appended: its rectangle cleared to transparent black (clipped), or the
  // rectangle kept by SaveRect put back.
  void ClearRect(int32_t X, int32_t Y, int32_t W, int32_t H);
  void RestoreRect();
  TLumoraRawAnimFrameArray& Frames() { return Frames_; }

 private:
  enum TPending : uint8_t { pdNone, pdClear, pdRestore };
  struct TRect {
    int32_t X = 0, Y = 0, W = 0, H = 0;
  };
  TRect Clip(int32_t X, int32_t Y, int32_t W, int32_t H) const;
  void Apply(TPending Op, TRect R);

  int32_t Width_ = 0, Height_ = 0;
  TBytes Canvas_;  // empty while the last frame holds the pixels
  bool Live_ = false;
  TPending Pending_ = pdNone;
  TRect PendingRect_;
  TBytes Saved_;  // the rectangle SavedRect_ of the canvas, row after row
  TRect SavedRect_;
  TLumoraRawAnimFrameArray Frames_;
};

// ---- The decoded animation ----

struct TLumoraAnimFrame {
  TLumoraImageHandle Image = nullptr;
  int32_t Delay = 0;  // milliseconds, at least 20
};

// Frames as canvas images with their delays. The images are not owned: the owner frees each with the
// canvas's FreeImage before freeing the animation.
class TLumoraAnimatedImage {
 public:
  TLumoraAnimatedImage() = default;
  TLumoraAnimatedImage(const TLumoraAnimatedImage&) = delete;
  TLumoraAnimatedImage& operator=(const TLumoraAnimatedImage&) = delete;

  // Appends the image; delays below 20 ms (0 and negative ones included) become 20 ms.
  void AddFrame(TLumoraImageHandle Image, int32_t Delay);
  int32_t FrameCount() const { return static_cast<int32_t>(Frames_.size()); }
  // Throws std::out_of_range for an index outside 0 .. FrameCount() - 1.
  const TLumoraAnimFrame& GetFrame(int32_t Index) const;
  // The first frame's image, nullptr without frames.
  TLumoraImageHandle FirstFrame() const;

  int32_t LoopCount() const { return LoopCount_; }
  void SetLoopCount(int32_t Value) { LoopCount_ = Value; }
  int32_t Width() const { return Width_; }
  void SetWidth(int32_t Value) { Width_ = Value; }
  int32_t Height() const { return Height_; }
  void SetHeight(int32_t Value) { Height_ = Value; }

 private:
  std::vector<TLumoraAnimFrame> Frames_;
  int32_t LoopCount_ = 0;  // 0 plays for ever, n plays n times
  int32_t Width_ = 0;
  int32_t Height_ = 0;
};

// ---- Cursors ----

// The animation timeline of an SVG document: what a timeline cursor asks of it.
class TLumoraSvgAnimTimeline {
 public:
  virtual ~TLumoraSvgAnimTimeline() = default;
  // The earliest time at or after T (seconds) at which an animated value changes; +infinity when none.
  virtual double NextEventTime(double T) const = 0;
};

// A position in an animation. States: running ↔ paused (Pause/Resume), running → finished. A pause delays
// the whole animation by its length (Resume shifts the cursor's times).
class TLumoraAnimationCursorBase {
 public:
  explicit TLumoraAnimationCursorBase(const void* Owner) : Owner_(Owner) {}
  virtual ~TLumoraAnimationCursorBase() = default;
  TLumoraAnimationCursorBase(const TLumoraAnimationCursorBase&) = delete;
  TLumoraAnimationCursorBase& operator=(const TLumoraAnimationCursorBase&) = delete;

  // Moves every time of the cursor by Delta milliseconds.
  virtual void Shift(int64_t Delta) = 0;
  // Moves on when something is due at Now; true when what is shown changed.
  virtual bool Advance(int64_t Now) = 0;
  // When the next change is due; -1 when nothing is.
  virtual int64_t NextDue() const = 0;

  // Paused from Now unless already paused.
  void Pause(int64_t Now);
  bool IsPaused() const { return PauseTime_ != 0; }
  // Shifts the cursor by the length of the pause (when it was paused before Now) and ends the pause.
  void Resume(int64_t Now);

  const void* Owner() const { return Owner_; }
  bool Finished() const { return Finished_; }

 protected:
  bool Finished_ = false;

 private:
  const void* Owner_;
  int64_t PauseTime_ = 0;  // 0: not paused
};

// Walks the frames of an animated image (not owned) by their delays and loop count.
class TLumoraAnimationCursor : public TLumoraAnimationCursorBase {
 public:
  TLumoraAnimationCursor(const void* Owner, const TLumoraAnimatedImage* Animation, int64_t StartTime);

  void Shift(int64_t Delta) override { NextDueTime_ += Delta; }
  // Steps to the next frame when it is due. After the last loop the cursor finishes on the last frame.
  // A cursor that fell behind skips ahead in time rather than replaying the frames it missed.
  bool Advance(int64_t Now) override;
  int64_t NextDue() const override;

  // The image of the current frame; nullptr without animation or with the index out of range.
  TLumoraImageHandle CurrentImage() const;
  int32_t FrameIndex() const { return FrameIndex_; }
  int32_t LoopsDone() const { return LoopsDone_; }
  int64_t NextDueTime() const { return NextDueTime_; }
  const TLumoraAnimatedImage* Animation() const { return Animation_; }

 private:
  const TLumoraAnimatedImage* Animation_;
  int32_t FrameIndex_ = 0;
  int32_t LoopsDone_ = 0;
  int64_t NextDueTime_ = 0;
};

// Follows an SVG animation timeline (owned) against the clock.
class TLumoraTimedAnimationCursor : public TLumoraAnimationCursorBase {
 public:
  TLumoraTimedAnimationCursor(const void* Owner, int64_t StartTime,
                              std::unique_ptr<TLumoraSvgAnimTimeline> Timeline);

  void Shift(int64_t Delta) override { StartTime_ += Delta; }
  bool Advance(int64_t Now) override;
  int64_t NextDue() const override;

  // Takes the timeline's next event after TimeMs; finished when there is none.
  void Seek(double TimeMs);
  double ElapsedSeconds() const { return Elapsed_ / 1000.0; }
  double Elapsed() const { return Elapsed_; }
  double NextEvent() const { return NextEvent_; }
  int64_t StartTime() const { return StartTime_; }

 private:
  std::unique_ptr<TLumoraSvgAnimTimeline> Timeline_;
  int64_t StartTime_;
  double Elapsed_ = 0;
  double NextEvent_ = 0;
};

// Drives the timeline of an SVG view. States: no cursor → SetTimeline → cursor running or paused (following
// Paused()) → SetTimeline(nullptr) or destruction frees it.
class TLumoraAnimationPlayer {
 public:
  TLumoraAnimationPlayer() = default;
  TLumoraAnimationPlayer(const TLumoraAnimationPlayer&) = delete;
  TLumoraAnimationPlayer& operator=(const TLumoraAnimationPlayer&) = delete;

  // Replaces the cursor; a new timeline starts now (paused at once when the player is paused).
  void SetTimeline(std::unique_ptr<TLumoraSvgAnimTimeline> Timeline);
  // Resumes a cursor that an inactive step paused, unless the player itself is paused; true when it did.
  bool ResumeIfSuspended();
  // Active: advances the cursor (true when something changed). Inactive: pauses it and returns false.
  bool Step(bool Active);
  bool IsRunning() const;
  // How long the caller's timer should wait; 15 ms without cursor.
  int32_t TimeToNextFrame() const;
  void SetPaused(bool Value);
  bool Paused() const { return Paused_; }
  double ElapsedSeconds() const;
  TLumoraAnimationCursorBase* Cursor() const { return Cursor_.get(); }

 private:
  std::unique_ptr<TLumoraTimedAnimationCursor> Cursor_;
  bool Paused_ = false;
};

// ---- The clock ----

// Milliseconds of a monotonic clock.
int64_t AnimationClockMs();
// How long a timer should wait from Now until Due (both compared as unsigned): at least 15 ms, at most
// 2,147,483,647 ms, which is also the answer for Due = -1 (nothing due).
int32_t TimeToNextFrame(int64_t Now, int64_t Due);
