// THostHistory: a host's live results in a compact form, and THistoryView, the immutable view of it that a
// snapshot carries.
//
// Results are kept in chunks of 128. A sample takes 6 bytes and a little: its time as the difference of its
// bit pattern from the previous sample's (4 bytes; the time comes back bit for bit), its latency and success
// in 2 bytes, and its TTL once per chunk while all samples of the chunk share it (the common case). Full
// chunks never change again: the host and every snapshot taken from it share them, so a snapshot copies
// only the open chunk's samples. A history of 3,600 results takes about 24 KiB.
//
// States of a history: empty -> Append -> holding 1..Capacity results, oldest first. Append beyond the
// capacity drops the oldest result (a whole chunk once all its samples are dropped); SetCapacity drops the
// oldest down to a smaller capacity at once.
#pragma once

#include "base/date_time.h"

#include <bit>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// One result as the history gives it back.
struct THistorySample {
  TDateTime Time = 0;
  int32_t Latency = -1;
  bool Success = false;
  int32_t TTL = 0;  // 0..255
};

class THistoryChunk;
using THistoryChunks = std::vector<std::shared_ptr<const THistoryChunk>>;

// What a snapshot holds of a host's history: the full chunks (shared with the host) and a copy of the
// open chunk, with how many of the oldest samples are no longer part of the history. Immutable; safe to
// read from any thread.
class THistoryView {
 public:
  int32_t Count() const { return Count_; }
  bool Empty() const { return Count_ == 0; }
  // Calls Fn(const THistorySample&) for the samples First .. First + N - 1 (0 is the oldest), oldest first.
  template <typename F>
  void ForEach(int32_t First, int32_t N, F Fn) const;
  // The latencies (-1 for a failed result) and times of the samples First .. First + N - 1, oldest first,
  // written over the lists (which are resized to N, clamped to what exists).
  void Copy(int32_t First, int32_t N, std::vector<int32_t>* Latencies, std::vector<TDateTime>* Times) const;
  // The sample I (0 is the oldest).
  THistorySample At(int32_t I) const;
  // Leaves only the newest N samples in the view (N of 0 or less leaves none).
  void KeepNewest(int32_t N);

 private:
  friend class THostHistory;
  std::shared_ptr<const THistoryChunks> Full_;  // null when there is none
  std::shared_ptr<const THistoryChunk> Open_;   // a copy of the open chunk; null when there is none
  int32_t Skip_ = 0;   // samples of the first chunk that are no longer part of the history
  int32_t Count_ = 0;  // samples in the history
};

class THostHistory {
 public:
  explicit THostHistory(int32_t Capacity = 3600);
  ~THostHistory();
  THostHistory(const THostHistory& Other);
  THostHistory& operator=(const THostHistory& Other);

  int32_t Count() const { return Count_; }
  int32_t Capacity() const { return Capacity_; }
  // Drops the oldest samples beyond the new capacity (0 or less keeps none).
  void SetCapacity(int32_t Capacity);
  // Appends a sample, dropping the oldest beyond the capacity; nothing when the capacity is 0 or less.
  void Append(TDateTime Time, int32_t Latency, bool Success, int32_t TTL);
  // The sample I (0 is the oldest).
  THistorySample At(int32_t I) const;
  // Calls Fn(int32_t Latency, bool Success) for the newest N samples (N clamped), oldest first.
  template <typename F>
  void ForNewest(int32_t N, F Fn) const;
  // The view a snapshot keeps: shares the full chunks, copies the open one.
  THistoryView View() const;
  // Bytes held for the samples (chunks, their TTL tables and the chunk list), for measurements.
  size_t Bytes() const;

 private:
  void DropOldest(int32_t N);
  void Freeze();   // the open chunk joins the full ones
  void Publish();  // a new shared list of the full chunks

  std::vector<std::shared_ptr<const THistoryChunk>> Chunks_;  // full, oldest first
  std::shared_ptr<const THistoryChunks> Shared_;              // the same list as snapshots share it
  std::unique_ptr<THistoryChunk> Open_;                       // the chunk being filled; null when none
  int32_t Skip_ = 0;
  int32_t Count_ = 0;
  int32_t Capacity_;
};

// A chunk of up to 128 samples. Latencies outside -1..32765 are kept apart, exactly.
class THistoryChunk {
 public:
  static constexpr int32_t kSize = 128;

  int32_t Count() const { return Count_; }
  // False when the chunk is full or the time is too far from the last sample's to be told by a delta.
  bool Add(TDateTime Time, int32_t Latency, bool Success, int32_t TTL);
  THistorySample At(int32_t I) const;
  int32_t LatencyAt(int32_t I) const;
  bool SuccessAt(int32_t I) const { return (Codes_[I] & 0x8000) != 0; }
  int32_t TTLAt(int32_t I) const { return TTLs_ ? TTLs_[I] : CommonTTL_; }
  // Calls Fn(const THistorySample&) for samples First .. Last - 1, decoding the times on the way.
  template <typename F>
  void ForEach(int32_t First, int32_t Last, F Fn) const;
  size_t Bytes() const;
  std::unique_ptr<THistoryChunk> Clone() const;

 private:
  static constexpr uint16_t kEscape = 0x7FFF;
  int64_t TimeBitsAt(int32_t I) const;

  int64_t FirstBits_ = 0;  // the bit pattern of the first sample's time
  int64_t LastBits_ = 0;
  uint32_t Deltas_[kSize];  // Deltas_[i]: bits of sample i minus bits of sample i - 1 (0 for the first)
  uint16_t Codes_[kSize];   // bit 15 success; bits 0..14 latency + 1, or kEscape
  int32_t Count_ = 0;
  uint8_t CommonTTL_ = 0;
  std::unique_ptr<uint8_t[]> TTLs_;                   // per sample, once two samples differ
  std::vector<std::pair<int32_t, int32_t>> Escapes_;  // index, latency
};

template <typename F>
void THistoryChunk::ForEach(int32_t First, int32_t Last, F Fn) const {
  int64_t bits = FirstBits_;
  for (int32_t i = 0; i < Last; ++i) {
    bits += static_cast<int32_t>(Deltas_[i]);
    if (i < First) continue;
    THistorySample s;
    s.Time = std::bit_cast<double>(bits);
    s.Latency = LatencyAt(i);
    s.Success = SuccessAt(i);
    s.TTL = TTLAt(i);
    Fn(s);
  }
}

template <typename F>
void THistoryView::ForEach(int32_t First, int32_t N, F Fn) const {
  if (First < 0) {
    N += First;
    First = 0;
  }
  if (N > Count_ - First) N = Count_ - First;
  if (N <= 0) return;
  int32_t pos = First + Skip_;  // position counted from the first sample of the first chunk
  int32_t left = N;
  const auto walk = [&](const THistoryChunk& c) {
    if (left <= 0) return;
    if (pos >= c.Count()) {
      pos -= c.Count();
      return;
    }
    const int32_t last = pos + left < c.Count() ? pos + left : c.Count();
    c.ForEach(pos, last, Fn);
    left -= last - pos;
    pos = 0;
  };
  if (Full_)
    for (const auto& c : *Full_) walk(*c);
  if (Open_) walk(*Open_);
}

template <typename F>
void THostHistory::ForNewest(int32_t N, F Fn) const {
  if (N > Count_) N = Count_;
  if (N <= 0) return;
  // The newest samples lie in the open chunk and the last full ones: find where they start.
  int32_t skipFromEnd = N;
  size_t chunk = Chunks_.size();
  int32_t start = 0;
  const int32_t open = Open_ ? Open_->Count() : 0;
  if (skipFromEnd <= open) {
    start = open - skipFromEnd;
    chunk = Chunks_.size();
  } else {
    skipFromEnd -= open;
    while (chunk > 0) {
      --chunk;
      const int32_t c = Chunks_[chunk]->Count();
      if (skipFromEnd <= c) {
        start = c - skipFromEnd;
        break;
      }
      skipFromEnd -= c;
    }
  }
  for (size_t k = chunk; k <= Chunks_.size(); ++k) {
    const THistoryChunk* c = k < Chunks_.size() ? Chunks_[k].get() : Open_.get();
    if (!c) break;
    for (int32_t i = start; i < c->Count(); ++i) Fn(c->LatencyAt(i), c->SuccessAt(i));
    start = 0;
  }
}
