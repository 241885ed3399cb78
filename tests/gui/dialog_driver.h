// Driving the program's modal dialogs and message boxes from a test on the shared test desktop.
//
// A dialog's entry function runs its own modal loop and returns only when the dialog closes. The test hands
// its steps to RunInModal before it calls the entry function; the steps then run inside that loop (they may
// wait, type and click through TGuiSession), and whatever modal window is still open when they end is
// cancelled, so that a failed check never leaves the test waiting. Message boxes that appear meanwhile are
// answered by a TBoxAnswerer, which records what each box said.
//
//   TBoxAnswerer boxes;                          // presses the first button of every box
//   RunInModal([&] {
//     wxWindow* dlg = WaitForDialog("fmAddHost");
//     ...type, click OK...
//   });
//   THost* host = AddHostDialog(nullptr);
#pragma once

#include "tests/support/display.h"
#include "tests/support/gui/gui_session.h"

#include <wx/dialog.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TLumoraTagBar;
struct TLumoraTagPillLayout;
class wxTimer;

// A message box as the test saw it.
struct TSeenBox {
  std::string Title;
  std::string Text;  // the body's text
  std::vector<std::string> Buttons;
  int Default = -1;  // the button that Enter presses
  std::string Icon;  // "error", "warning", "question", "information" or "" (none)
};

// While it lives, every message box that shows is recorded and closed with the button Answer picks (by
// index; the first button when Answer is empty).
class TBoxAnswerer {
 public:
  explicit TBoxAnswerer(std::function<int(const TSeenBox& Box)> Answer = {});
  ~TBoxAnswerer();
  TBoxAnswerer(const TBoxAnswerer&) = delete;
  TBoxAnswerer& operator=(const TBoxAnswerer&) = delete;

  const std::vector<TSeenBox>& Boxes() const { return Boxes_; }
  // Waits (pumping) until at least Count boxes were seen.
  bool WaitForBoxes(size_t Count, int TimeoutMs = kWaitMs);

 private:
  void Check();
  std::function<int(const TSeenBox&)> Answer_;
  std::vector<TSeenBox> Boxes_;
  std::unique_ptr<wxTimer> Timer_;
  bool Busy_ = false;
};

// For a dialog opened from inside another one's steps (a nested modal loop, where the steps cannot wait):
// while it lives, each modal dialog named Name that shows is handed to Step, which must not wait; it then
// ends the dialog with the code Step returns (wxID_OK, wxID_CANCEL), unless Step closed it itself.
class TNestedDialog {
 public:
  TNestedDialog(std::string Name, std::function<int(wxDialog& Dialog)> Step);
  ~TNestedDialog();
  TNestedDialog(const TNestedDialog&) = delete;
  TNestedDialog& operator=(const TNestedDialog&) = delete;
  int Seen() const { return Seen_; }

 private:
  std::string Name_;
  std::function<int(wxDialog&)> Step_;
  std::unique_ptr<wxTimer> Timer_;
  int Seen_ = 0;
  bool Busy_ = false;
};

// Reads a shown box (a modal dialog named "fmDialog").
TSeenBox ReadBox(wxDialog* Box);

// Queues Steps to run inside the next modal loop; afterwards every modal dialog still open is cancelled.
void RunInModal(std::function<void()> Steps);

// The shown top-level window named Name, waited for up to TimeoutMs; it is made the active window. Null
// when it did not show.
wxWindow* WaitForDialog(const std::string& Name, int TimeoutMs = kWaitMs);
// The child of Parent named Name cast to T (null when there is none or it has another type).
template <typename T>
T* Child(wxWindow* Parent, const std::string& Name) {
  return dynamic_cast<T*>(TGuiSession::FindByName(Name, Parent));
}
// A real click in the middle of a control.
void ClickControl(wxWindow* Control);
// Focuses a control, selects its text and types Text over it (real key presses).
void TypeInto(wxWindow* Control, const std::string& Text);
// Pill Index of a tag bar, its layout made current first.
const TLumoraTagPillLayout& TagPill(TLumoraTagBar* Bar, int Index);
// The index of the pill that shows the tag named Name (-1 when none), and of the "+" pill.
int TagPillIndex(TLumoraTagBar* Bar, const std::string& Name);
int AddPillIndex(TLumoraTagBar* Bar);
// A real click on pill Index at a share of its width, half-way down; or in the middle of one of its boxes
// (Metrics.DismissBox, Metrics.LeadBox).
void ClickTagPill(TLumoraTagBar* Bar, int Index, float Share = 0.5f);
void ClickTagPillBox(TLumoraTagBar* Bar, int Index, float BoxX, float BoxY, float BoxW, float BoxH);
// Whether a modal dialog named Name is open.
bool ModalOpen(const std::string& Name);
