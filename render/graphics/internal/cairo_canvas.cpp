// The canvas on Cairo: targets, draw state, shapes, paths, gradients, surfaces, captures and CSS borders.
#include "render/graphics/internal/cairo_canvas.h"

#include "base/log.h"
#include "base/strings.h"
#include "render/graphics/stream.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

constexpr double kKappa = 0.5522847498307936;  // cubic Bézier handle length of a quarter ellipse
// Device coordinates beyond this are cut to the target before they reach Cairo's 24.8 fixed point.
constexpr double kHugeDevice = 4.0e6;
// A pattern (gradient or image) may advance at most this many of its own units per device pixel: beyond it
// (a gradient or tile far below a pixel) the rasteriser's 16.16 fixed point overflows and the whole target
// fails.
constexpr double kMaxPatternStep = 1.0e4;
// The farthest a clip rectangle the canvas makes itself reaches, in device pixels (Cairo's fixed point holds
// about ±8 million).
constexpr double kMaxClipCoordinate = 4.0e6;
// Paths whose points land further out than this in device pixels, or strokes wider than kMaxDeviceStroke,
// are refused: the stroker and tessellator would need memory out of all proportion to what can show.
constexpr double kMaxDeviceCoordinate = 1.0e9;
constexpr double kMaxDeviceStroke = 1.0e7;

bool Finite(double V) { return std::isfinite(V); }

// M11 and M12 land in Cairo's xx and yx, M21 and M22 in xy and yy, so a point maps as x' = M11·x +
// M21·y + DX and y' = M12·x + M22·y + DY.
cairo_matrix_t ToCairo(const TLumoraMatrix& M) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, M.M11, M.M12, M.M21, M.M22, M.DX, M.DY);
  return m;
}

// A code other than lcRound and lcSquare, known or not, gives a butt cap, so a bad value still
// strokes.
cairo_line_cap_t CapOf(uint8_t Code) {
  switch (Code) {
    case lcRound:
      return CAIRO_LINE_CAP_ROUND;
    case lcSquare:
      return CAIRO_LINE_CAP_SQUARE;
    default:
      return CAIRO_LINE_CAP_BUTT;
  }
}

// As with CapOf, an unknown code falls back to the default of the switch, here a miter join.
cairo_line_join_t JoinOf(uint8_t Code) {
  switch (Code) {
    case ljRound:
      return CAIRO_LINE_JOIN_ROUND;
    case ljBevel:
      return CAIRO_LINE_JOIN_BEVEL;
    default:
      return CAIRO_LINE_JOIN_MITER;
  }
}

// A new path of the ellipse inscribed in the box; the scaling is undone before the stroke so that line
// widths stay round.
void AddEllipse(cairo_t* Cr, double X, double Y, double W, double H) {
  cairo_new_path(Cr);
  cairo_save(Cr);
  cairo_translate(Cr, X + W / 2.0, Y + H / 2.0);
  // A zero W or H would make this scale singular and put the context into a sticky error.
  // FillEllipse and DrawEllipse both check for sizes above 0 before they call.
  cairo_scale(Cr, W / 2.0, H / 2.0);
  cairo_arc(Cr, 0, 0, 1, 0, 2 * M_PI);
  // The path is not part of what cairo_save keeps: its points were placed through the scaled
  // matrix when the arc was added, so the ellipse survives the restore and only the matrix goes
  // back.
  cairo_restore(Cr);
}

// Cairo refuses negative, non-finite and all-zero dash arrays with a sticky error; those stroke solid
// instead.
void SetDashSafe(cairo_t* Cr, const std::vector<double>& Dashes, double Offset) {
  bool anyPositive = false;
  for (double d : Dashes) {
    if (!Finite(d) || d < 0) {
      cairo_set_dash(Cr, nullptr, 0, 0);
      return;
    }
    // Single zeros are fine as long as one entry is above 0: DrawLine makes its dots from {0, 2 ×
    // width}. A zero total is what Cairo rejects.
    anyPositive = anyPositive || d > 0;
  }
  if (Dashes.empty() || !anyPositive || !Finite(Offset)) {
    cairo_set_dash(Cr, nullptr, 0, 0);
    return;
  }
  cairo_set_dash(Cr, Dashes.data(), static_cast<int>(Dashes.size()), Offset);
}

bool Visible(const TLumoraWebColor& C) { return C.A != 0; }

// Rounds to the nearest level instead of cutting off: from 200 to 100 at F = 0.25 gives 175. The
// clamp keeps the cast to a byte in range when F lies outside 0 to 1.
uint8_t Lerp(uint8_t A, uint8_t B, double F) {
  const double v = std::nearbyint(A + (static_cast<double>(B) - A) * F);
  return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

}  // namespace

// Cairo compares the miter length with the full line width, so a limit counted in half widths is
// halved: 10 becomes 5. ApplyPathStroke does not come through here and hands its limit to Cairo
// unchanged.
void SetMiterLimit(cairo_t* Cr, double HalfWidthLimit) { cairo_set_miter_limit(Cr, HalfWidthLimit / 2); }

// Cap, join, miter limit and dash stay on the context from one stroke to the next, so a solid
// stroke sets all four; otherwise the dashes of an earlier DrawLine would show up here. Width and
// colour are left to the caller.
void SetSolidStroke(cairo_t* Cr, cairo_line_cap_t Cap, cairo_line_join_t Join) {
  cairo_set_line_cap(Cr, Cap);
  cairo_set_line_join(Cr, Join);
  SetMiterLimit(Cr, 10);
  cairo_set_dash(Cr, nullptr, 0, 0);
}

// ---- Surfaces

TLumoraCairoSurface::TLumoraCairoSurface(int32_t W, int32_t H) {
  // Size and stride are recorded even if no surface can be made below. Surface_ is then empty, and
  // that is what the users of this class test.
  Width_ = W;
  Height_ = H;
  Stride_ = W * 4;
  if (W > 0 && H > 0) {
    TCairoSurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H));
    // The surface is accepted only with rows of exactly W × 4 bytes, so that Stride_ is true for
    // callers who walk the memory from Bits(). A failed or padded surface is dropped.
    if (cairo_surface_status(s.get()) == CAIRO_STATUS_SUCCESS &&
        cairo_image_surface_get_stride(s.get()) == W * 4)
      Surface_ = std::move(s);
  }
}

TLumoraCairoSurface::~TLumoraCairoSurface() = default;

// Returns nullptr when the surface could not be created. The flush finishes pending drawing so
// that the memory is current. Writes through the pointer are announced to Cairo later, when
// PresentToDC or BeginSurfaceDraw marks the surface dirty.
uint8_t* TLumoraCairoSurface::Bits() {
  if (!Surface_) return nullptr;
  cairo_surface_flush(Surface_.get());
  return cairo_image_surface_get_data(Surface_.get());
}

bool TLumoraCairoSurface::PresentToDC(TLumoraDeviceContext DC, int32_t X, int32_t Y, int32_t W, int32_t H,
                                      bool Opaque) {
  // A context already in error is turned away, since Cairo would ignore the drawing anyway.
  // Surface_ being set implies Width_ and Height_ above 0, so the divisions below are sound.
  if (!DC || !Surface_ || W <= 0 || H <= 0 || cairo_status(DC) != CAIRO_STATUS_SUCCESS) return false;
  cairo_surface_mark_dirty(Surface_.get());  // callers may have written to Bits()
  cairo_save(DC);
  cairo_rectangle(DC, X, Y, W, H);
  cairo_clip(DC);
  cairo_translate(DC, X, Y);
  const bool stretched = W != Width_ || H != Height_;
  // The scale runs from surface pixels to the requested box: a 200 by 100 surface shown at 300 by
  // 150 is scaled by 1.5 both ways.
  if (stretched) cairo_scale(DC, static_cast<double>(W) / Width_, static_cast<double>(H) / Height_);
  cairo_set_source_surface(DC, Surface_.get(), 0, 0);
  cairo_pattern_t* p = cairo_get_source(DC);
  cairo_pattern_set_filter(p, stretched ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
  // With the edge pixels continued outwards, filtering a stretched surface does not mix
  // transparency into its border. The clip above keeps the continuation from painting outside the
  // box.
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  // SOURCE replaces what is in the box, alpha included; OVER blends the surface onto it.
  cairo_set_operator(DC, Opaque ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
  cairo_paint(DC);
  cairo_restore(DC);
  return cairo_status(DC) == CAIRO_STATUS_SUCCESS;
}

// ---- Canvas life cycle

TLumoraCairoCanvas::TLumoraCairoCanvas() = default;

TLumoraCairoCanvas::~TLumoraCairoCanvas() {
  ReleaseSharedFonts();
  // The pixel capture goes first because EndPixelCapture pops its draw states and then makes the
  // window current again.
  if (PixelFrameOpen_ || Pixel_.Cr) EndPixelCapture();
  // Captures and surfaces are finished before the window. FinishTarget returns at once for a
  // target without a context, so those not open cost nothing.
  for (TTarget* t : {&ImageCapture_, &Surface_, &Window_}) FinishTarget(*t);
  ReleaseText();
}

// Makes T the current target and takes over Context. The failure and refusal flags start afresh
// here, so they describe the target started last. Each call is matched by FinishTarget, which
// undoes the cairo_save made below.
void TLumoraCairoCanvas::StartTarget(TTarget& T, TCairoContextPtr Context, const TLumoraMatrix& Transform) {
  T.Cr = std::move(Context);
  RefusalLogged_ = false;
  Failed_ = false;
  T.Ops.clear();
  cairo_t* cr = T.Cr.get();
  cairo_save(cr);  // the frame's own level, restored by FinishTarget
  // Base keeps the matrix the context arrived with. ApplyMatrix puts the canvas transform in front
  // of it, so an offset set by the owner of the context stays in effect.
  cairo_get_matrix(cr, &T.Base);
  // The identity matrix makes the next line report the clip in device units. AddRect and
  // EndMaskLayer later rely on X0 to Y1 being in device space.
  cairo_identity_matrix(cr);
  cairo_clip_extents(cr, &T.X0, &T.Y0, &T.X1, &T.Y1);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  Current_ = &T;
  SetTransform(Transform);
}

// Undoes what is still pushed on T, newest first, so that open groups are painted and clips
// removed before the frame's own level is restored. A target without a context is left alone,
// which makes a second call harmless.
void TLumoraCairoCanvas::FinishTarget(TTarget& T) {
  if (!T.Cr) return;
  while (!T.Ops.empty()) UndoOp(T);
  cairo_restore(T.Cr.get());
  // Cairo's error state is sticky, so one test at the end covers everything drawn on this context.
  // Failed_ carries the result past the release of the context, for DrawingFailed.
  if (cairo_status(T.Cr.get()) != CAIRO_STATUS_SUCCESS) {
    Failed_ = true;
    LogError("canvas",
             std::string("the drawing failed: ") + cairo_status_to_string(cairo_status(T.Cr.get())));
  }
  T.Cr.reset();
  // Surface is filled by the image and pixel captures; for the window and for drawn surfaces it is
  // empty here. The context is let go first, then the pixels it drew on.
  if (T.Surface) {
    cairo_surface_flush(T.Surface.get());
    T.Surface.reset();
  }
  if (Current_ == &T) Current_ = nullptr;
}

// Reinstalls the canvas transform on the Cairo context. It is needed after cairo_restore or a
// popped group, which bring back the matrix of the time of the push. A singular matrix is not
// handed over, because Cairo would put the context into a permanent error.
void TLumoraCairoCanvas::ApplyMatrix() {
  if (!Current_ || !Current_->Cr || Current_->Singular) return;
  cairo_matrix_t user = ToCairo(Current_->Transform), full;
  // In Cairo's order the first operand acts first: with a user scale of 2 and a Base that shifts
  // by 10, x = 5 goes to 10 and then to 20.
  cairo_matrix_multiply(&full, &user, &Current_->Base);
  cairo_set_matrix(Current_->Cr.get(), &full);
}

// The transform is stored even when it cannot be inverted, so GetTransformScale and SaveState
// still see it. Singular then tells the drawing code that the context holds an older matrix.
void TLumoraCairoCanvas::SetTransform(const TLumoraMatrix& M) {
  if (!Current_) return;
  Current_->Transform = M;
  cairo_matrix_t user = ToCairo(M), full;
  cairo_matrix_multiply(&full, &user, &Current_->Base);
  // The inversion is only a test; full is overwritten by it and worked out again in ApplyMatrix.
  Current_->Singular = cairo_matrix_invert(&full) != CAIRO_STATUS_SUCCESS;
  ApplyMatrix();
}

// Cairo takes straight colour values from 0 to 1 and premultiplies them itself. The caller must
// have a current context.
void TLumoraCairoCanvas::SetColor(const TLumoraWebColor& C) {
  cairo_set_source_rgba(Current_->Cr.get(), C.R / 255.0, C.G / 255.0, C.B / 255.0, C.A / 255.0);
}

// Failed_ covers a target that was finished with an error; the second test catches an error on the
// target still being drawn. StartTarget clears the first.
bool TLumoraCairoCanvas::DrawingFailed() const {
  if (Failed_) return true;
  return Current_ && Current_->Cr && cairo_status(Current_->Cr.get()) != CAIRO_STATUS_SUCCESS;
}

// Logs the first refusal after a target was started and stays silent for the rest, so that a page
// full of oversized shapes does not flood the log.
void TLumoraCairoCanvas::Refuse(const char* What) {
  if (RefusalLogged_) return;
  RefusalLogged_ = true;
  LogError("canvas", std::string(What) + " skipped: its geometry is beyond what can be drawn");
}

// Installs Pattern as the source if its mapping is within what the rasteriser can take. On false
// the earlier source is still set, so the caller must not paint. The check depends on the current
// matrix and is therefore made at drawing time.
bool TLumoraCairoCanvas::SetSourceChecked(cairo_pattern_t* Pattern) {
  cairo_t* cr = Current_->Cr.get();
  if (cairo_pattern_status(Pattern) != CAIRO_STATUS_SUCCESS) {
    Refuse("a paint");
    return false;
  }
  cairo_matrix_t toUser, toPattern, fromDevice;
  cairo_get_matrix(cr, &toUser);
  cairo_pattern_get_matrix(Pattern, &toPattern);
  bool ok = cairo_matrix_invert(&toUser) == CAIRO_STATUS_SUCCESS;
  if (ok) {
    // Device to user space, then user to pattern space. The four coefficients tell how many
    // pattern units are passed per device pixel: an image 1000 pixels wide squeezed into 0.05
    // pixel advances 20000 a pixel and is refused.
    cairo_matrix_multiply(&fromDevice, &toUser, &toPattern);
    for (double v : {fromDevice.xx, fromDevice.yx, fromDevice.xy, fromDevice.yy})
      ok = ok && Finite(v) && std::fabs(v) <= kMaxPatternStep;
    ok = ok && Finite(fromDevice.x0) && Finite(fromDevice.y0);
  }
  if (!ok) {
    Refuse(cairo_pattern_get_type(Pattern) == CAIRO_PATTERN_TYPE_SURFACE ? "an image" : "a gradient");
    return false;
  }
  cairo_set_source(cr, Pattern);
  return true;
}

// Tests the recorded path against the current matrix before it is replayed into Cairo. Fills pass
// 0 to skip the stroke test. Both limits apply after the transform: a width of 5000 under a scale
// of 2500 is 1.25e7 device pixels and is refused.
bool TLumoraCairoCanvas::PathFits(float Width) {
  cairo_matrix_t m;
  cairo_get_matrix(Current_->Cr.get(), &m);
  if (Width > 0) {
    // The longer axis of the stroke's pen in device space.
    const double sx = std::hypot(m.xx, m.yx), sy = std::hypot(m.xy, m.yy);
    // The comparison is written negated so that NaN, which fails every comparison, is refused too.
    // The coordinate test below does the same.
    if (!(static_cast<double>(Width) * std::max(sx, sy) <= kMaxDeviceStroke)) {
      Refuse("a stroke");
      return false;
    }
  }
  for (const TPathCmd& c : Path_) {
    // A curve carries three points, a close none, and a move or line one.
    const int points = c.Op == 2 ? 3 : c.Op == 3 ? 0 : 1;
    for (int k = 0; k < points; ++k) {
      double x = c.P[2 * k], y = c.P[2 * k + 1];
      cairo_matrix_transform_point(&m, &x, &y);
      if (!(std::fabs(x) <= kMaxDeviceCoordinate) || !(std::fabs(y) <= kMaxDeviceCoordinate)) {
        Refuse("a path");
        return false;
      }
    }
  }
  return true;
}

int32_t TLumoraCairoCanvas::TargetPushCount() const {
  return Current_ ? static_cast<int32_t>(Current_->Ops.size()) : 0;
}

// Rounds the edges to whole steps of 1 / Scale_ and not the size, so that neighbours meet without
// gap or overlap. With Scale_ = 1.5, X = 1 and W = 1 the edges 1.5 and 3 round to 2 and 3, giving
// 1.333 and 2; a box starting at X = 2 begins exactly there. The current transform plays no part.
void TLumoraCairoCanvas::SnapRect(float X, float Y, float W, float H, float& L, float& T, float& R,
                                  float& B) const {
  const double s = Scale_;
  const auto sf = static_cast<float>(s);
  L = static_cast<float>(std::nearbyint(s * X)) / sf;
  T = static_cast<float>(std::nearbyint(s * Y)) / sf;
  R = static_cast<float>(std::nearbyint(s * (static_cast<double>(X) + W))) / sf;
  B = static_cast<float>(std::nearbyint(s * (static_cast<double>(Y) + H))) / sf;
}

// ---- Frames

float TLumoraCairoCanvas::GetDeviceScale(TLumoraDeviceContext DC, int32_t, int32_t) {
  // Only the horizontal scale is reported; the two size arguments are ignored. Without a usable
  // context or scale the answer is 1.
  if (!DC || cairo_status(DC) != CAIRO_STATUS_SUCCESS) return 1.0f;
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(cairo_get_target(DC), &sx, &sy);
  return sx > 0 && std::isfinite(sx) ? static_cast<float>(sx) : 1.0f;
}

void TLumoraCairoCanvas::BeginDraw(TLumoraDeviceContext DC) {
  if (!DC || cairo_status(DC) != CAIRO_STATUS_SUCCESS) return;
  // A frame left open is finished first, since StartTarget would otherwise replace its context
  // without undoing its groups and clips.
  if (WindowOpen_) EndDraw();
  SaveCount_ = SaveOverflow_ = 0;
  Count_ = Base_ = 0;
  ReadWindowTextOptions(DC);
  // The canvas takes its own reference to the context, so releasing it in FinishTarget leaves the
  // caller's DC alive.
  StartTarget(Window_, TCairoContextPtr(cairo_reference(DC)), MatrixScale(Scale_, Scale_));
  WindowOpen_ = true;
}

// Safe to call without an open frame. The draw states are popped only if the window is current,
// because otherwise the entries on the stack belong to another target; FinishTarget still undoes
// the operations recorded on the window itself.
void TLumoraCairoCanvas::EndDraw() {
  if (!WindowOpen_) return;
  if (Current_ == &Window_) PopAllDrawStates();
  FinishTarget(Window_);
  WindowOpen_ = false;
  if (Current_ == &Window_) Current_ = nullptr;
}

// The object is returned even if its pixels could not be allocated. BeginSurfaceDraw and
// DrawSurface then do nothing with it.
std::unique_ptr<TLumoraSurface> TLumoraCairoCanvas::CreateSurface(int32_t W, int32_t H) {
  return std::make_unique<TLumoraCairoSurface>(W, H);
}

// Redirects drawing to Surface until EndSurfaceDraw. Only one surface can be drawn at a time: a
// nested call returns false and changes nothing. The cast also turns away null and surfaces of
// another canvas.
bool TLumoraCairoCanvas::BeginSurfaceDraw(TLumoraSurface* Surface, float NewScale) {
  if (SurfaceDrawing_) return false;
  auto* s = dynamic_cast<TLumoraCairoSurface*>(Surface);
  if (!s || !s->CairoSurface()) return false;
  cairo_surface_mark_dirty(s->CairoSurface());
  TCairoContextPtr cr(cairo_create(s->CairoSurface()));
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;
  // Count_ is not saved because the draw state stack is shared between targets. With three entries
  // pushed outside, Base_ becomes 3 below, pops inside stop there, and EndSurfaceDraw brings
  // Count_ back to 3.
  SurfaceSaved_ = TSavedTarget{Current_, SaveCount_, Base_, ViewportW_, ViewportH_, Scale_};
  SurfaceDrawing_ = true;
  // A plain pointer without ownership: the surface has to stay alive until EndSurfaceDraw, which
  // flushes it.
  DrawnSurface_ = s;
  ViewportW_ = s->Width();
  ViewportH_ = s->Height();
  Scale_ = NewScale;
  Base_ = Count_;
  StartTarget(Surface_, std::move(cr), MatrixScale(NewScale, NewScale));
  return true;
}

void TLumoraCairoCanvas::EndSurfaceDraw() {
  if (!SurfaceDrawing_) return;
  // The surface is made current again so that the pops act on it, even if another target was
  // current when the call came.
  Current_ = &Surface_;
  PopAllDrawStates();
  FinishTarget(Surface_);
  cairo_surface_flush(DrawnSurface_->CairoSurface());
  // The outer target kept its own context with its matrix and clips, so switching the pointer back
  // is enough. Its viewport, scale and stack limits have to be put back by hand.
  Current_ = SurfaceSaved_.Target;
  SaveCount_ = SurfaceSaved_.SaveCount;
  Base_ = SurfaceSaved_.Base;
  ViewportW_ = SurfaceSaved_.ViewportW;
  ViewportH_ = SurfaceSaved_.ViewportH;
  Scale_ = SurfaceSaved_.Scale;
  SurfaceDrawing_ = false;
  DrawnSurface_ = nullptr;
}

// Works only between BeginSurfaceDraw and EndSurfaceDraw; elsewhere it does nothing.
void TLumoraCairoCanvas::Clear(const TLumoraWebColor& Color) {
  if (!SurfaceDrawing_ || !Current_ || !Current_->Cr) return;
  cairo_t* cr = Current_->Cr.get();
  cairo_save(cr);
  cairo_identity_matrix(cr);
  // SOURCE writes the colour with its alpha in place of the old pixels, so a transparent colour
  // erases. A clip in force still limits the paint.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  SetColor(Color);
  cairo_paint(cr);
  cairo_restore(cr);
  ApplyMatrix();
}

void TLumoraCairoCanvas::DrawSurface(TLumoraSurface* Surface, float X, float Y, float W, float H,
                                     float Opacity) {
  auto* s = dynamic_cast<TLumoraCairoSurface*>(Surface);
  if (!Ready() || !s || !s->CairoSurface() || !(W > 0) || !(H > 0)) return;
  // A copy of the current pixels: drawing a surface into itself reads what it held before.
  const TCairoSurfacePtr copy(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, s->Width(), s->Height()));
  {
    const TCairoContextPtr c(cairo_create(copy.get()));
    // SOURCE copies the pixels with their alpha as they are. The inner scope ends the context
    // before the copy is read.
    cairo_set_operator(c.get(), CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(c.get(), s->CairoSurface(), 0, 0);
    cairo_paint(c.get());
  }
  float l, t, r, b;
  SnapRect(X, Y, W, H, l, t, r, b);
  cairo_t* cr = Current_->Cr.get();
  cairo_save(cr);
  cairo_rectangle(cr, l, t, r - l, b - t);
  // The clip holds the paint to the snapped box; without it the extended edge pixels would cover
  // the rest of the target.
  cairo_clip(cr);
  cairo_translate(cr, l, t);
  cairo_scale(cr, (r - l) / s->Width(), (b - t) / s->Height());
  cairo_set_source_surface(cr, copy.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(cr, std::clamp(Opacity, 0.0f, 1.0f));
  cairo_restore(cr);
}

// ---- Draw state

void TLumoraCairoCanvas::PushDrawStateKind(uint8_t Kind) {
  // Count_ goes on past the 256 recorded kinds so that later pops still pair up. Kind 0 marks an
  // entry without a Cairo operation behind it; PopDrawState treats the other values alike.
  if (Count_ < 256) Kinds_[Count_] = Kind;
  ++Count_;
}

// Takes the newest operation off T and reverses it on the context. The entry is moved into a local
// first, which keeps its mask pattern alive until cairo_mask has used it.
void TLumoraCairoCanvas::UndoOp(TTarget& T) {
  TOp op = std::move(T.Ops.back());
  T.Ops.pop_back();
  cairo_t* cr = T.Cr.get();
  switch (op.Kind) {
    case okClip:
      // Matches the cairo_save made just before the clip was set.
      cairo_restore(cr);
      break;
    case okGroup:
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, op.Opacity);
      break;
    case okBoundedGroup:
      // The group is painted while the clip of its box is still in force; the restore that removes
      // the clip has to come last.
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, op.Opacity);
      cairo_restore(cr);
      break;
    case okMaskGroup:
      cairo_pop_group_to_source(cr);
      cairo_save(cr);
      // The mask's matrix starts from device space, so it needs the identity here. The group's
      // content, already the source, keeps the place it was given when it was set and does not
      // move.
      cairo_identity_matrix(cr);
      cairo_mask(cr, op.Mask.get());
      cairo_restore(cr);
      break;
    case okMaskContent:  // a mask layer never ended: its content is dropped
      cairo_pattern_destroy(cairo_pop_group(cr));
      break;
  }
  // The restores above brought back the matrix of the time of the push, while Transform may have
  // changed since. Another target's context must not receive the current transform, hence the
  // test.
  if (&T == Current_) ApplyMatrix();
}

void TLumoraCairoCanvas::PopDrawState() {
  // Base_ is the floor of the current target: a pop too many inside a surface or capture does not
  // reach the entries pushed outside it.
  if (Count_ <= Base_) return;
  --Count_;
  // An entry of kind 0 is only counted down. If a refused push is followed by a clip, the first
  // pop removes the clip and the second leaves Ops alone. Entries past the 256 recorded ones have
  // no kind to read.
  if (Current_ && Current_->Cr && Count_ <= 255 && Kinds_[Count_] != 0 && !Current_->Ops.empty())
    UndoOp(*Current_);
}

void TLumoraCairoCanvas::PopAllDrawStates() {
  while (Count_ > Base_) PopDrawState();
}

// Records the transform and the depth of the draw state stack and does not touch Cairo; clips and
// groups pushed later are removed by RestoreState through that depth.
void TLumoraCairoCanvas::SaveState() {
  if (!Current_ || !Current_->Cr) return;
  if (SaveCount_ >= 64) {
    ++SaveOverflow_;  // its restore is ignored, so that it never pops an outer save early
    return;
  }
  Saves_[SaveCount_] = TSaveEntry{Current_->Transform, Count_};
  ++SaveCount_;
}

void TLumoraCairoCanvas::RestoreState() {
  if (!Current_ || !Current_->Cr) return;
  // Saves beyond 64 are undone first, in reverse order: after 65 saves the first restore only
  // lowers the overflow, and the next one goes back to entry 63.
  if (SaveOverflow_ > 0) {
    --SaveOverflow_;
    return;
  }
  if (SaveCount_ <= 0) return;
  --SaveCount_;
  // The recorded depth is raised to Base_ so that a restore cannot pop below the floor of the
  // current target.
  const int32_t depth = std::max(Saves_[SaveCount_].Depth, Base_);
  while (Count_ > depth) PopDrawState();
  // The transform comes last, since each undone operation reapplies the one that is current at
  // that moment.
  SetTransform(Saves_[SaveCount_].Transform);
}

// Opens a group that the matching pop paints with Opacity as one picture, so overlapping shapes
// inside do not show through each other. A refused push is still recorded with kind 0, and the
// caller pops once in both cases.
bool TLumoraCairoCanvas::PushLayer(float Opacity) {
  if (!CanPushDrawState()) {
    PushDrawStateKind(0);
    return false;
  }
  cairo_push_group(Current_->Cr.get());
  Current_->Ops.push_back(TOp{okGroup, std::clamp(Opacity, 0.0f, 1.0f), nullptr});
  ApplyMatrix();
  PushDrawStateKind(2);
  return true;
}

void TLumoraCairoCanvas::PushOpacity(float Opacity) {
  // A NaN or infinite opacity counts as opaque, so bad input shows the content instead of hiding
  // it.
  if (!Finite(Opacity)) Opacity = 1;
  PushLayer(Opacity);
}

void TLumoraCairoCanvas::PopOpacity() { PopDrawState(); }

// Does the work of PushLayer with a smaller group: Box, in device pixels, is clipped first.
// Drawing outside it until the pop is lost, so the box must enclose the whole content. PopOpacity
// ends it as well.
void TLumoraCairoCanvas::PushOpacityInDeviceBox(float Opacity, const TLumoraPosition& Box) {
  if (!Finite(Opacity)) Opacity = 1;
  if (!CanPushDrawState()) {
    PushDrawStateKind(0);
    return;
  }
  // Whole pixels around the box and one more on each side for anti-aliased edges, within what Cairo's
  // fixed point holds. The group Cairo makes covers only the clip, not the whole target.
  const auto edge = [](double V) {
    // NaN would pass through the clamp, so a value that is not finite is replaced by 0 first.
    return std::clamp(Finite(V) ? V : 0.0, -kMaxClipCoordinate, kMaxClipCoordinate);
  };
  // For X = 10.3 and a width of 5.2 the left edge is 10 − 1 = 9 and the right edge 16 + 1 = 17.
  const double x0 = edge(std::floor(static_cast<double>(Box.X)) - 1),
               y0 = edge(std::floor(static_cast<double>(Box.Y)) - 1);
  const double x1 = edge(std::ceil(static_cast<double>(Box.X) + Box.Width) + 1),
               y1 = edge(std::ceil(static_cast<double>(Box.Y) + Box.Height) + 1);
  cairo_t* cr = Current_->Cr.get();
  // Kept open until the pop: the bounded group case in UndoOp restores it after painting.
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  // An inverted box becomes an empty rectangle, and the clip then hides the content.
  cairo_rectangle(cr, x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0));
  cairo_clip(cr);
  cairo_push_group(cr);
  Current_->Ops.push_back(TOp{okBoundedGroup, std::clamp(Opacity, 0.0f, 1.0f), nullptr});
  ApplyMatrix();
  PushDrawStateKind(2);
}

// Gives the whole matrix on the context, Base included, not just the canvas transform. A device
// scale set on the surface is not part of it; FillRadialDirect adds that separately. On false M is
// left untouched.
bool TLumoraCairoCanvas::GetDeviceTransform(TLumoraMatrix& M) {
  if (!Current_ || !Current_->Cr || Current_->Singular) return false;
  cairo_matrix_t m;
  cairo_get_matrix(Current_->Cr.get(), &m);
  M = TLumoraMatrix{static_cast<float>(m.xx), static_cast<float>(m.yx), static_cast<float>(m.xy),
                    static_cast<float>(m.yy), static_cast<float>(m.x0), static_cast<float>(m.y0)};
  return true;
}

// Intersects the clip in force with the path that AddPath adds. AddPath is called at once, on an
// empty path, and is not called under a singular transform. The entry is recorded even when the
// push is refused, so one pop is due in both cases.
bool TLumoraCairoCanvas::PushGeometryClip(const std::function<void()>& AddPath, cairo_fill_rule_t Rule) {
  if (!CanPushDrawState()) {
    PushDrawStateKind(0);
    return false;
  }
  cairo_t* cr = Current_->Cr.get();
  cairo_save(cr);
  cairo_new_path(cr);
  if (Current_->Singular) {
    // Nothing drawn under a singular transform is visible; neither is anything inside its clips.
    cairo_identity_matrix(cr);
    // Clipping to a rectangle without area hides everything up to the pop.
    cairo_rectangle(cr, 0, 0, 0, 0);
  } else {
    AddPath();
  }
  cairo_set_fill_rule(cr, Rule);
  cairo_clip(cr);
  Current_->Ops.push_back(TOp{okClip, 1, nullptr});
  PushDrawStateKind(2);
  return true;
}

void TLumoraCairoCanvas::PushImageMask(TLumoraImageHandle Image, float X, float Y, float W, float H) {
  const int32_t entry = Count_;
  // The entry goes in first as kind 0, so that each early return below leaves something for
  // PopImageMask to pop. It is raised to 2 at the end, once the group exists.
  PushDrawStateKind(0);
  auto* img = dynamic_cast<TLumoraCairoImage*>(Image);
  // A count above 256 means the entry has no slot in Kinds_: a group opened now would not be
  // closed by its pop.
  if (!img || !img->Surface || !Current_ || !Current_->Cr || Current_->Singular || Count_ > 256 || !(W > 0) ||
      !(H > 0))
    return;
  const int iw = img->Width(), ih = img->Height();
  if (iw <= 0 || ih <= 0) return;
  // The mask lets drawing through in proportion to the mask image's (premultiplied) red channel.
  const TCairoSurfacePtr mask(cairo_image_surface_create(CAIRO_FORMAT_A8, iw, ih));
  if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return;
  cairo_surface_flush(img->Surface.get());
  cairo_surface_flush(mask.get());
  // On a little-endian machine an ARGB32 pixel lies in memory as B, G, R, A, so byte 2 is red. The
  // two surfaces have separate strides because Cairo pads A8 rows to four bytes: a mask 5 pixels
  // wide has rows of 8.
  const uint8_t* src = cairo_image_surface_get_data(img->Surface.get());
  uint8_t* dst = cairo_image_surface_get_data(mask.get());
  const int ss = cairo_image_surface_get_stride(img->Surface.get()),
            ds = cairo_image_surface_get_stride(mask.get());
  for (int y = 0; y < ih; ++y)
    for (int x = 0; x < iw; ++x) dst[y * ds + x] = src[y * ss + x * 4 + 2];
  cairo_surface_mark_dirty(mask.get());
  TCairoPatternPtr pattern(cairo_pattern_create_for_surface(mask.get()));
  // Outside the mask's box the nearest edge pixel decides, so a white border lets the surroundings
  // through and a black one hides them.
  cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_BILINEAR);
  // Pattern space from the device space of this moment: device → user → mask pixels.
  cairo_matrix_t toDevice;
  cairo_get_matrix(Current_->Cr.get(), &toDevice);
  cairo_matrix_t place;
  cairo_matrix_init(&place, static_cast<double>(W) / iw, 0, 0, static_cast<double>(H) / ih, X, Y);
  cairo_matrix_t full;
  // Built as mask pixel to user to device and then inverted, as Cairo wants the way from the
  // target to the pattern. The matrix is fixed now, so transforms set inside the group do not move
  // the mask.
  cairo_matrix_multiply(&full, &place, &toDevice);
  if (cairo_matrix_invert(&full) != CAIRO_STATUS_SUCCESS) return;
  bool fits = Finite(full.x0) && Finite(full.y0);
  for (double v : {full.xx, full.yx, full.xy, full.yy})
    fits = fits && Finite(v) && std::fabs(v) <= kMaxPatternStep;
  // A refused mask leaves the entry at kind 0, and the content is then drawn without a mask.
  if (!fits) {
    Refuse("a mask");
    return;
  }
  cairo_pattern_set_matrix(pattern.get(), &full);
  cairo_push_group(Current_->Cr.get());
  // The operation owns the pattern until the group is painted. The pattern holds its own reference
  // to the A8 surface, so the local one may go.
  Current_->Ops.push_back(TOp{okMaskGroup, 1, std::move(pattern)});
  ApplyMatrix();
  if (entry < 256) Kinds_[entry] = 2;
}

void TLumoraCairoCanvas::PopImageMask() { PopDrawState(); }

// Starts collecting the drawing that will serve as a mask; EndMaskLayer turns it into one. Unlike
// the other pushes, a refusal records no entry, so the caller must not pop after false.
bool TLumoraCairoCanvas::BeginMaskLayer() {
  if (!CanPushDrawState() || Current_->Singular) return false;
  cairo_push_group(Current_->Cr.get());
  // Count_ is the index that the entry gets two lines further down. EndMaskLayer uses it to find
  // how far to unwind.
  Current_->Ops.push_back(TOp{okMaskContent, 1, nullptr, Count_});
  ApplyMatrix();
  PushDrawStateKind(2);
  return true;
}

// Closes the innermost mask layer and opens a group in its place that will be painted through that
// mask. The draw state entry of BeginMaskLayer stays and now stands for the new group, so a single
// pop later ends both.
bool TLumoraCairoCanvas::EndMaskLayer() {
  if (!Current_ || !Current_->Cr) return false;
  TTarget& t = *Current_;
  auto it =
      std::find_if(t.Ops.rbegin(), t.Ops.rend(), [](const TOp& Op) { return Op.Kind == okMaskContent; });
  if (it == t.Ops.rend()) return false;
  // What was pushed inside the mask and not popped is unwound down to the layer's own entry, but
  // not past it.
  const int32_t entry = it->Entry;
  while (Count_ > entry + 1 && !t.Ops.empty() && t.Ops.back().Kind != okMaskContent) PopDrawState();
  // If something other than the mask layer is on top after that, the stacks do not fit together
  // and nothing more is changed.
  if (t.Ops.empty() || t.Ops.back().Kind != okMaskContent) return false;
  t.Ops.pop_back();
  cairo_t* cr = t.Cr.get();
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  const TCairoPatternPtr content(cairo_pop_group(cr));
  // The mask's pixels over the target's extent: luminance (sRGB weights) times alpha, which on premultiplied
  // pixels is the weighted sum of the colour channels.
  const double x0 = std::floor(t.X0), y0 = std::floor(t.Y0);
  const double fw = std::ceil(t.X1) - x0, fh = std::ceil(t.Y1) - y0;
  // An empty target or one above the pixel limit gets no real mask. The fallback further down then
  // hides the content.
  bool ok = fw >= 1 && fh >= 1 && fw * fh <= static_cast<double>(kLumoraMaxPixels);
  TCairoPatternPtr mask;
  if (ok) {
    const int w = static_cast<int>(fw), h = static_cast<int>(fh);
    const TCairoSurfacePtr colour(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    const TCairoSurfacePtr alpha(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h));
    ok = cairo_surface_status(colour.get()) == CAIRO_STATUS_SUCCESS &&
         cairo_surface_status(alpha.get()) == CAIRO_STATUS_SUCCESS;
    if (ok) {
      const TCairoContextPtr layer(cairo_create(colour.get()));
      cairo_matrix_t shift, place;
      cairo_matrix_init_translate(&shift, -x0, -y0);
      // Pixel (0, 0) of the layer stands for device point (x0, y0), hence the shift after the
      // matrix. The group's pattern is placed in user space, so it needs that matrix to land where
      // it was drawn.
      cairo_matrix_multiply(&place, &ctm, &shift);
      cairo_set_matrix(layer.get(), &place);
      cairo_set_source(layer.get(), content.get());
      cairo_paint(layer.get());
      ok = cairo_status(layer.get()) == CAIRO_STATUS_SUCCESS;
    }
    if (ok) {
      cairo_surface_flush(colour.get());
      cairo_surface_flush(alpha.get());
      const uint8_t* src = cairo_image_surface_get_data(colour.get());
      uint8_t* dst = cairo_image_surface_get_data(alpha.get());
      const int ss = cairo_image_surface_get_stride(colour.get()),
                ds = cairo_image_surface_get_stride(alpha.get());
      for (int y = 0; y < h; ++y) {
        // The three weights add up to 1: opaque red gives 0.2125 × 255 + 0.5 = 54.69, stored as
        // 54, and white at half alpha, premultiplied to 128 in each channel, gives 128. The
        // minimum holds full white, 255.5, within a byte.
        const uint8_t* s = src + static_cast<size_t>(y) * ss;
        uint8_t* d = dst + static_cast<size_t>(y) * ds;
        for (int x = 0; x < w; ++x, s += 4)  // B, G, R, A
          d[x] = static_cast<uint8_t>(std::min(255.0, 0.2125 * s[2] + 0.7154 * s[1] + 0.0721 * s[0] + 0.5));
      }
      cairo_surface_mark_dirty(alpha.get());
      mask.reset(cairo_pattern_create_for_surface(alpha.get()));
      // Takes device coordinates back to the mask's own pixels. UndoOp applies the mask under the
      // identity matrix, which is what this expects.
      cairo_matrix_t at;
      cairo_matrix_init_translate(&at, -x0, -y0);
      cairo_pattern_set_matrix(mask.get(), &at);
    }
  }
  if (!ok) mask.reset(cairo_pattern_create_rgba(0, 0, 0, 0));  // hides what the mask was for
  cairo_push_group(cr);
  // Replaces the operation removed above without touching Count_. The group is open even when the
  // result is false, so the entry has to be popped in that case too.
  t.Ops.push_back(TOp{okMaskGroup, 1, std::move(mask), 0});
  ApplyMatrix();
  return ok;
}

void TLumoraCairoCanvas::PushClipRect(const TLumoraPosition& Box, const TLumoraBorderRadii& R) {
  if (!Current_ || !Current_->Cr) return;
  // A rounded clip follows the box exactly, while a plain one is snapped to device pixels below
  // like the rectangles that are filled. One horizontal radius above 0 is enough to take the
  // rounded way.
  if (Box.Width > 0 && Box.Height > 0 &&
      (R.TopLeftX > 0 || R.TopRightX > 0 || R.BottomRightX > 0 || R.BottomLeftX > 0)) {
    PushGeometryClip([&] { AddRoundRect(Box.X, Box.Y, Box.Width, Box.Height, R); });
    return;
  }
  if (!CanPushDrawState()) {
    PushDrawStateKind(0);
    return;
  }
  cairo_t* cr = Current_->Cr.get();
  cairo_save(cr);
  cairo_new_path(cr);
  if (Current_->Singular) {
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, 0, 0, 0, 0);
  } else {
    float l, t, r, b;
    SnapRect(Box.X, Box.Y, Box.Width, Box.Height, l, t, r, b);
    // A rectangle without a positive size hides everything until it is popped.
    AddRect(l, t, std::max(0.0f, r - l), std::max(0.0f, b - t));
  }
  // AddRect adds nothing when a huge rectangle misses the target. The path is then empty and the
  // clip hides everything, as it should for content outside.
  cairo_clip(cr);
  Current_->Ops.push_back(TOp{okClip, 1, nullptr});
  PushDrawStateKind(1);
}

void TLumoraCairoCanvas::ConcatTransform(float A, float B, float C, float D, float E, float F) {
  if (!Current_ || !Current_->Cr) return;
  // A value that is not finite leaves the current transform as it was.
  for (float v : {A, B, C, D, E, F})
    if (!Finite(v)) return;
  const TLumoraMatrix n = MatrixMultiply(Current_->Transform, TLumoraMatrix{A, B, C, D, E, F});
  // Finite factors can still overflow: a scale of 1e20 applied twice is 1e40, beyond the range of
  // a float. The result is therefore tested as well before it is taken over.
  for (float v : {n.M11, n.M12, n.M21, n.M22, n.DX, n.DY})
    if (!Finite(v)) return;
  SetTransform(n);
}

// The lengths of the two rows (M11, M21) and (M12, M22): with M11 = 3 and M21 = 4, SX is 5. The
// squares are formed in double so that large factors do not overflow, and without a target both
// results are 1.
void TLumoraCairoCanvas::GetTransformScale(float& SX, float& SY) {
  if (!Current_ || !Current_->Cr) {
    SX = SY = 1;
    return;
  }
  const TLumoraMatrix& m = Current_->Transform;
  SX = static_cast<float>(std::sqrt(static_cast<double>(m.M11) * m.M11 + static_cast<double>(m.M21) * m.M21));
  SY = static_cast<float>(std::sqrt(static_cast<double>(m.M12) * m.M12 + static_cast<double>(m.M22) * m.M22));
}

void TLumoraCairoCanvas::SetViewportSize(int32_t W, int32_t H) {
  ViewportW_ = W;
  ViewportH_ = H;
}

// ---- Shapes

void TLumoraCairoCanvas::AddRect(double X, double Y, double W, double H) {
  cairo_t* cr = Current_->Cr.get();
  // All four corners are tested because under a rotation any of them can be the farthest out.
  double xs[4] = {X, X + W, X + W, X}, ys[4] = {Y, Y, Y + H, Y + H};
  bool huge = false;
  for (int i = 0; i < 4; ++i) {
    double dx = xs[i], dy = ys[i];
    cairo_user_to_device(cr, &dx, &dy);
    // Written negated so that a NaN coordinate counts as huge and goes through the cut.
    huge = huge || !(std::fabs(dx) < kHugeDevice && std::fabs(dy) < kHugeDevice);
  }
  if (huge) {
    // Cut to the user-space bounds of the target: every visible point stays, and Cairo's fixed point holds.
    double ux0 = HUGE_VAL, uy0 = HUGE_VAL, ux1 = -HUGE_VAL, uy1 = -HUGE_VAL;
    double cx[4] = {Current_->X0, Current_->X1, Current_->X1, Current_->X0};
    double cy[4] = {Current_->Y0, Current_->Y0, Current_->Y1, Current_->Y1};
    for (int i = 0; i < 4; ++i) {
      // Takes the target's corners back to user space; their bounding box encloses the whole
      // target also when the transform is rotated.
      cairo_device_to_user(cr, &cx[i], &cy[i]);
      ux0 = std::min(ux0, cx[i]);
      uy0 = std::min(uy0, cy[i]);
      ux1 = std::max(ux1, cx[i]);
      uy1 = std::max(uy1, cy[i]);
    }
    // The inner minimum and maximum put the edges in order when W or H is negative. The extra unit
    // keeps the cut edges off the target: X = −1e7 with W = 2e7 on a target from 0 to 800 becomes
    // −1 to 801.
    const double l = std::max(std::min(X, X + W), ux0 - 1), r = std::min(std::max(X, X + W), ux1 + 1);
    const double t = std::max(std::min(Y, Y + H), uy0 - 1), b = std::min(std::max(Y, Y + H), uy1 + 1);
    // Nothing is added for a rectangle that misses the target. A fill then paints nothing, and a
    // clip hides everything.
    if (!(l < r) || !(t < b)) return;
    cairo_rectangle(cr, l, t, r - l, b - t);
    return;
  }
  cairo_rectangle(cr, X, Y, W, H);
}

void TLumoraCairoCanvas::AddSnappedRect(float X, float Y, float W, float H) {
  float l, t, r, b;
  SnapRect(X, Y, W, H, l, t, r, b);
  AddRect(l, t, static_cast<double>(r) - l, static_cast<double>(b) - t);
}

// One closed figure; a corner is round only when both of its radii are above 0. Radii are used as given.
void TLumoraCairoCanvas::AddRoundRect(double X, double Y, double W, double H, const TLumoraBorderRadii& R) {
  cairo_t* cr = Current_->Cr.get();
  // Draws one corner from a point on one side to a point on the next, with (cX, cY) as the sharp
  // corner. The handles reach kKappa of the way to it: a radius of 10 at the origin runs from (0,
  // 10) through (0, 4.48) and (4.48, 0) to (10, 0).
  auto corner = [cr](double rx, double ry, double fromX, double fromY, double cX, double cY, double toX,
                     double toY) {
    if (rx > 0 && ry > 0) {
      cairo_curve_to(cr, fromX + (cX - fromX) * kKappa, fromY + (cY - fromY) * kKappa,
                     toX + (cX - toX) * kKappa, toY + (cY - toY) * kKappa, toX, toY);
    } else {
      cairo_line_to(cr, cX, cY);
    }
  };
  // Starts below the top-left corner and goes round clockwise on the screen. The next line begins
  // where a corner ended, and closing draws the left side.
  cairo_move_to(cr, X, Y + R.TopLeftY);
  corner(R.TopLeftX, R.TopLeftY, X, Y + R.TopLeftY, X, Y, X + R.TopLeftX, Y);
  cairo_line_to(cr, X + W - R.TopRightX, Y);
  corner(R.TopRightX, R.TopRightY, X + W - R.TopRightX, Y, X + W, Y, X + W, Y + R.TopRightY);
  cairo_line_to(cr, X + W, Y + H - R.BottomRightY);
  corner(R.BottomRightX, R.BottomRightY, X + W, Y + H - R.BottomRightY, X + W, Y + H, X + W - R.BottomRightX,
         Y + H);
  cairo_line_to(cr, X + R.BottomLeftX, Y + H);
  corner(R.BottomLeftX, R.BottomLeftY, X + R.BottomLeftX, Y + H, X, Y + H, X, Y + H - R.BottomLeftY);
  cairo_close_path(cr);
}

void TLumoraCairoCanvas::FillRect(float X, float Y, float W, float H, const TLumoraWebColor& Color) {
  if (!Ready() || !Visible(Color)) return;
  cairo_new_path(Current_->Cr.get());
  AddSnappedRect(X, Y, W, H);
  SetColor(Color);
  // No fill rule is set here: a single rectangle covers the same area under both rules.
  cairo_fill(Current_->Cr.get());
}

void TLumoraCairoCanvas::FillRoundRect(float X, float Y, float W, float H, const TLumoraBorderRadii& R,
                                       const TLumoraWebColor& Color) {
  // Without radii the box goes to FillRect, whose edges are snapped. With radii the outline is
  // used as given.
  if (!R.HasRadii()) {
    FillRect(X, Y, W, H, Color);
    return;
  }
  if (!Ready() || !Visible(Color)) return;
  cairo_new_path(Current_->Cr.get());
  AddRoundRect(X, Y, W, H, R);
  SetColor(Color);
  // The rule stays on the context, and an earlier FillPath may have left it at even-odd.
  cairo_set_fill_rule(Current_->Cr.get(), CAIRO_FILL_RULE_WINDING);
  cairo_fill(Current_->Cr.get());
}

void TLumoraCairoCanvas::FillEllipse(float X, float Y, float W, float H, const TLumoraWebColor& Color) {
  // The sizes are tested as not above 0, which also stops NaN before AddEllipse scales by them.
  if (!Ready() || !Visible(Color) || !(W > 0) || !(H > 0)) return;
  cairo_t* cr = Current_->Cr.get();
  AddEllipse(cr, X, Y, W, H);
  SetColor(Color);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
}

// The stroke is centred on the ellipse, so half of LineWidth falls outside the box.
void TLumoraCairoCanvas::DrawEllipse(float X, float Y, float W, float H, const TLumoraWebColor& Color,
                                     float LineWidth) {
  if (!Ready() || !Visible(Color) || !(W > 0) || !(H > 0) || !(LineWidth > 0)) return;
  cairo_t* cr = Current_->Cr.get();
  AddEllipse(cr, X, Y, W, H);
  SetColor(Color);
  cairo_set_line_width(cr, LineWidth);
  SetSolidStroke(cr, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER);
  cairo_stroke(cr);
}

void TLumoraCairoCanvas::DrawRect(float X, float Y, float W, float H, const TLumoraWebColor& Color,
                                  float LineWidth) {
  if (!Ready() || !Visible(Color) || !(LineWidth > 0)) return;
  cairo_t* cr = Current_->Cr.get();
  cairo_new_path(cr);
  AddSnappedRect(X, Y, W, H);
  SetColor(Color);
  cairo_set_line_width(cr, LineWidth);
  // The rectangle is closed and has no ends, so the cap is left as it is. Join, miter limit and
  // dash are set because earlier strokes may have changed them.
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  SetMiterLimit(cr, 10);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_stroke(cr);
}

void TLumoraCairoCanvas::DrawLine(float X1, float Y1, float X2, float Y2, const TLumoraWebColor& Color,
                                  float LineWidth, uint8_t Dash) {
  if (!Ready() || !Visible(Color) || !(LineWidth > 0)) return;
  cairo_t* cr = Current_->Cr.get();
  cairo_new_path(cr);
  cairo_move_to(cr, X1, Y1);
  cairo_line_to(cr, X2, Y2);
  SetColor(Color);
  cairo_set_line_width(cr, LineWidth);
  if (Dash == bsDotted || Dash == bsDashed) {
    // The round cap turns a dash of length 0 into a dot as wide as the line. On real dashes it
    // adds half a width at both ends: at a width of 2, four on and four off show as six on and two
    // off.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    SetMiterLimit(cr, 1);
    // Dots are zero-length dashes with round caps two widths apart; dashes two widths on, two off.
    SetDashSafe(cr,
                Dash == bsDotted ? std::vector<double>{0, 2.0 * LineWidth}
                                 : std::vector<double>{2.0 * LineWidth, 2.0 * LineWidth},
                0);
  } else {
    SetSolidStroke(cr, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER);
  }
  cairo_stroke(cr);
}

void TLumoraCairoCanvas::DrawPolyline(const float* Coords, int32_t High, const TLumoraWebColor& Color,
                                      float LineWidth) {
  // High is the highest index in Coords, not a count: 5 means six numbers and three points. A
  // coordinate left over without its partner is ignored, so 4 gives two points.
  const int32_t points = (High + 1) / 2;
  if (!Ready() || !Visible(Color) || !Coords || points < 2 || !(LineWidth > 0)) return;
  cairo_t* cr = Current_->Cr.get();
  cairo_new_path(cr);
  cairo_move_to(cr, Coords[0], Coords[1]);
  for (int32_t i = 1; i < points; ++i) cairo_line_to(cr, Coords[2 * i], Coords[2 * i + 1]);
  SetColor(Color);
  cairo_set_line_width(cr, LineWidth);
  SetSolidStroke(cr, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

// ---- Gradients

bool TLumoraCairoCanvas::GradientSource(const TLumoraGradientBase* Layer, TCairoPatternPtr Pattern) {
  // Takes part in the guard of all gradient fills except the conic one: fewer than two stops draw
  // nothing.
  if (!Layer || Layer->Stops.size() < 2 || cairo_pattern_status(Pattern.get()) != CAIRO_STATUS_SUCCESS)
    return false;
  const auto addStop = [&](double Offset, const TLumoraWebColor& C) {
    cairo_pattern_add_color_stop_rgba(Pattern.get(), std::clamp(Offset, 0.0, 1.0), C.R / 255.0, C.G / 255.0,
                                      C.B / 255.0, C.A / 255.0);
  };
  // A repeated period runs from offset 0 to 1 with the end colours before the first stop and after the last
  // one (the rasteriser would blend the last stop into the first across the period's end).
  const bool spread = Layer->Spread == gsRepeat || Layer->Spread == gsReflect;
  // With stops at 0.2 and 0.8 in a repeated gradient, the first colour is added again at 0 and the
  // last at 1, so the period is filled from end to end.
  if (spread && Layer->Stops.front().Offset > 0) addStop(0, Layer->Stops.front().Color);
  for (const TLumoraColorPoint& s : Layer->Stops) addStop(s.Offset, s.Color);
  if (spread && Layer->Stops.back().Offset < 1) addStop(1, Layer->Stops.back().Color);
  cairo_pattern_set_extend(Pattern.get(), Layer->Spread == gsRepeat    ? CAIRO_EXTEND_REPEAT
                                          : Layer->Spread == gsReflect ? CAIRO_EXTEND_REFLECT
                                                                       : CAIRO_EXTEND_PAD);
  return SetSourceChecked(Pattern.get());
}

// Fills the box with whatever source is set, so the caller chooses it first. That is usually a
// checked gradient, but FillRadialGradient also sends a plain colour through here.
void TLumoraCairoCanvas::FillWithPattern(float X, float Y, float W, float H, const TLumoraBorderRadii& R) {
  cairo_t* cr = Current_->Cr.get();
  cairo_new_path(cr);
  if (R.HasRadii())
    AddRoundRect(X, Y, W, H, R);
  else
    AddSnappedRect(X, Y, W, H);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
}

namespace {
// The largest size, in device pixels, of a gradient's own unit (see UnitMatrix).
constexpr double kMaxGradientUnit = 4096;

// A gradient is defined on a unit (the unit circle, or the unit vector of x) that Place maps onto the
// layer's coordinates and the layer's own transform onto user space. The rasteriser takes the pattern's
// matrix in 16.16 fixed point, so a matrix whose steps are far from 1 loses precision (a ring a thousand
// pixels out lands pixels off) and huge pattern coordinates overflow. The pattern is therefore drawn on
// the unit scaled by Unit, about one device pixel per pattern unit (between 1 and kMaxGradientUnit
// pixels a unit), and its matrix maps user space there. False when the mapping cannot be inverted.
bool UnitMatrix(cairo_t* Cr, const cairo_matrix_t& Place, const TLumoraGradientBase* L,
                cairo_matrix_t& Matrix, double& Unit) {
  // The mapping is put together as unit to layer coordinates, then the layer's transform, then the
  // current matrix, so that the unit is measured in device pixels.
  cairo_matrix_t m = Place;
  if (L->HasTransform) {
    const cairo_matrix_t layer = ToCairo(L->Transform);
    cairo_matrix_multiply(&m, &Place, &layer);
  }
  cairo_matrix_t ctm, device;
  cairo_get_matrix(Cr, &ctm);
  cairo_matrix_multiply(&device, &m, &ctm);
  // The determinant is the factor by which areas grow, and its root the mean scale. Radii of 200
  // and 50 without further scaling give 10000 and a Unit of 100, so the pattern advances 0.5 and 2
  // units per pixel instead of 1/200 and 1/50.
  const double det = std::fabs(device.xx * device.yy - device.xy * device.yx);
  Unit = Finite(det) ? std::clamp(std::sqrt(det), 1.0, kMaxGradientUnit) : 1.0;
  cairo_matrix_t unit;
  cairo_matrix_init_scale(&unit, 1 / Unit, 1 / Unit);
  // Goes from the scaled unit to user space; the inversion below turns it into the direction Cairo
  // expects. The current matrix is left out, because Cairo applies that itself.
  cairo_matrix_multiply(&Matrix, &unit, &m);
  return cairo_matrix_invert(&Matrix) == CAIRO_STATUS_SUCCESS;
}

// A radial pattern for an ellipse: the unit circle mapped onto the centre and radii (and the layer's
// transform), the focal circle inside it. nullptr when a radius is not above 0 or the mapping is singular.
TCairoPatternPtr RadialPattern(cairo_t* Cr, const TLumoraRadialGradientLayer* L) {
  if (!(L->RadiusX > 0) || !(L->RadiusY > 0)) return nullptr;
  double fx = 0, fy = 0, fr = 0;
  if (L->HasFocus) {
    // The focus is expressed in radii from the centre, the space in which the outer circle is the
    // unit circle.
    fx = (static_cast<double>(L->FocusX) - L->CenterX) / L->RadiusX;
    fy = (static_cast<double>(L->FocusY) - L->CenterY) / L->RadiusY;
    fr = std::clamp(static_cast<double>(L->FocusRadius) / L->RadiusX, 0.0, 1.0);
    // A focus on or beyond the edge is drawn from just inside it.
    const double d = std::hypot(fx, fy), limit = 1 - fr - 1e-3;
    if (!Finite(d)) fx = fy = 0;
    if (Finite(d) && d > limit) {
      // A focus two radii out with no focal radius has d = 2 and a limit of 0.999; k = 0.4995
      // brings it to 0.999 in the same direction. If the focal circle fills the whole ellipse the
      // limit is negative, and the focus moves to the centre.
      const double k = std::max(limit, 0.0) / d;
      fx *= k;
      fy *= k;
    }
  }
  cairo_matrix_t place, matrix;
  cairo_matrix_init(&place, L->RadiusX, 0, 0, L->RadiusY, L->CenterX, L->CenterY);
  double u = 1;
  if (!UnitMatrix(Cr, place, L, matrix, u)) return nullptr;
  // The circles are multiplied by u because the matrix from UnitMatrix divides by it; both have to
  // change together.
  TCairoPatternPtr p(cairo_pattern_create_radial(fx * u, fy * u, fr * u, 0, 0, u));
  cairo_pattern_set_matrix(p.get(), &matrix);
  return p;
}

// A linear pattern along the unit vector of x, mapped onto the start and end points (and the layer's
// transform), so that every scale of the gradient is carried by one matrix the canvas can check.
TCairoPatternPtr LinearPattern(cairo_t* Cr, const TLumoraLinearGradientLayer* L) {
  const double dx = static_cast<double>(L->EndX) - L->StartX, dy = static_cast<double>(L->EndY) - L->StartY;
  if (dx == 0 && dy == 0) {  // no direction: the colour after the end everywhere
    TCairoPatternPtr p(cairo_pattern_create_linear(0, 0, 0, 0));
    return p;
  }
  cairo_matrix_t place, matrix;
  // Sends (1, 0) to the vector from start to end and (0, 1) to one of the same length at right
  // angles to it, so the colour bands stand square to the gradient line. From (0, 0) to (30, 40)
  // the unit is 50 pixels long at scale 1.
  cairo_matrix_init(&place, dx, dy, -dy, dx, L->StartX, L->StartY);
  double u = 1;
  if (!UnitMatrix(Cr, place, L, matrix, u)) return nullptr;
  TCairoPatternPtr p(cairo_pattern_create_linear(0, 0, u, 0));
  cairo_pattern_set_matrix(p.get(), &matrix);
  return p;
}
}  // namespace

void TLumoraCairoCanvas::FillLinearGradient(float X, float Y, float W, float H, const TLumoraBorderRadii& R,
                                            const TLumoraLinearGradientLayer* Layer) {
  if (!Ready() || !Layer) return;
  TCairoPatternPtr p = LinearPattern(Current_->Cr.get(), Layer);
  // A mapping that cannot be inverted yields no pattern, and the box stays unpainted.
  if (!p || !GradientSource(Layer, std::move(p))) return;
  FillWithPattern(X, Y, W, H, R);
}

namespace {

// The colours of a gradient's stops along t in [0, 1], as premultiplied blue, green, red, alpha words, at
// kRampSize + 1 evenly spaced positions: the colour between two stops is the straight-alpha interpolation,
// premultiplied; before the first stop and after the last the end colours hold (the pad extend).
constexpr int kRampSize = 4096;

// The stops must be in rising order, since k only moves forward as t grows. Of several stops at
// one offset the last is taken from there on, which gives a hard edge.
std::vector<uint32_t> GradientRamp(const TLumoraGradientBase& Layer) {
  std::vector<uint32_t> ramp(kRampSize + 1);
  const auto& stops = Layer.Stops;
  const auto offset = [&](size_t K) { return std::clamp(static_cast<double>(stops[K].Offset), 0.0, 1.0); };
  const auto byte = [](double V) { return static_cast<uint32_t>(std::clamp(V * 255.0 + 0.5, 0.0, 255.0)); };
  size_t k = 0;
  for (int i = 0; i <= kRampSize; ++i) {
    const double t = static_cast<double>(i) / kRampSize;
    while (k + 1 < stops.size() && offset(k + 1) <= t) ++k;
    const TLumoraWebColor& a = stops[k].Color;
    const TLumoraWebColor& b = stops[std::min(k + 1, stops.size() - 1)].Color;
    double f = 0;
    // The division cannot be by 0: the loop above stopped because the next offset is greater than
    // t, and t is greater than the current one.
    if (k + 1 < stops.size() && t > offset(k)) f = (t - offset(k)) / (offset(k + 1) - offset(k));
    if (t < offset(0)) f = 0;
    const auto mix = [f](int A, int B) { return (A + (B - A) * f) / 255.0; };
    const double alpha = mix(a.A, b.A);
    // Halfway from opaque to transparent red alpha is 0.5, stored as 128, and red times alpha is
    // 128 too, giving 0x80800000. Interpolating first and premultiplying afterwards keeps the
    // straight-alpha colours between the stops.
    ramp[static_cast<size_t>(i)] = byte(alpha) << 24 | byte(mix(a.R, b.R) * alpha) << 16 |
                                   byte(mix(a.G, b.G) * alpha) << 8 | byte(mix(a.B, b.B) * alpha);
  }
  return ramp;
}

}  // namespace

// The elliptical gradient of FillRadialGradient worked out per pixel here instead of by Cairo's general
// two-circle gradient, which costs several times as much per pixel: the distance from the centre in
// units of the radii, at the centre of every device pixel the fill can touch, looked up in a ramp of the
// stops' colours. The image is then the source of the same fill. False (nothing drawn) when the target is
// not an image surface or the fill covers no pixel.
bool TLumoraCairoCanvas::FillRadialDirect(const TLumoraRadialGradientLayer* Layer, float X, float Y, float W,
                                          float H, const TLumoraBorderRadii& R) {
  // Two opaque stops at distinct offsets, padded, only: there the colours agree with Cairo's own gradient
  // within one level. Any other gradient keeps Cairo's.
  const auto& stops = Layer->Stops;
  if (stops.size() != 2 || stops[0].Color.A != 255 || stops[1].Color.A != 255 ||
      !(stops[1].Offset > stops[0].Offset) || Layer->HasFocus || Layer->HasTransform ||
      Layer->Spread != gsPad)
    return false;
  cairo_t* cr = Current_->Cr.get();
  cairo_surface_t* target = cairo_get_target(cr);
  // The pixels below are worked out on the grid of an image surface. For other kinds of target the
  // caller goes on with Cairo's gradient.
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  // Backend pixel = device transform (scale, offset) of the current transformation of user space.
  double dsx = 1, dsy = 1, dox = 0, doy = 0;
  cairo_surface_get_device_scale(target, &dsx, &dsy);
  cairo_surface_get_device_offset(target, &dox, &doy);
  cairo_matrix_t toBackend;
  cairo_get_matrix(cr, &toBackend);
  cairo_matrix_t device;
  cairo_matrix_init(&device, dsx, 0, 0, dsy, dox, doy);
  // The current matrix first, then the surface's device scale and offset. Groups have such an
  // offset when they cover just part of the target, so without it the gradient would be shifted
  // inside them.
  cairo_matrix_multiply(&toBackend, &toBackend, &device);
  // The pixels the fill can touch: its extents, within the clip and the surface.
  cairo_new_path(cr);
  if (R.HasRadii())
    AddRoundRect(X, Y, W, H, R);
  else
    AddSnappedRect(X, Y, W, H);
  double ex0, ey0, ex1, ey1, cx0, cy0, cx1, cy1;
  // Both extents are in user space under the current matrix, so their overlap still has to be
  // taken to backend pixels.
  cairo_fill_extents(cr, &ex0, &ey0, &ex1, &ey1);
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  // The box starts inside out so that the first corner sets all four sides. Taking every corner of
  // the overlap keeps the box large enough under a rotation.
  double bx0 = 1e18, by0 = 1e18, bx1 = -1e18, by1 = -1e18;
  for (double ux : {std::max(ex0, cx0), std::min(ex1, cx1)})
    for (double uy : {std::max(ey0, cy0), std::min(ey1, cy1)}) {
      double px = ux, py = uy;
      cairo_matrix_transform_point(&toBackend, &px, &py);
      bx0 = std::min(bx0, px), by0 = std::min(by0, py), bx1 = std::max(bx1, px), by1 = std::max(by1, py);
    }
  const int sw = cairo_image_surface_get_width(target), sh = cairo_image_surface_get_height(target);
  // Rounded outwards to whole pixels and held within the surface, which also bounds the size of
  // the image made below.
  const int x0 = std::max(0, static_cast<int>(std::floor(bx0))),
            y0 = std::max(0, static_cast<int>(std::floor(by0)));
  const int x1 = std::min(sw, static_cast<int>(std::ceil(bx1))),
            y1 = std::min(sh, static_cast<int>(std::ceil(by1)));
  if (x1 <= x0 || y1 <= y0) {
    // The path is dropped because no fill will consume it. The result is true, so the caller does
    // not try again with Cairo's gradient.
    cairo_new_path(cr);
    return true;  // nothing to draw
  }
  // Backend pixel to the gradient's unit space.
  cairo_matrix_t toUnit = toBackend;
  // Returning false from here on is harmless although a path is pending: FillWithPattern starts
  // with a new one.
  if (cairo_matrix_invert(&toUnit) != CAIRO_STATUS_SUCCESS) return false;
  cairo_matrix_t ellipse;
  cairo_matrix_init(&ellipse, Layer->RadiusX, 0, 0, Layer->RadiusY, Layer->CenterX, Layer->CenterY);
  if (cairo_matrix_invert(&ellipse) != CAIRO_STATUS_SUCCESS) return false;
  // Backend pixel to user space, then to the space in which the ellipse is the unit circle. There
  // the distance from the origin is the position along the gradient.
  cairo_matrix_multiply(&toUnit, &toUnit, &ellipse);
  const int w = x1 - x0, h = y1 - y0;
  TCairoSurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) return false;
  const std::vector<uint32_t> ramp = GradientRamp(*Layer);
  uint8_t* data = cairo_image_surface_get_data(image.get());
  const int stride = cairo_image_surface_get_stride(image.get());
  for (int y = 0; y < h; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * static_cast<size_t>(stride));
    // The colour is taken at the pixel's centre, hence the half. The start is worked out anew for
    // each row, so rounding errors of the steps add up over one row at most.
    double qx = x0 + 0.5, qy = y0 + y + 0.5;
    cairo_matrix_transform_point(&toUnit, &qx, &qy);
    // One pixel to the right changes the unit-space point by the matrix's first column, which
    // replaces a full transformation per pixel by two additions.
    const double stepX = toUnit.xx, stepY = toUnit.yx;
    for (int x = 0; x < w; ++x, qx += stepX, qy += stepY) {
      const double t = std::sqrt(qx * qx + qy * qy);
      // Rounds to the nearest of the ramp's entries: t = 0.5 gives 2048.5 and so entry 2048. From
      // the edge outwards the last entry holds, which also keeps the index in range.
      const double pos = t >= 1 ? kRampSize : t * kRampSize + 0.5;
      row[x] = ramp[static_cast<size_t>(pos)];
    }
  }
  cairo_surface_mark_dirty(image.get());
  TCairoPatternPtr source(cairo_pattern_create_for_surface(image.get()));
  // The image lies on the backend's pixel grid, but a source is placed in user space. The pattern
  // matrix therefore runs from user space to backend pixels and then to the image's corner.
  cairo_matrix_t toImage = toBackend;
  cairo_matrix_t shift;
  cairo_matrix_init_translate(&shift, -x0, -y0);
  cairo_matrix_multiply(&toImage, &toImage, &shift);
  cairo_pattern_set_matrix(source.get(), &toImage);
  // The image's pixels coincide with those of the target, so the nearest one is the exact one and
  // no filtering can blur them.
  cairo_pattern_set_filter(source.get(), CAIRO_FILTER_NEAREST);
  cairo_set_source(cr, source.get());
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  // Fills the path added for the extents, which is still on the context. Its anti-aliased edge and
  // the clip apply as with an ordinary gradient.
  cairo_fill(cr);
  return true;
}

void TLumoraCairoCanvas::FillRadialGradient(float X, float Y, float W, float H, const TLumoraBorderRadii& R,
                                            const TLumoraRadialGradientLayer* Layer) {
  if (!Ready() || !Layer || Layer->Stops.size() < 2) return;
  // The pattern is made before the direct way is tried, because its success shows that both radii
  // are above 0 and the mapping can be inverted.
  TCairoPatternPtr p = RadialPattern(Current_->Cr.get(), Layer);
  if (!p) {
    // A degenerate ellipse shows the colour beyond its edge: the last stop.
    SetColor(Layer->Stops.back().Color);
  } else {
    if (FillRadialDirect(Layer, X, Y, W, H, R)) return;
    if (!GradientSource(Layer, std::move(p))) return;
  }
  FillWithPattern(X, Y, W, H, R);
}

void TLumoraCairoCanvas::FillConicGradient(float X, float Y, float W, float H,
                                           const TLumoraBorderRadii& Radii,
                                           const TLumoraConicGradientLayer* Layer) {
  if (!Current_ || !Current_->Cr || !Layer || Layer->Stops.size() < 2) return;
  const double cx = Layer->CenterX, cy = Layer->CenterY;
  // The farthest corner is at most √2, about 1.414, times as far as the farthest side, so 1.5 lets
  // the fan cover the box. Centred in 100 by 100 the sides are 50 away, the radius is 75 and the
  // corners are at 70.7.
  double radius =
      1.5 * std::max({std::fabs(X - cx), std::fabs(X + W - cx), std::fabs(Y - cy), std::fabs(Y + H - cy)});
  // Also catches NaN, which the negated comparison sends here.
  if (!(radius >= 1)) radius = 1;
  // RestoreState below removes the clip again through the recorded depth, whether the push
  // succeeded or was refused.
  SaveState();
  PushClipRect(TLumoraPosition{X, Y, W, H}, Radii);
  if (Ready()) {
    cairo_t* cr = Current_->Cr.get();
    // The wedges share their edges. With anti-aliasing both neighbours would cover an edge pixel
    // in part, and the background would shine through as fine lines.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    const auto& stops = Layer->Stops;
    // The circle is painted as 360 wedges of one degree, each in the colour at its starting edge:
    // wedge 90 takes t = 0.25.
    for (int j = 0; j < 360; ++j) {
      const double t = j / 360.0;
      // Stands for angles before the first stop; those after the last one are handled below the
      // loop.
      TLumoraWebColor c = stops.front().Color;
      bool found = false;
      for (size_t k = 0; k + 1 < stops.size(); ++k) {
        if (stops[k].Offset <= t && t <= stops[k + 1].Offset) {
          const double span = static_cast<double>(stops[k + 1].Offset) - stops[k].Offset;
          // Two stops at practically the same offset make a hard edge. Dividing by their distance
          // would be pointless or impossible, so the first one's colour is used.
          if (span > 0.0001) {
            const double f = (t - stops[k].Offset) / span;
            const TLumoraWebColor &a = stops[k].Color, &b = stops[k + 1].Color;
            c = TLumoraWebColor::Create(Lerp(a.R, b.R, f), Lerp(a.G, b.G, f), Lerp(a.B, b.B, f),
                                        Lerp(a.A, b.A, f));
          } else {
            c = stops[k].Color;
          }
          found = true;
          break;
        }
      }
      if (!found && t > stops.back().Offset) c = stops.back().Color;
      // Angle 0 points right in Cairo and grows clockwise on the screen, so 90 degrees are taken
      // off to begin at the top: wedge 0 with a start angle of 0 runs from −90 to −89 degrees.
      const double a0 = (j + static_cast<double>(Layer->StartAngle) - 90) * M_PI / 180;
      const double a1 = (j + 1 + static_cast<double>(Layer->StartAngle) - 90) * M_PI / 180;
      cairo_new_path(cr);
      cairo_move_to(cr, cx, cy);
      cairo_line_to(cr, cx + radius * std::cos(a0), cy + radius * std::sin(a0));
      cairo_line_to(cr, cx + radius * std::cos(a1), cy + radius * std::sin(a1));
      cairo_close_path(cr);
      SetColor(c);
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
      cairo_fill(cr);
    }
    // Back to the setting made by StartTarget. The clip does not carry it along, since the mode
    // was changed after the push.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  }
  RestoreState();
}

// ---- Paths

void TLumoraCairoCanvas::BeginPath() {
  // Path commands are kept in Path_ and not sent to Cairo yet. The points go through the matrix in
  // force when the path is painted, and other drawing in between does not disturb them.
  Path_.clear();
  HasPath_ = true;
  SinkOpen_ = true;
  FigureOpen_ = false;
  MovePending_ = false;
  PathRule_ = CAIRO_FILL_RULE_WINDING;
}

// Ends the life of the path. LineTo, CurveTo and ClosePath are ignored afterwards until BeginPath
// or MoveTo starts a new one.
void TLumoraCairoCanvas::DropPath() {
  Path_.clear();
  HasPath_ = SinkOpen_ = FigureOpen_ = false;
}

void TLumoraCairoCanvas::MoveTo(float X, float Y) {
  // A move without an open path begins one, which discards commands left from a closed path.
  if (!SinkOpen_) BeginPath();
  Path_.push_back(TPathCmd{0, {X, Y}});
  FigureOpen_ = true;
  LastMoveX_ = X;
  LastMoveY_ = Y;
  MovePending_ = true;
}

// Drawing on after ClosePath starts a new figure at the point of the last MoveTo: after a move to
// (0, 0), some lines and a close, a line to (5, 20) begins at (0, 0). Without an earlier move
// nothing is opened, and the caller's command is dropped.
void TLumoraCairoCanvas::EnsureFigure() {
  if (SinkOpen_ && !FigureOpen_ && MovePending_) {
    Path_.push_back(TPathCmd{0, {LastMoveX_, LastMoveY_}});
    FigureOpen_ = true;
  }
}

void TLumoraCairoCanvas::LineTo(float X, float Y) {
  EnsureFigure();
  if (SinkOpen_ && FigureOpen_) Path_.push_back(TPathCmd{1, {X, Y}});
}

void TLumoraCairoCanvas::CurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) {
  EnsureFigure();
  if (SinkOpen_ && FigureOpen_) Path_.push_back(TPathCmd{2, {X1, Y1, X2, Y2, X3, Y3}});
}

void TLumoraCairoCanvas::ClosePath() {
  // Closing twice in a row records a single close, as the first one ended the figure.
  if (SinkOpen_ && FigureOpen_) {
    Path_.push_back(TPathCmd{3, {}});
    FigureOpen_ = false;
  }
}

void TLumoraCairoCanvas::ReplayPath() {
  cairo_t* cr = Current_->Cr.get();
  cairo_new_path(cr);
  for (const TPathCmd& c : Path_) {
    switch (c.Op) {
      case 0:
        cairo_move_to(cr, c.P[0], c.P[1]);
        break;
      case 1:
        cairo_line_to(cr, c.P[0], c.P[1]);
        break;
      case 2:
        cairo_curve_to(cr, c.P[0], c.P[1], c.P[2], c.P[3], c.P[4], c.P[5]);
        break;
      default:
        cairo_close_path(cr);
        break;
    }
  }
}

void TLumoraCairoCanvas::ApplyPathStroke(float Width) {
  cairo_t* cr = Current_->Cr.get();
  cairo_set_line_width(cr, Width);
  cairo_set_line_cap(cr, CapOf(LineCap_));
  cairo_set_line_join(cr, JoinOf(LineJoin_));
  // Passed on undivided, unlike in SetMiterLimit, so MiterLimit_ counts in full line widths.
  cairo_set_miter_limit(cr, MiterLimit_);
  if (!DashArray_.empty() && Width > 0) {
    SetDashSafe(cr, std::vector<double>(DashArray_.begin(), DashArray_.end()), DashOffset_);
  } else {
    cairo_set_dash(cr, nullptr, 0, 0);
  }
}

bool TLumoraCairoCanvas::ClosePathSink(uint8_t FillRule) {
  // Value 1 means even-odd and the others nonzero winding. The rule is taken only while the path
  // is still being recorded, so a second close cannot change it.
  if (SinkOpen_) PathRule_ = FillRule == 1 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
  return ClosePathSink();
}

// Ends recording and tells whether a path was begun. That can be true for one without commands,
// which then paints nothing.
bool TLumoraCairoCanvas::ClosePathSink() {
  SinkOpen_ = false;
  return HasPath_;
}

void TLumoraCairoCanvas::FillReplayedPath() {
  ReplayPath();
  cairo_set_fill_rule(Current_->Cr.get(), PathRule_);
  cairo_fill(Current_->Cr.get());
}

// Uses up the path: it is dropped even when the colour is transparent or the geometry is refused,
// so that it does not leak into the next fill. Without a target the call returns earlier and
// leaves the path as it is.
void TLumoraCairoCanvas::FillPath(const TLumoraWebColor& Color, uint8_t FillRule) {
  if (!Current_ || !Current_->Cr || !ClosePathSink(FillRule)) return;
  if (Visible(Color) && Ready() && PathFits(0)) {
    SetColor(Color);
    FillReplayedPath();
  }
  DropPath();
}

void TLumoraCairoCanvas::StrokePath(const TLumoraWebColor& Color, float LineWidth) {
  if (!ClosePathSink()) return;
  // The order matters: PathFits reads the matrix of the current context and may log a refusal, so
  // it is asked only once the cheaper tests have passed.
  if (Visible(Color) && Ready() && LineWidth > 0 && PathFits(LineWidth)) {
    ReplayPath();
    SetColor(Color);
    ApplyPathStroke(LineWidth);
    cairo_stroke(Current_->Cr.get());
  }
  DropPath();
}

void TLumoraCairoCanvas::FillStrokePath(const TLumoraWebColor& FillColor, const TLumoraWebColor& StrokeColor,
                                        float LineWidth, uint8_t FillRule) {
  if (!ClosePathSink(FillRule)) return;
  // The outline is tested without a width first. A stroke that is too wide is then left out on its
  // own, and the fill still appears.
  if (Ready() && PathFits(0)) {
    if (Visible(FillColor)) {
      SetColor(FillColor);
      FillReplayedPath();
    }
    if (Visible(StrokeColor) && LineWidth > 0 && PathFits(LineWidth)) {
      // cairo_fill consumed the path, so it is replayed for the stroke. The stroke comes second so
      // that its inner half lies on top of the fill.
      ReplayPath();
      SetColor(StrokeColor);
      ApplyPathStroke(LineWidth);
      cairo_stroke(Current_->Cr.get());
    }
  }
  DropPath();
}

void TLumoraCairoCanvas::DiscardPath() { DropPath(); }

void TLumoraCairoCanvas::ClipToPath(uint8_t FillRule) {
  if (!Current_ || !Current_->Cr || !ClosePathSink(FillRule)) return;
  if (!CanPushDrawState()) return;             // nothing pushed, nothing recorded; the path stays
  if (Ready() && !PathFits(0)) Path_.clear();  // clips to nothing rather than failing the target
  // The callback runs inside the call, so the recorded commands can be dropped right after. The
  // clip lasts until its draw state is popped, for instance by RestoreState.
  PushGeometryClip([this] { ReplayPath(); }, PathRule_);
  DropPath();
}

void TLumoraCairoCanvas::FillPathLinearGradient(const TLumoraLinearGradientLayer* Layer, uint8_t FillRule) {
  if (!Current_ || !Current_->Cr || !Layer || !ClosePathSink(FillRule)) return;
  if (Ready() && PathFits(0)) {
    TCairoPatternPtr p = LinearPattern(Current_->Cr.get(), Layer);
    // Both steps can fail, the mapping by being singular and the source by being refused. Nothing
    // is painted then, but the path is still used up.
    if (p && GradientSource(Layer, std::move(p))) FillReplayedPath();
  }
  DropPath();
}

void TLumoraCairoCanvas::FillPathRadialGradient(const TLumoraRadialGradientLayer* Layer, uint8_t FillRule) {
  if (!Current_ || !Current_->Cr || !Layer || !ClosePathSink(FillRule)) return;
  if (Ready() && PathFits(0)) {
    TCairoPatternPtr p = RadialPattern(Current_->Cr.get(), Layer);
    // A degenerate ellipse paints nothing here, whereas FillRadialGradient falls back to the last
    // stop's colour.
    if (p && GradientSource(Layer, std::move(p))) FillReplayedPath();
  }
  DropPath();
}

void TLumoraCairoCanvas::StrokePathLinearGradient(const TLumoraLinearGradientLayer* Layer, float LineWidth) {
  if (!ClosePathSink()) return;
  // The conditions stand before the pattern is made because LinearPattern needs a current context
  // and the layer's points.
  TCairoPatternPtr p = Ready() && Layer && LineWidth > 0 && PathFits(LineWidth)
                           ? LinearPattern(Current_->Cr.get(), Layer)
                           : nullptr;
  if (p && GradientSource(Layer, std::move(p))) {
    ReplayPath();
    ApplyPathStroke(LineWidth);
    cairo_stroke(Current_->Cr.get());
  }
  DropPath();
}

void TLumoraCairoCanvas::StrokePathRadialGradient(const TLumoraRadialGradientLayer* Layer, float LineWidth) {
  if (!ClosePathSink()) return;
  if (Ready() && Layer && LineWidth > 0 && PathFits(LineWidth)) {
    TCairoPatternPtr p = RadialPattern(Current_->Cr.get(), Layer);
    if (p && GradientSource(Layer, std::move(p))) {
      ReplayPath();
      ApplyPathStroke(LineWidth);
      cairo_stroke(Current_->Cr.get());
    }
  }
  DropPath();
}

// ---- Images and captures (raster images; files and SVG come through the image loaders)

TLumoraImageHandle TLumoraCairoCanvas::LoadImageFile(const std::string& FileName) {
  // The length is tested first, since size() − 4 would wrap round for a shorter name. Upper and
  // lower case are treated alike.
  const bool svg = FileName.size() >= 4 && LowerCase(FileName.substr(FileName.size() - 4)) == ".svg";
  TLumoraFileStream in;
  if (!in.Open(FileName)) return nullptr;
  if (svg) {
    TBytes data;
    if (in.Size() <= 0 || !in.ReadRest(data, 64 << 20) || data.empty()) return nullptr;
    return CreateSvgImage(data.data(), static_cast<int32_t>(data.size()));
  }
  if (in.Size() < 12) return nullptr;
  return LoadImageFromStream(&in);
}

TLumoraImageHandle TLumoraCairoCanvas::CreateSvgImage(const void* Data, int32_t Size) {
  if (!Data || Size <= 0) return nullptr;
  std::unique_ptr<TLumoraSvgImageRenderer> r = CreateSvgRenderer(*this);
  float w = 0, h = 0;
  if (!r || !r->LoadSvgFromBuffer(Data, Size, w, h)) return nullptr;
  auto img = std::make_unique<TLumoraCairoImage>(std::move(r));
  // A document may declare sizes up to 1e15: the image's whole-pixel size is held within 32 bits.
  auto pixels = [](float V) {
    // NaN is sorted out before the clamp, which would let it through to an undefined conversion. A
    // negative size becomes 0, and 1e15 becomes 2147483647.
    return std::isnan(V)
               ? 0
               : static_cast<int32_t>(std::clamp(std::nearbyint(static_cast<double>(V)), 0.0, 2147483647.0));
  };
  img->W = pixels(w);
  img->H = pixels(h);
  img->HasRatio = !img->Svg->HasIntrinsicSize();
  img->Ratio = img->Svg->GetAspectRatio();
  return img.release();  // the caller's until FreeImage
}

// The renderer still belongs to the image and is valid until FreeImage. Raster images and unknown
// handles give nullptr.
void* TLumoraCairoCanvas::GetImageSvgRenderer(TLumoraImageHandle Image) {
  auto* img = dynamic_cast<TLumoraCairoImage*>(Image);
  return img ? img->Svg.get() : nullptr;
}

bool TLumoraCairoCanvas::GetImageAspectRatio(TLumoraImageHandle Image, float& Ratio) {
  auto* img = dynamic_cast<TLumoraCairoImage*>(Image);
  // Ratio is set in every case: 0 together with false when the image is unknown or has no ratio
  // recorded.
  Ratio = 0;
  if (!img || !img->HasRatio) return false;
  Ratio = img->Ratio;
  return true;
}

void TLumoraCairoCanvas::DrawImageTiled(TLumoraImageHandle Image, float OriginX, float OriginY, float TileW,
                                        float TileH, float AreaX, float AreaY, float AreaW, float AreaH) {
  auto* img = dynamic_cast<TLumoraCairoImage*>(Image);
  if (!img || !Current_ || !Current_->Cr) return;
  if (img->Svg) {
    // Vector images have no pixel surface to repeat, so the base class handles their tiles.
    TLumoraCanvas::DrawImageTiled(Image, OriginX, OriginY, TileW, TileH, AreaX, AreaY, AreaW, AreaH);
    return;
  }
  if (!Ready() || !img->Surface || !(TileW > 0) || !(TileH > 0) || img->W <= 0 || img->H <= 0) return;
  // One copy of the image fills each tile; the tiles repeat from the origin in every direction.
  cairo_t* cr = Current_->Cr.get();
  cairo_new_path(cr);
  AddSnappedRect(AreaX, AreaY, AreaW, AreaH);
  const TCairoPatternPtr p(cairo_pattern_create_for_surface(img->Surface.get()));
  cairo_matrix_t m;
  // Maps the image's pixels onto the first tile and is then inverted: a 64-pixel image on tiles 32
  // wide is sampled at 2 image pixels per unit.
  cairo_matrix_init(&m, static_cast<double>(TileW) / img->W, 0, 0, static_cast<double>(TileH) / img->H,
                    OriginX, OriginY);
  if (cairo_matrix_invert(&m) == CAIRO_STATUS_SUCCESS) {
    cairo_pattern_set_matrix(p.get(), &m);
    cairo_pattern_set_extend(p.get(), CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(p.get(), CAIRO_FILTER_BILINEAR);
    if (SetSourceChecked(p.get())) cairo_fill(cr);
  }
  // A fill clears the path itself. This clears it when the source was refused or the matrix could
  // not be inverted, so that the rectangle is not left for later drawing.
  cairo_new_path(cr);
}

TLumoraImageHandle TLumoraCairoCanvas::CreateImageFromRGBA(int32_t Width, int32_t Height,
                                                           const uint8_t* Pixels, int32_t Stride) {
  // A row may be longer than its pixels but not shorter; the copy below would otherwise read into
  // the next row.
  if (Width <= 0 || Height <= 0 || !Pixels || Stride < Width * 4) return nullptr;
  if (static_cast<int64_t>(Width) * Height > kLumoraMaxPixels) return nullptr;
  TCairoSurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(s.get());
  uint8_t* dst = cairo_image_surface_get_data(s.get());
  const int ds = cairo_image_surface_get_stride(s.get());
  // The bytes are copied unchanged, without swapping channels or multiplying by alpha. Pixels must
  // therefore already be in the layout of Cairo's ARGB32, as the ones from EndImageCapture are.
  for (int32_t y = 0; y < Height; ++y)
    std::memcpy(dst + static_cast<size_t>(y) * ds, Pixels + static_cast<size_t>(y) * Stride,
                static_cast<size_t>(Width) * 4);
  cairo_surface_mark_dirty(s.get());
  return std::make_unique<TLumoraCairoImage>(std::move(s)).release();  // the caller's until FreeImage
}

// The temporary owner deletes the image at the end of the statement; a null handle does nothing.
void TLumoraCairoCanvas::FreeImage(TLumoraImageHandle Image) { std::unique_ptr<TLumoraImage>{Image}; }

void TLumoraCairoCanvas::GetImageSize(TLumoraImageHandle Image, float& W, float& H) {
  auto* img = dynamic_cast<TLumoraCairoImage*>(Image);
  W = img ? static_cast<float>(img->Width()) : 0;
  H = img ? static_cast<float>(img->Height()) : 0;
}

void TLumoraCairoCanvas::DrawImage(TLumoraImageHandle Image, float X, float Y, float W, float H) {
  auto* img = dynamic_cast<TLumoraCairoImage*>(Image);
  if (!img || !Ready()) return;
  if (img->Svg) {
    // The vector image gets the box as given; the snapping below is for raster images.
    img->Svg->RenderSvg(X, Y, W, H);
    return;
  }
  if (!img->Surface) return;
  float l, t, r, b;
  SnapRect(X, Y, W, H, l, t, r, b);
  // Rounding can leave no size: at a scale of 1, X = 0.6 and W = 0.3 have both edges at 1. Nothing
  // is drawn then, and the scale below would not be invertible.
  if (!(r > l) || !(b > t)) return;
  cairo_t* cr = Current_->Cr.get();
  cairo_new_path(cr);
  AddRect(l, t, r - l, b - t);
  const TCairoPatternPtr p(cairo_pattern_create_for_surface(img->Surface.get()));
  cairo_matrix_t m;
  cairo_matrix_init(&m, (r - l) / img->Width(), 0, 0, (b - t) / img->Height(), l, t);
  if (cairo_matrix_invert(&m) == CAIRO_STATUS_SUCCESS) {
    cairo_pattern_set_matrix(p.get(), &m);
    cairo_pattern_set_filter(p.get(), CAIRO_FILTER_BILINEAR);
    // Filtering at the rim reads beyond the image; the repeated edge pixels keep the border from
    // fading to transparent.
    cairo_pattern_set_extend(p.get(), CAIRO_EXTEND_PAD);
    if (SetSourceChecked(p.get())) cairo_fill(cr);
  }
  cairo_new_path(cr);
}

// Sends drawing to a new transparent image until EndImageCapture. It needs a current target to
// return to and cannot be nested; false changes nothing.
bool TLumoraCairoCanvas::BeginImageCapture(int32_t W, int32_t H) {
  if (ImageCapturing_ || !Current_ || !Current_->Cr || W <= 0 || H <= 0 ||
      static_cast<int64_t>(W) * H > kLumoraMaxPixels)
    return false;
  TCairoSurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H));
  TCairoContextPtr cr(cairo_create(s.get()));
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;
  ImageSaved_ = TSavedTarget{Current_, SaveCount_, Base_, ViewportW_, ViewportH_, Scale_};
  ImageCapturing_ = true;
  ViewportW_ = W;
  ViewportH_ = H;
  // As in BeginSurfaceDraw, the entries pushed outside are shielded by raising the floor to the
  // present count.
  Base_ = Count_;
  ImageCapture_.Surface = std::move(s);
  StartTarget(ImageCapture_, std::move(cr), MatrixIdentity());
  return true;
}

TLumoraImageHandle TLumoraCairoCanvas::EndImageCapture() {
  if (!ImageCapturing_) return nullptr;
  // Makes the capture current again so that its remaining states are popped on its own context.
  Current_ = &ImageCapture_;
  PopAllDrawStates();
  // FinishTarget drops the capture's reference to the surface. This second one keeps the pixels
  // alive until they are copied.
  const TCairoSurfacePtr s(cairo_surface_reference(ImageCapture_.Surface.get()));
  FinishTarget(ImageCapture_);
  Current_ = ImageSaved_.Target;
  SaveCount_ = ImageSaved_.SaveCount;
  Base_ = ImageSaved_.Base;
  ViewportW_ = ImageSaved_.ViewportW;
  ViewportH_ = ImageSaved_.ViewportH;
  ImageCapturing_ = false;
  cairo_surface_flush(s.get());
  // The image gets its own copy of the pixels. It belongs to the caller, and is null if the copy
  // could not be made.
  return CreateImageFromRGBA(cairo_image_surface_get_width(s.get()), cairo_image_surface_get_height(s.get()),
                             cairo_image_surface_get_data(s.get()), cairo_image_surface_get_stride(s.get()));
}

void TLumoraCairoCanvas::BeginPixelCapture(int32_t W, int32_t H, const TLumoraWebColor& ClearColor) {
  // A capture still open is ended first; its pixels are gone unless they were read before.
  if (Pixel_.Cr) EndPixelCapture();
  if (W <= 0 || H <= 0 || static_cast<int64_t>(W) * H > kLumoraMaxPixels) return;
  TCairoSurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H));
  TCairoContextPtr context(cairo_create(s.get()));
  if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) {
    Current_ = WindowOpen_ ? &Window_ : nullptr;
    return;
  }
  ViewportW_ = W;
  ViewportH_ = H;
  // Here the counters start from 0 and nothing is saved for a return. EndPixelCapture goes back to
  // the window frame if one is open.
  SaveCount_ = SaveOverflow_ = Count_ = Base_ = 0;
  Pixel_.Surface = std::move(s);
  StartTarget(Pixel_, std::move(context), MatrixIdentity());
  PixelFrameOpen_ = true;
  cairo_t* cr = Pixel_.Cr.get();
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  SetColor(ClearColor);
  cairo_paint(cr);
  cairo_restore(cr);
  ApplyMatrix();
}

bool TLumoraCairoCanvas::ReadCapturedPixels(uint8_t*& Buffer, int32_t& Width, int32_t& Height,
                                            int32_t& Stride) {
  Buffer = nullptr;
  // The outputs are cleared first, so a caller that ignores the result finds a null buffer and no
  // size.
  Width = Height = Stride = 0;
  if (!Pixel_.Surface) return false;
  // The first read ends the drawing: open groups must be painted down to the surface, or their
  // content would be absent from the pixels. The context and surface stay until EndPixelCapture,
  // so the pixels can be read again.
  if (PixelFrameOpen_) {
    if (Current_ == &Pixel_) PopAllDrawStates();
    while (!Pixel_.Ops.empty()) UndoOp(Pixel_);
    PixelFrameOpen_ = false;
  }
  cairo_surface_t* surface = Pixel_.Surface.get();
  cairo_surface_flush(surface);
  const int32_t w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  const uint8_t* src = cairo_image_surface_get_data(surface);
  const int ss = cairo_image_surface_get_stride(surface);
  if (!src) return false;
  std::unique_ptr<uint8_t[]> buf;
  try {
    // The memory is left uninitialised because the loop below writes all of it. Running out of
    // memory is reported as false and not thrown on to the caller.
    buf = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(w) * h * 4);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(buf.get() + static_cast<size_t>(y) * w * 4, src + static_cast<size_t>(y) * ss,
                static_cast<size_t>(w) * 4);
  Buffer = buf.release();  // the caller's until FreePixelBuffer
  Width = w;
  Height = h;
  // The copy is packed without padding, whatever stride the surface has.
  Stride = w * 4;
  return true;
}

// Takes the array handed out by ReadCapturedPixels and frees it in the matching array form; null
// is allowed.
void TLumoraCairoCanvas::FreePixelBuffer(uint8_t* Buffer) { std::unique_ptr<uint8_t[]>{Buffer}; }

void TLumoraCairoCanvas::EndPixelCapture() {
  if (Pixel_.Cr) {
    // After ReadCapturedPixels the states are already popped and the flag is down, so this step is
    // skipped.
    if (PixelFrameOpen_ && Current_ == &Pixel_) PopAllDrawStates();
    PixelFrameOpen_ = false;
    FinishTarget(Pixel_);
  }
  Current_ = WindowOpen_ ? &Window_ : nullptr;
  // The window becomes current again with the transform it had, which is put back onto its
  // context.
  if (Current_) ApplyMatrix();
}
