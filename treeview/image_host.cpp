// The window-less tree host.
#include "treeview/image_host.h"

#include <cairo.h>

#include <algorithm>
#include <chrono>

// Lets a tree work and paint without a window: sizes, focus and mouse come from plain fields, and
// the picture goes into a cairo image. Attach links host and tree both ways, and this destructor
// cuts the tree's side so that it holds no pointer to a dead host. State changes may be posted
// from another thread; they wait in Queue_ under Lock_ until Pump hands them to the tree.
TArborixImageHost::~TArborixImageHost() {
  if (Tree_) Tree_->SetHost(nullptr);
}

void TArborixImageHost::Attach(TArborixBaseTree& Tree) {
  Tree_ = &Tree;
  Tree.SetHost(this);
}

void TArborixImageHost::Resize(int32_t Width, int32_t Height) {
  Width_ = Width;
  Height_ = Height;
  if (Tree_) Tree_->Resize();
}

void TArborixImageHost::SetScrollInfo(TScrollBarKind Bar, const TArborixScrollInfo& Info, bool) {
  TArborixScrollInfo& s = Bars_[Bar];
  s = Info;
  // The highest position is Max less one page, and never below Min: with Min 0, Max 100 and Page
  // 30, a Pos of 90 is stored as 70.
  s.Pos = std::clamp(Info.Pos, Info.Min, std::max(Info.Min, Info.Max - std::max(Info.Page, 0)));
}

TArborixScrollInfo TArborixImageHost::GetScrollInfo(TScrollBarKind Bar) const {
  auto it = Bars_.find(Bar);
  return it == Bars_.end() ? TArborixScrollInfo{} : it->second;
}

void TArborixImageHost::PostStateChange(TArborixTreeStates Enter, TArborixTreeStates Leave,
                                        uint64_t Generation) {
  std::lock_guard<std::mutex> lock(Lock_);
  Queue_.push_back({Enter, Leave, Generation});
}

int TArborixImageHost::Pump() {
  std::deque<TMessage> q;
  {
    std::lock_guard<std::mutex> lock(Lock_);
    // Swapping the queue out frees the lock before the tree runs, so a change posted during
    // delivery neither blocks nor joins this round; it waits for the next Pump.
    q.swap(Queue_);
  }
  for (const TMessage& m : q)
    if (Tree_) Tree_->HandleChangeState(m.Enter, m.Leave, m.Generation);
  return static_cast<int>(q.size());
}

int32_t TArborixImageHost::SystemMetric(TArborixMetric Metric) const {
  switch (Metric) {
    case amVScrollWidth:
    case amHScrollHeight:
      return 16;
    case amDragWidth:
    case amDragHeight:
      return 4;
    case amWheelLines:
      return 3;
    default:
      return 0;
  }
}

uint32_t TArborixImageHost::TickCount() const {
  // The cast keeps the low 32 bits, so the count wraps to 0 after about 49.7 days.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void* TArborixImageHost::PaintSurface(double Scale) {
  // Written as a negated test so that a NaN scale is refused too.
  if (!Tree_ || Width_ <= 0 || Height_ <= 0 || !(Scale > 0)) return nullptr;
  Scale_ = static_cast<float>(Scale);
  // Fractions of a pixel are cut off: a width of 101 at scale 1.5 gives 151.
  const int pw = static_cast<int>(Width_ * Scale), ph = static_cast<int>(Height_ * Scale);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // The tree goes on drawing in client units: a 100 × 50 area at scale 2 fills 200 × 100 pixels.
  cairo_surface_set_device_scale(surface, Scale, Scale);
  cairo_t* cr = cairo_create(surface);
  Tree_->Paint(cr, ClientArea());
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

bool TArborixImageHost::SavePng(const std::string& FileName, double Scale) {
  auto* surface = static_cast<cairo_surface_t*>(PaintSurface(Scale));
  if (!surface) return false;
  const bool ok = cairo_surface_write_to_png(surface, FileName.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}
