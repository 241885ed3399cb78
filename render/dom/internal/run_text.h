// The text of one text run in 12 bytes: its source text and, where something changes what is shown (a
// text-transform, tabs), the display text.
//
// Two forms, told apart by the top bit of Bytes_[11]:
//  - in place (bit clear): a source text of up to 11 bytes (nearly every word and space) and no display
//    text; Bytes_ holds the text, zeros, and in its last byte 11 minus the size (0..11);
//  - on the heap (bit set): Bytes_[0..7] is the address of one block holding the source text, then, when
//    the display text is in use (bit 6 of Bytes_[11]), its size in 8 bytes and the display text. A source
//    size below 2^24 is kept in Bytes_[8..10]; a longer one (bit 5 of Bytes_[11]) in 8 bytes at the start
//    of the block, before the text.
// SetDisplay makes the heap form; ClearDisplay leaves the form as it is.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

class TLumoraRunText {
 public:
  explicit TLumoraRunText(std::string_view Text) {
    if (Text.size() <= kInPlace) {
      std::memset(Bytes_, 0, sizeof Bytes_);
      if (!Text.empty()) std::memcpy(Bytes_, Text.data(), Text.size());
      Bytes_[kInPlace] = static_cast<unsigned char>(kInPlace - Text.size());
      return;
    }
    MakeBlock(Text, nullptr);
  }
  ~TLumoraRunText() { delete[] Block(); }
  TLumoraRunText(const TLumoraRunText&) = delete;
  TLumoraRunText& operator=(const TLumoraRunText&) = delete;

  // The source text.
  std::string_view View() const {
    if (!OnHeap())
      return std::string_view(reinterpret_cast<const char*>(Bytes_), kInPlace - Bytes_[kInPlace]);
    return std::string_view(Source(), SourceSize());
  }
  operator std::string_view() const { return View(); }  // NOLINT: reads as the source text
  size_t size() const { return View().size(); }
  bool empty() const { return size() == 0; }

  bool HasDisplay() const { return (Bytes_[kInPlace] & (kOnHeap | kHasDisplay)) == (kOnHeap | kHasDisplay); }
  // The display text; empty when there is none.
  std::string_view Display() const {
    if (!HasDisplay()) return std::string_view();
    const char* at = Source() + SourceSize();
    uint64_t size;
    std::memcpy(&size, at, sizeof size);
    return std::string_view(at + sizeof size, static_cast<size_t>(size));
  }
  void SetDisplay(std::string_view Display) {
    char* old = Block();
    MakeBlock(View(), &Display);  // reads the source from the old block, if any
    delete[] old;
  }
  void ClearDisplay() { Bytes_[kInPlace] &= static_cast<unsigned char>(~kHasDisplay); }

 private:
  static constexpr size_t kInPlace = 11;
  static constexpr unsigned char kOnHeap = 0x80, kHasDisplay = 0x40, kSizeInBlock = 0x20;
  // Source sizes below this are kept in Bytes_[8..10].
  static constexpr uint64_t kLongSource = uint64_t{1} << 24;
  static_assert(std::endian::native == std::endian::little, "the size is kept in its low bytes");

  bool OnHeap() const { return (Bytes_[kInPlace] & kOnHeap) != 0; }
  bool SizeInBlock() const { return (Bytes_[kInPlace] & kSizeInBlock) != 0; }
  // The heap block; null in place.
  char* Block() const {
    if (!OnHeap()) return nullptr;
    char* block;
    std::memcpy(&block, Bytes_, sizeof block);
    return block;
  }
  // The source text in the heap form.
  const char* Source() const { return Block() + (SizeInBlock() ? sizeof(uint64_t) : 0); }
  size_t SourceSize() const {
    uint64_t size = 0;
    if (SizeInBlock())
      std::memcpy(&size, Block(), sizeof size);
    else
      std::memcpy(&size, Bytes_ + 8, 3);
    return static_cast<size_t>(size);
  }
  // Points Bytes_ at a new block holding Source and, when given, Display (Source may lie in the old block,
  // which the caller frees afterwards).
  void MakeBlock(std::string_view Source, const std::string_view* Display) {
    const uint64_t sourceSize = Source.size(), displaySize = Display ? Display->size() : 0;
    const bool sizeInBlock = sourceSize >= kLongSource;
    const size_t head = sizeInBlock ? sizeof sourceSize : 0;
    char* block = new char[head + Source.size() + (Display ? sizeof displaySize + Display->size() : 0)];
    if (sizeInBlock) std::memcpy(block, &sourceSize, sizeof sourceSize);
    if (!Source.empty()) std::memcpy(block + head, Source.data(), Source.size());
    if (Display) {
      char* at = block + head + Source.size();
      std::memcpy(at, &displaySize, sizeof displaySize);
      if (!Display->empty()) std::memcpy(at + sizeof displaySize, Display->data(), Display->size());
    }
    std::memcpy(Bytes_, &block, sizeof block);
    Bytes_[8] = Bytes_[9] = Bytes_[10] = 0;
    if (!sizeInBlock) std::memcpy(Bytes_ + 8, &sourceSize, 3);
    Bytes_[kInPlace] =
        static_cast<unsigned char>(kOnHeap | (Display ? kHasDisplay : 0) | (sizeInBlock ? kSizeInBlock : 0));
  }

  unsigned char Bytes_[12];
};
