// The picture size a still image's header declares, read before a decoder is given the image.
//
// The system's image loaders allocate the whole picture as soon as they have read its header, so a file of a
// few hundred bytes that declares 40000 × 40000 pixels would cost gigabytes. Reading the size first lets the
// caller refuse such an image without decoding it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Type is the loader's format name: "png", "jpeg", "gif", "bmp", "tiff" or "pnm" (P1 to P7). For GIF the
// size is the logical screen's, for JPEG the first frame header's, for TIFF the first image directory's.
// False when the header is cut short, is not of that type or declares no size, and for a BMP whose info
// header or pixel data would begin past the end of the data (the loader would buffer up to there); Width
// and Height are then 0.
bool DeclaredImageSize(std::string_view Type, const uint8_t* Data, size_t Length, int64_t& Width,
                       int64_t& Height);
