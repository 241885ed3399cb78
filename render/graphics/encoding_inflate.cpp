// The zlib inflate of image data.
#include "render/graphics/encoding.h"
#include "render/graphics/internal/inflater.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

// Inflates zlib data that arrives as one memory block or as blocks from a callback, into output
// whose size the caller knows beforehand. Both constructors end in the TSource one, which opens
// the zlib state. Read then drives inflate and asks NextInput for the next block when the current
// one is used up. InflateInto and the InflateBytes overloads wrap one inflater around a single
// Read.
TLumoraInflater::TLumoraInflater(const uint8_t* Data, size_t Length) : TLumoraInflater(TSource{}) {
  In_ = Data;
  InLeft_ = Data ? Length : 0;
}

TLumoraInflater::TLumoraInflater(TSource Source) : Z_(new z_stream{}), Source_(std::move(Source)) {
  Open_ = inflateInit(Z_.get()) == Z_OK;
  Failed_ = !Open_;
}

TLumoraInflater::~TLumoraInflater() {
  if (Open_) inflateEnd(Z_.get());
}

// Loops because a source may return true with an empty or null block; only a false return, or
// having no source, ends the input.
bool TLumoraInflater::NextInput() {
  while (InLeft_ == 0) {
    if (!Source_) return false;
    const uint8_t* data = nullptr;
    size_t length = 0;
    if (!Source_(data, length)) return false;
    In_ = data;
    InLeft_ = data ? length : 0;
  }
  return true;
}

bool TLumoraInflater::Read(uint8_t* Out, size_t Size) {
  if (Failed_) return false;
  z_stream& z = *Z_;
  size_t done = 0;
  while (done < Size) {
    // zlib counts in unsigned int: a block or a request above that is handed over in parts.
    if (InLeft_ == 0 && z.avail_in == 0 && !NextInput()) break;
    if (z.avail_in == 0) {
      const size_t in = std::min<size_t>(InLeft_, UINT_MAX);
      z.next_in = const_cast<Bytef*>(In_);
      z.avail_in = static_cast<uInt>(in);
      In_ += in;
      InLeft_ -= in;
    }
    const size_t out = std::min<size_t>(Size - done, UINT_MAX);
    z.next_out = Out + done;
    z.avail_out = static_cast<uInt>(out);
    const int rc = inflate(&z, Z_NO_FLUSH);
    // avail_out is now the part zlib left unfilled: with out = 100 and 30 left, done grows by 70.
    done += out - z.avail_out;
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR: no progress with the input given so far; more input may follow.
    if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_in == 0)) break;
  }
  if (done == Size) return true;
  // A short read is final: later calls return false at once instead of resuming mid-stream.
  Failed_ = true;
  return false;
}

bool InflateBytes(const TBytes& Data, TBytes& Result, int32_t ExpectedSize) {
  return InflateBytes(Data.data(), Data.size(), Result, ExpectedSize);
}

bool InflateInto(const uint8_t* Data, size_t Length, uint8_t* Out, size_t Size) {
  if (!Data || Length == 0 || !Out || Size == 0) return false;
  TLumoraInflater inflater(Data, Length);
  return inflater.Read(Out, Size);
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
  // Drops partly filled output, so Result holds all the bytes or none.
  if (!InflateInto(Data, Length, Result.data(), Result.size())) {
    Result.clear();
    return false;
  }
  return true;
}
