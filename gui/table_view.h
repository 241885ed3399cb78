// TTableViewHelper: the hosts as rows of the main window's table page.
//
// The helper configures the grid the main window made (columns, features, events) and shows each refresh's
// host snapshots in it: name with the status image and tag markers, address, latency, a sparkline of the
// latency history, loss, jitter, a signal-bar quality badge and, while any shown host has probes, a probe
// summary. It sorts by header clicks (ascending, descending, off) and lets the user reorder hosts by
// dragging rows, which stores the hosts' new sort order.
//
// State: Snapshots (owned) is the list shown; every row's object is one snapshot of it. Update either
// re-points the rows to the new list's snapshots of the same hosts (the same set of hosts: rows, selection,
// focus and scroll position stay, the rows are sorted again) or rebuilds the rows (another set: the hosts
// that were selected are selected again). ClickSortColumn -1 means the hosts' own order, with dragging
// allowed; a sort column turns dragging off. Everything runs on the GUI thread.
#pragma once

#include "core/snapshot.h"
#include "gui/color_schemes.h"
#include "gui/common_tree.h"
#include "gui/graphs.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TArborixImageList;
class THostManager;

// The table's columns.
enum : TColumnIndex {
  tcName = 0,
  tcAddress = 1,
  tcLatency = 2,
  tcHistory = 3,
  tcLoss = 4,
  tcJitter = 5,
  tcQuality = 6,
  tcProbes = 7,
};

class TTableViewHelper {
 public:
  // Tree: the table page's grid (not owned; it must outlive the helper). Images: the status images (online,
  // degraded, offline, no result at 0 to 3, paused at 5), not owned. Manager: where dragged rows store their
  // order (the process-wide host manager when null).
  TTableViewHelper(TCommonStringTree& Tree, TArborixImageList* Images, THostManager* Manager = nullptr);
  ~TTableViewHelper();
  TTableViewHelper(const TTableViewHelper&) = delete;
  TTableViewHelper& operator=(const TTableViewHelper&) = delete;

  // Shows the new list (the helper owns it from now on; null shows no hosts) and frees the previous one.
  // A detail panel that refers to one of the old snapshots must have let go of it first.
  void Update(std::unique_ptr<THostSnapshotList> NewList);
  // The text painted while no row shows; repaints only when it changed.
  void SetEmptyMessage(const std::string& Text);
  // The snapshot of the first selected row (in tree order), or null.
  const THostSnapshot* SelectedSnapshot();
  // The host identifiers of every selected row, in tree order.
  std::vector<int32_t> SelectedIDs();
  // Takes the current graph colour scheme again (the caller repaints).
  void ApplyColorScheme();

  TCommonStringTree& Tree() { return Tree_; }
  const THostSnapshotList* Snapshots() const { return Snapshots_.get(); }
  TColumnIndex ClickSortColumn() const { return ClickSortColumn_; }
  bool ClickSortDescending() const { return ClickSortDescending_; }

 private:
  const THostSnapshot* SnapshotOf(PArborixNode Node) {
    return Tree_.GetNodeObjectAs<const THostSnapshot>(Node);
  }
  void AddColumns();
  void GetText(PArborixNode Node, TColumnIndex Column, std::string& Text);
  int32_t ImageIndex(PArborixNode Node, TArborixImageKind Kind, TColumnIndex Column);
  void PaintText(TLumoraDrawingCanvas& Canvas, PArborixNode Node, TColumnIndex Column);
  void AfterCellPaint(TLumoraDrawingCanvas& Canvas, PArborixNode Node, TColumnIndex Column,
                      const TRect& Cell);
  void PaintTagMarkers(TLumoraDrawingCanvas& Canvas, PArborixNode Node, const THostSnapshot& S,
                       const TRect& Cell);
  void HeaderClick(const TArborixHeaderHitInfo& HitInfo);
  int32_t Compare(PArborixNode Node1, PArborixNode Node2, TColumnIndex Column);
  void DragDrop(TDropMode Mode);
  float DpiScale() const;

  TCommonStringTree& Tree_;
  THostManager* Manager_;
  std::unique_ptr<THostSnapshotList> Snapshots_;
  std::unique_ptr<TGraphColorScheme> Scheme_;
  std::unique_ptr<TSparklineRenderer> Sparkline_;
  TColumnIndex ClickSortColumn_ = NoColumn;
  bool ClickSortDescending_ = false;
};
