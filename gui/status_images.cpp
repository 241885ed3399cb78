// The status images of the views.
#include "gui/status_images.h"

#include "gui/graphs.h"
#include "render/graphics/bitmap.h"
#include "render/graphics/engine.h"
#include "treeview/painting.h"

#include <cstring>
#include <vector>

// Renders six square images in a fixed order and collects them in an image list that the caller
// owns. Each pass draws one picture into a fresh bitmap, copies its rows into a packed pixel
// buffer and adds that buffer to the list.
std::unique_ptr<TArborixImageList> MakeStatusImageList(int32_t Size) {
  auto list = std::make_unique<TArborixImageList>(Size, Size);
  TLumoraCanvas* canvas = GetThreadCanvas();
  // The order has to match the si... indexes in the header; the null entry at index 3 is
  // siNoResult, which is drawn as a dot instead of loaded.
  const char* const kResources[] = {"STATUS_ONLINE_SVG",     "STATUS_DEGRADED_SVG",
                                    "STATUS_OFFLINE_SVG",    nullptr,
                                    "STATUS_MONITORING_SVG", "STATUS_PAUSED_SVG"};
  for (const char* name : kResources) {
    TLumoraBitmap bitmap(Size, Size, canvas);
    // Starts as zeros, so a failed drawing or a row that cannot be read stays transparent.
    std::vector<uint8_t> pixels(static_cast<size_t>(Size) * static_cast<size_t>(Size) * 4, 0);
    if (TLumoraDrawingCanvas* d = bitmap.BeginDrawCleared(TLumoraWebColor::Transparent())) {
      const float s = static_cast<float>(Size);
      if (!name) {
        DrawStatusDot(*d, hsUnknown, 0, 0, s);
      } else if (TLumoraImageHandle image = LoadSvgResource(name, canvas)) {
        d->DrawImage(image, 0, 0, s, s);
        // Each image is loaded for one pass only and released here.
        canvas->FreeImage(image);
      }
      bitmap.EndDraw();
      // The surface holds premultiplied B, G, R, A rows, as the list keeps them.
      for (int32_t y = 0; y < Size; ++y)
        if (const uint8_t* row = bitmap.ScanLine(y))
          std::memcpy(&pixels[static_cast<size_t>(y) * static_cast<size_t>(Size) * 4], row,
                      static_cast<size_t>(Size) * 4);
    }
    // Added even after a failure, since a skipped image would shift every later index. The second
    // argument is the row length in bytes, 64 for a size of 16.
    list->Add(pixels.data(), Size * 4);
  }
  return list;
}
