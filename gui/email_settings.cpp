// The e-mail alert configuration and its dialog.
#include "gui/email_settings.h"

#include "core/lang.h"
#include "core/settings.h"
#include "desktop/secret_store.h"
#include "gui/form.h"
#include "gui/internal/form_util.h"
#include "gui/message_box.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <memory>

namespace {

// Reads, edits and files the e-mail alert configuration: six plain keys go through the settings
// store, while the password goes through the secret store under its account. LoadEmailSettings
// fills the settings, EmailSettingsDialog lets the user change them in memory, and
// SaveEmailSettings writes them back, so an OK in the dialog stores nothing until the caller
// saves. Inside the dialog, IsEmailConfigured decides whether OK and Test can be pressed, and
// Sending_ blocks the buttons and closing from the start of a test message until its completion.
bool SameAccount(const TEmailAccount& A, const TEmailAccount& B) {
  return A.Host == B.Host && A.Port == B.Port && A.User == B.User && A.SmtpType == B.SmtpType;
}

// The keys without the password, from the store or from rows of a file (both read alike).
template <typename TReader>
void ReadKeys(const TReader& S, TEmailSettings& Settings, std::string& Recipients) {
  // Starts from a fresh value so that nothing of the caller's earlier settings, a password
  // included, survives the read.
  Settings = TEmailSettings();
  Settings.UseCloud = S.ReadBool(ksEmailUseCloud);
  Settings.SetHostPort(S.ReadString(ksEmailSmtpHost));
  // Read after SetHostPort, so the port key has the last word on Port.
  Settings.Port = S.ReadInteger(ksEmailSmtpPort);
  Settings.SmtpType = static_cast<uint8_t>(S.ReadInteger(ksEmailSmtpType));
  Settings.User = S.ReadString(ksEmailUser);
  Recipients = S.ReadString(ksEmailTo);
}

// The dialog. While a test message is on its way (Sending_), Test, OK and Cancel are disabled and the window
// cannot be closed; the send's completion is cancelled when the window goes anyway (the program ends).
class TfmEmailSettings : public TForm<wxDialog> {
 public:
  TfmEmailSettings(wxWindow* Owner, const TEmailSettings& Settings, const std::string& Recipients)
      : TForm<wxDialog>(Owner, wxID_ANY, Translate("Email Settings"), wxDefaultPosition, wxDefaultSize,
                        wxDEFAULT_DIALOG_STYLE, "fmEmailSettings") {
    auto* top = new wxBoxSizer(wxVERTICAL);
    const int gap = FromDIP(12);
    cbUseCloud = new wxCheckBox(this, wxID_ANY, Translate("Use automatic settings"), wxDefaultPosition,
                                wxDefaultSize, 0, wxDefaultValidator, "cbUseCloud");
    top->Add(cbUseCloud, 0, wxLEFT | wxRIGHT | wxTOP, gap);

    auto* grid = new wxFlexGridSizer(2, FromDIP(6), FromDIP(8));
    grid->AddGrowableCol(1);
    auto row = [&](const char* LabelName, const wxString& Caption, wxWindow* Control) {
      grid->Add(MakeLabel(this, LabelName, Caption), 0, wxALIGN_CENTER_VERTICAL);
      grid->Add(Control, 1, wxEXPAND);
    };
    leHost = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, FromDIP(wxSize(260, -1)), 0,
                            wxDefaultValidator, "leHost");
    row("lbHost", Translate("SMTP host:"), leHost);
    sePort = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                            1, 65535, 587, "sePort");
    row("lbPort", Translate("Port:"), sePort);
    cmbType = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                           wxDefaultValidator, "cmbType");
    // The position in this list is the stored SmtpType: 0 plain, 1 STARTTLS, 2 TLS. Reordering the
    // entries would change the meaning of settings already saved.
    cmbType->Append(Translate("Plain"));
    cmbType->Append("STARTTLS");
    cmbType->Append("TLS");
    row("lbType", Translate("Encryption:"), cmbType);
    leUser = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "leUser");
    row("lbUser", Translate("Username (sender):"), leUser);
    lePass = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD,
                            wxDefaultValidator, "lePass");
    row("lbPass", Translate("Password:"), lePass);
    leTo = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                          "leTo");
    row("lbTo", Translate("Recipients:"), leTo);
    top->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);

    btTest = MakeButton(this, "btTest", Translate("Test"));
    btOK = MakeButton(this, "btOK", Translate("OK"));
    btCancel = MakeButton(this, "btCancel", Translate("Cancel"));
    btOK->SetDefault();
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(btTest);
    buttons->AddStretchSpacer();
    buttons->Add(ButtonRow({btOK, btCancel}, this));
    top->Add(buttons, 0, wxEXPAND | wxALL, gap);
    SetSizerAndFit(top);
    // Takes Escape away from wxDialog's own handling; the key hook below turns it into Close(), so
    // it passes through FormCloseQuery and can be refused during a test.
    SetEscapeId(wxID_NONE);

    // Opening: the values, the fields' enabled states and the buttons.
    cbUseCloud->SetValue(Settings.UseCloud);
    // ChangeValue sends no text event, so filling the fields does not trigger validation;
    // UpdateEnabling and ValidateFields run once after all values are in.
    leHost->ChangeValue(ToWx(Settings.Host));
    // A port of 0 or less is outside the control's range of 1 to 65535 and leaves the initial 587
    // standing.
    if (Settings.Port > 0) sePort->SetValue(Settings.Port);
    // A type the list does not have falls back to STARTTLS: a stored 7 selects entry 1.
    cmbType->SetSelection(Settings.SmtpType <= 2 ? Settings.SmtpType : 1);
    leUser->ChangeValue(ToWx(Settings.User));
    lePass->ChangeValue(ToWx(Settings.Password));
    leTo->ChangeValue(ToWx(Recipients));
    UpdateEnabling();
    ValidateFields();

    cbUseCloud->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { cbUseCloudChange(); });
    leHost->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { FieldChanged(); });
    leTo->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { FieldChanged(); });
    btTest->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { btTestClick(); });
    btOK->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { btOKClick(); });
    btCancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& E) {
      if (E.GetKeyCode() == WXK_ESCAPE && !E.HasAnyModifiers())
        Close();
      else
        E.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, &TfmEmailSettings::FormCloseQuery, this);
    CentreOnParent();
  }

  ~TfmEmailSettings() override {
    // The window goes while a test is on its way (the program is ending): its completion must not come here.
    if (Sending_) {
      // The completion lambda holds this dialog's pointer, which is about to dangle.
      GetEmailSender().CancelDone(SendId_);
      // Balances the wxBeginBusyCursor of SetBusy(true), since TestDone will no longer run to do
      // it.
      wxEndBusyCursor();
    }
  }

  // The settings as the dialog shows them.
  TEmailSettings ReadDialog() const {
    TEmailSettings s;
    s.UseCloud = cbUseCloud->GetValue();
    s.Port = sePort->GetValue();
    // Runs after the spin control's port is taken, the reverse of a later overwrite: whatever
    // SetHostPort makes of the host text is kept.
    s.SetHostPort(FromWx(leHost->GetValue()));
    // GetSelection gives -1 (wxNOT_FOUND) without a selection; the lower bound turns that into 0
    // instead of letting the cast make 255 of it.
    s.SmtpType = static_cast<uint8_t>(std::max(0, cmbType->GetSelection()));
    s.User = FromWx(leUser->GetValue());
    s.Password = FromWx(lePass->GetValue());
    return s;
  }
  std::string RecipientsText() const { return FromWx(leTo->GetValue()); }
  bool Sending() const { return Sending_; }

 private:
  // Greys out the server fields while automatic settings are on. The recipients stay editable
  // because both ways of sending need them.
  void UpdateEnabling() {
    const bool smtp = !cbUseCloud->GetValue();
    for (wxWindow* w : std::initializer_list<wxWindow*>{leHost, sePort, cmbType, leUser, lePass})
      w->Enable(smtp);
  }

  // Allows OK and Test only for a usable configuration. It does nothing during a test: the text
  // fields can still be edited then, and a keystroke would otherwise enable the buttons again.
  void ValidateFields() {
    if (Sending_) return;
    const bool ok = IsEmailConfigured(ReadDialog(), RecipientsText());
    btOK->Enable(ok);
    btTest->Enable(ok);
  }

  void cbUseCloudChange() {
    UpdateEnabling();
    ValidateFields();
  }

  void FieldChanged() { ValidateFields(); }

  // Sends with the values now in the dialog, not the stored ones, so settings can be tried before
  // they are accepted. The result arrives in TestDone.
  void btTestClick() {
    if (RecipientsText().empty()) {
      ShowWarningBox(GetLanguage().Translate("Enter a recipient first."));
      return;
    }
    auto message = std::make_unique<TEmailMessage>();
    message->Subject = GetLanguage().Translate("Pulsarin test message");
    message->Body = GetLanguage().Translate("This is a test message from Pulsarin.");
    message->Recipients = RecipientsText();
    // Set before the send starts, so the dialog is already locked when SendAsync gets the message;
    // TestDone undoes it.
    SetBusy(true);
    // The id is kept for the destructor, which needs it to cancel the completion.
    SendId_ = GetEmailSender().SendAsync(
        ReadDialog(), std::move(message),
        [this](bool Success, const std::string& ErrorText, void*) { TestDone(Success, ErrorText); }, nullptr);
  }

  void TestDone(bool Success, const std::string& ErrorText) {
    // Unlocks the dialog before the result box opens, so the busy cursor is gone while the user
    // reads it.
    SetBusy(false);
    if (Success)
      ShowInfoBox(GetLanguage().Translate("Test message sent."));
    else
      ShowErrorBox(GetLanguage().Translate("Could not send the message:") + "\r\n" + ErrorText);
  }

  void SetBusy(bool On) {
    // Changed before anything else because ValidateFields returns early while it is true; set
    // later, Test and OK would stay disabled after a test.
    Sending_ = On;
    if (On) {
      // The focused button is about to be disabled: the keyboard (Escape included) comes back to the
      // dialog's controls afterwards.
      wxWindow* focus = FindFocus();
      // Remembers only a control inside this dialog; focus in another window, or on the dialog
      // itself, is stored as null.
      Refocus_ = focus && focus != this && IsDescendant(focus) ? focus : nullptr;
      btTest->Disable();
      btOK->Disable();
      btCancel->Disable();
      wxBeginBusyCursor();
    } else {
      wxEndBusyCursor();
      btCancel->Enable();
      // Judges the fields as they are now, since they may have been edited during the send; Test
      // and OK therefore do not simply come back enabled.
      ValidateFields();
      // The remembered control may still be disabled, for example Test after the recipients were
      // emptied during the send. Cancel was enabled just above and can take the focus in its
      // place.
      wxWindow* focus = Refocus_ && Refocus_->IsEnabled() ? Refocus_ : btCancel;
      focus->SetFocus();
      Refocus_ = nullptr;
    }
  }

  void btOKClick() {
    // The question comes up only if a login would really go out unencrypted: own server, type 0,
    // and both user and password filled in. Declining it leaves the dialog open with its values.
    const TEmailSettings s = ReadDialog();
    // A password over plain SMTP crosses the network as it is: the user says so first.
    if (!s.UseCloud && s.SmtpType == 0 && !s.User.empty() && !s.Password.empty() &&
        !ShowMessageBox(GetLanguage().Translate(
                            "The connection to the server is not encrypted: the user name and password will "
                            "cross the network as plain text. Keep these settings?"),
                        GetLanguage().Translate("Email Settings")))
      return;
    EndModal(wxID_OK);
  }

  void FormCloseQuery(wxCloseEvent& Event) {
    // A close that cannot be vetoed goes through even during a test; the destructor then cancels
    // the completion.
    if (Sending_ && Event.CanVeto()) {
      Event.Veto();
      return;
    }
    // EndModal is valid only while ShowModal runs; a dialog shown otherwise has to destroy itself.
    if (IsModal())
      EndModal(wxID_CANCEL);
    else
      Destroy();
  }

  wxCheckBox* cbUseCloud = nullptr;
  wxTextCtrl* leHost = nullptr;
  wxSpinCtrl* sePort = nullptr;
  wxChoice* cmbType = nullptr;
  wxTextCtrl* leUser = nullptr;
  wxTextCtrl* lePass = nullptr;
  wxTextCtrl* leTo = nullptr;
  wxWindow* Refocus_ = nullptr;  // the control that had the focus before a test began
  wxButton* btTest = nullptr;
  wxButton* btOK = nullptr;
  wxButton* btCancel = nullptr;
  bool Sending_ = false;
  // Meaningful only while Sending_ is true.
  uint64_t SendId_ = 0;
};

}  // namespace

// The password and UseCloud are not part of the account, so changing only these keeps the same
// keyring entry.
TEmailAccount EmailAccountOf(const TEmailSettings& Settings) {
  return {Settings.Host, Settings.Port, Settings.User, Settings.SmtpType};
}

void EmailSettingsFrom(const TSettingRows& Rows, TEmailSettings& Settings, std::string& Recipients) {
  ReadKeys(Rows, Settings, Recipients);
}

void LoadEmailSettings(TEmailSettings& Settings, std::string& Recipients, bool WithPassword) {
  TSettingsManager& s = GetSettingsManager();
  ReadKeys(s, Settings, Recipients);
  if (!WithPassword) return;
  TSecretStore& store = GetSecretStore();
  // A password still held here wins over the keyring, and it is returned even if the move below
  // fails.
  const std::string legacy = s.ReadString("EMAIL_PASS", "");
  if (!legacy.empty()) {
    Settings.Password = legacy;
    // Moved once the keyring holds it; while it cannot, the key stays so that nothing is lost.
    if (store.StorePassword(EmailAccountOf(Settings), legacy)) {
      s.WriteString("EMAIL_PASS", "");
      // Saved at once, so the cleared key does not wait for some later save.
      s.Save();
    }
    return;
  }
  Settings.Password = store.LookupPassword(EmailAccountOf(Settings));
}

bool SaveEmailSettings(const TEmailSettings& Settings, const std::string& Recipients) {
  TSettingsManager& s = GetSettingsManager();
  TEmailSettings before;
  std::string unused;
  // Has to happen before the writes below: read afterwards, the old account would equal the new
  // one and its password would never be removed.
  ReadKeys(s, before, unused);
  s.WriteBool("EMAIL_USE_CLOUD", Settings.UseCloud);
  s.WriteString("EMAIL_SMTP_HOST", Settings.Host);
  s.WriteInteger("EMAIL_SMTP_PORT", Settings.Port);
  s.WriteInteger("EMAIL_SMTP_TYPE", Settings.SmtpType);
  s.WriteString("EMAIL_USER", Settings.User);
  s.WriteString("EMAIL_TO", Recipients);
  // LoadEmailSettings prefers this key, so a value left here would override the password being
  // saved now.
  if (!s.ReadString("EMAIL_PASS", "").empty()) s.WriteString("EMAIL_PASS", "");

  TSecretStore& store = GetSecretStore();
  const TEmailAccount account = EmailAccountOf(Settings);
  const TEmailAccount old = EmailAccountOf(before);
  // Changing just the port from 587 to 465 already makes a different account, and the entry for
  // 587 is removed.
  if (!SameAccount(old, account)) store.ClearPassword(old);
  // An unchanged password is not written again. The result is still false if the store keeps it
  // for this session only, except for an empty password, where there is nothing to lose.
  if (store.LookupPassword(account) == Settings.Password)
    return !store.SessionOnly() || Settings.Password.empty();
  return store.StorePassword(account, Settings.Password);
}

// User and password are not required, so a server without a login counts as configured. Recipients
// without "@" fail even with automatic settings on.
bool IsEmailConfigured(const TEmailSettings& Settings, const std::string& Recipients) {
  return Recipients.find('@') != std::string::npos && (!Settings.Host.empty() || Settings.UseCloud);
}

bool EmailConfigured() {
  TEmailSettings settings;
  std::string recipients;
  LoadEmailSettings(settings, recipients, /*WithPassword=*/false);
  return IsEmailConfigured(settings, recipients);
}

// The form lives on the stack, so its controls can still be read after ShowModal returns. On
// cancel the caller's values stay untouched.
bool EmailSettingsDialog(wxWindow* Owner, TEmailSettings& Settings, std::string& Recipients) {
  TfmEmailSettings form(Owner, Settings, Recipients);
  if (form.ShowModal() != wxID_OK) return false;
  Settings = form.ReadDialog();
  Recipients = form.RecipientsText();
  return true;
}
