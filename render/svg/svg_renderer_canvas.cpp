// The SVG renderer's back end on the engine's canvas.
#include "render/svg/svg_renderer_canvas.h"

#include "render/graphics/animated_image.h"
#include "render/graphics/encoding.h"
#include "render/graphics/font_description.h"
#include "render/graphics/stream.h"
#include "render/graphics/svg_image.h"
#include "render/svg/data_uri.h"

#include <climits>
#include <cmath>

// The canvas is borrowed: the class never deletes it, but its font and images are handles of that
// canvas, so the canvas must outlive the renderer. A null canvas is accepted; path calls then
// still keep their record.
TLumoraSvgCanvasRenderer::TLumoraSvgCanvasRenderer(TLumoraCanvas* Canvas)
    : ClockMs(AnimationClockMs), Canvas_(Canvas) {}

TLumoraSvgCanvasRenderer::~TLumoraSvgCanvasRenderer() {
  if (Font_ && Canvas_) Canvas_->DeleteFont(Font_);
  // The base destructor clears the document but can no longer reach this class's images.
  ReleaseImages();
}

// ---- The path record

void TLumoraSvgCanvasRenderer::AddBoundsPoint(float X, float Y) {
  // The first point sets all four edges instead of being compared with the zeros left by
  // ResetPath. Otherwise a shape from (10,10) to (20,20) would get a box that starts at (0,0).
  if (!HasBounds_) {
    MinX_ = MaxX_ = X;
    MinY_ = MaxY_ = Y;
    HasBounds_ = true;
    return;
  }
  MinX_ = std::min(MinX_, X);
  MinY_ = std::min(MinY_, Y);
  MaxX_ = std::max(MaxX_, X);
  MaxY_ = std::max(MaxY_, Y);
}

// Clears the record alone. The canvas keeps its own pending path, so callers first paint, clip or
// discard that one.
void TLumoraSvgCanvasRenderer::ResetPath() {
  PathEntries_.clear();
  HasBounds_ = false;
  MinX_ = MinY_ = MaxX_ = MaxY_ = 0;
}

// The box is in the coordinates the path was given in, with no transform applied. Without points
// it is all zeros and the result is false.
bool TLumoraSvgCanvasRenderer::PathBounds(float& MinX, float& MinY, float& MaxX, float& MaxY) const {
  MinX = MinX_;
  MinY = MinY_;
  MaxX = MaxX_;
  MaxY = MaxY_;
  return HasBounds_;
}

// Path calls go to the canvas and into the record alike. While measuring, the canvas is left out,
// since its pending path must not pick up outlines that are not to be drawn.
void TLumoraSvgCanvasRenderer::MoveTo(float X, float Y) {
  if (Canvas_ && !Measure_.Active) Canvas_->MoveTo(X, Y);
  AddBoundsPoint(X, Y);
  CurX_ = StartX_ = X;
  CurY_ = StartY_ = Y;
  PathEntries_.push_back({poMoveTo, X, Y, 0, 0, 0, 0});
}

void TLumoraSvgCanvasRenderer::LineTo(float X, float Y) {
  if (Canvas_ && !Measure_.Active) Canvas_->LineTo(X, Y);
  AddBoundsPoint(X, Y);
  CurX_ = X;
  CurY_ = Y;
  PathEntries_.push_back({poLineTo, X, Y, 0, 0, 0, 0});
}

void TLumoraSvgCanvasRenderer::CurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) {
  if (Canvas_ && !Measure_.Active) Canvas_->CurveTo(X1, Y1, X2, Y2, X3, Y3);
  // The curve's box: its ends and the points where x or y turns (roots of the derivative within 0 < t < 1).
  if (!HasBounds_) AddBoundsPoint(CurX_, CurY_);
  AddBoundsPoint(X3, Y3);
  // With the common factor 3 taken out, the derivative on one axis is a*t*t + b*t + c. For y
  // values 0, 10, 10, 0 this gives a = 0, b = -20 and c = 10, so t = 0.5 and y = 7.5: the box ends
  // at 7.5, not at the control points' 10.
  const double p0[2] = {CurX_, CurY_}, p1[2] = {X1, Y1}, p2[2] = {X2, Y2}, p3[2] = {X3, Y3};
  // Each of the two axes adds at most two roots, so four places are enough.
  double ts[4];
  int count = 0;
  for (int axis = 0; axis < 2; ++axis) {
    const double a = -p0[axis] + 3 * p1[axis] - 3 * p2[axis] + p3[axis];
    const double b = 2 * (p0[axis] - 2 * p1[axis] + p2[axis]);
    const double c = p1[axis] - p0[axis];
    // Without a square term the derivative is a straight line with one root. If b vanishes too,
    // the derivative is constant and the curve's ends already give the extremes.
    if (std::fabs(a) < 1e-12) {
      if (std::fabs(b) > 1e-12) ts[count++] = -c / b;
    } else {
      const double disc = b * b - 4 * a * c;
      if (disc >= 0) {
        const double root = std::sqrt(disc);
        ts[count++] = (-b + root) / (2 * a);
        ts[count++] = (-b - root) / (2 * a);
      }
    }
  }
  for (int k = 0; k < count; ++k) {
    const double t = ts[k];
    // Written as a negation so that a NaN root is skipped as well. Roots at 0 or 1 are the ends,
    // which need no second look.
    if (!(t > 0 && t < 1)) continue;
    const double u = 1 - t;
    const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
    // The whole point is added though just one axis turns here. It lies on the curve, so its other
    // coordinate cannot make the box too large.
    AddBoundsPoint(static_cast<float>(w0 * p0[0] + w1 * p1[0] + w2 * p2[0] + w3 * p3[0]),
                   static_cast<float>(w0 * p0[1] + w1 * p1[1] + w2 * p2[1] + w3 * p3[1]));
  }
  CurX_ = X3;
  CurY_ = Y3;
  PathEntries_.push_back({poCurveTo, X1, Y1, X2, Y2, X3, Y3});
}

void TLumoraSvgCanvasRenderer::ClosePath() {
  if (Canvas_ && !Measure_.Active) Canvas_->ClosePath();
  PathEntries_.push_back({poClosePath, 0, 0, 0, 0, 0, 0});
  // Closing returns the pen to the start of the subpath, and a curve that follows without a MoveTo
  // takes its first point from there.
  CurX_ = StartX_;
  CurY_ = StartY_;
}

// Sends the recorded outline to the canvas again for a second paint, because the first one uses up
// the canvas's path. It calls the canvas directly: this class's own MoveTo and the like would
// append to PathEntries_ while the loop walks it.
void TLumoraSvgCanvasRenderer::ReplayPath() {
  if (!Canvas_) return;
  for (const TPathEntry& e : PathEntries_) {
    switch (e.Op) {
      case poMoveTo:
        Canvas_->MoveTo(e.X1, e.Y1);
        break;
      case poLineTo:
        Canvas_->LineTo(e.X1, e.Y1);
        break;
      case poCurveTo:
        Canvas_->CurveTo(e.X1, e.Y1, e.X2, e.Y2, e.X3, e.Y3);
        break;
      case poClosePath:
        Canvas_->ClosePath();
        break;
    }
  }
}

// ---- State

void TLumoraSvgCanvasRenderer::SaveState() {
  // While measuring, saved states are just matrices on a stack of their own, so the canvas's state
  // stack stays as it was.
  if (Measure_.Active)
    Measure_.Saves.push_back(Measure_.M);
  else if (Canvas_)
    Canvas_->SaveState();
}

void TLumoraSvgCanvasRenderer::RestoreState() {
  if (!Measure_.Active) {
    if (Canvas_) Canvas_->RestoreState();
  } else if (!Measure_.Saves.empty()) {
    Measure_.M = Measure_.Saves.back();
    Measure_.Saves.pop_back();
  }
}

void TLumoraSvgCanvasRenderer::Transform(const TLumoraMatrix& M) {
  if (Measure_.Active)
    Measure_.M = MatrixMultiply(Measure_.M, M);
  else if (Canvas_)
    Canvas_->ConcatTransform(M.M11, M.M12, M.M21, M.M22, M.DX, M.DY);
}

void TLumoraSvgCanvasRenderer::PushOpacity(float Opacity) {
  // Opacity plays no part in measuring: a shape counts with its full box even if it would be drawn
  // fully transparent.
  if (Canvas_ && !Measure_.Active) Canvas_->PushOpacity(Opacity);
}

void TLumoraSvgCanvasRenderer::PushOpacityInDeviceBox(float Opacity, const TLumoraPosition& Area) {
  if (Canvas_ && !Measure_.Active) Canvas_->PushOpacityInDeviceBox(Opacity, Area);
}

void TLumoraSvgCanvasRenderer::PopOpacity() {
  if (Canvas_ && !Measure_.Active) Canvas_->PopOpacity();
}

void TLumoraSvgCanvasRenderer::ClipToPath(bool EvenOdd) {
  // Clips are not applied while measuring, so the measured area can be larger than what remains
  // visible, but not smaller on that account.
  if (Canvas_ && !Measure_.Active) {
    // A clip path without outlines hides everything: the canvas gets a path of no area rather than none
    // (which it would take as no clip at all).
    if (PathEntries_.empty()) {
      Canvas_->MoveTo(0, 0);
      Canvas_->ClosePath();
    }
    Canvas_->ClipToPath(EvenOdd ? 1 : 0);
  }
  // The outline has served as a clip. Left in the record, it would become part of the next shape,
  // so it is dropped while measuring too.
  ResetPath();
}

void TLumoraSvgCanvasRenderer::PushImageMask(const std::string& Href, float X, float Y, float W, float H) {
  if (Measure_.Active) {
    // Each push leaves one entry, even when the canvas gets no mask, so that every PopImageMask
    // finds its own. False means that there is nothing to pop on the canvas.
    MaskStack_.push_back(false);
    return;
  }
  TLumoraImageHandle image = GetImage(Href);
  // If the image cannot be had, the content is drawn without a mask. A non-null image also proves
  // that there is a canvas, as GetImage returns null without one.
  MaskStack_.push_back(image != nullptr);
  if (image) Canvas_->PushImageMask(image, X, Y, W, H);
}

bool TLumoraSvgCanvasRenderer::TakePathBounds(float& X, float& Y, float& W, float& H) {
  // Gives the box of the pending outline and then throws the outline away unpainted, on the canvas
  // and in the record. The values have to be read before ResetPath zeroes them.
  const bool has = HasBounds_;
  X = MinX_;
  Y = MinY_;
  W = has ? MaxX_ - MinX_ : 0;
  H = has ? MaxY_ - MinY_ : 0;
  if (Canvas_ && !Measure_.Active) Canvas_->DiscardPath();
  ResetPath();
  return has;
}

bool TLumoraSvgCanvasRenderer::BeginMaskLayer() {
  // EndMaskLayer belongs only after a true result from here, because it does not check for
  // measuring itself.
  return Canvas_ && !Measure_.Active && Canvas_->BeginMaskLayer();
}

void TLumoraSvgCanvasRenderer::EndMaskLayer() {
  if (!Canvas_) return;
  Canvas_->EndMaskLayer();
  MaskStack_.push_back(true);  // popped by the matching PopImageMask
}

void TLumoraSvgCanvasRenderer::PopImageMask() {
  if (MaskStack_.empty()) return;
  const bool pushed = MaskStack_.back();
  MaskStack_.pop_back();
  if (pushed && Canvas_) Canvas_->PopImageMask();
}

// ---- Painting

void TLumoraSvgCanvasRenderer::PaintPath(const TLumoraSvgState& State) {
  // Measuring takes the box from the record. The outline never reached the canvas in that case, so
  // there is nothing to discard there.
  if (!Canvas_ || Measure_.Active) {
    if (Measure_.Active) MeasurePath(State);
    ResetPath();
    return;
  }
  TLumoraCanvas& c = *Canvas_;
  if (State.HasStroke) {
    c.SetLineCapJoin(State.LineCap, State.LineJoin);
    c.SetStrokeMiterLimit(State.MiterLimit);
    if (!State.DashArray.empty()) c.SetDashPattern(State.DashArray, State.DashOffset);
  }
  // Blend modes: no canvas of the program composes them, so the shape is drawn with normal blending rather
  // than losing its fill.
  const uint8_t rule = State.EvenOdd ? 1 : 0;
  // A reference takes precedence over the plain colour, for the fill and for the stroke.
  const bool fillServer = State.HasFill && !State.FillRef.empty();
  const bool strokeGradient = State.HasStroke && !State.StrokeRef.empty();
  const TLumoraWebColor fill = ColorWithOpacity(State.FillColor, State.FillOpacity);
  const TLumoraWebColor stroke = ColorWithOpacity(State.StrokeColor, State.StrokeOpacity);
  // Used after a fill that has consumed the canvas's path, hence the replay before the stroke.
  auto strokeAgain = [&] {
    ReplayPath();
    if (strokeGradient)
      StrokePathWithGradient(State);
    else
      c.StrokePath(stroke, State.StrokeWidth);
  };
  if (fillServer) {
    if (IsPatternReference(State.FillRef))
      FillPathWithPattern(State, State.EvenOdd);
    else
      FillPathWithGradient(State, State.EvenOdd);
    if (State.HasStroke) strokeAgain();
  } else if (!State.HasFill) {
    if (strokeGradient)
      StrokePathWithGradient(State);
    else if (!State.HasStroke)
      c.DiscardPath();
    else
      c.StrokePath(stroke, State.StrokeWidth);
  } else if (!State.HasStroke || strokeGradient) {
    c.FillPath(fill, rule);
    // The plain fill used up the path, so a gradient stroke needs it replayed. Without a stroke
    // the fill is all there is to do.
    if (strokeGradient) {
      ReplayPath();
      StrokePathWithGradient(State);
    }
  } else if (!State.StrokeFirst) {
    // Two plain colours in the usual order take a single canvas call and no replay. The reverse
    // order below needs two paints, so that the fill covers the inner half of the stroke.
    c.FillStrokePath(fill, stroke, State.StrokeWidth, rule);
  } else {
    c.StrokePath(stroke, State.StrokeWidth);
    ReplayPath();
    c.FillPath(fill, rule);
  }
  // The stroke style is put back so that this shape's caps, joins and dashes do not carry over
  // into later drawing.
  c.SetLineCapJoin(0, 0);
  c.SetStrokeMiterLimit(2);
  c.ClearDashPattern();
  ResetPath();
}

// ---- Text

bool TLumoraSvgCanvasRenderer::SelectFont(const TLumoraSvgState& State) {
  if (!Canvas_) return false;
  // One font is kept and reused while the state asks for the same one. Sizes within 0.01 count as
  // equal, such as 12 and 12.005. The comparison is with the size the font was made for, so many
  // tiny steps cannot add up unnoticed.
  if (Font_ && State.FontFamily == FontFamily_ && std::fabs(State.FontSize - FontSize_) <= 0.01f &&
      State.FontWeight == FontWeight_ && State.Italic == FontItalic_)
    return true;
  if (Font_) {
    Canvas_->DeleteFont(Font_);
    Font_ = nullptr;
  }
  TLumoraFontDescription desc;
  TLumoraFontDescription::Init(desc);
  desc.Family = State.FontFamily;
  desc.Size = State.FontSize;
  desc.Weight = State.FontWeight;
  if (State.Italic) desc.Style = 1;
  FontMetrics_ = TLumoraFontMetrics();
  // CreateFont also fills the metrics that TextBaseline and the drawing code read. If it fails,
  // Font_ stays null and the next call tries again, even for the same description.
  Font_ = Canvas_->CreateFont(desc, FontMetrics_);
  FontFamily_ = State.FontFamily;
  FontSize_ = State.FontSize;
  FontWeight_ = State.FontWeight;
  FontItalic_ = State.Italic;
  return Font_ != nullptr;
}

float TLumoraSvgCanvasRenderer::TextBaseline(float Y, const TLumoraSvgState& State) const {
  // The metrics are those of the font chosen last, so SelectFont must have succeeded for this
  // state first. Y grows downwards: with an ascent of 10, case 6 moves Y = 50 to 60, which puts
  // the top of the ascent at 50.
  const TLumoraFontMetrics& m = FontMetrics_;
  switch (State.DominantBaseline) {
    case 1:
      return Y + 0.8f * m.Ascent;
    case 2:
      return Y + 0.5f * m.XHeight;
    case 3:
      // Centres the font's height on Y. With ascent 10 and height 14 the baseline lands at Y + 3,
      // so the text reaches from Y - 7 to Y + 7.
      return Y + m.Ascent - 0.5f * m.Height;
    case 4:
      return Y + 0.5f * m.Ascent;
    case 5:
    case 7:
      return Y - m.Descent;
    case 6:
      return Y + m.Ascent;
    default:
      return Y;
  }
}

void TLumoraSvgCanvasRenderer::DrawText(std::string_view Text, float X, float Y,
                                        const TLumoraSvgState& State) {
  if (Measure_.Active) {
    MeasureTextBox(Text, X, Y, State);
    return;
  }
  if (!SelectFont(State)) return;
  const TLumoraFontMetrics& m = FontMetrics_;
  Y = TextBaseline(Y, State);
  const bool hasFill = State.HasFill;
  const bool hasStroke = State.HasStroke && State.StrokeWidth > 0;
  if (!hasFill && !hasStroke) return;
  TLumoraWebColor fill = State.FillColor;
  if (hasFill && !State.FillRef.empty()) {
    // Text is filled with one flat colour, so a gradient is reduced to its first stop. An
    // unresolved reference, a gradient without stops and a fully transparent first stop all fall
    // back to FillColor.
    const TLumoraSvgGradient* g = ResolveGradient(State.FillRef);
    fill = g && !g->Stops.empty() ? g->Stops.front().Color : TLumoraWebColor::Transparent();
    if (fill.A == 0) fill = State.FillColor;
  }
  // Opacity is applied after the fallback: a colour made transparent by FillOpacity must not be
  // taken for a missing one.
  fill = ColorWithOpacity(fill, State.FillOpacity);
  const TLumoraWebColor stroke = ColorWithOpacity(State.StrokeColor, State.StrokeOpacity);

  TLumoraCanvas& c = *Canvas_;
  auto run = [&](std::string_view Piece, float RunX) {
    auto doFill = [&] { c.DrawTextBaseline(Piece, Font_, m, fill, RunX, Y); };
    auto doStroke = [&] { c.StrokeText(Piece, Font_, m, stroke, State.StrokeWidth, RunX, Y); };
    if (hasFill && hasStroke) {
      if (State.StrokeFirst) {
        doStroke();
        doFill();
      } else {
        doFill();
        doStroke();
      }
    } else if (hasFill) {
      doFill();
    } else {
      doStroke();
    }
  };
  float width = 0;
  // Without letter spacing the text is drawn and measured in one piece. With it, each code point
  // is placed by itself at the sum of the widths and spacings before it.
  if (State.LetterSpacing == 0) {
    run(Text, X);
    width = c.CachedTextWidth(Font_, Text);
  } else {
    float advance = 0;
    // Positions count from 1, hence the start - 1 in substr. For a one-byte letter followed by a
    // two-byte one, pos goes 1, 2, 4, and the pieces begin at offsets 0 and 1.
    size_t pos = 1;
    while (pos <= Text.size()) {
      const size_t start = pos;
      Utf8NextCodePoint(Text, pos);
      // If the position does not move on, the loop would never end.
      if (pos == start) break;
      const std::string_view piece = Text.substr(start - 1, pos - start);
      run(piece, X + advance);
      advance += c.CachedTextWidth(Font_, piece) + State.LetterSpacing;
    }
    // The spacing after the last letter does not count. Three letters of width 10 with spacing 2
    // advance by 36 but are 34 wide, and the decoration lines end there.
    width = advance > 0 ? advance - State.LetterSpacing : 0;
  }
  if (State.Decorations == 0) return;
  // Lines take the fill's colour, and the stroke's when there is no fill. At font size 20 they are
  // 1 thick, and the underline lies 3 below the baseline.
  const TLumoraWebColor lineColor = hasFill ? fill : stroke;
  const float thickness = 0.05f * State.FontSize;
  const float lines[3] = {Y + 0.15f * State.FontSize, Y - m.Ascent, Y - 0.5f * m.XHeight};
  const uint8_t bits[3] = {sdUnderline, sdOverline, sdLineThrough};
  for (int k = 0; k < 3; ++k)
    if (State.Decorations & bits[k]) c.DrawLine(X, lines[k], X + width, lines[k], lineColor, thickness, 0);
}

float TLumoraSvgCanvasRenderer::MeasureText(std::string_view Text, const TLumoraSvgState& State) {
  if (!SelectFont(State)) return 0;
  float width = Canvas_->CachedTextWidth(Font_, Text);
  if (State.LetterSpacing != 0) {
    size_t count = 0;
    for (size_t pos = 1; pos <= Text.size();) {
      const size_t start = pos;
      Utf8NextCodePoint(Text, pos);
      if (pos == start) break;
      ++count;
    }
    // Spacing falls between letters only, in step with DrawText: four code points with spacing 2
    // add 6. Empty and one-letter texts add nothing.
    if (count > 1) width += static_cast<float>(count - 1) * State.LetterSpacing;
  }
  return width;
}

// ---- Images

TLumoraImageHandle TLumoraSvgCanvasRenderer::DecodeImage(const uint8_t* Data, size_t Size) {
  // The canvas takes the size of SVG data as a 32-bit signed number, so larger input is refused
  // before the casts. GetImage, the caller, has already made sure of the canvas.
  if (!Data || Size == 0 || Size > static_cast<size_t>(INT32_MAX)) return nullptr;
  // The kind of image is decided by the bytes themselves, not by the address or a declared type.
  if (IsSvgData(Data, static_cast<int64_t>(Size)))
    return Canvas_->CreateSvgImage(Data, static_cast<int32_t>(Size));
  TLumoraMemoryStream stream(Data, Size);
  return Canvas_->LoadImageFromStream(&stream);
}

TLumoraImageHandle TLumoraSvgCanvasRenderer::GetImage(const std::string& Href) {
  if (!Canvas_) return nullptr;
  const std::string key = SvgImageCacheKey(Href);
  const int64_t now = ClockMs ? ClockMs() : 0;
  if (const auto it = Images_.find(key); it != Images_.end()) {
    // Three cases end here: an image that is loaded, a failure that is final, and a failure whose
    // retry time has not come. The last two return null. An older failure is erased and fetched
    // anew. The cache owns the handles, so callers must not free them.
    if (it->second.Image || it->second.Final || now < it->second.RetryAt) return it->second.Image;
    Images_.erase(it);
  }
  if (Href.starts_with("data:")) {
    TCachedImage& entry = Images_[key];
    // Marked before decoding so that a failure is remembered: the same data would fail the same
    // way each time.
    entry.Final = true;
    std::unique_ptr<TLumoraMemoryStream> stream;
    if (!DecodeDataUri(Href, stream)) return nullptr;
    entry.Image = DecodeImage(stream->Memory(), static_cast<size_t>(stream->Size()));
    return entry.Image;
  }
  TBytes data;
  TLumoraImageHandle image = nullptr;
  if (OnFetchUrl && OnFetchUrl(Href, data)) image = DecodeImage(data.data(), data.size());
  // The entry is made after the fetch has returned, so no reference into the map is held across
  // the callback. A fetch that failed, data that did not decode and a missing callback all wait
  // SvgImageRetryMs before the next attempt.
  TCachedImage& entry = Images_[key];
  entry.Image = image;
  if (!image) entry.RetryAt = now + SvgImageRetryMs;
  return image;
}

void TLumoraSvgCanvasRenderer::DrawImage(const std::string& Href, float X, float Y, float W, float H) {
  if (Measure_.Active) {
    // The target box counts without loading the image, so it is included even if the image later
    // turns out to be unavailable.
    MeasureBox(X, Y, static_cast<double>(X) + W, static_cast<double>(Y) + H);
    return;
  }
  TLumoraImageHandle image = GetImage(Href);
  if (image) Canvas_->DrawImage(image, X, Y, W, H);
}

bool TLumoraSvgCanvasRenderer::GetImageSize(const std::string& Href, float& W, float& H) {
  W = H = 0;
  TLumoraImageHandle image = GetImage(Href);
  if (!image) return false;
  Canvas_->GetImageSize(image, W, H);
  return W > 0 && H > 0;
}

void TLumoraSvgCanvasRenderer::ReleaseImages() {
  for (auto& [key, entry] : Images_)
    if (entry.Image && Canvas_) Canvas_->FreeImage(entry.Image);
  // Emptying the map keeps a later call, such as the destructor's, from freeing the same handles
  // twice.
  Images_.clear();
}

void TLumoraSvgCanvasRenderer::Clear() {
  TLumoraSvgRendererBase::Clear();
  ResetPath();
}

// ---- Measuring

bool TLumoraSvgCanvasRenderer::BeginMeasure() {
  TLumoraMatrix m;
  // Measuring does not nest. It starts from the canvas's current device transform, so the
  // resulting area is in device coordinates.
  if (!Canvas_ || Measure_.Active || !Canvas_->GetDeviceTransform(m)) return false;
  Measure_ = TMeasure{};
  Measure_.Active = true;
  Measure_.M = m;
  // A path may be pending when measuring starts. Its record is set aside because the measured
  // shapes use the same fields, and it must match the canvas's path again afterwards. Measure_ was
  // just reset, so the swap leaves PathEntries_ empty.
  Measure_.ParkedEntries.swap(PathEntries_);
  Measure_.ParkedBounds[0] = MinX_;
  Measure_.ParkedBounds[1] = MinY_;
  Measure_.ParkedBounds[2] = MaxX_;
  Measure_.ParkedBounds[3] = MaxY_;
  Measure_.ParkedHasBounds = HasBounds_;
  ResetPath();
  Measure_.Masks = MaskStack_.size();
  return true;
}

bool TLumoraSvgCanvasRenderer::EndMeasure(TLumoraPosition& Area) {
  Area = TLumoraPosition{};
  if (!Measure_.Active) return false;
  PathEntries_.swap(Measure_.ParkedEntries);
  MinX_ = Measure_.ParkedBounds[0];
  MinY_ = Measure_.ParkedBounds[1];
  MaxX_ = Measure_.ParkedBounds[2];
  MaxY_ = Measure_.ParkedBounds[3];
  HasBounds_ = Measure_.ParkedHasBounds;
  // The minimum keeps resize from growing the stack, which would add entries that no push had
  // made.
  MaskStack_.resize(std::min(MaskStack_.size(), Measure_.Masks));  // what a walk that failed left open
  // The result is moved out and Measure_ reset before the early return below, so that measuring is
  // over in the unbounded case too.
  const TMeasure done = std::move(Measure_);
  Measure_ = TMeasure{};
  // False means that no box can be given, while true with an empty Area means that nothing was
  // painted.
  if (done.Unbounded) return false;
  if (done.Painted)
    Area = TLumoraPosition::Create(static_cast<float>(done.MinX), static_cast<float>(done.MinY),
                                   static_cast<float>(done.MaxX - done.MinX),
                                   static_cast<float>(done.MaxY - done.MinY));
  return true;
}

void TLumoraSvgCanvasRenderer::MeasureBox(double X0, double Y0, double X1, double Y1) {
  const TLumoraMatrix& m = Measure_.M;
  // Rotation or skew can make each corner an extreme, so all four are transformed. Bit 0 of k
  // picks x and bit 1 picks y. With M11 = 0, M12 = 1, M21 = -1 and M22 = 0, a box 10 wide and 4
  // high becomes x from -4 to 0 and y from 0 to 10.
  for (int k = 0; k < 4; ++k) {
    const double x = k & 1 ? X1 : X0, y = k & 2 ? Y1 : Y0;
    const double dx = m.M11 * x + m.M21 * y + m.DX, dy = m.M12 * x + m.M22 * y + m.DY;
    // Beyond this the canvas draws nothing (it refuses such paths), but no box can say so.
    if (!(std::fabs(dx) <= 1e9) || !(std::fabs(dy) <= 1e9)) {
      // The negated tests also catch NaN. One such corner is enough to make EndMeasure give up the
      // whole area.
      Measure_.Unbounded = true;
      continue;
    }
    if (!Measure_.Painted) {
      Measure_.MinX = Measure_.MaxX = dx;
      Measure_.MinY = Measure_.MaxY = dy;
      Measure_.Painted = true;
    }
    Measure_.MinX = std::min(Measure_.MinX, dx);
    Measure_.MaxX = std::max(Measure_.MaxX, dx);
    Measure_.MinY = std::min(Measure_.MinY, dy);
    Measure_.MaxY = std::max(Measure_.MaxY, dy);
  }
}

void TLumoraSvgCanvasRenderer::MeasurePath(const TLumoraSvgState& State) {
  const bool stroke = State.HasStroke && State.StrokeWidth > 0;
  if (!HasBounds_ || (!State.HasFill && !stroke)) return;
  // A stroke reaches half its width beyond the outline; a square cap √2 times that at a corner, a miter
  // join up to the miter limit times that.
  double grow = 0;
  if (stroke) {
    // Stroke width 4 with a miter limit of 4 gives 0.5 * 4 * 4 = 8 on each side. An infinite or
    // huge limit is held to 1e6.
    double k = State.LineCap == 2 ? M_SQRT2 : 1.0;
    if (State.LineJoin == 0) k = std::max(k, std::isfinite(State.MiterLimit) ? State.MiterLimit : 1e6);
    grow = 0.5 * State.StrokeWidth * std::min(k, 1e6);
  }
  // The growth is added before the transform, so it scales with the shape as the stroke itself
  // does.
  MeasureBox(MinX_ - grow, MinY_ - grow, MaxX_ + grow, MaxY_ + grow);
}

void TLumoraSvgCanvasRenderer::MeasureTextBox(std::string_view Text, float X, float Y,
                                              const TLumoraSvgState& State) {
  const bool stroke = State.HasStroke && State.StrokeWidth > 0;
  if ((!State.HasFill && !stroke) || !SelectFont(State)) return;
  const TLumoraFontMetrics& m = FontMetrics_;
  const double baseline = TextBaseline(Y, State), size = State.FontSize;
  // Glyphs may reach past their advance and the font's ascent and descent (italics, accents, swashes);
  // half an em around the run, and every letter's spacing, leave room for them. Outlines are stroked
  // with miter joins up to five stroke widths out.
  size_t count = 0;
  for (size_t pos = 1; pos <= Text.size(); ++count) {
    const size_t start = pos;
    Utf8NextCodePoint(Text, pos);
    if (pos == start) break;
  }
  // Added on both sides and without its sign, because negative spacing can carry later letters to
  // the left of X.
  const double spacing = std::fabs(static_cast<double>(State.LetterSpacing)) * static_cast<double>(count);
  // At size 20 without a stroke the pad is 10. With ascent 18 and descent 5 the box reaches from
  // 30 above the baseline to 15 below it.
  const double pad = 0.5 * size + (stroke ? 5.0 * State.StrokeWidth : 0.0);
  const double width = Canvas_->CachedTextWidth(Font_, Text);
  MeasureBox(X - pad - spacing, baseline - std::max<double>(m.Ascent, size) - pad, X + width + pad + spacing,
             baseline + std::max<double>(m.Descent, 0.2 * size) + pad);
}

// ---- Fitting the document

void TLumoraSvgCanvasRenderer::RenderSvg(float X, float Y, float Width, float Height) {
  if (!Canvas_) return;
  TLumoraCanvas& c = *Canvas_;
  c.SaveState();
  try {
    c.ConcatTransform(1, 0, 0, 1, X, Y);
    const float vw = ViewBoxWidth_, vh = ViewBoxHeight_;
    // A view box that is practically empty cannot be scaled to fit, so then just its origin is
    // moved to the target's corner.
    if (vw > 0.01f && vh > 0.01f) {
      bool slice = false;
      const TLumoraMatrix m =
          FitViewBox(ViewBoxX_, ViewBoxY_, vw, vh, 0, 0, Width, Height,
                     Root_ ? GetAttr(Root_, "preserveAspectRatio") : std::string(), slice);
      // With slice the scaled content overflows the target on one axis: a 100 by 50 view box
      // covering 100 by 100 becomes 200 wide. This clip is in target coordinates and must come
      // before the transform, while the view box clip is in the document's own coordinates and
      // comes after it.
      if (slice) c.PushClipRect(TLumoraPosition::Create(0, 0, Width, Height), TLumoraBorderRadii{});
      c.ConcatTransform(m.M11, m.M12, m.M21, m.M22, m.DX, m.DY);
      if (!RootOverflowVisible_)
        c.PushClipRect(TLumoraPosition::Create(ViewBoxX_, ViewBoxY_, vw, vh), TLumoraBorderRadii{});
    } else if (std::fabs(ViewBoxX_) > 0.01f || std::fabs(ViewBoxY_) > 0.01f) {
      c.ConcatTransform(1, 0, 0, 1, -ViewBoxX_, -ViewBoxY_);
    }
    DrawDocument();
  } catch (...) {
    // An exception can leave half an outline and open masks behind. They are dropped so that the
    // next drawing does not inherit them, and the canvas's state is restored before the exception
    // goes on.
    ResetPath();
    MaskStack_.clear();
    c.RestoreState();
    throw;
  }
  c.RestoreState();
}

void RegisterSvgImageRenderer() {
  // The renderer keeps just the address of the canvas it is handed, so whoever receives it must
  // destroy it before that canvas.
  SetSvgRendererFactory([](TLumoraCanvas& Canvas) -> std::unique_ptr<TLumoraSvgImageRenderer> {
    return std::make_unique<TLumoraSvgCanvasRenderer>(&Canvas);
  });
}
