// A window stand-in for the tree control's tests: a client area, scroll bars, timers and a queue of the
// worker's state changes, all recorded for inspection.
#pragma once

#include "tests/support/display.h"
#include "treeview/base_tree.h"
#include "treeview/internal/worker_thread.h"
#include "treeview/platform.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

class TFakeHost : public TArborixHost {
 public:
  explicit TFakeHost(int32_t Width = 300, int32_t Height = 200) : Width(Width), Height(Height) {}
  // The window goes before the tree (declare the host after the tree).
  ~TFakeHost() override {
    if (Tree_) Tree_->SetHost(nullptr);
  }
  TFakeHost(const TFakeHost&) = delete;
  TFakeHost& operator=(const TFakeHost&) = delete;

  // Attaches the host to a tree (the window is "created").
  void Attach(TArborixBaseTree& Tree) {
    Tree_ = &Tree;
    Tree.SetHost(this);
  }
  // The window goes first (before a tree destroyed ahead of its host).
  void Detach() {
    if (Tree_) Tree_->SetHost(nullptr);
    Tree_ = nullptr;
  }

  bool HandleAllocated() const override { return true; }
  int32_t ControlWidth() const override { return Width; }
  int32_t ControlHeight() const override { return Height; }
  TRect ClientArea() const override { return TRect{0, 0, Width, Height}; }
  bool HasBorder() const override { return false; }
  void Invalidate(const TRect* R) override {
    ++Invalidations;
    if (R) LastInvalidated = *R;
  }
  void SetScrollInfo(TScrollBarKind Bar, const TArborixScrollInfo& Info, bool) override {
    TArborixScrollInfo& s = Bars[Bar];
    s = Info;
    const int32_t maxPos = std::max(0, Info.Max - std::max(Info.Page, 0));
    s.Pos = std::clamp(Info.Pos, Info.Min, maxPos);
  }
  TArborixScrollInfo GetScrollInfo(TScrollBarKind Bar) const override {
    auto it = Bars.find(Bar);
    return it == Bars.end() ? TArborixScrollInfo{} : it->second;
  }
  void ShowScrollBar(TScrollBarKind Bar, bool Show) override { Shown[Bar] = Show; }
  void SetTimer(uint32_t Id, uint32_t Milliseconds) override { Timers[Id] = Milliseconds; }
  void KillTimer(uint32_t Id) override { Timers.erase(Id); }
  void SetCapture() override { Captured = true; }
  void ReleaseCapture() override { Captured = false; }
  bool HasCapture() const override { return Captured; }
  void SetCursor(int32_t C) override { Cursor = C; }
  TPoint CursorPos() const override { return Mouse; }
  bool IsKeyDown(uint16_t Key) const override { return KeysDown.count(Key) > 0; }
  bool Focused() const override { return HasFocus; }
  void SetFocus() override { HasFocus = true; }
  void PostStateChange(TArborixTreeStates Enter, TArborixTreeStates Leave, uint64_t Generation) override {
    std::lock_guard<std::mutex> lock(QueueLock_);
    Queue_.push_back({Enter, Leave, Generation});
  }
  void Beep() override { ++Beeps; }
  int32_t SystemMetric(TArborixMetric Metric) const override {
    switch (Metric) {
      case amVScrollWidth:
      case amHScrollHeight:
        return 16;
      case amDragWidth:
      case amDragHeight:
        return 4;
      case amWheelLines:
        return WheelLines;
      default:
        return 0;
    }
  }
  uint32_t TickCount() const override { return Now; }
  // Animations: each band move is recorded; waiting advances the clock.
  void ScrollWindow(int32_t DX, int32_t DY, const TRect& Scroll, const TRect& Clip) override {
    Scrolls.push_back({Scroll, DX, DY});
    Invalidate(&Clip);
  }
  void FillRect(const TRect& R, TColor Color) override { Fills.push_back({R, Color}); }
  bool Terminating() const override { return Ending; }
  bool ApplicationActive() const override { return AppActive; }
  void Sleep(uint32_t Milliseconds) override {
    Slept += Milliseconds;
    Now += Milliseconds;
  }
  void PopupMenu(TArborixPopupMenu* Menu, TPoint) override { LastMenu = Menu; }

  // Fires a running timer as the window would (nothing when it is not running).
  bool FireTimer(uint32_t Id) {
    if (!Timers.count(Id) || !Tree_) return false;
    Tree_->Timer(Id);
    return true;
  }
  // Delivers the queued state changes of the worker on this (the GUI) thread; returns how many.
  int Pump() {
    std::deque<TMessage> q;
    {
      std::lock_guard<std::mutex> lock(QueueLock_);
      q.swap(Queue_);
    }
    for (const TMessage& m : q)
      if (Tree_) Tree_->HandleChangeState(m.Enter, m.Leave, m.Generation);
    return static_cast<int>(q.size());
  }
  size_t Queued() {
    std::lock_guard<std::mutex> lock(QueueLock_);
    return Queue_.size();
  }

  int32_t Width, Height;
  int32_t WheelLines = 3;
  int Invalidations = 0;
  TRect LastInvalidated;
  std::map<TScrollBarKind, TArborixScrollInfo> Bars;
  std::map<TScrollBarKind, bool> Shown;
  std::map<uint32_t, uint32_t> Timers;
  bool Captured = false;
  int32_t Cursor = 0;
  TPoint Mouse{-1, -1};
  std::set<uint16_t> KeysDown;
  bool HasFocus = true;
  int Beeps = 0;
  uint32_t Now = 1000;
  struct TScroll {
    TRect Band;
    int32_t DX, DY;
  };
  std::vector<TScroll> Scrolls;
  struct TFill {
    TRect R;
    TColor Color;
  };
  std::vector<TFill> Fills;
  bool Ending = false;    // the application is ending
  bool AppActive = true;  // one of the application's windows is active
  uint32_t Slept = 0;
  TArborixPopupMenu* LastMenu = nullptr;

 private:
  struct TMessage {
    TArborixTreeStates Enter, Leave;
    uint64_t Generation;
  };
  TArborixBaseTree* Tree_ = nullptr;
  std::mutex QueueLock_;
  std::deque<TMessage> Queue_;
};

// Delivers the worker's state changes for the tree as they come, as the window's message loop would, until
// the tree uses its finished cache (bounded by the common limit).
inline bool WaitForCache(TFakeHost& Host, TArborixBaseTree& Tree) {
  return PollUntil([&] {
    Host.Pump();
    return Tree.TreeStates().Contains(tsUseCache);
  });
}

// The cache against the rows as a walk finds them: an entry's top is its row's, entries come in tree order
// starting with the first row, and no gap between two entries holds more than twice the usual 256 rows.
inline void ExpectCacheMatchesAWalk(TArborixBaseTree& T) {
  const auto& cache = T.PositionCache();
  ASSERT_FALSE(cache.empty());
  size_t entry = 0;
  uint32_t top = 0, gap = 0;
  for (PArborixNode n = T.GetFirstVisibleNoInit(nullptr, true); n; n = T.GetNextVisibleNoInit(n, true)) {
    if (entry < cache.size() && cache[entry].Node == n) {
      ASSERT_EQ(cache[entry].AbsoluteTop, top) << "entry " << entry;
      ++entry;
      gap = 0;
    }
    ASSERT_GT(entry, 0u) << "the first row has no entry";
    ASSERT_LT(++gap, 512u) << "after entry " << entry - 1;
    top += n->NodeHeight;
  }
  EXPECT_EQ(entry, cache.size()) << "entries out of tree order or on rows that do not show";
}
