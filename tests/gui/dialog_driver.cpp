// Driving modal dialogs and message boxes in tests.
#include "tests/gui/dialog_driver.h"

#include "render/dom/element.h"
#include "render/view/document.h"
#include "render/view/wx/html_view.h"
#include "render/view/wx/tag_bar.h"
#include "tests/support/x_client.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

namespace {

// Finds the program's modal windows by scanning wxTopLevelWindows and acts on them while their own
// loops run. Two repeating 20 ms timers work unattended: TBoxAnswerer reads a message box with
// ReadBox, stores the result and presses a button, while TNestedDialog hands a named dialog to a
// step and then ends it. RunInModal queues a test's steps, which look up windows with
// WaitForDialog and send real clicks and keys through TGuiSession. The tag pill helpers make the
// bar's layout current before they turn pill positions into clicks.
wxButton* BoxButton(wxDialog* Box, int Index) {
  return dynamic_cast<wxButton*>(wxWindow::FindWindowByName("btChoice" + std::to_string(Index), Box));
}

// A box whose modal loop has ended can stay in the list for a while; the modal and deletion checks
// keep it from being answered twice.
wxDialog* OpenBox() {
  for (wxWindow* w : wxTopLevelWindows) {
    auto* d = dynamic_cast<wxDialog*>(w);
    if (d && d->GetName() == "fmDialog" && d->IsModal() && d->IsShown() && !d->IsBeingDeleted()) return d;
  }
  return nullptr;
}

}  // namespace

TSeenBox ReadBox(wxDialog* Box) {
  TSeenBox seen;
  seen.Title = Box->GetTitle().utf8_string();
  if (auto* body = dynamic_cast<TLumoraHtmlViewBase*>(wxWindow::FindWindowByName("hvBody", Box))) {
    if (TLumoraDocument* doc = body->GetDocument()) {
      // The text as copying gives it (no-break spaces as spaces), and the icon by its built-in name.
      doc->SelectAll();
      std::string text = doc->GetSelectedText();
      doc->ClearSelection();
      // The search resumes at the space just written, which cannot match again, so a run of
      // no-break spaces is replaced one by one.
      for (size_t at = 0; (at = text.find("\xC2\xA0", at)) != std::string::npos;) text.replace(at, 2, " ");
      while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
      while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.erase(0, 1);
      seen.Text = text;
      for (TLumoraElement* el : doc->Elements()) {
        if (el->GetTagName() != "img") continue;
        const std::string src = el->GetAttribute("src", "");
        // The prefix has 8 characters, so "#msgbox-error" gives "error"; any other source is kept
        // whole. Only the first image counts.
        seen.Icon = src.starts_with("#msgbox-") ? src.substr(8) : src;
        break;
      }
    }
  }
  // Buttons are numbered from 0 without gaps: the first missing number ends the list.
  for (int i = 0; wxButton* b = BoxButton(Box, i); ++i) {
    seen.Buttons.push_back(b->GetLabelText().utf8_string());
    if (b == Box->GetDefaultItem()) seen.Default = i;
  }
  return seen;
}

TBoxAnswerer::TBoxAnswerer(std::function<int(const TSeenBox& Box)> Answer) : Answer_(std::move(Answer)) {
  Timer_ = std::make_unique<wxTimer>();
  Timer_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Check(); });
  Timer_->Start(20);
}

TBoxAnswerer::~TBoxAnswerer() { Timer_->Stop(); }

void TBoxAnswerer::Check() {
  // The answer or the click may pump events and let the timer fire again inside this call; the
  // flag keeps the same box from being handled twice.
  if (Busy_) return;
  wxDialog* box = OpenBox();
  if (!box) return;
  Busy_ = true;
  TSeenBox seen = ReadBox(box);
  const int index = Answer_ ? Answer_(seen) : 0;
  Boxes_.push_back(std::move(seen));
  // The event goes straight to the button's handler, so neither focus nor pointer matters. An
  // index without a button, such as 5 in a box of two, cancels the box.
  if (wxButton* b = BoxButton(box, index)) {
    wxCommandEvent click(wxEVT_BUTTON, b->GetId());
    click.SetEventObject(b);
    b->GetEventHandler()->ProcessEvent(click);
  } else {
    box->EndModal(wxID_CANCEL);
  }
  Busy_ = false;
}

bool TBoxAnswerer::WaitForBoxes(size_t Count, int TimeoutMs) {
  return TGuiSession::Get().WaitUntil([&] { return Boxes_.size() >= Count; }, TimeoutMs);
}

TNestedDialog::TNestedDialog(std::string Name, std::function<int(wxDialog& Dialog)> Step)
    : Name_(std::move(Name)), Step_(std::move(Step)) {
  Timer_ = std::make_unique<wxTimer>();
  Timer_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    if (Busy_) return;
    for (wxWindow* w : wxTopLevelWindows) {
      auto* d = dynamic_cast<wxDialog*>(w);
      if (!d || d->GetName() != Name_ || !d->IsModal() || !d->IsShown()) continue;
      Busy_ = true;
      ++Seen_;
      const int code = Step_(*d);
      // Step may have ended the dialog itself, and EndModal is valid only while it is modal.
      if (d->IsModal()) d->EndModal(code);
      Busy_ = false;
      return;
    }
  });
  Timer_->Start(20);
}

TNestedDialog::~TNestedDialog() { Timer_->Stop(); }

void RunInModal(std::function<void()> Steps) {
  // CallAfter only queues the call, so the steps start once the dialog's loop handles pending
  // events. A failed ASSERT in them returns from Steps alone, and the clean-up below still runs.
  wxTheApp->CallAfter([Steps = std::move(Steps)] {
    Steps();
    // Cancel what the steps left open, innermost first.
    for (int round = 0; round < 10; ++round) {
      wxDialog* open = nullptr;
      for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) open = d;
      if (!open) break;
      open->EndModal(wxID_CANCEL);
    }
  });
}

wxWindow* WaitForDialog(const std::string& Name, int TimeoutMs) {
  TGuiSession& s = TGuiSession::Get();
  wxWindow* found = nullptr;
  s.WaitUntil(
      [&] {
        // Cleared on each poll, because a window found earlier may be gone by now. The last match
        // in the list wins.
        found = nullptr;
        for (wxWindow* w : wxTopLevelWindows)
          if (w->GetName() == Name && w->IsShownOnScreen() && !w->IsBeingDeleted()) found = w;
        return found != nullptr;
      },
      TimeoutMs);
  if (!found) return nullptr;
  if (GdkWindow* gdk = gtk_widget_get_window(static_cast<GtkWidget*>(found->GetHandle()))) {
    TXClient x;
    x.Activate(gdk_x11_window_get_xid(gdk));
    x.Sync();
  }
  // The result is not checked: after 2 seconds the window is returned even if it is not active.
  if (auto* top = dynamic_cast<wxTopLevelWindow*>(found)) s.WaitUntil([&] { return top->IsActive(); }, 2000);
  s.Pump(30);
  return found;
}

void ClickControl(wxWindow* Control) {
  const wxSize size = Control->GetClientSize();
  TGuiSession::Get().Click(Control, size.x / 2, size.y / 2);
  TGuiSession::Get().Pump(20);
}

void TypeInto(wxWindow* Control, const std::string& Text) {
  TGuiSession& s = TGuiSession::Get();
  Control->SetFocus();
  // The keys go where the focus is: on a loaded desktop it may arrive some time after it was asked for.
  s.WaitUntil([Control] {
    // Walks up from the focused window, since a composite control may keep the focus in an inner
    // child.
    for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent())
      if (w == Control) return true;
    return false;
  });
  s.Pump(20);
  if (auto* text = dynamic_cast<wxTextCtrl*>(Control)) text->SelectAll();
  if (auto* spin = dynamic_cast<wxSpinCtrl*>(Control)) spin->SetSelection(-1, -1);
  s.Pump(10);
  s.TypeText(Text);
  s.Pump(20);
}

const TLumoraTagPillLayout& TagPill(TLumoraTagBar* Bar, int Index) {
  uint8_t part = 0;
  Bar->Core().HitTest(-10000, -10000, part);  // makes the layout current
  return Bar->Core().Layouts().at(static_cast<size_t>(Index));
}

int TagPillIndex(TLumoraTagBar* Bar, const std::string& Name) {
  uint8_t part = 0;
  Bar->Core().HitTest(-10000, -10000, part);
  const auto& pills = Bar->Core().Layouts();
  for (size_t i = 0; i < pills.size(); ++i)
    if (pills[i].TagIndex >= 0 && Bar->GetTag(pills[i].TagIndex).Name == Name) return static_cast<int>(i);
  return -1;
}

int AddPillIndex(TLumoraTagBar* Bar) {
  uint8_t part = 0;
  Bar->Core().HitTest(-10000, -10000, part);
  const auto& pills = Bar->Core().Layouts();
  for (size_t i = 0; i < pills.size(); ++i)
    if (pills[i].IsAddButton) return static_cast<int>(i);
  return -1;
}

void ClickTagPillBox(TLumoraTagBar* Bar, int Index, float BoxX, float BoxY, float BoxW, float BoxH) {
  const TLumoraTagPillLayout& l = TagPill(Bar, Index);
  // Box positions are relative to the pill, and scrolling is subtracted: pill X 100, BoxX 4, BoxW
  // 12 and a scroll of 30 give 100 + 4 + 6 - 30 = 80.
  const int x = static_cast<int>(l.X + BoxX + BoxW / 2 - Bar->Core().ScrollX());
  const int y = static_cast<int>(l.Y + BoxY + BoxH / 2 - Bar->Core().ScrollY());
  TGuiSession::Get().Click(Bar, x, y);
  TGuiSession::Get().Pump(20);
}

void ClickTagPill(TLumoraTagBar* Bar, int Index, float Share) {
  const TLumoraTagPillLayout& l = TagPill(Bar, Index);
  // A box of zero width puts the click exactly at the share: width 80 and Share 0.25 give 20 from
  // the pill's left edge.
  ClickTagPillBox(Bar, Index, l.Metrics.Width * Share, 0, 0, l.Metrics.Height);
}

bool ModalOpen(const std::string& Name) {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* d = dynamic_cast<wxDialog*>(w); d && d->GetName() == Name && d->IsModal()) return true;
  return false;
}
