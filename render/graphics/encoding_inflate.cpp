// The zlib inflate of image data.
#include "render/graphics/encoding.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

bool InflateBytes(const TBytes& Data, TBytes& Result, int32_t ExpectedSize) {
  return InflateBytes(Data.data(), Data.size(), Result, ExpectedSize);
}

bool InflateInto(const uint8_t* Data, size_t Length, uint8_t* Out, size_t Size) {
  if (!Data || Length == 0 || !Out || Size == 0) return false;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  size_t inPos = 0, outPos = 0;
  int rc = Z_OK;
  while (outPos < Size) {
    const size_t inChunk = std::min<size_t>(Length - inPos, UINT_MAX);
    const size_t outChunk = std::min<size_t>(Size - outPos, UINT_MAX);
    z.next_in = const_cast<Bytef*>(Data + inPos);
    z.avail_in = static_cast<uInt>(inChunk);
    z.next_out = Out + outPos;
    z.avail_out = static_cast<uInt>(outChunk);
    rc = inflate(&z, Z_NO_FLUSH);
    inPos += inChunk - z.avail_in;
    outPos += outChunk - z.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) break;  // Z_BUF_ERROR: no progress possible (input exhausted); others: corrupt data
  }
  inflateEnd(&z);
  return outPos == Size;
}

bool InflateBytes(const uint8_t* Data, size_t Length, TBytes& Result, int64_t ExpectedSize) {
  Result.clear();
  if (!Data || Length == 0 || ExpectedSize <= 0) return false;
  try {
    Result.resize(static_cast<size_t>(ExpectedSize));
  } catch (const std::exception&) {
    Result.clear();
    return false;
  }
  if (!InflateInto(Data, Length, Result.data(), Result.size())) {
    Result.clear();
    return false;
  }
  return true;
}
