// Waiting on a queue of calls (core/call_queue.h) that the test's own thread runs.
#pragma once

#include "core/call_queue.h"
#include "tests/support/display.h"

#include <functional>

// Runs the pump's calls as they come until Done holds; false after TimeoutMs.
inline bool RunCallsUntil(TCallPump& Pump, const std::function<bool()>& Done, int TimeoutMs = kWaitMs) {
  return PollUntil(
      [&] {
        if (Done()) return true;
        Pump.RunPending(50);
        return Done();
      },
      TimeoutMs);
}
