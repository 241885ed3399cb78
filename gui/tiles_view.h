// TTilesViewHelper: the hosts as cards on the main window's tiles page.
//
// Every host that passes the page's quick filter is a rounded card in a flow that wraps at the page's width
// (4 pixels of spacing on every side of a card): status dot or pause glyph, name, tag squares, the last
// latency in large type and, by tile size, a sparkline, loss, jitter and signal bars. Fill and border tell
// the status; the card under the mouse is lighter, the selected one has a highlight outline.
//
// The cards are not windows: one scrolled control (ScrollBox) lays them out and draws the visible ones
// through one off-screen bitmap, and hit-tests the mouse against their rectangles, so that a page of ten
// thousand hosts is made and painted as fast as one of ten.
//
// State: Snapshots (owned) are the hosts of the last update; VisibleIndexes the indexes of those that pass
// the filter, in order (card i shows snapshot VisibleIndexes[i]). The selection is a host identifier: it
// survives updates and filter changes as long as that host is shown, and ends when it is not. Hover is the
// card under the mouse (-1 for none). Everything runs on the GUI thread.
#pragma once

#include "core/snapshot.h"
#include "gui/color_schemes.h"
#include "gui/graphs.h"
#include "render/graphics/image_handle.h"

#include <wx/gdicmn.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TLumoraBitmap;
class TTilesFlow;
class wxMenu;
class wxStaticText;
class wxWindow;

class TTilesViewHelper {
 public:
  // Builds the page's scroll box and empty-list label (added to the page's sizer, one made when it has
  // none). HostPopupMenu: the menu a right click on a card shows (not owned; may be null).
  TTilesViewHelper(wxWindow* Page, wxMenu* HostPopupMenu);
  ~TTilesViewHelper();
  TTilesViewHelper(const TTilesViewHelper&) = delete;
  TTilesViewHelper& operator=(const TTilesViewHelper&) = delete;

  // Shows the new list (owned from now on; null shows no hosts) and frees the previous one. The selected
  // host stays selected when it is still shown. OnSelectionChange is not called.
  void Update(std::unique_ptr<THostSnapshotList> NewList);
  // The quick filter: hosts whose display text or address contains the text (trimmed of blanks and control
  // characters), letter case ignored by full Unicode rules; empty shows every host. A selected host that
  // the filter hides is no longer selected.
  void SetFilterText(const std::string& Text);
  // The empty-list label's text.
  void SetEmptyMessage(const std::string& Text);
  // 0 small, 1 medium, 2 large; other values are ignored.
  void SetTileSize(int Value);
  // Takes the graph colour scheme and the graph font settings again and repaints.
  void ApplyColorScheme();
  // The selected host's snapshot, or null.
  const THostSnapshot* SelectedSnapshot() const;
  // The selected host's identifier alone, or nothing.
  std::vector<int32_t> SelectedIDs() const;

  // Called after a click (left, or right on a card not selected yet) chose a card.
  std::function<void()> OnSelectionChange;

  // ---- For the page's owner, diagnosis and tests.
  wxWindow* ScrollBox() const;
  wxStaticText* EmptyLabel() const { return EmptyLabel_; }
  const THostSnapshotList* Snapshots() const { return Snapshots_.get(); }
  const std::vector<size_t>& VisibleIndexes() const { return VisibleIndexes_; }
  const std::string& FilterText() const { return FilterText_; }
  int TileSize() const { return TileSize_; }
  int SelectedIndex() const { return SelectedIndex_; }
  int HoverIndex() const { return HoverIndex_; }
  // The card's outer size and its rectangle in the scroll box's client coordinates (scrolled), in device
  // pixels; an empty rectangle for a position that shows no card.
  wxSize TileOuterSize() const;
  wxRect TileRect(int Position) const;
  // The card position at a client point of the scroll box, or -1.
  int TileAt(const wxPoint& Point) const;
  // Paints the cards that a client area of that many device pixels shows at the scroll position, at Scale
  // device pixels per logical pixel (the scroll box's paint, also for pictures of it).
  void PaintCards(TLumoraDrawingCanvas& Canvas, float Scale, const wxSize& Client);
  // Paints one card of W × H logical pixels at the canvas's origin (the scroll box does this for every
  // visible card).
  void PaintTile(TLumoraDrawingCanvas& Canvas, int Position, float W, float H);
  const TGraphColorScheme& Scheme() const { return *Scheme_; }
  double FontScale() const { return FontScale_; }

 private:
  friend class TTilesFlow;
  void Rebuild();
  void SelectPosition(int Position);
  void SetHover(int Position);
  void Click(int Position);
  void RightClick(int Position, const wxPoint& Point);
  int32_t S(double Design) const;
  TLumoraImageHandle PauseGlyph();

  wxWindow* Page_;
  TTilesFlow* Flow_ = nullptr;
  wxWindow* EmptyPanel_ = nullptr;
  wxStaticText* EmptyLabel_ = nullptr;
  wxMenu* HostPopupMenu_;
  std::unique_ptr<THostSnapshotList> Snapshots_;
  std::vector<size_t> VisibleIndexes_;
  std::string FilterText_;
  int TileSize_ = 1;
  int32_t SelectedHostID_ = 0;
  bool HasSelection_ = false;
  int SelectedIndex_ = -1;
  int HoverIndex_ = -1;
  std::unique_ptr<TGraphColorScheme> Scheme_;
  std::unique_ptr<TSparklineRenderer> Sparkline_;
  std::string FontName_;
  double FontScale_ = 1.0;
  std::unique_ptr<TLumoraBitmap> TileBitmap_;
  TLumoraImageHandle PauseGlyph_ = nullptr;
  bool PauseGlyphTried_ = false;
};
