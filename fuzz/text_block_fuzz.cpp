// Fuzz target: text blocks of the drawing canvas (paragraphs, wrapping, ellipsis) over arbitrary bytes, on a
// back end with fixed advances whose own line breaking is on or off. Every wrap loop must end and keep its
// limits.
#include "render/graphics/drawing_canvas.h"
#include "tests/support/null_canvas.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The first three input bytes set the switches and the box size, and the rest is the text.
// TFixedCanvas supplies the measurements to the TLumoraDrawingCanvas attached to it, which wraps
// the text, draws it and shortens it; the wrapped lines are then compared with the reported count
// and the height.
class TFuzzFont : public TLumoraFontObject {};

class TFixedCanvas : public TNullCanvas {
 public:
  bool BackEndBreaks = false;
  float MeasureText(std::string_view Text, TLumoraFontHandle) override {
    // Counts bytes, not characters: a three-byte UTF-8 character is 21 wide.
    return 7.0f * static_cast<float>(Text.size());
  }
  TLumoraFontHandle CreateFont(const TLumoraFontDescription&, TLumoraFontMetrics& M) override {
    M = TLumoraFontMetrics{};
    M.Height = 10;
    M.Ascent = 8;
    M.Valid = true;
    return new TFuzzFont;
  }
  // Ends fall every five bytes whatever the width asked for, even inside a UTF-8 sequence: 12
  // bytes give 5, 10 and 12. Empty text answers true with no ends.
  bool GetTextEnds(std::string_view Text, TLumoraFontHandle, float, bool, TLumoraTextEnds& Ends) override {
    Ends.clear();
    if (!BackEndBreaks) return false;
    for (size_t i = 0; i < Text.size(); i += 5)
      Ends.push_back(static_cast<int32_t>(std::min(Text.size(), i + 5)));
    return true;
  }
  float PointsToPixels(float P) override { return P; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 3) return 0;
  TFixedCanvas canvas;
  canvas.BackEndBreaks = Data[0] & 1;
  TLumoraDrawingCanvas d;
  d.Attach(&canvas);
  TLumoraTextStyle style = DefaultTextStyle();
  style.WordWrap = Data[0] & 2;
  style.Ellipsis = Data[0] & 4;
  style.RightToLeft = (Data[0] >> 3) & 1;
  const float width = static_cast<float>(Data[1]);
  const float height = static_cast<float>(Data[2]) * 2;
  const std::string text(reinterpret_cast<const char*>(Data + 3), Size - 3);
  TLumoraTextLayoutLines lines;
  TLumoraTextBlockMetrics m;
  d.WrapTextLines(text, width, height, style, lines, m);
  if (m.LineCount != static_cast<int32_t>(lines.size()) || lines.size() > 10000) std::abort();
  // A line is 10 high, so height 50 allows 5 lines; 0.01 absorbs rounding, and a box lower than
  // one line may still hold one.
  if (height > 0 && lines.size() > static_cast<size_t>(std::max(1.0f, (height + 0.01f) / 10)) + 0)
    std::abort();
  d.DrawTextBlock(0, 0, width, height, text, style, m);
  d.EllipsizeText(text, width);
  return 0;
}
