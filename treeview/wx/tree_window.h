// The tree control as a window of the widget library: a custom window that hosts a TArborixBaseTree, paints
// it through the window's cairo context, carries two scroll bars of its own, and turns the library's key,
// mouse, wheel, focus, size, capture, scroll and timer events into the tree's handlers. Hints show in a
// popup window of their own.
//
// The window owns its tree. The position-cache worker's state changes arrive through CallAfter on the GUI
// thread. Keys are translated into the Windows virtual-key numbers the tree speaks in one table
// (TranslateKey).
#pragma once

#include "render/graphics/bitmap.h"
#include "treeview/base_tree.h"
#include "treeview/platform.h"

#include <wx/menu.h>
#include <wx/popupwin.h>
#include <wx/scrolbar.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <map>
#include <memory>
#include <vector>

class TArborixHintWindow;

// A popup menu of the widget library handed to the tree (TArborixBaseTree::PopupMenu, OnGetPopupMenu).
class TArborixWxMenu : public TArborixPopupMenu {
 public:
  explicit TArborixWxMenu(wxMenu* Menu) : Menu(Menu) {}
  wxMenu* Menu;
};

// A wx key code as the Windows virtual key the tree expects (0 for keys the tree does not know). Typed "*",
// "+", "-" and "/" of the main keyboard come through as those characters.
uint16_t TranslateKey(int WxKeyCode, int UnicodeKey);

class TArborixTreeWindow : public wxWindow, public TArborixHost {
 public:
  TArborixTreeWindow(wxWindow* Parent, std::unique_ptr<TArborixBaseTree> Tree, wxWindowID Id = wxID_ANY,
                     const wxPoint& Pos = wxDefaultPosition, const wxSize& Size = wxDefaultSize);
  ~TArborixTreeWindow() override;

  TArborixBaseTree& Tree() { return *Tree_; }
  // The hint window currently shown (nullptr when none), for tests.
  TArborixHintWindow* ShownHint() const;
  // How often the window was painted (for tests).
  int PaintCount() const { return PaintCount_; }

  // ---- TArborixHost. (The widget library's own overloads of the names both share stay reachable.)
  using wxWindow::ScrollWindow;
  using wxWindow::SetCursor;
  bool HandleAllocated() const override { return true; }
  int32_t ControlWidth() const override;
  int32_t ControlHeight() const override;
  TRect ClientArea() const override;
  void Invalidate(const TRect* R) override;
  void UpdateWindow() override;
  void ScrollWindow(int32_t DX, int32_t DY, const TRect& Scroll, const TRect& Clip) override;
  void FillRect(const TRect& R, TColor Color) override;
  bool Terminating() const override;
  bool ApplicationActive() const override;
  void SetScrollInfo(TScrollBarKind Bar, const TArborixScrollInfo& Info, bool Redraw) override;
  TArborixScrollInfo GetScrollInfo(TScrollBarKind Bar) const override;
  void ShowScrollBar(TScrollBarKind Bar, bool Show) override;
  void SetTimer(uint32_t Id, uint32_t Milliseconds) override;
  void KillTimer(uint32_t Id) override;
  void SetCapture() override;
  void ReleaseCapture() override;
  bool HasCapture() const override;
  void SetCursor(int32_t Cursor) override;
  TPoint CursorPos() const override;
  TPoint ClientToScreen(TPoint P) const override;
  TPoint ScreenToClient(TPoint P) const override;
  bool IsKeyDown(uint16_t VirtualKey) const override;
  bool Focused() const override;
  bool CanFocus() const override { return IsShownOnScreen() && IsEnabled(); }
  void SetFocus() override { wxWindow::SetFocus(); }
  bool Enabled() const override { return IsEnabled(); }
  void PostStateChange(TArborixTreeStates Enter, TArborixTreeStates Leave, uint64_t Generation) override;
  void Beep() override;
  int32_t SystemMetric(TArborixMetric Metric) const override;
  int32_t PixelsPerInch() const override;
  float DeviceScale() const override;
  uint32_t TickCount() const override;
  void PopupMenu(TArborixPopupMenu* Menu, TPoint ScreenPos) override;
  void CancelHint() override;

 private:
  void OnPaint(wxPaintEvent& Event);
  void OnSize(wxSizeEvent& Event);
  void OnKeyDown(wxKeyEvent& Event);
  void OnKeyUp(wxKeyEvent& Event);
  void OnChar(wxKeyEvent& Event);
  void OnMouse(wxMouseEvent& Event);
  void OnWheel(wxMouseEvent& Event);
  void OnFocus(wxFocusEvent& Event);
  void OnCaptureLost(wxMouseCaptureLostEvent& Event);
  void OnScroll(wxScrollEvent& Event);
  void OnTimer(wxTimerEvent& Event);
  void OnContextMenu(wxContextMenuEvent& Event);
  void LayoutBars();
  // Rescales the tree when the window's pixel density changed.
  void FollowPixelsPerInch();
  void PaintMovedBands(TLumoraDeviceContext Cr, const TRect& Area);
  TShiftState ShiftOf(const wxMouseState& State) const;
  void ShowHintAt(TPoint ClientPos);

  std::unique_ptr<TArborixBaseTree> Tree_;
  wxScrollBar* HBar_ = nullptr;
  wxScrollBar* VBar_ = nullptr;
  bool HBarShown_ = false, VBarShown_ = false;
  TArborixScrollInfo HInfo_, VInfo_;
  std::map<uint32_t, std::unique_ptr<wxTimer>> Timers_;
  TArborixHintWindow* Hint_ = nullptr;
  // A second press inside the double-click time is the first half of a double click: the library reports
  // the double click next, and the press itself is not a click of its own.
  wxLongLong LastDownTime_ = 0;
  wxPoint LastDownPos_;
  bool SuppressedDown_ = false;
  bool InPaint_ = false;
  int PaintCount_ = 0;
  int32_t PixelsPerInch_ = 96;
  // A band of the window a running toggle animation has slid by (DX, DY) so far, and the colours of the strip
  // it uncovers, left to right.
  struct TMovedBand {
    TRect Band;
    int32_t DX = 0, DY = 0;
    std::vector<TArborixStripColor> Strip;
  };
  std::vector<TMovedBand> MovedBands_;
};

// The hint window: a borderless popup that shows the text (or the owner-drawn content) of a hint. It sizes
// itself from the hint data as the tree would draw the text, places itself by the reading order, and forgets
// the data when hidden.
//
// The text is measured and drawn in one font, reading order and alignment, chosen by CalcHintRect: those of
// the hinted column (of the tree without one); in tooltip mode the cell's own font (as the application's
// OnPaintText leaves it for a string tree) in the hint colour, otherwise the desktop's hint font.
class TArborixHintWindow : public wxPopupWindow {
 public:
  explicit TArborixHintWindow(wxWindow* Parent);
  // The hint's rectangle (empty without data; an owner-drawn hint's own size). With Info, whose HintPos is
  // then in screen coordinates, the hint's x position is moved as its placement needs: not left of the
  // tree's client area left to right; right to left, a tooltip ends at the hinted area's right edge and
  // other hints open to the left of the point.
  TRect CalcHintRect(int32_t MaxWidth, const TArborixHintData* Data, TArborixHintInfo* Info = nullptr);
  // Shows the hint of a request the tree answered (Info's positions in the tree's client coordinates).
  void ShowHint(const TArborixHintData& Data, const TArborixHintInfo& Info);
  void HideHint();
  const TArborixHintData& HintData() const { return HintData_; }
  // What CalcHintRect chose for the text.
  const TArborixFont& TextFont() const { return Font_; }
  TAlignment TextAlignment() const { return Alignment_; }
  TBiDiMode TextBiDiMode() const { return BiDiMode_; }

 private:
  void OnPaint(wxPaintEvent& Event);
  TLumoraTextStyle TextStyle() const;
  TArborixHintData HintData_;
  TArborixFont Font_;
  TAlignment Alignment_ = taLeftJustify;
  TBiDiMode BiDiMode_ = bdLeftToRight;
  TLumoraBitmap Bitmap_;
};
