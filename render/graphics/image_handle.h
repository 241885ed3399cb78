// The opaque handle of an image made by a canvas; nullptr means none. Only the canvas that made an image
// understands its handle and frees it.
#pragma once

struct TLumoraImage;
using TLumoraImageHandle = TLumoraImage*;
