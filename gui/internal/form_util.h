// Small helpers of the dialogs built in code: texts between the program (UTF-8) and the widget library,
// translated captions, labelled rows and the OK/Cancel button row.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <string>
#include <string_view>

class wxButton;
class wxFilePickerCtrl;
class wxSizer;
class wxStaticText;
class wxWindow;

inline wxString ToWx(std::string_view S) { return wxString::FromUTF8(S.data(), S.size()); }
inline std::string FromWx(const wxString& S) { return S.utf8_string(); }
// The translation of an English text in the current language, as the widget library's text.
wxString Translate(std::string_view English);

// A label named Name showing Caption (already translated).
wxStaticText* MakeLabel(wxWindow* Parent, const char* Name, const wxString& Caption);
// A threshold's label: "■ " and Caption (translated) in the status colour Color (Good, Degraded, Critical).
wxStaticText* ThresholdLabel(wxWindow* Parent, const char* Name, const wxString& Caption, int32_t Color);
// A push button named Name showing Caption (already translated).
wxButton* MakeButton(wxWindow* Parent, const char* Name, const wxString& Caption);
// A row of buttons aligned to the right.
wxSizer* ButtonRow(std::initializer_list<wxWindow*> Buttons, wxWindow* Parent);
// A settings dialog's bottom row: Test (btTest) on the left, OK (btOK, the default) and Cancel (btCancel) on
// the right; the captions are already translated.
wxSizer* TestOkCancelRow(wxWindow* Parent, const wxString& TestCaption, const wxString& OkCaption,
                         const wxString& CancelCaption, wxButton*& Test, wxButton*& Ok, wxButton*& Cancel);

// A file-name edit with a browse button that opens the toolkit's file dialog (Message its title, Filter its
// file types), named Name, its edit Name + "Edit", holding Path, Width wide. The button shows the translated
// "Browse...": the toolkit's own caption would stay in its language.
wxFilePickerCtrl* MakeFileEdit(wxWindow* Parent, const char* Name, const std::string& Path,
                               const wxString& Message, const wxString& Filter, int Width);

// Whether a regular file exists at Path (links followed); false for an empty path.
bool RegularFileExists(const std::string& Path);
