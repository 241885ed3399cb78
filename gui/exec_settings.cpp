// The alert program: runner and dialog.
#include "gui/exec_settings.h"

#include "core/lang.h"
#include "core/settings.h"
#include "desktop/process.h"
#include "gui/form.h"
#include "gui/internal/form_util.h"
#include "gui/message_box.h"

#include <unistd.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filepicker.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

// Starts the user's alert program and offers the dialog that chooses it. RunAlertProgram resolves
// the name, splits the argument text, adds three PULSAR_ variables to a copy of this process's
// environment and spawns the program without waiting for it. The dialog's Test button takes the
// same path as a real alert, and its OK turns a bare name into a full path. The dialog only hands
// its texts back; storing them is up to the caller.
extern char** environ;

namespace {

// The "=" belongs to each name, so only the exact variable matches: "PULSAR_KIND=x" does,
// "PULSAR_KIND2=x" does not.
bool IsAlertVariable(std::string_view Entry) {
  for (std::string_view name : {"PULSAR_HOSTS=", "PULSAR_KIND=", "PULSAR_COUNT="})
    if (Entry.starts_with(name)) return true;
  return false;
}

class TfmExecSettings : public TForm<wxDialog> {
 public:
  TfmExecSettings(wxWindow* Owner, const std::string& Program, const std::string& Args)
      : TForm<wxDialog>(Owner, wxID_ANY, Translate("Execute Settings"), wxDefaultPosition, wxDefaultSize,
                        wxDEFAULT_DIALOG_STYLE, "fmExecSettings") {
    auto* top = new wxBoxSizer(wxVERTICAL);
    const int gap = FromDIP(12);
    top->Add(MakeLabel(this, "lbProgram", Translate("Program:")), 0, wxLEFT | wxRIGHT | wxTOP, gap);
    // Scripts run by their "#!" line and programs need no extension here: the filter offers every file.
    const wxString filter = Translate("All files") + " (*)|*";
    feProgram = MakeFileEdit(this, "feProgram", Program, Translate("Program:"), filter, FromDIP(380));
    top->Add(feProgram, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(4));
    top->Add(MakeLabel(this, "lbArgs", Translate("Arguments:")), 0, wxLEFT | wxRIGHT | wxTOP, gap);
    leArgs = new wxTextCtrl(this, wxID_ANY, ToWx(Args), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "leArgs");
    top->Add(leArgs, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(4));
    lbHint = MakeLabel(this, "lbHint", Translate("Sets PULSAR_HOSTS, PULSAR_KIND and PULSAR_COUNT."));
    wxFont italic = lbHint->GetFont();
    italic.SetStyle(wxFONTSTYLE_ITALIC);
    lbHint->SetFont(italic);
    // Wrapped after the italic font is set, because the line breaks depend on the font, and before
    // SetSizerAndFit, so the dialog gets the height of the wrapped text.
    lbHint->Wrap(FromDIP(380));
    top->Add(lbHint, 0, wxLEFT | wxRIGHT | wxTOP, gap);

    // Fills btTest, btOK and btCancel, so it has to come before the Bind calls.
    top->Add(TestOkCancelRow(this, Translate("Test"), Translate("OK"), Translate("Cancel"), btTest, btOK,
                             btCancel),
             0, wxEXPAND | wxALL, gap);
    SetSizerAndFit(top);
    btTest->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { btTestClick(); });
    btOK->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { btOKClick(); });
    CentreOnParent();
  }

  std::string ProgramPath() const { return FromWx(feProgram->GetTextCtrl()->GetValue()); }
  std::string ArgumentText() const { return FromWx(leArgs->GetValue()); }

  // Runs the fields' current texts with sample values, without storing them. Only a failed start
  // is reported.
  void btTestClick() {
    if (!RunAlertProgram(ProgramPath(), ArgumentText(), GetLanguage().Translate("Test host"), "latency", 1))
      ShowErrorBox(GetLanguage().Translate("Could not start the program."));
  }

  // A bare name is stored as the program the search path finds for it, or refused: the runner starts paths
  // only.
  void btOKClick() {
    const std::string program = ProgramPath();
    // An empty program is accepted as it is; once stored, it makes ExecConfigured false.
    if (!program.empty() && program.find('/') == std::string::npos) {
      const std::string found = FindAlertProgram(program);
      if (found.empty()) {
        ShowErrorBox(GetLanguage().Translate("No program of this name was found on the search path (PATH)."));
        feProgram->GetTextCtrl()->SetFocus();
        return;
      }
      // ExecSettingsDialog reads this field after the dialog ends, so the path found has to be put
      // back here.
      feProgram->GetTextCtrl()->ChangeValue(ToWx(found));
    }
    EndModal(wxID_OK);
  }

  wxFilePickerCtrl* feProgram = nullptr;
  wxTextCtrl* leArgs = nullptr;
  wxStaticText* lbHint = nullptr;
  wxButton* btTest = nullptr;
  wxButton* btOK = nullptr;
  wxButton* btCancel = nullptr;
};

}  // namespace

// Splits at blanks outside quotes; no shell is involved. The text -m "two words" x gives -m, two
// words and x. An unclosed quote runs to the end of the text.
std::vector<std::string> SplitArguments(const std::string& Text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  auto finish = [&] {
    // Only quotes around the whole word are removed: "a b" becomes a b, while --t="a b" stays one
    // word and keeps its quotes. A pair of quotes with nothing between them gives an empty
    // argument.
    if (word.size() >= 2 && (word.front() == '"' || word.front() == '\'') && word.back() == word.front())
      word = word.substr(1, word.size() - 2);
    words.push_back(std::move(word));
    // A moved-from string has no specified content, so it is cleared before the next word.
    word.clear();
    inWord = false;
  };
  for (const char c : Text) {
    // Inside quotes, blanks and the other kind of quote are ordinary characters; only the same
    // quote character ends the section.
    if (quote) {
      word += c;
      if (c == quote) quote = 0;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (inWord) finish();
      continue;
    }
    inWord = true;
    word += c;
    if (c == '"' || c == '\'') quote = c;
  }
  if (inWord) finish();
  return words;
}

// Drops inherited alert variables before adding the new ones, so each appears once even if this
// program was itself started with them.
std::vector<std::string> AlertEnvironment(const std::vector<std::string>& Base, const std::string& Hosts,
                                          const std::string& Kind, int32_t Count) {
  std::vector<std::string> env;
  env.reserve(Base.size() + 3);
  for (const std::string& e : Base)
    if (!IsAlertVariable(e)) env.push_back(e);
  env.push_back("PULSAR_HOSTS=" + Hosts);
  env.push_back("PULSAR_KIND=" + Kind);
  env.push_back("PULSAR_COUNT=" + std::to_string(Count));
  return env;
}

// A name with a slash is returned unchecked; RunAlertProgram tests that the file exists.
std::string FindAlertProgram(const std::string& Program) {
  if (Program.find('/') != std::string::npos) return Program;
  return FindProgram(Program);
}

bool RunAlertProgram(const std::string& Name, const std::string& Args, const std::string& Hosts,
                     const std::string& Kind, int32_t Count) {
  // A bare name stored before names were looked up at OK (or brought by an imported file) is found on PATH.
  const std::string Program = FindAlertProgram(Name);
  if (!RegularFileExists(Program)) return false;
  try {
    // The resolved path is also the program's argv[0]; the user's arguments follow it.
    std::vector<std::string> argv{Program};
    for (std::string& w : SplitArguments(Args)) argv.push_back(std::move(w));
    std::vector<std::string> base;
    // The list ends with a null entry, and environ itself can be null when the environment was
    // cleared.
    for (char** e = environ; e && *e; ++e) base.emplace_back(*e);
    const std::vector<std::string> env = AlertEnvironment(base, Hosts, Kind, Count);
    TSpawnOptions options;
    options.Path = Program;
    options.NewSession = true;  // it runs on its own, beyond this program's terminal and process group
    // Passed by pointer, so env has to outlive the SpawnProgram call.
    options.Environment = &env;
    const pid_t pid = SpawnProgram(argv, options);
    if (pid <= 0) return false;
    // Nobody here waits for the child; without reaping, each finished alert would remain as a
    // zombie process. True therefore means started, not succeeded.
    ReapInBackground(pid);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Tests only that a program is stored, not that it exists.
bool ExecConfigured() { return !GetSettingsManager().ReadString("EXEC_PROGRAM", "").empty(); }

bool ExecSettingsDialog(wxWindow* Owner, std::string& Program, std::string& Args) {
  TfmExecSettings form(Owner, Program, Args);
  if (form.ShowModal() != wxID_OK) return false;
  Program = form.ProgramPath();
  Args = form.ArgumentText();
  return true;
}
