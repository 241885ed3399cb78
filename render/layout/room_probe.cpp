// Room probes: the fit tests of a layout in the probe room, gathered into the threshold of its decisions.
#include "render/layout/room_probe.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float kNoTest = -std::numeric_limits<float>::infinity();

// The innermost probe under way on this thread.
thread_local bool tActive = false;
thread_local bool tFailed = false;
thread_local float tThreshold = kNoTest;

// A room at least this wide follows the probed box's room: what the layout takes off the probe room (edges,
// floats, the text before an item) stays far below it on any page a probe answers for (the width reported
// at most a quarter of the probe room), and the rooms boxes fix for themselves stay below it too.
constexpr float kFollowing = kProbeRoom * 0.5f;

}  // namespace

void NoteRoomTest(float Room, float Needed) {
  if (!tActive) return;
  if (std::isnan(Room) || std::isnan(Needed)) {
    tFailed = true;
    return;
  }
  // Both following the room: their difference does not change with it.
  if (Room < kFollowing || Needed >= kFollowing) return;
  if (Needed > Room) {
    tFailed = true;
    return;
  }
  // Exact: Room lies within a factor of two of the probe room.
  const float takenOff = kProbeRoom - Room;
  tThreshold = std::max(tThreshold, Needed + takenOff);
}

void NoteRoomDependence(float Room) {
  if (tActive && !(Room < kFollowing)) tFailed = true;
}

TRoomProbe::TRoomProbe() : FOuterActive(tActive), FOuterFailed(tFailed), FOuterThreshold(tThreshold) {
  tActive = true;
  tFailed = false;
  tThreshold = kNoTest;
}

TRoomProbe::~TRoomProbe() {
  tActive = FOuterActive;
  tFailed = FOuterFailed;
  tThreshold = FOuterThreshold;
}

bool TRoomProbe::Threshold(float& Room) const {
  Room = tThreshold;
  return !tFailed;
}
