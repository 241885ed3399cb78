// SVG clipping paths and masks, and the outlines they are made of.
#include "render/svg/svg_renderer.h"

namespace {

// The control-point factor of a cubic quarter arc: 4(√2 − 1)/3.
constexpr float kOutlineKappa = 0.5522848f;

}  // namespace

void TLumoraSvgRendererBase::ApplyClipPath(const TDOMElement*) {}

void TLumoraSvgRendererBase::ApplyMask(const TDOMElement*, bool& Pushed) { Pushed = false; }

void TLumoraSvgRendererBase::AppendEllipseOutline(float CX, float CY, float RX, float RY) {
  const float kx = kOutlineKappa * RX, ky = kOutlineKappa * RY;
  MoveTo(CX, CY - RY);
  CurveTo(CX + kx, CY - RY, CX + RX, CY - ky, CX + RX, CY);
  CurveTo(CX + RX, CY + ky, CX + kx, CY + RY, CX, CY + RY);
  CurveTo(CX - kx, CY + RY, CX - RX, CY + ky, CX - RX, CY);
  CurveTo(CX - RX, CY - ky, CX - kx, CY - RY, CX, CY - RY);
}
