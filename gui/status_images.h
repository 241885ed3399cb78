// The status images of the views: the image list the main window gives the table and the route grid.
#pragma once

#include <cstdint>
#include <memory>

class TArborixImageList;

// Indexes of the status images.
enum : int32_t {
  siOnline = 0,
  siDegraded = 1,
  siOffline = 2,
  siNoResult = 3,
  siMonitoring = 4,
  siPaused = 5,
};

// A list of Size × Size status images: the status icons of the program's resources for online, degraded,
// offline, monitoring and paused, and a grey dot for a host without a result yet. An icon that cannot be
// drawn leaves its image transparent, so the indexes always hold.
std::unique_ptr<TArborixImageList> MakeStatusImageList(int32_t Size);
