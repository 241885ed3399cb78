// Compact host histories in shared chunks, and the views snapshots keep of them.
#include "core/host_history.h"

#include <algorithm>
#include <cstring>

// Stores ping samples compactly in chunks and lets snapshots share the complete ones. THostHistory
// appends to one open chunk; when that refuses a sample, it is frozen into the list of complete
// chunks and a new one begins. Views take the published list by pointer and clone just the open
// chunk, so later appends do not change them. Dropping old samples raises Skip_, and a chunk is
// released once all its samples are skipped. Times are kept as differences from the previous
// sample, so reading one adds them up from the start of its chunk.
bool THistoryChunk::Add(TDateTime Time, int32_t Latency, bool Success, int32_t TTL) {
  if (Count_ == kSize) return false;
  // Works on the bit pattern of the time, so the exact value comes back without rounding.
  const int64_t bits = std::bit_cast<int64_t>(Time);
  int64_t delta = 0;
  if (Count_ == 0) {
    FirstBits_ = bits;
  } else {
    // Subtracted as unsigned numbers: any two patterns have a difference; it must fit 32 bits (at the
    // present day, some 45 minutes either way).
    delta = static_cast<int64_t>(static_cast<uint64_t>(bits) - static_cast<uint64_t>(LastBits_));
    // Refused before anything is written, so the chunk is still intact when the caller freezes it.
    if (delta < INT32_MIN || delta > INT32_MAX) return false;
  }
  const int32_t i = Count_;
  Deltas_[i] = static_cast<uint32_t>(static_cast<int32_t>(delta));
  uint16_t code;
  // The code is the latency plus one, so -1 is stored as 0 and 25 as 26. Larger or more negative
  // values would collide with the escape code or not fit, and go to Escapes_ with their index.
  if (Latency >= -1 && Latency < kEscape - 1) {
    code = static_cast<uint16_t>(Latency + 1);
  } else {
    code = kEscape;
    Escapes_.emplace_back(i, Latency);
  }
  // The top bit holds the success flag and LatencyAt masks it off: a successful 25 ms is stored as
  // 0x801A.
  Codes_[i] = static_cast<uint16_t>(code | (Success ? 0x8000 : 0));
  const uint8_t ttl = static_cast<uint8_t>(std::clamp(TTL, 0, 255));
  if (i == 0) {
    CommonTTL_ = ttl;
  } else if (!TTLs_ && ttl != CommonTTL_) {
    // The array is made only at the first TTL that differs. For 64, 64, 57 the two earlier places
    // are filled with 64 before 57 is stored.
    TTLs_ = std::make_unique<uint8_t[]>(kSize);
    std::fill_n(TTLs_.get(), i, CommonTTL_);
  }
  if (TTLs_) TTLs_[i] = ttl;
  LastBits_ = bits;
  ++Count_;
  return true;
}

int32_t THistoryChunk::LatencyAt(int32_t I) const {
  const uint16_t code = Codes_[I] & 0x7FFF;
  if (code != kEscape) return static_cast<int32_t>(code) - 1;
  for (const auto& [index, latency] : Escapes_)
    if (index == I) return latency;
  return -1;
}

int64_t THistoryChunk::TimeBitsAt(int32_t I) const {
  int64_t bits = FirstBits_;
  // The cast back to signed makes times that step backwards work: a stored 0xFFFFFFFF counts as
  // -1.
  for (int32_t i = 1; i <= I; ++i) bits += static_cast<int32_t>(Deltas_[i]);
  return bits;
}

THistorySample THistoryChunk::At(int32_t I) const {
  THistorySample s;
  s.Time = std::bit_cast<double>(TimeBitsAt(I));
  s.Latency = LatencyAt(I);
  s.Success = SuccessAt(I);
  s.TTL = TTLAt(I);
  return s;
}

size_t THistoryChunk::Bytes() const {
  return sizeof(THistoryChunk) + (TTLs_ ? kSize : 0) + Escapes_.capacity() * sizeof(Escapes_[0]);
}

std::unique_ptr<THistoryChunk> THistoryChunk::Clone() const {
  auto c = std::make_unique<THistoryChunk>();
  c->FirstBits_ = FirstBits_;
  c->LastBits_ = LastBits_;
  // Only the first Count_ entries hold samples. The TTL array is still allocated at full size,
  // because a copied history goes on adding to its clone.
  std::memcpy(c->Deltas_, Deltas_, sizeof(Deltas_[0]) * static_cast<size_t>(Count_));
  std::memcpy(c->Codes_, Codes_, sizeof(Codes_[0]) * static_cast<size_t>(Count_));
  c->Count_ = Count_;
  c->CommonTTL_ = CommonTTL_;
  if (TTLs_) {
    c->TTLs_ = std::make_unique<uint8_t[]>(kSize);
    std::memcpy(c->TTLs_.get(), TTLs_.get(), static_cast<size_t>(Count_));
  }
  c->Escapes_ = Escapes_;
  return c;
}

THistorySample THistoryView::At(int32_t I) const {
  THistorySample s;
  ForEach(I, 1, [&](const THistorySample& x) { s = x; });
  return s;
}

void THistoryView::KeepNewest(int32_t N) {
  N = std::max(N, 0);
  if (Count_ <= N) return;
  // Only the start moves; the chunks stay held. Keeping 30 of 100 samples adds 70 to Skip_.
  Skip_ += Count_ - N;
  Count_ = N;
}

void THistoryView::Copy(int32_t First, int32_t N, std::vector<int32_t>* Latencies,
                        std::vector<TDateTime>* Times) const {
  First = std::clamp(First, 0, Count_);
  // Relies on First being clamped already: with 10 samples, First 8 and N 5 give 2 samples.
  N = std::clamp(N, 0, Count_ - First);
  if (Latencies) Latencies->resize(static_cast<size_t>(N));
  if (Times) Times->resize(static_cast<size_t>(N));
  size_t k = 0;
  ForEach(First, N, [&](const THistorySample& s) {
    // A failed sample gives -1 whatever latency was stored with it.
    if (Latencies) (*Latencies)[k] = s.Success ? s.Latency : -1;
    if (Times) (*Times)[k] = s.Time;
    ++k;
  });
}

THostHistory::THostHistory(int32_t Capacity) : Capacity_(Capacity) {}
THostHistory::~THostHistory() = default;

// Complete chunks never change and are shared; the open chunk is cloned, as both histories go on
// writing to their own.
THostHistory::THostHistory(const THostHistory& Other)
    : Chunks_(Other.Chunks_),
      Shared_(Other.Shared_),
      Open_(Other.Open_ ? Other.Open_->Clone() : nullptr),
      Skip_(Other.Skip_),
      Count_(Other.Count_),
      Capacity_(Other.Capacity_) {}

THostHistory& THostHistory::operator=(const THostHistory& Other) {
  if (this != &Other) {
    THostHistory copy(Other);
    std::swap(Chunks_, copy.Chunks_);
    std::swap(Shared_, copy.Shared_);
    std::swap(Open_, copy.Open_);
    Skip_ = copy.Skip_;
    Count_ = copy.Count_;
    Capacity_ = copy.Capacity_;
  }
  return *this;
}

void THostHistory::SetCapacity(int32_t Capacity) {
  Capacity_ = Capacity;
  if (Count_ > std::max(Capacity_, 0)) DropOldest(Count_ - std::max(Capacity_, 0));
}

void THostHistory::Freeze() {
  // Leaves Open_ null; Append makes the next chunk right after.
  Chunks_.push_back(std::shared_ptr<const THistoryChunk>(std::move(Open_)));
  Publish();
}

void THostHistory::Publish() {
  // Makes a new list instead of changing the old one, which views may still hold. Must follow
  // every change to Chunks_, or new views would miss samples or skip wrongly.
  Shared_ = Chunks_.empty() ? nullptr : std::make_shared<const THistoryChunks>(Chunks_);
}

void THostHistory::Append(TDateTime Time, int32_t Latency, bool Success, int32_t TTL) {
  if (Capacity_ <= 0) {
    if (Count_ > 0) DropOldest(Count_);
    return;
  }
  if (!Open_) Open_ = std::make_unique<THistoryChunk>();
  if (!Open_->Add(Time, Latency, Success, TTL)) {
    // Full, or a time too far from the last one: a new chunk starts with this sample.
    Freeze();
    Open_ = std::make_unique<THistoryChunk>();
    // Cannot fail on the time difference, since the first sample of a chunk stores its full time.
    Open_->Add(Time, Latency, Success, TTL);
  }
  ++Count_;
  if (Count_ > Capacity_) DropOldest(Count_ - Capacity_);
}

void THostHistory::DropOldest(int32_t N) {
  N = std::min(N, Count_);
  Count_ -= N;
  Skip_ += N;
  bool dropped = false;
  // With Skip_ at 120 and a front chunk of 100 samples, that chunk goes and Skip_ becomes 20, now
  // counted from the next chunk.
  while (!Chunks_.empty() && Skip_ >= Chunks_.front()->Count()) {
    Skip_ -= Chunks_.front()->Count();
    Chunks_.erase(Chunks_.begin());
    dropped = true;
  }
  // Skip_ reaches into the open chunk only when no complete chunk is left before it.
  if (Chunks_.empty() && Open_ && Skip_ >= Open_->Count()) {
    Open_.reset();
    Skip_ = 0;
  }
  if (Count_ == 0) {
    // Nothing is left: start afresh (the open chunk may hold dropped samples only).
    Chunks_.clear();
    Open_.reset();
    Skip_ = 0;
    dropped = true;
  }
  if (dropped) Publish();
}

THistorySample THostHistory::At(int32_t I) const {
  // Position counted from the first stored sample, dropped ones included; the loop then reduces it
  // to a position within one chunk.
  int32_t pos = I + Skip_;
  for (const auto& c : Chunks_) {
    if (pos < c->Count()) return c->At(pos);
    pos -= c->Count();
  }
  return Open_ ? Open_->At(pos) : THistorySample{};
}

THistoryView THostHistory::View() const {
  THistoryView v;
  v.Full_ = Shared_;
  if (Open_ && Open_->Count() > 0) v.Open_ = Open_->Clone();
  v.Skip_ = Skip_;
  v.Count_ = Count_;
  return v;
}

size_t THostHistory::Bytes() const {
  size_t n = Chunks_.capacity() * sizeof(Chunks_[0]);
  for (const auto& c : Chunks_) n += c->Bytes();
  if (Open_) n += Open_->Bytes();
  // The published list adds only its pointers, as the chunks themselves were counted above.
  if (Shared_) n += Shared_->capacity() * sizeof(Chunks_[0]);
  return n;
}
