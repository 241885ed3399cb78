// The SVG view: a control that shows one SVG picture, scaled to fit its client area and placed by an
// alignment, optionally over a filled or checkered inner background with a one-pixel frame, and animated
// when the picture has SMIL animations.
//
// The picture is read lazily: changing Lines (also through LoadFromResource) only marks it unread and
// repaints; the next paint reads it and restarts its animation from time 0.
//
// Animation: the renderer's timeline drives an animation player; a widget-library timer (15 ms at most
// between frames, idle through still phases, which the timeline announces) steps the player and repaints
// when the picture changed. States of the animation:
//   none     — no picture, or a picture without animations (no timeline): the timer is off;
//   running  — a timeline that is neither paused nor finished: the timer is on, at the player's next due
//   time; paused   — SetPaused(true): the player and its timeline stop, the timer is off; SetPaused(false)
//   resumes
//              where it stopped;
//   suspended — a timer tick while the control is not shown on screen pauses the timeline (the timer goes
//              off); the next paint (the control shown again) resumes it;
//   finished — nothing changes any more: the timer is off, the last frame stays.
// GUI thread only.
#pragma once

#include "render/graphics/animated_image.h"
#include "render/view/wx/control_base.h"
#include "render/view/wx/queued_calls.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class TLumoraSvgCanvasRenderer;

// Placement of the scaled picture in the client area.
enum TLumoraSvgAlign : uint8_t { saTopLeft, saCenterHorz, saCenterVert, saCenterBoth };

// A resource of the program that does not exist ("Resource NAME not found").
class EResNotFound : public std::runtime_error {
 public:
  explicit EResNotFound(std::string_view Name)
      : std::runtime_error("Resource " + std::string(Name) + " not found") {}
};

class TLumoraSvgView : public TLumoraControlBase {
 public:
  // 100 × 100, no picture, every property at its default.
  explicit TLumoraSvgView(wxWindow* Parent, wxWindowID Id = wxID_ANY, const wxPoint& Pos = wxDefaultPosition,
                          const wxSize& Size = wxSize(100, 100),
                          const wxString& Name = wxASCII_STR("LumoraSvgView"));
  ~TLumoraSvgView() override;

  // ---- The SVG text, as lines; every change marks the picture unread and repaints.
  const std::vector<std::string>& Lines() const { return Lines_; }
  void SetLines(std::vector<std::string> Lines);
  // The lines, each followed by a line break.
  std::string Text() const;
  // Splits Text at line breaks (LF, CR LF or CR) into Lines.
  void SetText(std::string_view Text);
  // Lines from the program's resource of that name; EResNotFound (Lines unchanged) when there is none.
  void LoadFromResource(std::string_view Name);

  // ---- Properties. Setters repaint only when the value changes.
  TLumoraSvgAlign Alignment() const { return Alignment_; }
  void SetAlignment(TLumoraSvgAlign Value);
  // Fill of the picture rectangle; clNone: none.
  TColor ColorInner() const { return ColorInner_; }
  void SetColorInner(TColor Value);
  // A one-pixel frame inside the picture rectangle; clNone: none.
  TColor ColorInnerBorder() const { return ColorInnerBorder_; }
  void SetColorInnerBorder(TColor Value);
  // The second colour of a checkerboard over the picture rectangle (the first is ColorInner); clNone: none.
  TColor ColorCheckers() const { return ColorCheckers_; }
  void SetColorCheckers(TColor Value);
  // Checkerboard cells in pixels; values below 1 are taken as 1.
  int32_t CheckersSize() const { return CheckersSize_; }
  void SetCheckersSize(int32_t Value);
  // Factor on the fitting scale, held within 0.25 .. 4.
  double Zoom() const { return Zoom_; }
  void SetZoom(double Value);
  // Stops (and resumes) the animation.
  bool Paused() const { return Player_.Paused(); }
  void SetPaused(bool Value);
  // The colour of the picture's currentColor; clDefault: the font colour, else the window-text colour.
  TColor CurrentColor() const { return CurrentColor_; }
  void SetCurrentColor(TColor Value);

  // ---- State, for callers and tests.
  // The picture's own size (0 × 0 before the first paint after a change, or when it cannot be read).
  float IntrinsicWidth() const { return IntrinsicWidth_; }
  float IntrinsicHeight() const { return IntrinsicHeight_; }
  bool Loaded() const { return Loaded_; }
  // Where the picture goes in a client area of that size (empty when there is no picture).
  void PictureRect(float ClientWidth, float ClientHeight, float& X, float& Y, float& W, float& H) const;
  const TLumoraAnimationPlayer& Player() const { return Player_; }
  const TLumoraTimer& AnimationTimer() const { return Timer_; }
  // The colour currentColor stands for, as drawn.
  TLumoraWebColor EffectiveCurrentColor() const;

  void PaintControl() override;

 private:
  void LinesChanged();
  void LoadPicture();
  void UpdateTimer();
  void TimerTick();
  void OnSize(wxSizeEvent& Event);
  void SetColorProperty(TColor& Field, TColor Value);

  // Destroyed in the reverse order: the timer first, then the player, the renderer and the lines.
  std::vector<std::string> Lines_;
  std::unique_ptr<TLumoraSvgCanvasRenderer> Renderer_;
  TLumoraAnimationPlayer Player_;
  TLumoraTimer Timer_{15};

  TLumoraSvgAlign Alignment_ = saCenterBoth;
  TColor ColorInner_ = clNone;
  TColor ColorInnerBorder_ = clNone;
  TColor ColorCheckers_ = clNone;
  int32_t CheckersSize_ = 8;
  double Zoom_ = 1.0;
  TColor CurrentColor_ = clDefault;
  float IntrinsicWidth_ = 0;
  float IntrinsicHeight_ = 0;
  bool Loaded_ = false;
};
