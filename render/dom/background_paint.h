// Backgrounds against render items: the computed background of an element, the geometry of each of its
// paint layers for one box, and the painting of a layer through the host.
//
// The background record itself (render/css/background.h) knows only CSS values; what needs the element,
// its document's host or a render item's box lives here.
#pragma once

#include "render/css/background.h"
#include "render/dom/container.h"

#include <cstdint>

class TLumoraCssProperties;
class TLumoraDocumentBase;
class TLumoraElement;
class TLumoraHtmlTag;
class TLumoraRenderItemBase;

// Fills Css.Background from E's declarations: the colour (currentColor as E's colour, inherit from the
// parent's background colour, otherwise transparent; never inherited otherwise), the per-layer lists with
// their defaults (position 0% 0%, size auto, scroll, repeat, border-box clip, padding-box origin), the
// images (URL images requested from the host at once), every length normalised to pixels.
void ComputeBackground(TLumoraCssProperties& Css, const TLumoraHtmlTag& E, TLumoraDocumentBase* Document);

// The geometry of layer I for a box whose content box is ContentBox (paddings and borders from Box):
// border box, radii, clip box and, for image layers, the first tile's rectangle. ViewportRect, when given,
// is what a fixed image of the root is positioned against. False for a layer index outside the background.
bool GetBackgroundLayer(const TLumoraBackground& Background, int32_t I, const TLumoraPosition& ContentBox,
                        const TLumoraElement& Element, const TLumoraRenderItemBase& Box,
                        TLumoraBackgroundLayer& Layer, const TLumoraPosition* ViewportRect = nullptr);
// Paints layer I as its kind says (colour fill, image, or gradient built for the layer), through Host.
// CurrentColor stands for gradient stops in currentColor. Empty image rectangles paint nothing.
void DrawBackgroundLayer(const TLumoraBackground& Background, TLumoraDrawContext Context, int32_t I,
                         const TLumoraBackgroundLayer& Layer, TLumoraContainer& Host,
                         const TLumoraWebColor& CurrentColor);
