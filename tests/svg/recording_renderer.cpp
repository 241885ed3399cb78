// The recording back end of the SVG renderer tests.
#include "tests/svg/recording_renderer.h"

#include "base/format.h"

#include <gtest/gtest.h>

// Writes the SVG renderer's back end calls into Log as text, in call order. Load parses a
// document; DrawDocument, called directly or through RenderSvg, then issues the operations that
// the overrides here record. PaintPath also keeps a copy of the state in Painted, for values its
// line leaves out, such as opacities. The number and colour formats defined here also serve the
// recording canvas, so both logs read alike.
std::string Num(double V) {
  // Negative zero compares equal to 0, so the assignment drops its sign.
  if (V == 0) V = 0;  // no "-0"
  // Six digits hide float noise: 0.1f widened to double is about 0.100000001 and logs as 0.1.
  return Format("%g", {V});
}

// Alpha comes last: opaque red is #FF0000FF.
std::string ColorText(const TLumoraWebColor& C) { return Format("#%02X%02X%02X%02X", {C.R, C.G, C.B, C.A}); }

void TRecordingRenderer::MoveTo(float X, float Y) { Log.push_back("MoveTo " + Num(X) + " " + Num(Y)); }
void TRecordingRenderer::LineTo(float X, float Y) { Log.push_back("LineTo " + Num(X) + " " + Num(Y)); }
void TRecordingRenderer::CurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) {
  Log.push_back("CurveTo " + Num(X1) + " " + Num(Y1) + " " + Num(X2) + " " + Num(Y2) + " " + Num(X3) + " " +
                Num(Y3));
}
void TRecordingRenderer::ClosePath() { Log.push_back("ClosePath"); }
void TRecordingRenderer::SaveState() { Log.push_back("SaveState"); }
void TRecordingRenderer::RestoreState() { Log.push_back("RestoreState"); }
void TRecordingRenderer::Transform(const TLumoraMatrix& M) {
  Log.push_back("Transform " + Num(M.M11) + " " + Num(M.M12) + " " + Num(M.M21) + " " + Num(M.M22) + " " +
                Num(M.DX) + " " + Num(M.DY));
}
void TRecordingRenderer::PaintPath(const TLumoraSvgState& State) {
  Painted.push_back(State);
  // A reference wins over the colour: with FillRef "g" the line says fill=url(#g) whatever
  // FillColor holds. Both are ignored when HasFill is false; strokes work the same way.
  Log.push_back(
      "PaintPath fill=" +
      (State.HasFill ? (State.FillRef.empty() ? ColorText(State.FillColor) : "url(#" + State.FillRef + ")")
                     : std::string("none")) +
      " stroke=" +
      (State.HasStroke
           ? (State.StrokeRef.empty() ? ColorText(State.StrokeColor) : "url(#" + State.StrokeRef + ")")
           : std::string("none")));
}
void TRecordingRenderer::PushOpacity(float Opacity) { Log.push_back("PushOpacity " + Num(Opacity)); }
void TRecordingRenderer::PopOpacity() { Log.push_back("PopOpacity"); }
void TRecordingRenderer::PushOpacityInDeviceBox(float Opacity, const TLumoraPosition& Area) {
  Log.push_back("PushOpacity " + Num(Opacity) + " within " + Num(Area.X) + " " + Num(Area.Y) + " " +
                Num(Area.Width) + " " + Num(Area.Height));
}
void TRecordingRenderer::ClipToPath(bool EvenOdd) {
  Log.push_back(EvenOdd ? "ClipToPath evenodd" : "ClipToPath nonzero");
}
// The reference is logged as text and no image is loaded, so it need not lead anywhere.
void TRecordingRenderer::PushImageMask(const std::string& Href, float X, float Y, float W, float H) {
  Log.push_back("PushImageMask " + Href + " " + Num(X) + " " + Num(Y) + " " + Num(W) + " " + Num(H));
}
void TRecordingRenderer::PopImageMask() { Log.push_back("PopImageMask"); }
void TRecordingRenderer::DrawText(std::string_view Text, float X, float Y, const TLumoraSvgState&) {
  Log.push_back("DrawText '" + std::string(Text) + "' " + Num(X) + " " + Num(Y));
}
// Ignores the state, so font size never changes text layout in these tests.
float TRecordingRenderer::MeasureText(std::string_view Text, const TLumoraSvgState&) {
  return 10.0f * static_cast<float>(Text.size());
}
void TRecordingRenderer::DrawImage(const std::string& Href, float X, float Y, float W, float H) {
  Log.push_back("DrawImage " + Href + " " + Num(X) + " " + Num(Y) + " " + Num(W) + " " + Num(H));
}

void TRecordingRenderer::RenderSvg(float X, float Y, float W, float H) {
  // W and H go no further than this line; later coordinates are not scaled to them.
  Log.push_back("RenderSvg " + Num(X) + " " + Num(Y) + " " + Num(W) + " " + Num(H));
  DrawDocument();
}

void TRecordingRenderer::Load(std::string_view Svg) {
  float w = 0, h = 0;
  // A failed ASSERT_TRUE returns from Load only, so the calling test runs on with the failure
  // recorded. The size read from the document is dropped.
  ASSERT_TRUE(LoadSvg(Svg, w, h)) << Svg;
}
