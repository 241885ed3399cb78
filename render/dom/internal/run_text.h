// The text of one text run in 8 bytes: its source text and, where something changes what is shown (a
// text-transform, tabs), the display text.
//
// Two forms, told apart by the lowest bit of Bytes_[0]:
//  - in place (bit set): a source text of up to 7 bytes (nearly every word and space) and no display text;
//    Bytes_[0] holds the size (0..7) above that bit, Bytes_[1..7] the text and zeros;
//  - on the heap (bit clear): Bytes_ is the address of one block of 8-byte words (so its three lowest bits
//    are free), with bit 1 set while the display text is in use. The block holds the source size in 8
//    bytes, the source text and, once a display text was set, its size in 8 bytes and the display text.
// SetDisplay makes the heap form; ClearDisplay leaves the form as it is.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

class TLumoraRunText {
 public:
  explicit TLumoraRunText(std::string_view Text) {
    if (Text.size() <= kInPlace) {
      std::memset(Bytes_, 0, sizeof Bytes_);
      Bytes_[0] = static_cast<unsigned char>(kPlaceBit | Text.size() << 1);
      if (!Text.empty()) std::memcpy(Bytes_ + 1, Text.data(), Text.size());
      return;
    }
    MakeBlock(Text, nullptr);
  }
  ~TLumoraRunText() { delete[] Block(); }
  TLumoraRunText(const TLumoraRunText&) = delete;
  TLumoraRunText& operator=(const TLumoraRunText&) = delete;

  // The source text.
  std::string_view View() const {
    if (InPlace()) return std::string_view(reinterpret_cast<const char*>(Bytes_ + 1), Bytes_[0] >> 1);
    const uint64_t* block = Block();
    return std::string_view(reinterpret_cast<const char*>(block + 1), static_cast<size_t>(block[0]));
  }
  operator std::string_view() const { return View(); }  // NOLINT: reads as the source text
  size_t size() const { return View().size(); }
  bool empty() const { return size() == 0; }

  bool HasDisplay() const { return !InPlace() && (Bits() & kDisplayBit) != 0; }
  // The display text; empty when there is none.
  std::string_view Display() const {
    if (!HasDisplay()) return std::string_view();
    const std::string_view source = View();
    const char* at = source.data() + source.size();
    uint64_t size;
    std::memcpy(&size, at, sizeof size);
    return std::string_view(at + sizeof size, static_cast<size_t>(size));
  }
  void SetDisplay(std::string_view Display) {
    uint64_t* old = Block();
    MakeBlock(View(), &Display);  // reads the source from the old block, if any
    delete[] old;
  }
  void ClearDisplay() {
    if (!InPlace()) SetBits(Bits() & ~kDisplayBit);
  }

 private:
  static constexpr size_t kInPlace = 7;
  static constexpr uintptr_t kPlaceBit = 1, kDisplayBit = 2;
  static_assert(std::endian::native == std::endian::little, "the form bit is the address's lowest bit");
  static_assert(alignof(uint64_t) >= 4, "a block's address leaves its two lowest bits free");

  uintptr_t Bits() const {
    uintptr_t bits;
    std::memcpy(&bits, Bytes_, sizeof bits);
    return bits;
  }
  void SetBits(uintptr_t Bits) { std::memcpy(Bytes_, &Bits, sizeof Bits); }
  bool InPlace() const { return (Bytes_[0] & kPlaceBit) != 0; }
  // The heap block; null in place.
  uint64_t* Block() const {
    if (InPlace()) return nullptr;
    return reinterpret_cast<uint64_t*>(Bits() & ~(kPlaceBit | kDisplayBit));
  }
  // Points Bytes_ at a new block holding Source and, when given, Display (Source may lie in the old block,
  // which the caller frees afterwards).
  void MakeBlock(std::string_view Source, const std::string_view* Display) {
    const uint64_t sourceSize = Source.size(), displaySize = Display ? Display->size() : 0;
    const size_t bytes =
        sizeof sourceSize + Source.size() + (Display ? sizeof displaySize + Display->size() : 0);
    uint64_t* block = new uint64_t[(bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t)];
    block[0] = sourceSize;
    char* at = reinterpret_cast<char*>(block + 1);
    if (!Source.empty()) std::memcpy(at, Source.data(), Source.size());
    if (Display) {
      at += Source.size();
      std::memcpy(at, &displaySize, sizeof displaySize);
      if (!Display->empty()) std::memcpy(at + sizeof displaySize, Display->data(), Display->size());
    }
    SetBits(reinterpret_cast<uintptr_t>(block) | (Display ? kDisplayBit : 0));
  }

  unsigned char Bytes_[8];
};
static_assert(sizeof(TLumoraRunText) == 8);
