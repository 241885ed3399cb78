// The segmented state switch.
#include "gui/state_switch.h"

#include "base/log.h"
#include "render/view/wx/actions.h"

#include <wx/control.h>
#include <wx/dcclient.h>
#include <wx/pen.h>
#include <wx/settings.h>

#include <algorithm>
#include <stdexcept>

namespace {

// A widget-library colour as the device context's colour: a system colour (top byte $FF, index in the low
// byte, the indices the toolkit's system colours share) from the current theme, else $00BBGGRR.
wxColour DeviceColour(TColor C) {
  // The unsigned copy keeps the shift below from extending a sign bit: 0xFF000008 gives the top
  // byte 0xFF and the index 8, the window-text colour.
  const auto u = static_cast<uint32_t>(C);
  if ((u >> 24) == 0xFF && (u & 0xFF) < wxSYS_COLOUR_MAX)
    return wxSystemSettings::GetColour(static_cast<wxSystemColour>(u & 0xFF));
  // Red sits in the lowest byte, so 0x000000FF becomes pure red. A value with top byte $FF whose
  // index is past the toolkit's range ends up here as well.
  return wxColour(u & 0xFF, (u >> 8) & 0xFF, (u >> 16) & 0xFF);
}

}  // namespace

TStateSwitch::TStateSwitch(wxWindow* Parent, wxWindowID Id, const wxPoint& Pos, const wxSize& Size,
                           const wxString& Name)
    : wxWindow(Parent, Id, Pos, Size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE, Name) {
  // With this style the toolkit does not erase the background first, so PaintTo has to cover the
  // whole client area itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &TStateSwitch::HandlePaint, this);
  Bind(wxEVT_LEFT_DOWN, &TStateSwitch::HandleLeftDown, this);
  // The second press of a quick pair arrives as a double click instead of another button-down;
  // without this binding, fast clicking would lose every other selection.
  Bind(wxEVT_LEFT_DCLICK, &TStateSwitch::HandleLeftDown, this);
  Bind(wxEVT_SIZE, &TStateSwitch::HandleSize, this);
}

void TStateSwitch::SetItemIndex(int Value) {
  // Comes before the range check, so setting the current index again succeeds even while the
  // switch has no items, as with index 0 on a new switch.
  if (Value == ItemIndex_) return;
  if (Value < 0 || Value >= static_cast<int>(Items_.size())) throw std::out_of_range("Invalid item index");
  ItemIndex_ = Value;
  Refresh();
}

void TStateSwitch::SetBorderColor(TColor Value) {
  if (Value == BorderColor_) return;
  BorderColor_ = Value;
  Refresh();
}

void TStateSwitch::SetBorderWidth(int Value) {
  if (Value == BorderWidth_) return;
  BorderWidth_ = Value;
  Refresh();
}

void TStateSwitch::SetItems(std::vector<std::string> Value) {
  // ItemIndex_ is left alone, so replacing the texts, for instance by translated ones, keeps the
  // selection.
  Items_ = std::move(Value);
  Refresh();
}

void TStateSwitch::AddItem(std::string Text) {
  Items_.push_back(std::move(Text));
  Refresh();
}

void TStateSwitch::SetItem(int Index, std::string Text) {
  if (Index < 0 || Index >= static_cast<int>(Items_.size())) return;
  Items_[static_cast<size_t>(Index)] = std::move(Text);
  Refresh();
}

void TStateSwitch::ClearItems() {
  Items_.clear();
  Refresh();
}

// All segments get the width of the widest text. With three items, a widest text of 40 by 16
// pixels, a padding of 6 and a border of 2, frame is 6 and the result is 3 * (40 + 12) + 6 = 162
// wide and 16 + 6 + 6 = 28 high.
wxSize TStateSwitch::ItemsSize() const {
  int widest = 0, high = 0;
  for (const std::string& item : Items_) {
    const wxSize text = GetTextExtent(wxString::FromUTF8(item));
    widest = std::max(widest, text.x);
    high = std::max(high, text.y);
  }
  // Without items there is no text to measure; the font's height keeps the switch as high as one
  // line.
  if (Items_.empty()) high = GetCharHeight();
  const int pad = FromDIP(6);
  const int frame = 2 * (1 + BorderWidth_);
  return wxSize(static_cast<int>(Items_.size()) * (widest + 2 * pad) + frame, high + pad + frame);
}

wxSize TStateSwitch::DoGetBestSize() const {
  const wxSize need = ItemsSize();
  const wxSize minimum = GetMinSize();
  // An unset minimum is -1 in either direction and so loses to the measured size.
  return wxSize(std::max(need.x, minimum.x), std::max(need.y, minimum.y));
}

void TStateSwitch::FitItems() {
  const wxSize need = ItemsSize();
  const wxSize now = GetSize();
  // The switch only ever grows here; shorter texts leave its size as it was.
  if (need.x <= now.x && need.y <= now.y) return;
  const wxSize fitted(std::max(need.x, now.x), std::max(need.y, now.y));
  // The minimum has to be raised along with the size, or the Layout call below could let the sizer
  // shrink the switch again.
  SetMinSize(fitted);
  SetSize(fitted);
  if (GetContainingSizer() && GetParent()) GetParent()->Layout();
}

bool TStateSwitch::Enable(bool Value) {
  const bool changed = wxWindow::Enable(Value);
  if (changed) Refresh();
  return changed;
}

void TStateSwitch::PaintTo(wxDC& DC) {
  const wxSize size = GetClientSize();
  const bool enabled = IsEnabled();
  // Nothing but the border and the segments is painted over the background.
  DC.SetBackground(wxBrush(GetBackgroundColour()));
  DC.Clear();

  // The border: a rectangle from (1, 1) to the client's right and bottom edges.
  DC.SetBrush(*wxTRANSPARENT_BRUSH);
  DC.SetPen(wxPen(enabled ? DeviceColour(BorderColor_) : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT),
                  BorderWidth_));
  DC.DrawRectangle(1, 1, size.x - 1, size.y - 1);

  // Emptied before the early returns, so a paint that draws no segments leaves none from an
  // earlier paint to be clicked.
  SegmentRects_.clear();
  const int count = static_cast<int>(Items_.size());
  if (count == 0) return;
  // The segments start just inside the outline. A client area of 200 by 30 with a border of 2
  // gives an area at (3, 3) of 195 by 25.
  const wxRect area(1 + BorderWidth_, 1 + BorderWidth_, size.x - 1 - 2 * BorderWidth_,
                    size.y - 1 - 2 * BorderWidth_);
  const int width = area.width / count;
  // With less than one pixel per item nothing is drawn, and clicks find no segment.
  if (width <= 0) return;
  DC.SetPen(*wxTRANSPARENT_PEN);
  // Has to be set before the loop, because Ellipsize measures the labels with the font of the DC.
  DC.SetFont(GetFont());
  for (int i = 0; i < count; ++i) {
    const int left = area.x + width * i;
    // The last segment takes the pixels left over by the integer division: 195 pixels for four
    // items give three segments of 48 and one of 51, so no gap shows before the border.
    const int right = i == count - 1 ? area.GetRight() + 1 : area.x + width * (i + 1);
    const wxRect r(left, area.y, right - left, area.height);
    const bool selected = i == ItemIndex_;
    wxColour brush, text;
    if (enabled) {
      brush = selected ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT) : GetBackgroundColour();
      text = selected ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT) : GetForegroundColour();
    } else {
      // The selection stays visible while disabled, in the button colours instead of the highlight
      // colours.
      brush = wxSystemSettings::GetColour(selected ? wxSYS_COLOUR_BTNSHADOW : wxSYS_COLOUR_BTNFACE);
      text = wxSystemSettings::GetColour(selected ? wxSYS_COLOUR_BTNHIGHLIGHT : wxSYS_COLOUR_GRAYTEXT);
    }
    DC.SetBrush(wxBrush(brush));
    DC.DrawRectangle(r);
    SegmentRects_.push_back(r);
    // Without flags, an ampersand in a text counts as an ordinary character when the label is
    // shortened.
    const wxString label = wxControl::Ellipsize(wxString::FromUTF8(Items_[static_cast<size_t>(i)]), DC,
                                                wxELLIPSIZE_END, r.width, wxELLIPSIZE_FLAGS_NONE);
    DC.SetTextForeground(text);
    DC.DrawLabel(label, r, wxALIGN_CENTER);
  }
}

void TStateSwitch::HandlePaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  PaintTo(dc);
}

void TStateSwitch::HandleLeftDown(wxMouseEvent& Event) {
  if (!IsEnabled()) return;
  Event.Skip();  // the toolkit's own handling (focus, capture) and other handlers of the event
  const wxPoint p = Event.GetPosition();
  // Items removed since the last paint have no segment any more.
  const size_t segments = std::min(SegmentRects_.size(), Items_.size());
  for (size_t i = 0; i < segments; ++i) {
    // Skipping the selected segment is what keeps a click on it from firing OnClick or running the
    // action.
    if (static_cast<int>(i) == ItemIndex_ || !SegmentRects_[i].Contains(p)) continue;
    // Changed before Click, so that the handler already reads the new index.
    ItemIndex_ = static_cast<int>(i);
    Click();
    Refresh();
    break;
  }
}

void TStateSwitch::Click() {
  // OnClick takes precedence: when it is set, a linked action is not run. A standard exception
  // from the handler is logged and stops here, so it does not escape into the toolkit's event
  // dispatch and HandleLeftDown still reaches its Refresh.
  if (OnClick) {
    try {
      OnClick(*this);
    } catch (const std::exception& e) {
      LogError("state switch click", e.what());
    }
  } else if (Linked_) {
    // The command goes up the parent chain to the action list, which runs the action.
    wxCommandEvent command(wxEVT_BUTTON, GetId());
    command.SetEventObject(this);
    ProcessWindowEvent(command);
  }
}

void TStateSwitch::LinkAction(const TLumoraAction& Action) {
  // Sharing the identifier serves both directions: Click sends its command under GetId(), and
  // update events for the action find this window by the same number.
  SetId(Action.Id());
  Linked_ = true;
}

void TStateSwitch::DoUpdateWindowUI(wxUpdateUIEvent& Event) {
  wxWindow::DoUpdateWindowUI(Event);
  // GetSetChecked is true only when a handler has set a checked state. Without this test, an
  // update that only enables or shows the switch would read as unchecked and move the selection to
  // segment 0.
  if (!Linked_ || !Event.GetSetChecked()) return;
  // Following the action goes through SetItemIndex, which never calls Click, so a state update
  // cannot run the action again.
  const int index = Event.GetChecked() ? 1 : 0;
  // A switch without the segment to show the state keeps its own.
  if (index < static_cast<int>(Items_.size())) SetItemIndex(index);
}

void TStateSwitch::HandleSize(wxSizeEvent& Event) {
  Refresh();
  // Passes the event on so that the default size handling, such as laying out children, still
  // happens.
  Event.Skip();
}
