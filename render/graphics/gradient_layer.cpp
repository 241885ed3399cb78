// Gradient layers: stop repair.
#include "render/graphics/gradient_layer.h"

// Works through the stops in place: a fully transparent end stop takes its neighbour's colour
// channels, and a middle one becomes two stops.
void TLumoraGradientBase::NormalizeStops() {
  for (size_t i = 0; i < Stops.size(); ++i) {
    if (Stops[i].Color.A != 0) continue;
    const size_t count = Stops.size();
    if (i == 0) {
      if (count > 1) {
        const TLumoraWebColor& n = Stops[1].Color;
        Stops[0].Color = TLumoraWebColor{n.R, n.G, n.B, 0, n.IsCurrentColor};
      }
    } else if (i == count - 1) {
      const TLumoraWebColor& p = Stops[i - 1].Color;
      Stops[i].Color = TLumoraWebColor::Create(p.R, p.G, p.B, 0);
    } else {
      const TLumoraWebColor p = Stops[i - 1].Color;
      Stops.insert(Stops.begin() + static_cast<std::ptrdiff_t>(i),
                   TLumoraColorPoint::Create(Stops[i].Offset, TLumoraWebColor::Create(p.R, p.G, p.B, 0)));
      // References are taken after the insert, which may move the elements. Red, clear, blue
      // becomes red, clear red, clear blue, blue.
      TLumoraColorPoint& s = Stops[i + 1];
      const TLumoraWebColor& n = Stops[i + 2].Color;
      s.Color.R = n.R;
      s.Color.G = n.G;
      s.Color.B = n.B;
      s.Color.A = 0;
      ++i;  // skip the stop just changed
    }
  }
}
