// Small helpers of the dialogs built in code.
#include "gui/internal/form_util.h"

#include "core/lang.h"
#include "render/view/wx/system_colors.h"

#include <sys/stat.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

wxString Translate(std::string_view English) { return ToWx(GetLanguage().Translate(English)); }

wxStaticText* MakeLabel(wxWindow* Parent, const char* Name, const wxString& Caption) {
  return new wxStaticText(Parent, wxID_ANY, Caption, wxDefaultPosition, wxDefaultSize, 0, Name);
}

wxStaticText* ThresholdLabel(wxWindow* Parent, const char* Name, const wxString& Caption, int32_t Color) {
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
    b->SetMinSize(wxSize(std::max(b->GetBestSize().x, Parent->FromDIP(88)), -1));
    row->Add(b, 0, first ? 0 : wxLEFT, Parent->FromDIP(8));
    first = false;
  }
  return row;
}

wxSizer* TestOkCancelRow(wxWindow* Parent, const wxString& TestCaption, const wxString& OkCaption,
                         const wxString& CancelCaption, wxButton*& Test, wxButton*& Ok, wxButton*& Cancel) {
  Test = MakeButton(Parent, "btTest", TestCaption);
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

bool RegularFileExists(const std::string& Path) {
  struct stat st {};
  return !Path.empty() && stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
