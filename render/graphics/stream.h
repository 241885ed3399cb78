// Byte streams that the image decoders read from: memory blocks and files.
//
// The decoders take a stream rather than a buffer so that the canvas can hand them files, resources and
// downloaded bodies alike. A stream has a position and a size; reads past the end deliver fewer bytes.
#pragma once

#include "base/bytes.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class TLumoraStream {
 public:
  virtual ~TLumoraStream() = default;

  // Reads up to Count bytes at the position and moves it on; returns how many were read (0 at the end).
  virtual size_t Read(void* Buffer, size_t Count) = 0;
  virtual int64_t Position() const = 0;
  // Moves to an absolute position between 0 and Size(); false (position unchanged) otherwise.
  virtual bool Seek(int64_t Pos) = 0;
  virtual int64_t Size() const = 0;

  // True only when all Count bytes were read.
  bool ReadExact(void* Buffer, size_t Count) { return Read(Buffer, Count) == Count; }
  // Reads one byte; false at the end.
  bool ReadByte(uint8_t& Value) { return Read(&Value, 1) == 1; }
  // Moves forward by Count bytes, stopping at the end; false when the end was reached first.
  bool Skip(int64_t Count);
  // The bytes from the position to the end (or none when there are more than MaxBytes).
  bool ReadRest(TBytes& Out, int64_t MaxBytes);
};

// A stream over a block of memory. It either views memory owned elsewhere (which must outlive it) or owns
// a byte array of its own.
class TLumoraMemoryStream : public TLumoraStream {
 public:
  TLumoraMemoryStream(const void* Data, size_t Size);
  explicit TLumoraMemoryStream(TBytes Data);
  TLumoraMemoryStream(const TLumoraMemoryStream&) = delete;
  TLumoraMemoryStream& operator=(const TLumoraMemoryStream&) = delete;

  size_t Read(void* Buffer, size_t Count) override;
  int64_t Position() const override { return static_cast<int64_t>(Pos_); }
  bool Seek(int64_t Pos) override;
  int64_t Size() const override { return static_cast<int64_t>(Size_); }

  const uint8_t* Memory() const { return Data_; }

 private:
  TBytes Owned_;
  const uint8_t* Data_ = nullptr;
  size_t Size_ = 0;
  size_t Pos_ = 0;
};

// A read-only file stream. Open() gives false with errno set when the file cannot be opened.
class TLumoraFileStream : public TLumoraStream {
 public:
  TLumoraFileStream() = default;
  ~TLumoraFileStream() override;
  TLumoraFileStream(const TLumoraFileStream&) = delete;
  TLumoraFileStream& operator=(const TLumoraFileStream&) = delete;

  bool Open(const std::string& Path);
  size_t Read(void* Buffer, size_t Count) override;
  int64_t Position() const override;
  bool Seek(int64_t Pos) override;
  int64_t Size() const override { return Size_; }

 private:
  FILE* File_ = nullptr;
  int64_t Size_ = 0;
};
