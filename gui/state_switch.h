// TStateSwitch: a small segmented switch, one segment per text item, exactly one of them highlighted.
//
// Used for the tile size, the detail panel's time range and the add/remove mode of the bulk tag dialog. It is
// an ordinary window of the widget library painted with the library's own device context (not the rendering
// engine), in the system's highlight and button colours.
//
// State: Items (the segment texts) and ItemIndex (the selected segment, 0 at first). SetItemIndex refuses an
// index outside the items; a left click on another segment selects it (HandleLeftDown) and then fires
// OnClick; a click on the selected segment, a click while disabled and any other button change nothing.
// Every change of Items, ItemIndex, BorderColor, BorderWidth or of the enabled state repaints the switch;
// the segments of the last paint (SegmentRects) are what clicks are tested against. Its best size is
// the larger of ItemsSize and its minimum size; FitItems grows it to hold its texts.
//
// Linked to an action (LinkAction), the switch follows the action's state: checked selects segment 1,
// unchecked segment 0; a click that selects another segment runs the action when no OnClick is set.
#pragma once

#include "render/graphics/web_color.h"

#include <wx/window.h>

#include <functional>
#include <string>
#include <vector>

class TLumoraAction;
class wxDC;

class TStateSwitch : public wxWindow {
 public:
  // The widget library's window-text system colour, the default outline.
  static constexpr TColor kWindowTextColor = static_cast<TColor>(0xFF000008);

  TStateSwitch(wxWindow* Parent, wxWindowID Id = wxID_ANY, const wxPoint& Pos = wxDefaultPosition,
               const wxSize& Size = wxDefaultSize, const wxString& Name = "StateSwitch");

  // Fired after a click selected another segment.
  std::function<void(TStateSwitch& Sender)> OnClick;

  int ItemIndex() const { return ItemIndex_; }
  // Nothing when unchanged; raises std::out_of_range "Invalid item index" (keeping the old index) for an
  // index below 0 or past the last item.
  void SetItemIndex(int Value);
  // The outline while enabled (a plain $00BBGGRR colour or a system colour); the grey-text colour while
  // disabled.
  TColor BorderColor() const { return BorderColor_; }
  void SetBorderColor(TColor Value);
  // The outline's width and the inset of the segments inside it.
  int BorderWidth() const { return BorderWidth_; }
  void SetBorderWidth(int Value);

  const std::vector<std::string>& Items() const { return Items_; }
  void SetItems(std::vector<std::string> Value);
  void AddItem(std::string Text);
  // Replaces the text of an existing item; nothing for an index outside the items.
  void SetItem(int Index, std::string Text);
  void ClearItems();

  // The segments of the last paint, in client coordinates (empty before the first paint or without items).
  const std::vector<wxRect>& SegmentRects() const { return SegmentRects_; }

  bool Enable(bool Value = true) override;
  // The size every segment needs for its text: as wide as the widest text plus padding on both sides, as
  // high as the font's line plus padding, with the border around.
  wxSize ItemsSize() const;
  // Grows the switch and its minimum size to ItemsSize where that is larger (the size it has is kept as the
  // least it may be); a parent with a sizer lays out again. For callers whose texts are translated.
  void FitItems();
  // Paints the switch on DC at (0, 0) as the paint event does (also for off-screen pictures of it).
  void PaintTo(wxDC& DC);

  // Links the switch to Action, whose list belongs to this window or one of its parents: the switch takes
  // the action's identifier, so the list's state updates reach it and its clicks reach the list.
  void LinkAction(const TLumoraAction& Action);

 protected:
  wxSize DoGetBestSize() const override;
  // The linked action's state: enabled, shown, and checked as segment 1, unchecked as segment 0.
  void DoUpdateWindowUI(wxUpdateUIEvent& Event) override;

 private:
  void HandlePaint(wxPaintEvent& Event);
  void HandleLeftDown(wxMouseEvent& Event);
  void HandleSize(wxSizeEvent& Event);

  void Click();

  bool Linked_ = false;
  int ItemIndex_ = 0;
  TColor BorderColor_ = kWindowTextColor;
  int BorderWidth_ = 2;
  std::vector<std::string> Items_;
  std::vector<wxRect> SegmentRects_;
};
