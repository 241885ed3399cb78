// Pictures of SVG documents drawn by the renderer on the real canvas, for pixel comparisons.
#pragma once

#include "tests/support/image_compare.h"

#include <string>

// Straight RGBA to premultiplied, so that colours under low alpha weigh as little as they show.
TTestImage Premultiplied(TTestImage Image);
// The document drawn at Width × Height on a transparent capture, as premultiplied RGBA; false when it does
// not load or the canvas failed.
bool DrawSvgPicture(const std::string& Svg, int Width, int Height, TTestImage& Image);
