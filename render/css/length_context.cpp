// Resolving relative CSS units.
#include "render/css/length_context.h"

#include <algorithm>
#include <cmath>

// Works in double and narrows to float once at the end, where ClampCssPixels bounds the result.
// NormalizeLength relies on this for its conversions. With an 800 by 600 viewport, 50vw gives 50 *
// 800 / 100 = 400 and 10vmin gives 10 * 600 / 100 = 60.
float LengthToPx(const TLumoraCssLength& Length, const TLumoraFontMetrics& Font,
                 const TLumoraLengthContext& Context) {
  if (Length.IsKeyword()) return 0;
  const double v = Length.GetValue();
  const double w = Context.Media.Width, h = Context.Media.Height;
  double px;
  switch (Length.GetUnits()) {
    case cssUnitsEm:
      px = v * Font.FontSize;
      break;
    case cssUnitsEx:
      px = v * Font.XHeight;
      break;
    case cssUnitsCh:
      px = v * Font.ChWidth;
      break;
    case cssUnitsVw:
    case cssUnitsCqw:
    case cssUnitsCqi:
      px = v * w / 100;
      break;
    case cssUnitsVh:
    case cssUnitsCqh:
    case cssUnitsCqb:
      px = v * h / 100;
      break;
    case cssUnitsVmin:
    case cssUnitsCqmin:
      px = v * std::min(w, h) / 100;
      break;
    case cssUnitsVmax:
    case cssUnitsCqmax:
      px = v * std::max(w, h) / 100;
      break;
    case cssUnitsRem:
      px = v * Context.RootFontSize;
      break;
    case cssUnitsIn:
    case cssUnitsCm:
    case cssUnitsMm:
    case cssUnitsPt:
    case cssUnitsPc: {
      float abs = 0;
      AbsoluteLengthToPx(Length.GetValue(), Length.GetUnits(), abs);
      px = abs;
      break;
    }
    // No base is known here for these units, so 50% comes back as the bare number 50; a caller has
    // to tell it from pixels by the unit.
    default:  // none, %, px, fr, calc
      px = v;
      break;
  }
  return ClampCssPixels(static_cast<float>(px));
}

void NormalizeLength(TLumoraCssLength& Length, const TLumoraFontMetrics& Font,
                     const TLumoraLengthContext& Context) {
  if (Length.IsKeyword()) return;
  switch (Length.GetUnits()) {
    case cssUnitsPx: {
      const float v = Length.GetValue();
      // NaN needs its own test because a comparison with NaN is false.
      if (std::isnan(v) || std::fabs(v) > 10000000.0f) Length.SetValue(ClampCssPixels(v), cssUnitsPx);
      return;
    }
    case cssUnitsNone:
    case cssUnitsPercentage:
    case cssUnitsFr:
    case cssUnitsCalc:
      return;
    default:
      // The unit becomes px along with the value, so a second call takes the px branch and an em
      // length is not scaled twice.
      Length.SetValue(LengthToPx(Length, Font, Context), cssUnitsPx);
  }
}
