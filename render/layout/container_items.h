// What flex and grid containers share when they make their items: children become items of their own, and
// each run of inline content (text and inline boxes) is wrapped in one anonymous block item that inherits
// from the container.
#pragma once

#include "render/layout/render_item.h"

#include <memory>
#include <vector>

struct TLumoraCssLength;

// Absolutely or fixed positioned: not an item of the container's flow.
bool IsOutOfFlow(const TLumoraRenderItem* R);

// A gap's length in pixels: keywords and negative values give 0 (percentages read as plain numbers).
float ContainerGapPx(const TLumoraCssLength& L);

// Takes Container's former children and returns its items, normalised and parented to Container. A text
// child that would open a run is left out when SkipLeadingText says so; white space ending a run is dropped.
std::vector<std::unique_ptr<TLumoraRenderItem>> MakeContainerItems(
    std::vector<std::unique_ptr<TLumoraRenderItemBase>> Children, TLumoraRenderItem* Container,
    bool (*SkipLeadingText)(const TLumoraElement& Text));
