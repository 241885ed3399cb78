// Small helpers of the dialogs built in code.
#include "gui/internal/form_util.h"

#include "core/lang.h"
#include "render/view/wx/system_colors.h"

#include <sys/stat.h>
#include <wx/button.h>
#include <wx/filepicker.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

// Creates the labels, buttons, button rows and file pickers of the dialogs, each control with a
// window name by which it can be found. Controls become children of Parent, which destroys them; a
// returned sizer still has to be added to a window or another sizer. Captions are expected in
// their final language, except for the picker's button, which is translated here.
wxString Translate(std::string_view English) { return ToWx(GetLanguage().Translate(English)); }

wxStaticText* MakeLabel(wxWindow* Parent, const char* Name, const wxString& Caption) {
  return new wxStaticText(Parent, wxID_ANY, Caption, wxDefaultPosition, wxDefaultSize, 0, Name);
}

wxStaticText* ThresholdLabel(wxWindow* Parent, const char* Name, const wxString& Caption, int32_t Color) {
  // FromUTF8 decodes the escaped bytes the same way in every locale.
  wxStaticText* label = MakeLabel(Parent, Name, wxString::FromUTF8("\xE2\x96\xA0 ") + Caption);
  label->SetForegroundColour(ToWxColour(Color));
  return label;
}

wxButton* MakeButton(wxWindow* Parent, const char* Name, const wxString& Caption) {
  return new wxButton(Parent, wxID_ANY, Caption, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                      Name);
}

wxSizer* ButtonRow(std::initializer_list<wxWindow*> Buttons, wxWindow* Parent) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->AddStretchSpacer();
  bool first = true;
  for (wxWindow* b : Buttons) {
    // The width is at least 88 units scaled to the display, and more when the caption needs it, so
    // a long translation is not cut off. At normal scale a best width of 60 becomes 88, and 120
    // stays. The height of -1 leaves that to the button.
    b->SetMinSize(wxSize(std::max(b->GetBestSize().x, Parent->FromDIP(88)), -1));
    // Only the buttons after the first get a gap, on their left, so the row ends flush at the
    // right edge.
    row->Add(b, 0, first ? 0 : wxLEFT, Parent->FromDIP(8));
    first = false;
  }
  return row;
}

wxSizer* TestOkCancelRow(wxWindow* Parent, const wxString& TestCaption, const wxString& OkCaption,
                         const wxString& CancelCaption, wxButton*& Test, wxButton*& Ok, wxButton*& Cancel) {
  Test = MakeButton(Parent, "btTest", TestCaption);
  // The standard identifiers let a wxDialog close itself with the matching result. Test has
  // wxID_ANY and needs a handler from the caller.
  Ok = new wxButton(Parent, wxID_OK, OkCaption, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                    "btOK");
  Cancel = new wxButton(Parent, wxID_CANCEL, CancelCaption, wxDefaultPosition, wxDefaultSize, 0,
                        wxDefaultValidator, "btCancel");
  Ok->SetDefault();
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(Test);
  row->AddStretchSpacer();
  row->Add(ButtonRow({Ok, Cancel}, Parent));
  return row;
}

wxFilePickerCtrl* MakeFileEdit(wxWindow* Parent, const char* Name, const std::string& Path,
                               const wxString& Message, const wxString& Filter, int Width) {
  auto* picker =
      new wxFilePickerCtrl(Parent, wxID_ANY, ToWx(Path), Message, Filter, wxDefaultPosition,
                           wxSize(Width, -1), wxFLP_OPEN | wxFLP_USE_TEXTCTRL, wxDefaultValidator, Name);
  picker->GetTextCtrl()->SetName(wxString(Name) + "Edit");
  // ChangeValue sets the text without sending a change event, so handlers do not take it for user
  // input.
  picker->GetTextCtrl()->ChangeValue(ToWx(Path));
  // With its own edit the picker's button is a plain push button, whose caption can be set.
  if (auto* browse = dynamic_cast<wxButton*>(picker->GetPickerCtrl())) {
    browse->SetLabel(Translate("Browse..."));
    browse->SetName(wxString(Name) + "Browse");
    // The best sizes were cached with the old caption; unless both are dropped, the layout could
    // cut the new one off.
    browse->InvalidateBestSize();
    picker->InvalidateBestSize();
  }
  return picker;
}

bool RegularFileExists(const std::string& Path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts; a directory, a device or a
  // failed call gives false.
  return !Path.empty() && stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
