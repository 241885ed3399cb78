// Piecewise zlib inflate for the image decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

struct z_stream_s;

// Inflates a zlib stream (with its zlib header) piece by piece, so that a decoder can take an image's rows
// one at a time instead of holding the whole inflated image. The compressed bytes come from one block, or
// from a source that hands out the next block each time the last one is used up (false: no more). Each Read
// delivers exactly the bytes asked for or fails: corrupt data, or the stream (or the input) ended first.
// After a failure every Read fails. Bytes the stream holds beyond those read are never an error.
class TLumoraInflater {
 public:
  using TSource = std::function<bool(const uint8_t*& Data, size_t& Length)>;
  TLumoraInflater(const uint8_t* Data, size_t Length);
  explicit TLumoraInflater(TSource Source);
  ~TLumoraInflater();
  TLumoraInflater(const TLumoraInflater&) = delete;
  TLumoraInflater& operator=(const TLumoraInflater&) = delete;

  bool Read(uint8_t* Out, size_t Size);

 private:
  bool NextInput();

  std::unique_ptr<z_stream_s> Z_;
  TSource Source_;
  const uint8_t* In_ = nullptr;  // the part of the current block not yet handed to zlib
  size_t InLeft_ = 0;
  bool Open_ = false;  // the zlib state is initialised and not yet ended
  bool Failed_ = false;
};
