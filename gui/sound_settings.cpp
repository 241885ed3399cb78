// The sound settings dialog.
#include "gui/sound_settings.h"

#include "desktop/os_util.h"
#include "gui/form.h"
#include "gui/internal/form_util.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filepicker.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// Lets the user type or choose a sound file, try it out, and accept or discard the choice.
// SoundSettingsDialog builds the form on its stack from the caller's path, runs it modally and
// copies the text back only after OK. The Test button works on the text as it stands at that
// moment and leaves the dialog open.
class TfmSoundSettings : public TForm<wxDialog> {
 public:
  TfmSoundSettings(wxWindow* Owner, const std::string& Path)
      : TForm<wxDialog>(Owner, wxID_ANY, Translate("Sound Settings"), wxDefaultPosition, wxDefaultSize,
                        wxDEFAULT_DIALOG_STYLE, "fmSoundSettings") {
    auto* top = new wxBoxSizer(wxVERTICAL);
    const int gap = FromDIP(12);
    top->Add(MakeLabel(this, "lbFile", Translate("Sound file:")), 0, wxLEFT | wxRIGHT | wxTOP, gap);
    // File names here are case-sensitive: the filter takes the extensions in either case.
    const wxString filter = Translate("Sound files") + " (*.wav;*.mp3)|*.wav;*.WAV;*.mp3;*.MP3|" +
                            Translate("All files") + " (*)|*";
    feFile = MakeFileEdit(this, "feFile", Path, Translate("Sound file:"), filter, FromDIP(380));
    top->Add(feFile, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(4));

    // The row creates the three buttons and hands them back through the last arguments, so it has
    // to come before the Bind on btTest.
    top->Add(TestOkCancelRow(this, Translate("Test"), Translate("OK"), Translate("Cancel"), btTest, btOK,
                             btCancel),
             0, wxEXPAND | wxALL, gap);
    // Fitting gives the dialog its final size, which CentreOnParent needs to place it correctly.
    SetSizerAndFit(top);
    btTest->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { btTestClick(); });
    CentreOnParent();
  }

  // Reads the text control inside the picker, so typed text comes back exactly as entered, even
  // when it names no file.
  std::string FileName() const { return FromWx(feFile->GetTextCtrl()->GetValue()); }

 private:
  // Plays the file when it passes the test; otherwise nothing happens and nothing is shown.
  void btTestClick() {
    const std::string path = FileName();
    if (SoundFileExists(path)) GetOSUtil().PlaySoundFile(path);
  }

  // The dialog's window tree owns these controls; the pointers are only for access and must not be
  // deleted.
  wxFilePickerCtrl* feFile = nullptr;
  wxButton* btTest = nullptr;
  wxButton* btOK = nullptr;
  wxButton* btCancel = nullptr;
};

}  // namespace

bool SoundFileExists(const std::string& Path) { return RegularFileExists(Path); }

bool SoundSettingsDialog(wxWindow* Owner, std::string& Path) {
  TfmSoundSettings form(Owner, Path);
  // Any other way of closing leaves the caller's Path untouched.
  if (form.ShowModal() != wxID_OK) return false;
  Path = form.FileName();
  return true;
}
