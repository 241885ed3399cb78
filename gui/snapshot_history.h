// Reading a snapshot's result history for drawing: the sparklines copy out only the newest samples they use.
#pragma once

#include "core/host_history.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// The latencies of the newest N results (all when there are fewer), oldest first, -1 for a failed one;
// written over Latencies.
inline void NewestLatencies(const THistoryView& History, int32_t N, std::vector<int32_t>& Latencies) {
  N = std::clamp(N, 0, History.Count());
  History.Copy(History.Count() - N, N, &Latencies, nullptr);
}

// How many of the newest samples a sparkline Width logical pixels wide can use: one per device pixel of a
// canvas of CanvasScale device pixels per logical pixel, drawn at Scale (a scale below 1 widens it), and one
// more for rounding.
inline int32_t SparklineSamples(int32_t Width, float CanvasScale, float Scale) {
  const double widen = Scale > 0 && Scale < 1 ? 1.0 / Scale : 1.0;
  return static_cast<int32_t>(std::ceil(std::max(0, Width) * std::max(1.0f, CanvasScale) * widen)) + 1;
}
