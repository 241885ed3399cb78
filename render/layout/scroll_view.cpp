// Scroll views.
#include "render/layout/scroll_view.h"

#include <algorithm>

// Keeps two scroll offsets between 0 and the part of the content that exceeds the client
// rectangle. Both start at 0; Update carries them over to new sizes, the ScrollBy calls move them,
// and the CanScroll calls try the same clamped move without storing it.
TLumoraScrollView::TLumoraScrollView(const TLumoraPosition& ClientRect, float ContentWidth,
                                     float ContentHeight)
    : FClientRect(ClientRect), FContentWidth(ContentWidth), FContentHeight(ContentHeight) {}

float TLumoraScrollView::GetMaxScrollX() const { return std::max(0.0f, FContentWidth - FClientRect.Width); }
float TLumoraScrollView::GetMaxScrollY() const { return std::max(0.0f, FContentHeight - FClientRect.Height); }

namespace {

float Clamp(float V, float Max) { return V < 0 ? 0 : V > Max ? Max : V; }

}  // namespace

void TLumoraScrollView::Update(const TLumoraPosition& ClientRect, float ContentWidth, float ContentHeight) {
  FClientRect = ClientRect;
  FContentWidth = ContentWidth;
  FContentHeight = ContentHeight;
  // The sizes must be stored first, as the maxima are computed from them: an offset of 300 becomes
  // 200 when the content shrinks from 500 to 400 in a client of 200.
  FScrollX = Clamp(FScrollX, GetMaxScrollX());
  FScrollY = Clamp(FScrollY, GetMaxScrollY());
}

bool TLumoraScrollView::CanScrollX(float DX) const {
  return FContentWidth != 0 && Clamp(FScrollX + DX, GetMaxScrollX()) != FScrollX;
}

bool TLumoraScrollView::CanScrollY(float DY) const {
  return FContentHeight != 0 && Clamp(FScrollY + DY, GetMaxScrollY()) != FScrollY;
}

float TLumoraScrollView::ScrollByX(float DX) {
  if (FContentWidth == 0) return 0;
  const float old = FScrollX;
  FScrollX = Clamp(FScrollX + DX, GetMaxScrollX());
  // At offset 90 with a maximum of 100, a DX of 30 returns 10.
  return FScrollX - old;
}

float TLumoraScrollView::ScrollByY(float DY) {
  if (FContentHeight == 0) return 0;
  const float old = FScrollY;
  FScrollY = Clamp(FScrollY + DY, GetMaxScrollY());
  return FScrollY - old;
}
