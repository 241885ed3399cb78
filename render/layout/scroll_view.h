// The scroll state of a box whose overflow scrolls: its client rectangle, the size of its content and the
// offsets, always kept within 0 .. content − client (Update and the ScrollBy calls clamp).
#pragma once

#include "render/graphics/types.h"

class TLumoraScrollView {
 public:
  TLumoraScrollView(const TLumoraPosition& ClientRect, float ContentWidth, float ContentHeight);
  float GetScrollX() const { return FScrollX; }
  float GetScrollY() const { return FScrollY; }
  float GetMaxScrollX() const;
  float GetMaxScrollY() const;
  const TLumoraPosition& ClientRect() const { return FClientRect; }
  float ContentWidth() const { return FContentWidth; }
  float ContentHeight() const { return FContentHeight; }
  void Update(const TLumoraPosition& ClientRect, float ContentWidth, float ContentHeight);
  // False for an empty content; else whether DX would move the offset.
  bool CanScrollX(float DX) const;
  bool CanScrollY(float DY) const;
  // The change applied.
  float ScrollByX(float DX);
  float ScrollByY(float DY);

 private:
  TLumoraPosition FClientRect;
  float FContentWidth = 0;
  float FContentHeight = 0;
  float FScrollX = 0;
  float FScrollY = 0;
};
