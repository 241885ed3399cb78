// The online update check: the check's thread, the result on the GUI thread and the update dialog.
#include "desktop/online_update.h"

#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "core/lang.h"
#include "desktop/os_util.h"
#include "desktop/url_client.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include <cmath>
#include <mutex>

#ifndef PULSARIN_VERSION
#define PULSARIN_VERSION ""
#endif

namespace {

// The version file is one short line; anything longer is not one.
constexpr int64_t kMaxVersionFile = 65536;

// These four are named because both kTexts and ThreadDone use them: a message is translated only
// if its text matches a table entry exactly.
const char* const kNoNewVersion =
    LangKey("No new version is available at this time. You are using the latest version.");
const char* const kNoRemote = LangKey("Unable to get version information from the server");
const char* const kNoLocal = LangKey("Unable to read local version information");
const char* const kUnexpected = LangKey("Unexpected exception occurred");

std::string ApplicationTitle() {
  return wxTheApp ? wxTheApp->GetAppDisplayName().utf8_string() : std::string();
}

}  // namespace

// The English texts are also the lookup keys. The constructor copies only translations of texts
// listed here, so a new message passed to Translate needs an entry as well, or it stays in
// English.
const char* const TOnlineUpdate::kTexts[11] = {
    LangKey("Would you like to check for new versions of %s automatically?"),
    LangKey("Checking for Updates"),
    LangKey("Update Found"),
    LangKey("New version of %s is available!"),
    LangKey("Your version"),
    LangKey("New version"),
    LangKey("Download Now"),
    kNoNewVersion,
    kNoRemote,
    kNoLocal,
    kUnexpected,
};

// What a posted result reaches: the updater while it lives. Both the updater's end and the posted call run
// on the GUI thread in the program; the lock keeps tests that pump elsewhere honest.
struct TOnlineUpdate::TGate {
  // Recursive because ThreadDone runs under this lock and may show a modal dialog, whose event
  // loop can bring the same thread back here, for example with the result of another check.
  std::recursive_mutex M;
  TOnlineUpdate* Owner = nullptr;
};

std::string ProductVersion() { return PULSARIN_VERSION; }

TOnlineThread::TOnlineThread(std::string VersionUrl, std::string LocalVersion, bool Silent)
    : TThread(kWorkerStackSize, "update-check"),
      Silent(Silent),
      VersionUrl(std::move(VersionUrl)),
      LocalVersion(std::move(LocalVersion)),
      Watch_(std::make_shared<TRequestWatch>()) {}

// Waits here rather than leaving it to the base class: Execute uses this class's members, which
// are gone by the time a base destructor runs.
TOnlineThread::~TOnlineThread() { TerminateAndWait(); }

void TOnlineThread::Cancel() { Watch_->Cancel(); }

std::string TOnlineThread::ReadRemoteVersion() {
  TUrlClient client;
  client.SetWatch(Watch_);
  client.Timeout = TimeoutSeconds;
  // Execute runs on the check's thread, so these settings have to be in place before Start.
  client.TrustStore = TrustStore;
  client.MaxBodySize = kMaxVersionFile;
  // The random part keeps caches from answering for the server.
  const std::string url = Format("%s?ver=%s&random=%u", {VersionUrl, LocalVersion, GetTickCount64()});
  std::string response;
  // Failures leave as ECannotReadRemote, which Execute turns into uoNoRemoteVersion. The
  // exception's text is neither logged nor shown.
  if (!client.Get(url, response)) throw ECannotReadRemote("transport error");
  // Any status outside 200 to 299 fails, so the body of a 404 page is never taken for a version.
  if (client.StatusCode() < 200 || client.StatusCode() > 299)
    throw ECannotReadRemote(Format("HTTP %d", {client.StatusCode()}));
  // Without trimming, a file holding "0.1.0" and a line break would differ from "0.1.0" and be
  // reported as a new version.
  return std::string(Trim(response));
}

// Turns each way the check can end into an Outcome. The exceptions stop here, so OnDone still runs
// after a failure and the updater can leave its checking state.
void TOnlineThread::Execute() {
  try {
    // Tested before the request, so without a local version the server is not contacted.
    if (LocalVersion.empty()) throw ECannotReadLocal("no version");
    RemoteVersion = ReadRemoteVersion();
    if (RemoteVersion.empty()) throw ECannotReadRemote("empty version file");
    // A plain text comparison with no ordering: local "0.2.0" against remote "0.1.0" also gives
    // uoNewVersion.
    Outcome = RemoteVersion == LocalVersion ? uoSameVersion : uoNewVersion;
  } catch (const ECannotReadLocal&) {
    Outcome = uoNoLocalVersion;
  } catch (const ECannotReadRemote&) {
    Outcome = uoNoRemoteVersion;
  } catch (const std::exception& e) {
    LogError("update check", e.what());
    Outcome = uoUnexpected;
  }
  // Must stay last: ThreadDone waits for this thread and then reads Outcome and RemoteVersion, so
  // nothing may change them after the post.
  if (OnDone) OnDone();
}

TOnlineUpdate::TOnlineUpdate(std::string VersionUrl, std::string DownloadUrl)
    : VersionUrl(std::move(VersionUrl)),
      DownloadUrl(std::move(DownloadUrl)),
      LocalVersion(ProductVersion()),
      Clock([] { return Now(); }),
      OpenUrl([](const std::string& Url) { return GetOSUtil().ShellOpen(Url); }),
      Gate_(std::make_shared<TGate>()) {
  Gate_->Owner = this;
  // The table of every language of the translations, for the texts of this module.
  TLanguage& lang = GetLanguage();
  // Copies the translations of kTexts for every language, so changing Language later takes effect
  // without another look at the translation files. A text missing from a section gets no entry,
  // and Translate then returns it unchanged.
  for (const std::string& name : lang.GetLanguageNames()) {
    const TLanguage::TStrings* section = lang.Section(name);
    if (!section) continue;
    std::map<std::string, std::string>& texts = Texts_[name];
    for (const char* text : kTexts)
      if (auto it = section->find(std::string_view(text)); it != section->end())
        texts.emplace(text, it->second);
  }
}

TOnlineUpdate::~TOnlineUpdate() {
  {
    // Clearing Owner under the lock makes calls that are still queued do nothing. The lock is
    // released before the thread is waited for; holding it could deadlock with a dispatcher that
    // runs the call on the check's own thread.
    std::lock_guard<std::recursive_mutex> lock(Gate_->M);
    Gate_->Owner = nullptr;
  }
  // A running check's request ends at once; the thread is waited for and its result dropped.
  if (Thread_) Thread_->Cancel();
  Thread_.reset();
}

std::string TOnlineUpdate::Translate(const std::string& Text) const {
  auto language = Texts_.find(Language);
  if (language == Texts_.end()) return Text;
  auto text = language->second.find(Text);
  return text == language->second.end() ? Text : text->second;
}

void TOnlineUpdate::Check(bool Silent) {
  if (Thread_) {
    // Silent is atomic and read only when the result is handled, so a user's request can still
    // make a running automatic check report. A silent request never quiets one already asked for.
    if (!Silent) Thread_->Silent = false;
    return;
  }
  TCallDispatcher dispatcher = Dispatcher_ ? Dispatcher_ : GuiDispatcher();
  Thread_ = std::make_unique<TOnlineThread>(VersionUrl, LocalVersion, Silent);
  // Everything the thread reads is set before Start, so later changes to the updater's fields
  // affect only the next check.
  Thread_->TimeoutSeconds = TimeoutSeconds;
  Thread_->TrustStore = TrustStore;
  TOnlineThread* thread = Thread_.get();
  // The callback holds the gate by shared pointer, so the lock outlives the updater if the call
  // arrives late. The raw thread pointer only identifies the check: ThreadDone compares it with
  // the current one before using anything.
  Thread_->OnDone = [gate = Gate_, thread, dispatcher] {
    if (!dispatcher) {
      LogError("update check", "no GUI thread to report to");
      return;
    }
    try {
      dispatcher([gate, thread] {
        std::lock_guard<std::recursive_mutex> lock(gate->M);
        if (gate->Owner) gate->Owner->ThreadDone(thread);
      });
    } catch (const std::exception& e) {
      LogError("update check", e.what());
    }
  };
  if (!Thread_->Start()) {
    // Dropping the thread that never ran makes Checking() false again, so a later Check can try
    // anew.
    Thread_.reset();
    LogError("update check", "the check's thread could not be started");
  }
}

void TOnlineUpdate::CheckAutomatically() {
  if (!AutoCheck) return;
  // Whole days in either direction: 7.9 days give 7 and no check, 8.0 give 8 and a check. The
  // absolute value also lets a LastCheck lying more than a week in the future, after a clock was
  // set back, start a check.
  const double days = std::floor(std::fabs(Clock() - static_cast<double>(LastCheck)));
  if (days > 7) Check(/*Silent=*/true);
}

void TOnlineUpdate::OpenDownload() {
  if (OpenUrl && !OpenUrl(DownloadUrl)) LogError("update check", "the download page could not be opened");
}

void TOnlineUpdate::ThreadDone(TOnlineThread* Thread) {
  // Ignores a result that does not belong to the current check.
  if (Thread != Thread_.get()) return;
  // Taking the thread out first makes the updater idle before any handler or dialog runs, so these
  // may start another check. The finished thread lives on in "done" until the function returns.
  std::unique_ptr<TOnlineThread> done = std::move(Thread_);
  done->WaitFor();  // it has posted this call as its last step
  const TUpdateOutcome outcome = done->Outcome;
  // Only a check that reached the server counts; a failed one is tried again at the next start.
  if (outcome == uoSameVersion || outcome == uoNewVersion) {
    // Keeps the day and drops the time: 45000.75 is stored as 45000.
    LastCheck = static_cast<int32_t>(std::floor(Clock()));
    if (AutoCheck && OnChecked) OnChecked(*this);
  }
  switch (outcome) {
    case uoNewVersion:
      // A new version is reported even when the check was silent; Silent only holds back the other
      // outcomes.
      if (OnNewVersion) {
        if (OnNewVersion(done->LocalVersion, done->RemoteVersion)) OpenDownload();
      } else {
        ShowUpdateDialog(done->LocalVersion, done->RemoteVersion);
      }
      return;
    case uoSameVersion:
      if (!done->Silent) ShowMessage(kUpdateInformation, Translate(kNoNewVersion));
      return;
    case uoNoLocalVersion:
      if (!done->Silent) ShowMessage(kUpdateError, Translate(kNoLocal));
      return;
    case uoNoRemoteVersion:
      if (!done->Silent) ShowMessage(kUpdateError, Translate(kNoRemote));
      return;
    case uoUnexpected:
      if (!done->Silent) ShowMessage(kUpdateError, Translate(kUnexpected));
      return;
  }
}

bool TOnlineUpdate::ShowMessage(uint8_t Kind, const std::string& Text) {
  if (OnMessage) return OnMessage(Kind, Text);
  long style = wxOK | wxICON_INFORMATION;
  if (Kind == kUpdateError) style = wxOK | wxICON_ERROR;
  if (Kind == kUpdateQuestion) style = wxYES_NO | wxICON_QUESTION;
  // Only the question box can return wxYES, so information and error messages yield false.
  // ThreadDone ignores the result.
  return wxMessageBox(wxString::FromUTF8(Text), wxString::FromUTF8(ApplicationTitle()), style) == wxYES;
}

void TOnlineUpdate::ShowUpdateDialog(const std::string& Local, const std::string& Remote) {
  // The main window only lends its icon; the dialog itself has no parent and is centred on the
  // screen.
  wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
  wxDialog dialog(nullptr, wxID_ANY, wxString::FromUTF8(Translate("Update Found")), wxDefaultPosition,
                  wxDefaultSize, wxDEFAULT_DIALOG_STYLE);
  const wxSize size = dialog.FromDIP(wxSize(300, 220));
  const int s = dialog.FromDIP(10);
  dialog.SetClientSize(size);

  auto* outer = new wxBoxSizer(wxVERTICAL);
  auto* panel = new wxPanel(&dialog);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  wxIcon icon;
  // The cast gives null when there is no top window or it has no frame, and the stock information
  // picture is used instead.
  if (auto* frame = dynamic_cast<wxTopLevelWindow*>(top)) icon = frame->GetIcon();
  wxBitmap picture =
      icon.IsOk() ? wxBitmap(icon) : wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_MESSAGE_BOX);
  if (picture.IsOk()) {
    wxImage image =
        picture.ConvertToImage().Rescale(dialog.FromDIP(32), dialog.FromDIP(32), wxIMAGE_QUALITY_HIGH);
    row->Add(new wxStaticBitmap(panel, wxID_ANY, wxBitmap(image)), 0, wxRIGHT, s);
  }
  auto* headline = new wxStaticText(
      panel, wxID_ANY,
      wxString::FromUTF8(Format(Translate("New version of %s is available!"), {ApplicationTitle()})));
  wxFont bold = headline->GetFont();
  bold.MakeBold();
  headline->SetFont(bold);
  // Leaves room for the border on both sides, the gap after the picture and the picture itself: at
  // 100% scaling 300 - 3 * 10 - 32 = 238 pixels.
  headline->Wrap(size.GetWidth() - 3 * s - dialog.FromDIP(32));
  row->Add(headline, 1, wxEXPAND);
  panel->SetSizer(row);
  outer->Add(panel, 1, wxEXPAND | wxALL, s);
  outer->Add(
      new wxStaticText(&dialog, wxID_ANY, wxString::FromUTF8(Translate("New version") + ": " + Remote)), 0,
      wxLEFT | wxRIGHT, s);
  outer->Add(
      new wxStaticText(&dialog, wxID_ANY, wxString::FromUTF8(Translate("Your version") + ": " + Local)), 0,
      wxLEFT | wxRIGHT | wxTOP, s);
  auto* download = new wxButton(&dialog, wxID_OK, wxString::FromUTF8(Translate("Download Now")),
                                wxDefaultPosition, wxSize(-1, 4 * s));
  // The handler does not skip the event, so the dialog's own handling of wxID_OK does not run and
  // EndModal has to be called here. Capturing the local dialog by reference works because
  // ShowModal blocks until it is closed.
  download->Bind(wxEVT_BUTTON, [this, &dialog](wxCommandEvent&) {
    OpenDownload();
    dialog.EndModal(wxID_OK);
  });
  outer->Add(download, 0, wxEXPAND | wxALL, s);
  dialog.SetSizer(outer);
  dialog.CentreOnScreen();
  dialog.ShowModal();
}
