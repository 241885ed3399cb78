// Compressed data: zlib inflate of PNG image data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"

// Inflates a zlib stream (with its zlib header) into exactly ExpectedSize bytes. Result is emptied first
// and stays empty on false: empty input, corrupt data, or fewer bytes than expected. Data past the
// expected size is neither read nor an error.
bool InflateBytes(const TBytes& Data, TBytes& Result, int32_t ExpectedSize);
bool InflateBytes(const uint8_t* Data, size_t Length, TBytes& Result, int64_t ExpectedSize);
