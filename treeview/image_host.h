// A host for a tree that has no window: a fixed client area, painted on request into an image. Used to
// render trees to PNG files (the developer tool's tree demo) and by benchmarks; timers are remembered but
// never fire, and the worker's state changes wait in a queue until Pump.
#pragma once

#include "treeview/base_tree.h"
#include "treeview/platform.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>

class TArborixImageHost : public TArborixHost {
 public:
  TArborixImageHost(int32_t Width, int32_t Height) : Width_(Width), Height_(Height) {}
  ~TArborixImageHost() override;
  TArborixImageHost(const TArborixImageHost&) = delete;
  TArborixImageHost& operator=(const TArborixImageHost&) = delete;

  // Gives the tree this host as its window.
  void Attach(TArborixBaseTree& Tree);
  void Resize(int32_t Width, int32_t Height);
  // Delivers the worker's queued state changes (call on the tree's thread).
  int Pump();
  // Paints the whole client area at a device scale into an opaque PNG file; false when the image cannot be
  // made or written.
  bool SavePng(const std::string& FileName, double Scale = 1.0);
  // Paints the whole client area into a new image surface of Width × Scale pixels (a cairo_surface_t* the
  // caller destroys); nullptr on failure.
  void* PaintSurface(double Scale = 1.0);

  bool HasFocus = true;
  TPoint Mouse{-1, -1};

  bool HandleAllocated() const override { return true; }
  int32_t ControlWidth() const override { return Width_; }
  int32_t ControlHeight() const override { return Height_; }
  TRect ClientArea() const override { return TRect{0, 0, Width_, Height_}; }
  bool HasBorder() const override { return false; }
  void Invalidate(const TRect*) override {}
  void SetScrollInfo(TScrollBarKind Bar, const TArborixScrollInfo& Info, bool Redraw) override;
  TArborixScrollInfo GetScrollInfo(TScrollBarKind Bar) const override;
  void ShowScrollBar(TScrollBarKind, bool) override {}
  void SetTimer(uint32_t Id, uint32_t Milliseconds) override { Timers_[Id] = Milliseconds; }
  void KillTimer(uint32_t Id) override { Timers_.erase(Id); }
  TPoint CursorPos() const override { return Mouse; }
  bool IsKeyDown(uint16_t) const override { return false; }
  bool Focused() const override { return HasFocus; }
  void PostStateChange(TArborixTreeStates Enter, TArborixTreeStates Leave, uint64_t Generation) override;
  int32_t SystemMetric(TArborixMetric Metric) const override;
  uint32_t TickCount() const override;
  float DeviceScale() const override { return Scale_; }

 private:
  struct TMessage {
    TArborixTreeStates Enter, Leave;
    uint64_t Generation;
  };
  TArborixBaseTree* Tree_ = nullptr;
  int32_t Width_, Height_;
  float Scale_ = 1.0f;
  std::map<TScrollBarKind, TArborixScrollInfo> Bars_;
  std::map<uint32_t, uint32_t> Timers_;
  std::mutex Lock_;
  std::deque<TMessage> Queue_;
};
