// The SVG view control.
#include "render/view/wx/svg_view.h"

#include "render/svg/svg_renderer_canvas.h"
#include "resources/resources.h"

#include <algorithm>
#include <cmath>

// Shows an SVG text fitted into the control, over an optional checkerboard and frame, and plays
// its animation. The text is kept as lines; changing it only marks the picture as unloaded, and
// the next paint reads it and builds the timeline. The player links the timer and painting: a tick
// steps it and asks for a repaint when needed, and the paint draws at its elapsed time. The timer
// is set again whenever the player's state may have changed.
TLumoraSvgView::TLumoraSvgView(wxWindow* Parent, wxWindowID Id, const wxPoint& Pos, const wxSize& Size,
                               const wxString& Name)
    : TLumoraControlBase(Parent, Id, Pos, Size, 0, Name),
      Renderer_(std::make_unique<TLumoraSvgCanvasRenderer>(Canvas())) {
  Timer_.OnTimer = [this] { TimerTick(); };
  Bind(wxEVT_SIZE, &TLumoraSvgView::OnSize, this);
}

// The timer's callback holds this control, so it is stopped before the members go.
TLumoraSvgView::~TLumoraSvgView() { Timer_.SetEnabled(false); }

// ---- Lines

void TLumoraSvgView::SetLines(std::vector<std::string> Lines) {
  Lines_ = std::move(Lines);
  LinesChanged();
}

std::string TLumoraSvgView::Text() const {
  std::string text;
  for (const std::string& l : Lines_) {
    // The last line gets a line end too, so "a\nb" comes back as "a\nb\n".
    text += l;
    text += '\n';
  }
  return text;
}

void TLumoraSvgView::SetText(std::string_view Text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A line end at the very end of the text adds no empty line: "a\n" gives the single line "a".
  while (start < Text.size()) {
    const size_t end = Text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(Text.substr(start));
      break;
    }
    lines.emplace_back(Text.substr(start, end - start));
    // A "\r\n" pair is one line end and any other sign stands alone: in "a\r\nb" the second line
    // starts at 3, while "\n\r" leaves an empty line between.
    start = end + (Text[end] == '\r' && end + 1 < Text.size() && Text[end + 1] == '\n' ? 2 : 1);
  }
  SetLines(std::move(lines));
}

void TLumoraSvgView::LoadFromResource(std::string_view Name) {
  // A missing resource raises before the lines are touched, so the present picture stays.
  if (!ResourceExists(Name)) throw EResNotFound(Name);
  const std::span<const uint8_t> bytes = FindResource(Name);
  SetText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void TLumoraSvgView::LinesChanged() {
  // Reading waits for the next paint, so several changes before it cost one load.
  Loaded_ = false;
  Refresh();
}

// ---- Properties

void TLumoraSvgView::SetColorProperty(TColor& Field, TColor Value) {
  if (Field == Value) return;
  Field = Value;
  Refresh();
}

void TLumoraSvgView::SetAlignment(TLumoraSvgAlign Value) {
  if (Alignment_ == Value) return;
  Alignment_ = Value;
  Refresh();
}

void TLumoraSvgView::SetColorInner(TColor Value) { SetColorProperty(ColorInner_, Value); }
void TLumoraSvgView::SetColorInnerBorder(TColor Value) { SetColorProperty(ColorInnerBorder_, Value); }
void TLumoraSvgView::SetColorCheckers(TColor Value) { SetColorProperty(ColorCheckers_, Value); }
void TLumoraSvgView::SetCurrentColor(TColor Value) { SetColorProperty(CurrentColor_, Value); }

void TLumoraSvgView::SetCheckersSize(int32_t Value) {
  // The size divides the picture's width and height when painting, so it must not be 0.
  Value = std::max(Value, 1);
  if (CheckersSize_ == Value) return;
  CheckersSize_ = Value;
  Refresh();
}

void TLumoraSvgView::SetZoom(double Value) {
  Value = Value >= 0.25 ? std::min(Value, 4.0) : 0.25;  // NaN too becomes 0.25
  if (Zoom_ == Value) return;
  Zoom_ = Value;
  Refresh();
}

void TLumoraSvgView::SetPaused(bool Value) {
  Player_.SetPaused(Value);
  UpdateTimer();
}

TLumoraWebColor TLumoraSvgView::EffectiveCurrentColor() const {
  TColor c = CurrentColor_;
  // The property comes first, then a foreground colour set on the control, and last the system's
  // window text colour.
  if (c == clDefault && UseForegroundColour()) c = FromWxColour(GetForegroundColour());
  if (c == clDefault) c = clWindowText;
  return WebColorFromTColor(c, 255);
}

// ---- Loading and painting

void TLumoraSvgView::LoadPicture() {
  // Set before reading, so a text that fails is not read again at every paint.
  Loaded_ = true;
  IntrinsicWidth_ = IntrinsicHeight_ = 0;
  Renderer_->Clear();
  // The old animation ends here, also when the new text cannot be read.
  Player_.SetTimeline(nullptr);
  const std::string text = Text();
  if (!text.empty()) {
    float w = 0, h = 0;
    // On failure both sizes stay 0, which makes PictureRect give an empty rectangle.
    if (Renderer_->LoadSvg(text, w, h)) {
      IntrinsicWidth_ = w;
      IntrinsicHeight_ = h;
    }
  }
  Player_.SetTimeline(Renderer_->CreateTimeline());
  UpdateTimer();
}

void TLumoraSvgView::PictureRect(float ClientWidth, float ClientHeight, float& X, float& Y, float& W,
                                 float& H) const {
  X = Y = W = H = 0;
  // Also keeps the division below away from zero.
  if (IntrinsicWidth_ < 0.01f || IntrinsicHeight_ < 0.01f) return;
  // The smaller ratio fits the whole picture in: 200 × 100 in a 400 × 300 client area gives min(2,
  // 3) = 2, so 400 × 200, and vertical centring puts Y at 50. At zoom 2 it is 800 × 400, and
  // horizontal centring makes X -200.
  const double s = std::min(ClientWidth / static_cast<double>(IntrinsicWidth_),
                            ClientHeight / static_cast<double>(IntrinsicHeight_)) *
                   Zoom_;
  W = static_cast<float>(s * IntrinsicWidth_);
  H = static_cast<float>(s * IntrinsicHeight_);
  if (Alignment_ == saCenterHorz || Alignment_ == saCenterBoth) X = (ClientWidth - W) * 0.5f;
  if (Alignment_ == saCenterVert || Alignment_ == saCenterBoth) Y = (ClientHeight - H) * 0.5f;
}

void TLumoraSvgView::PaintControl() {
  TLumoraCanvas* canvas = Canvas();
  const wxSize size = GetClientSize();
  const float w = static_cast<float>(size.x), h = static_cast<float>(size.y);
  canvas->SetViewportSize(size.x, size.y);
  canvas->BeginDraw(GetCanvasHandle());
  // Drawing always ends, also when reading or drawing the picture raises (the base class logs it).
  struct TEnd {
    TLumoraCanvas* Canvas;
    ~TEnd() { Canvas->EndDraw(); }
  } end{canvas};
  canvas->FillRect(0, 0, w, h, GetPaintBackground());
  if (!Loaded_) LoadPicture();
  float x, y, dw, dh;
  PictureRect(w, h, x, y, dw, dh);
  // The background is already filled, so a control without a picture still paints cleanly.
  if (dw <= 0 || dh <= 0) return;

  if (ColorCheckers_ != clNone) {
    canvas->FillRect(x, y, dw, dh, WebColorFromTColor(ColorInner_, 255));
    const TLumoraWebColor second = WebColorFromTColor(ColorCheckers_, 255);
    const double cell = CheckersSize_;
    // Cells counted from the rectangle's top-left corner; only those inside the client area are drawn.
    const int64_t columns = static_cast<int64_t>(std::ceil(dw / cell)),
                  rows = static_cast<int64_t>(std::ceil(dh / cell));
    // Skips cells left of the client area: x = -200 with cells of 8 starts at column 25. Zoomed
    // pictures would otherwise cost many unseen cells.
    const int64_t c0 = std::max<int64_t>(0, static_cast<int64_t>(std::floor(-x / cell)));
    const int64_t r0 = std::max<int64_t>(0, static_cast<int64_t>(std::floor(-y / cell)));
    const int64_t c1 = std::min<int64_t>(columns, static_cast<int64_t>(std::ceil((w - x) / cell)));
    const int64_t r1 = std::min<int64_t>(rows, static_cast<int64_t>(std::ceil((h - y) / cell)));
    for (int64_t r = r0; r < r1; ++r)
      for (int64_t c = c0; c < c1; ++c) {
        // Cells with an even sum, the top-left one included, keep the inner colour filled before.
        if ((r + c) % 2 == 0) continue;
        const double cx = c * cell, cy = r * cell;
        canvas->FillRect(static_cast<float>(x + cx), static_cast<float>(y + cy),
                         static_cast<float>(std::min(cell, dw - cx)),
                         static_cast<float>(std::min(cell, dh - cy)), second);
      }
  } else if (ColorInner_ != clNone) {
    canvas->FillRect(x, y, dw, dh, WebColorFromTColor(ColorInner_, 255));
  }
  if (ColorInnerBorder_ != clNone) {
    const TLumoraWebColor frame = WebColorFromTColor(ColorInnerBorder_, 255);
    // The frame lies inside the rectangle, one pixel wide, and the picture is drawn over it.
    canvas->FillRect(x, y, dw, 1, frame);
    canvas->FillRect(x, y + dh - 1, dw, 1, frame);
    canvas->FillRect(x, y, 1, dh, frame);
    canvas->FillRect(x + dw - 1, y, 1, dh, frame);
  }

  // A paint means the control is being shown, so a suspended timeline goes on and the timer must
  // follow it.
  if (Player_.ResumeIfSuspended()) UpdateTimer();
  Renderer_->SetCurrentColor(EffectiveCurrentColor());
  Renderer_->SetAnimationTime(Player_.ElapsedSeconds());
  Renderer_->RenderSvg(x, y, dw, dh);
}

// ---- Animation

void TLumoraSvgView::UpdateTimer() {
  // The interval goes first, so a timer being enabled starts with the wait for the coming frame.
  Timer_.SetInterval(static_cast<uint32_t>(Player_.TimeToNextFrame()));
  Timer_.SetEnabled(Player_.IsRunning());
}

void TLumoraSvgView::TimerTick() {
  // A control that is not shown pauses its timeline instead of advancing it.
  if (Player_.Step(IsShownOnScreen())) Refresh();
  // Each step changes the wait for the next frame and can end the animation, so the timer is set
  // again after it.
  UpdateTimer();
}

void TLumoraSvgView::OnSize(wxSizeEvent& Event) {
  // Lets other handlers see the size event. The repaint is needed because the picture's fit
  // depends on the client size.
  Event.Skip();
  Refresh();
}
