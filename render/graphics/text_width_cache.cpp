// The bounded table of one font's measured text widths.
#include "render/graphics/text_width_cache.h"

#include <algorithm>
#include <functional>

// Stores widths in an open-addressed table with linear probing; the texts lie end to end in one
// string and the slots point into it. Find and Add must be given the same hash for the same text,
// since it decides where probing starts.
size_t TLumoraTextWidthCache::HashText(std::string_view Text) { return std::hash<std::string_view>()(Text); }

size_t TLumoraTextWidthCache::Probe(std::string_view Text, size_t Hash) const {
  // Masking needs a power of two as the size; Grow starts at 64 and doubles.
  const size_t mask = Slots_.size() - 1;
  const auto shortHash = static_cast<uint32_t>(Hash);
  for (size_t i = Hash & mask;; i = (i + 1) & mask) {
    const TSlot& s = Slots_[i];
    if (s.Offset == kEmpty) return i;
    if (s.Hash == shortHash && s.Length == Text.size() &&
        std::string_view(Bytes_).substr(s.Offset, s.Length) == Text)
      return i;
  }
}

std::optional<float> TLumoraTextWidthCache::Find(std::string_view Text, size_t Hash) const {
  // Also keeps Probe away from a table without slots.
  if (Count_ == 0) return std::nullopt;
  const TSlot& s = Slots_[Probe(Text, Hash)];
  if (s.Offset == kEmpty) return std::nullopt;
  return s.Width;
}

void TLumoraTextWidthCache::Clear() {
  std::fill(Slots_.begin(), Slots_.end(), TSlot{});
  Bytes_.clear();
  Count_ = 0;
}

void TLumoraTextWidthCache::Grow() {
  std::vector<TSlot> old(std::max<size_t>(64, Slots_.size() * 2));
  old.swap(Slots_);
  const size_t mask = Slots_.size() - 1;
  for (const TSlot& s : old) {
    if (s.Offset == kEmpty) continue;
    // The stored texts are distinct: the first free slot from the text's place is its slot.
    size_t i = s.Hash & mask;
    while (Slots_[i].Offset != kEmpty) i = (i + 1) & mask;
    Slots_[i] = s;
  }
}

void TLumoraTextWidthCache::Add(std::string_view Text, size_t Hash, float Width) {
  if (Text.size() > kMaxTextBytes) return;
  // At a limit all entries go at once, while the slots keep their number.
  if (Count_ >= kMaxEntries || Bytes_.size() + Text.size() > kMaxTextBytes) Clear();
  // Keeps the table at most half full, so Probe always meets an empty slot and ends.
  if ((Count_ + 1) * 2 > Slots_.size()) Grow();
  TSlot& s = Slots_[Probe(Text, Hash)];
  if (s.Offset != kEmpty) return;
  s = TSlot{static_cast<uint32_t>(Bytes_.size()), static_cast<uint32_t>(Text.size()),
            static_cast<uint32_t>(Hash), Width};
  Bytes_.append(Text);
  ++Count_;
}
