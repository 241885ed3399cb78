// Byte streams that the image decoders read from.
#include "render/graphics/stream.h"

#include "base/large_buffers.h"

#include <algorithm>
#include <cstring>
#include <utility>

// Builds skipping and read-to-end on the virtual Position, Size, Seek and Read, then supplies
// those four over a memory block and over a C file. Both concrete streams refuse a Seek outside 0
// to the size, so Skip clamps an overlong move to the end itself. The file stream measures its
// size in Open and checks later seeks against that stored value.
bool TLumoraStream::Skip(int64_t Count) {
  if (Count <= 0) return Count == 0;
  const int64_t pos = Position();
  const int64_t size = Size();
  if (Count > size - pos) {
    Seek(size);
    return false;
  }
  return Seek(pos + Count);
}

bool TLumoraStream::ReadRest(TBytes& Out, int64_t MaxBytes) {
  Out.clear();
  const int64_t left = Size() - Position();
  // Tested before the allocation, so an oversized rest costs no memory and leaves the position
  // where it was.
  if (left < 0 || left > MaxBytes) return false;
  AssignLargeBuffer(Out, static_cast<size_t>(left));
  if (Out.empty()) return true;
  if (!ReadExact(Out.data(), Out.size())) {
    Out.clear();
    return false;
  }
  return true;
}

TLumoraMemoryStream::TLumoraMemoryStream(const void* Data, size_t Size)
    : Data_(static_cast<const uint8_t*>(Data)), Size_(Data ? Size : 0) {}

// Owned_ is declared before Data_ and Size_, so it is filled first and they describe the moved-in
// array.
TLumoraMemoryStream::TLumoraMemoryStream(TBytes Data)
    : Owned_(std::move(Data)), Data_(Owned_.data()), Size_(Owned_.size()) {}

size_t TLumoraMemoryStream::Read(void* Buffer, size_t Count) {
  const size_t n = std::min(Count, Size_ - Pos_);
  if (n > 0) std::memcpy(Buffer, Data_ + Pos_, n);
  Pos_ += n;
  return n;
}

bool TLumoraMemoryStream::Seek(int64_t Pos) {
  // The end itself is allowed. Pos_ thus never exceeds Size_, and the subtraction in Read cannot
  // wrap.
  if (Pos < 0 || static_cast<uint64_t>(Pos) > Size_) return false;
  Pos_ = static_cast<size_t>(Pos);
  return true;
}

TLumoraFileStream::~TLumoraFileStream() {
  if (File_) std::fclose(File_);
}

bool TLumoraFileStream::Open(const std::string& Path) {
  if (File_) {
    std::fclose(File_);
    File_ = nullptr;
  }
  File_ = std::fopen(Path.c_str(), "rb");
  if (!File_) return false;
  Size_ = 0;
  if (std::fseek(File_, 0, SEEK_END) == 0) {
    const long end = std::ftell(File_);
    Size_ = end > 0 ? end : 0;
  }
  std::fseek(File_, 0, SEEK_SET);
  return true;
}

size_t TLumoraFileStream::Read(void* Buffer, size_t Count) {
  return File_ ? std::fread(Buffer, 1, Count, File_) : 0;
}

int64_t TLumoraFileStream::Position() const {
  if (!File_) return 0;
  const long pos = std::ftell(File_);
  return pos > 0 ? pos : 0;
}

bool TLumoraFileStream::Seek(int64_t Pos) {
  if (!File_ || Pos < 0 || Pos > Size_) return false;
  return std::fseek(File_, static_cast<long>(Pos), SEEK_SET) == 0;
}
