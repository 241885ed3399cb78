// The measured widths of one font's texts, in a bounded table that keeps its memory.
//
// Layout asks for the width of every word it places, and most words come again and again. The table holds
// at most kMaxEntries texts of at most kMaxTextBytes bytes in all; the text that would go past either limit
// clears it first. Texts are copied into one byte buffer and the slots are a flat open-addressed array, both
// kept when the table is cleared: once the table has grown to what a font's texts need, adding a width
// allocates nothing, so measuring a new page leaves no memory behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TLumoraTextWidthCache {
 public:
  static constexpr size_t kMaxEntries = 4096;
  static constexpr size_t kMaxTextBytes = 131072;

  // The width stored for Text, if any.
  std::optional<float> Find(std::string_view Text) const { return Find(Text, HashText(Text)); }
  // Stores Width for Text (not yet stored), clearing the table first when it is full. A text longer than
  // kMaxTextBytes is not stored.
  void Add(std::string_view Text, float Width) { Add(Text, HashText(Text), Width); }
  // The width stored for Text, or Measure()'s, which is then stored; the text is hashed once either way.
  template <typename TMeasure>
  float WidthOf(std::string_view Text, TMeasure&& Measure) {
    const size_t hash = HashText(Text);
    if (const std::optional<float> w = Find(Text, hash)) return *w;
    const float w = Measure();
    Add(Text, hash, w);
    return w;
  }
  size_t Size() const { return Count_; }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct TSlot {
    uint32_t Offset = kEmpty;  // in Bytes_, kEmpty for a free slot
    uint32_t Length = 0;
    uint32_t Hash = 0;  // the low bits of the text's hash
    float Width = 0;
  };
  static size_t HashText(std::string_view Text);
  std::optional<float> Find(std::string_view Text, size_t Hash) const;
  void Add(std::string_view Text, size_t Hash, float Width);
  // The slot holding Text, or the free slot where it would go (Slots_ not empty). A slot's place depends
  // only on the hash's low 32 bits, which the slot keeps, so growing the table need not hash texts again.
  size_t Probe(std::string_view Text, size_t Hash) const;
  void Clear();
  void Grow();

  std::vector<TSlot> Slots_;  // a power of two in size, at most half of them used
  std::string Bytes_;
  size_t Count_ = 0;
};
