// The tag bar control: coloured tags as pills that forms place to filter by tags, to choose a host's tags and
// to edit the tag list. All the work is done by its TLumoraTagBarCore (tag_bar_base.h); the control answers
// the core's hooks from the widget library, forwards input, and publishes the core's settings and events.
//
// Input: each button press reaches the core as one MouseDown (on GTK the second press of a double click
// arrives as the double-click event, which then stands for it; the core tells double clicks apart itself);
// keys go through the views' key table, and typed text arrives from the widget library's character events (an
// input method's composed text included). Keys the core does not use go on to the form (Tab moves the focus).
//
// Life: the constructor queues the first layout; the caret (530 ms) and delayed-click (400 ms) timers run
// only while the core asks for them; the destructor drops every queued layout before anything else, so a
// queued layout never reaches a destroyed bar. The bar always draws on its own canvas.
#pragma once

#include "render/view/tag_bar_base.h"
#include "render/view/wx/custom_control.h"
#include "render/view/wx/queued_calls.h"

#include <memory>
#include <string>
#include <vector>

class TLumoraTagBar : public TLumoraCustomControl {
  // First, so that the event references below can be bound to it.
  std::unique_ptr<TLumoraTagBarCore> Core_;

 public:
  // White, 300 × 36, options [tboShowAll, tboAllowCheck], pill shape, auto height, automatic scrolling.
  TLumoraTagBar(wxWindow* Parent, wxWindowID Id = wxID_ANY, const wxPoint& Pos = wxDefaultPosition,
                const wxSize& Size = wxSize(300, 36), const wxString& Name = wxASCII_STR("LumoraTagBar"));
  ~TLumoraTagBar() override;

  TLumoraTagBarCore& Core() { return *Core_; }

  // The core's events (Sender is the core).
  TLumoraTagCheckedEvent& OnTagChecked;
  TLumoraTagBarNotifyEvent& OnChanged;
  TLumoraTagAddingEvent& OnTagAdding;
  TLumoraTagDeletingEvent& OnTagDeleting;
  TLumoraTagChangingEvent& OnTagChanging;

  // ---- The core's operations.
  int32_t AddTag(std::string_view Name, const TLumoraWebColor& Color, std::string_view LeadIcon = {},
                 std::string_view TrailIcon = {}) {
    return Core_->AddTag(Name, Color, LeadIcon, TrailIcon);
  }
  void Clear() { Core_->Clear(); }
  bool FindTag(int32_t Id, TLumoraTagDef& Tag) const { return Core_->FindTag(Id, Tag); }
  int32_t GetCount() const { return Core_->GetCount(); }
  const TLumoraTagDef& GetTag(int32_t Index) const { return Core_->GetTag(Index); }
  void SetTagChecked(int32_t Id, bool Checked) { Core_->SetTagChecked(Id, Checked); }
  void GetCheckedIds(std::vector<int32_t>& Ids) const { Core_->GetCheckedIds(Ids); }

  // ---- Settings, kept by the core.
  TLumoraTagBarOptions Options() const { return Core_->Options(); }
  void SetOptions(TLumoraTagBarOptions Value) { Core_->SetOptions(Value); }
  TLumoraTagShape TagShape() const { return Core_->TagShape(); }
  void SetTagShape(TLumoraTagShape Value) { Core_->SetTagShape(Value); }
  bool AutoHeight() const { return Core_->AutoHeight(); }
  void SetAutoHeight(bool Value) { Core_->SetAutoHeight(Value); }
  TLumoraTagBarScrollMode ScrollMode() const { return Core_->ScrollMode(); }
  void SetScrollMode(TLumoraTagBarScrollMode Value) { Core_->SetScrollMode(Value); }
  bool ShowBorder() const { return Core_->ShowBorder(); }
  void SetShowBorder(bool Value) { Core_->SetShowBorder(Value); }
  const std::string& FontFamily() const { return Core_->FontFamily(); }
  void SetFontFamily(std::string_view Value) { Core_->SetFontFamily(Value); }
  float FontSize() const { return Core_->FontSize(); }
  void SetFontSize(float Value) { Core_->SetFontSize(Value); }
  const std::string& EmptyMessage() const { return Core_->EmptyMessage(); }
  void SetEmptyMessage(std::string_view Value) { Core_->SetEmptyMessage(Value); }

  bool Enable(bool Value = true) override;
  void PaintControl() override;
  // Layouts queued and not yet run or dropped (for diagnosis and tests).
  int32_t QueuedLayouts() const { return Calls_.Pending(); }

 protected:
  void MouseLeft() override;

 private:
  void OnMouseDown(wxMouseEvent& Event);
  void OnMouseUp(wxMouseEvent& Event);
  void OnMotion(wxMouseEvent& Event);
  void OnWheel(wxMouseEvent& Event);
  void OnKeyDown(wxKeyEvent& Event);
  void OnChar(wxKeyEvent& Event);
  void OnSize(wxSizeEvent& Event);
  void OnFocus(wxFocusEvent& Event);
  void OnKillFocus(wxFocusEvent& Event);
  void SetClientHeightFromCore(int32_t Height);

  TLumoraQueuedCalls Calls_;
  TLumoraTimer CaretTimer_{530};
  TLumoraTimer ClickTimer_{400};
  bool Destroying_ = false;
  bool LeftDown_ = false;  // a left press reached the core and its release did not yet
};
