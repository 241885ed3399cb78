// The e-mail alert configuration: the settings keys, the password in the keyring (never in the database), the
// usability test, and the dialog with its test message against a real mail server on loopback.
#include "gui/email_settings.h"

#include "desktop/secret_store.h"
#include "gui/message_box.h"
#include "render/view/wx/queued_calls.h"
#include "tests/core/db_test_util.h"
#include "tests/desktop/desktop_peers.h"
#include "tests/gui/dialog_driver.h"
#include "tests/support/net_support.h"
#include "tests/support/scoped_env.h"

#include <X11/keysym.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

namespace {

// Checks the e-mail alert settings at three levels: the usability rule alone, loading and saving
// with a database and a keyring, and the dialog driven by real clicks. Smtp builds the settings
// for a server of the user's own, from which the keyring and dialog cases start. Keyring cases
// save through SaveEmailSettings and look the password up through a separate TSecretStore. Dialog
// cases queue their steps with RunInModal before EmailSettingsDialog blocks, let a TBoxAnswerer
// close the message boxes where some may appear, and check the results after the dialog has
// returned.
TEmailSettings Smtp(const std::string& Host, int Port, uint8_t Type, const std::string& User = "",
                    const std::string& Password = "") {
  TEmailSettings s;
  s.UseCloud = false;
  s.Host = Host;
  s.Port = Port;
  s.SmtpType = Type;
  s.User = User;
  s.Password = Password;
  return s;
}

// Whether Needle occurs anywhere in the bytes of the file (a password stored in clear would).
bool FileContains(const std::string& Path, const std::string& Needle) {
  // Searches the raw bytes rather than the rows, so text left behind in a freed database page is
  // found as well.
  const TBytes data = ReadFileData(Path);
  return std::search(data.begin(), data.end(), Needle.begin(), Needle.end()) != data.end();
}

// The subject, body and parts of a received message as the mail peers' parser (python's email package) reads
// them.
std::string Parsed(const std::string& Eml) {
  TTempDir dir;
  WriteFileText(dir.File("m.eml"), Eml);
  std::string out;
  // Only the output is used. If the parser fails, the expected text is missing from it and the
  // caller's checks fail, printing what there was.
  RunProgram({SystemTool("python3"), SourceDir() + "/tests/desktop/peers/mail_parse.py", dir.File("m.eml")},
             &out);
  return out;
}

// Every test starts without a cached connection to the Secret Service of an earlier test's bus.
class TEmailConfigTest : public TCoreDBTest {
 protected:
  void TearDown() override {
    secret_service_disconnect();
    TCoreDBTest::TearDown();
  }
};

class TEmailDialogTest : public TCoreDBTest {
 protected:
  void SetUp() override {
    TCoreDBTest::SetUp();
    // A skip in SetUp leaves out the test body, but TearDown still runs, so it must cope with a
    // set-up that stopped here.
    if (!TGuiSession::Get().Ok()) GTEST_SKIP() << TGuiSession::Get().Error();
    BoxSetup.Caption = "Pulsarin";
    TEmailSender& sender = GetEmailSender();
    sender.MaxPerHour = 0;
    // The sender is shared by the whole process and TearDown does not reset it; setting the
    // time-out for each test undoes the shorter one that a test may have chosen.
    sender.TimeoutMs = 10000;
    // Without certificates the fixture still works for servers without encryption; the test that
    // needs them asserts on the error itself.
    if (DesktopCerts().Error.empty()) sender.TrustStore = DesktopCerts().Store();
    SetGuiDispatcher(GuiCallDispatcher());  // as the program installs it
  }
  void TearDown() override {
    BoxSetup = TBoxSetup();
    TCoreDBTest::TearDown();
  }
  TGuiSession& S() { return TGuiSession::Get(); }
};

}  // namespace

TEST(TEmailUsable, RecipientsNeedAnAtAndAServerOrAutomaticSending) {
  const struct {
    bool Cloud;
    const char* Host;
    const char* To;
    bool Usable;
  } cases[] = {
      {false, "smtp.example.org", "ops@example.org", true},
      {false, "smtp.example.org", "ops.example.org", false},  // no "@"
      {true, "", "ops.example.org", false},                   // not even with automatic sending
      {true, "", "ops@example.org", true},                    // automatic sending needs no server
      {false, "", "ops@example.org", false},
      {false, "h", "a@b, c@d", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Cloud << " " << c.Host << " " << c.To);
    TEmailSettings s;
    s.UseCloud = c.Cloud;
    s.Host = c.Host;
    // A row is usable when To has an "@" and either Cloud is set or Host is not empty. The fifth
    // row has a good recipient but neither of the other two, so it fails.
    EXPECT_EQ(IsEmailConfigured(s, c.To), c.Usable);
  }
}

TEST_F(TEmailConfigTest, DefaultsWhenNothingIsStored) {
  TEmailSettings s;
  // Starts non-empty to show that loading overwrites the recipients with the empty default instead
  // of leaving them alone.
  std::string to = "x";
  LoadEmailSettings(s, to, /*WithPassword=*/false);
  EXPECT_TRUE(s.UseCloud);
  EXPECT_EQ(s.Host, "");
  EXPECT_EQ(s.Port, 587);
  EXPECT_EQ(s.SmtpType, 1);
  EXPECT_EQ(s.User, "");
  EXPECT_EQ(s.Password, "");
  EXPECT_EQ(to, "");
  // Automatic sending is on by default, so it is the missing recipient alone that makes this
  // false.
  EXPECT_FALSE(EmailConfigured());
}

TEST_F(TEmailConfigTest, TheStoredPortKeyWinsOverAPortInTheHostText) {
  TSettingsManager& st = GetSettingsManager();
  st.WriteString("EMAIL_SMTP_HOST", "mail.example.org:2525");
  st.WriteInteger("EMAIL_SMTP_PORT", 465);
  st.WriteString("EMAIL_TO", "ops@example.org");
  // Automatic sending is on by default; switched off here, it makes EmailConfigured depend on the
  // stored host.
  st.WriteBool("EMAIL_USE_CLOUD", false);
  TEmailSettings s;
  std::string to;
  LoadEmailSettings(s, to, false);
  // The ":2525" is cut off the host although its number loses to the stored 465.
  EXPECT_EQ(s.Host, "mail.example.org");
  EXPECT_EQ(s.Port, 465);
  EXPECT_TRUE(EmailConfigured());
}

TEST_F(TEmailConfigTest, ThePasswordGoesToTheKeyringAndNeverIntoTheDatabase) {
  TKeyringSession keyring;
  if (!keyring.Ok()) GTEST_SKIP() << keyring.Error();
  const std::string password = "pa55-in-the-keyring";
  ASSERT_TRUE(SaveEmailSettings(Smtp("smtp.example.org", 2525, 2, "alice@example.org", password),
                                "ops@example.org, dev@example.org"));
  GetSettingsManager().Save();

  TEmailSettings s;
  std::string to;
  LoadEmailSettings(s, to);
  EXPECT_FALSE(s.UseCloud);
  EXPECT_EQ(s.Host, "smtp.example.org");
  EXPECT_EQ(s.Port, 2525);
  EXPECT_EQ(s.SmtpType, 2);
  EXPECT_EQ(s.User, "alice@example.org");
  EXPECT_EQ(s.Password, password);
  EXPECT_EQ(to, "ops@example.org, dev@example.org");
  // A store of its own reads the keyring, not this process's memory.
  TSecretStore fresh;
  EXPECT_EQ(fresh.LookupPassword({"smtp.example.org", 2525, "alice@example.org", 2}), password);
  EXPECT_FALSE(fresh.SessionOnly());
  // Filed for TLS only: the same account without encryption (a changed configuration) finds nothing.
  EXPECT_EQ(fresh.LookupPassword({"smtp.example.org", 2525, "alice@example.org", 0}), "");
  GetSettingsManager().WriteInteger("EMAIL_SMTP_TYPE", 0);
  // s still holds the password from the first load, so the empty result below also shows that
  // loading clears a password it cannot find.
  LoadEmailSettings(s, to);
  EXPECT_EQ(s.Password, "");

  // Both are freed before the file is examined, so the checks see what stays on disk after the
  // program has let go of it.
  FreeSettingsManager();
  FreeDatabase();
  EXPECT_FALSE(FileContains(DbPath(), password));
  // Counts only non-empty values: a row with an empty password is allowed. The tool ends each row
  // with a newline, hence "0\n".
  EXPECT_EQ(RunSqlite(DbPath(), "SELECT COUNT(*) FROM SETTING WHERE NAME = 'EMAIL_PASS' AND VALUE <> '';"),
            "0\n");
}

TEST_F(TEmailConfigTest, AChangedAccountTakesThePasswordAlong) {
  TKeyringSession keyring;
  if (!keyring.Ok()) GTEST_SKIP() << keyring.Error();
  ASSERT_TRUE(SaveEmailSettings(Smtp("old.example.org", 587, 1, "bob", "first"), "a@b"));
  ASSERT_TRUE(SaveEmailSettings(Smtp("new.example.org", 587, 1, "bob", "second"), "a@b"));
  TSecretStore fresh;
  // Saving under the new host must also remove the entry of the old one, or every changed account
  // would leave a password behind. The lookups leave out the fourth field and still find what was
  // saved with type 1.
  EXPECT_EQ(fresh.LookupPassword({"old.example.org", 587, "bob"}), "");
  EXPECT_EQ(fresh.LookupPassword({"new.example.org", 587, "bob"}), "second");
  // An empty password removes it.
  ASSERT_TRUE(SaveEmailSettings(Smtp("new.example.org", 587, 1, "bob", ""), "a@b"));
  // The same store object is asked again, so its answer must reflect the removal and not the
  // "second" it returned before.
  EXPECT_EQ(fresh.LookupPassword({"new.example.org", 587, "bob"}), "");
}

TEST_F(TEmailConfigTest, APasswordOfAnOlderVersionMovesToTheKeyring) {
  TKeyringSession keyring;
  if (!keyring.Ok()) GTEST_SKIP() << keyring.Error();
  REQUIRE_SQLITE_TOOL();
  GetSettingsManager();  // creates the database
  // Freed so that the rows written by the sqlite3 tool are read by a new manager; one that was
  // already loaded could miss them.
  FreeSettingsManager();
  RunSqlite(DbPath(),
            "INSERT OR REPLACE INTO SETTING (NAME, VALUE) VALUES ('EMAIL_SMTP_HOST', 'legacy.example.org'),"
            "('EMAIL_USER', 'carol'), ('EMAIL_PASS', 'old-cleartext'), ('EMAIL_USE_CLOUD', '0');");
  TEmailSettings s;
  std::string to;
  LoadEmailSettings(s, to);
  EXPECT_EQ(s.Password, "old-cleartext");
  // No port was inserted, so the entry is filed under the default 587. The load above did the
  // move: it returned the old password and stored it in the keyring in one call.
  EXPECT_EQ(TSecretStore().LookupPassword({"legacy.example.org", 587, "carol"}), "old-cleartext");
  FreeSettingsManager();
  FreeDatabase();
  EXPECT_EQ(RunSqlite(DbPath(), "SELECT COUNT(*) FROM SETTING WHERE NAME = 'EMAIL_PASS' AND VALUE <> '';"),
            "0\n");
  EXPECT_FALSE(FileContains(DbPath(), "old-cleartext"));
}

TEST_F(TEmailConfigTest, WithoutAKeyringAnOldPasswordStaysWhereItIs) {
  // The session-only state belongs to the process-wide store and lasts beyond a test. Once it is
  // set, the change from false to true checked below can no longer be seen.
  if (GetSecretStore().SessionOnly())
    GTEST_SKIP() << "an earlier test of this process left the keyring unusable";
  // No session bus at all (and none started for the display): the keyring cannot answer.
  TScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"), display("DISPLAY", nullptr);
  GetSettingsManager().WriteString("EMAIL_PASS", "kept-for-now");
  GetSettingsManager().WriteString("EMAIL_TO", "a@b");
  // The once-a-second test never asks the keyring.
  EXPECT_TRUE(EmailConfigured());
  // Still false, which shows that EmailConfigured did not try the keyring: with no bus to reach,
  // an attempt would have switched the store over, as the load below does.
  EXPECT_FALSE(GetSecretStore().SessionOnly());
  TEmailSettings s;
  std::string to;
  LoadEmailSettings(s, to);
  EXPECT_EQ(s.Password, "kept-for-now");
  EXPECT_TRUE(GetSecretStore().SessionOnly());
  // The keyring did not take the password, so the load must leave the stored one in place;
  // clearing it here would lose it at the end of the process.
  EXPECT_EQ(GetSettingsManager().ReadString("EMAIL_PASS", ""), "kept-for-now");
  // Saving clears it: from then on the password lives in this session only, as the notice says.
  EXPECT_FALSE(SaveEmailSettings(s, to));
  EXPECT_EQ(GetSettingsManager().ReadString("EMAIL_PASS", ""), "");
  TEmailSettings again;
  LoadEmailSettings(again, to);
  // The database value is empty by now, so this can only come from the store's memory.
  EXPECT_EQ(again.Password, "kept-for-now");
}

TEST_F(TEmailDialogTest, TestSendsThroughEachKindOfServer) {
  ASSERT_EQ(DesktopCerts().Error, "");
  const struct {
    const char* Mode;
    uint8_t Type;
  } cases[] = {{"plain", 0}, {"starttls", 1}, {"tls", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    TMailPeer mail(c.Mode, "alice@x.test", "correct horse");
    ASSERT_TRUE(mail.Ok()) << mail.Output();
    TBoxAnswerer boxes;
    // Port 1 is a mere starting value: the test message can arrive only if the port typed with the
    // host is used, and finding 1 again at the end shows that Cancel wrote nothing back.
    TEmailSettings settings = Smtp("127.0.0.1", 1, c.Type, "alice@x.test", "correct horse");
    std::string to = "ops@example.org";
    // Filled in by the steps and checked after the dialog has returned; it stays false if the
    // steps stop early.
    bool testEnabled = false;
    RunInModal([&] {
      wxWindow* dlg = WaitForDialog("fmEmailSettings");
      // A failed ASSERT leaves only this lambda. RunInModal then cancels the dialog, so the call
      // below returns and the test goes on to its other checks.
      ASSERT_NE(dlg, nullptr);
      // The port comes with the host text and overrides the port field.
      TypeInto(Child<wxTextCtrl>(dlg, "leHost"), "127.0.0.1:" + std::to_string(mail.Port()));
      testEnabled = Child<wxButton>(dlg, "btTest")->IsEnabled();
      ClickControl(Child<wxButton>(dlg, "btTest"));
      ASSERT_TRUE(boxes.WaitForBoxes(1));
      // Gives the completion time to enable the buttons again after the box has closed; Cancel
      // cannot be clicked before that.
      S().Pump(50);
      EXPECT_TRUE(Child<wxButton>(dlg, "btCancel")->IsEnabled());
      ClickControl(Child<wxButton>(dlg, "btCancel"));
    });
    EXPECT_FALSE(EmailSettingsDialog(nullptr, settings, to));
    EXPECT_TRUE(testEnabled);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Text, "Test message sent.");
    EXPECT_EQ(boxes.Boxes()[0].Icon, "information");
    EXPECT_EQ(boxes.Boxes()[0].Title, "Pulsarin");  // the default caption
    const std::string message = Parsed(mail.Message(1));
    EXPECT_NE(message.find("subject=\"Pulsarin test message\""), std::string::npos) << message;
    EXPECT_NE(message.find("body=\"This is a test message from Pulsarin."), std::string::npos) << message;
    EXPECT_NE(mail.Envelope(1).find("ops@example.org"), std::string::npos);
    EXPECT_EQ(settings.Port, 1);  // Cancel: the caller's settings are untouched
  }
}

TEST_F(TEmailDialogTest, ARefusedLoginShowsTheErrorWithoutThePassword) {
  TMailPeer mail("plain", "alice@x.test", "correct horse");
  ASSERT_TRUE(mail.Ok()) << mail.Output();
  TBoxAnswerer boxes;
  TEmailSettings settings = Smtp("127.0.0.1", mail.Port(), 0, "alice@x.test", "wrong-Secret-42");
  std::string to = "ops@example.org";
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmEmailSettings");
    ASSERT_NE(dlg, nullptr);
    ClickControl(Child<wxButton>(dlg, "btTest"));
    ASSERT_TRUE(boxes.WaitForBoxes(1));
  });
  // The steps end with the dialog still open, so RunInModal cancels it. The result says nothing
  // about the login and is not checked.
  EmailSettingsDialog(nullptr, settings, to);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  const std::string text = boxes.Boxes()[0].Text;
  EXPECT_EQ(boxes.Boxes()[0].Icon, "error");
  EXPECT_EQ(text.rfind("Could not send the message:\n", 0), 0u) << text;
  // Something must follow the heading, or a message without any reason would pass.
  EXPECT_GT(text.size(), std::string("Could not send the message:\n").size());
  EXPECT_EQ(text.find("wrong-Secret-42"), std::string::npos) << text;
  // The refused login must also stop the message itself from being delivered.
  EXPECT_EQ(mail.Received(), 0);
}

TEST_F(TEmailDialogTest, OkAndTestNeedARecipientWithAnAt) {
  TEmailSettings settings = Smtp("smtp.example.org", 587, 1);
  std::string to = "ops.example.org";
  struct TState {
    bool Ok, Test, HostEnabled;
  };
  // The dialog's controls cannot be asked once it has closed, so their states are copied while it
  // is open and compared afterwards.
  std::vector<TState> states;
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmEmailSettings");
    ASSERT_NE(dlg, nullptr);
    auto snap = [&] {
      states.push_back({Child<wxButton>(dlg, "btOK")->IsEnabled(),
                        Child<wxButton>(dlg, "btTest")->IsEnabled(),
                        Child<wxTextCtrl>(dlg, "leHost")->IsEnabled()});
    };
    snap();  // no "@"
    // Smtp leaves automatic sending off, so this click turns it on.
    ClickControl(Child<wxCheckBox>(dlg, "cbUseCloud"));
    snap();  // automatic sending, still no "@"
    TypeInto(Child<wxTextCtrl>(dlg, "leHost"), "");
    TypeInto(Child<wxTextCtrl>(dlg, "leTo"), "ops@example.org");
    snap();  // automatic sending, empty host, "@": usable
    ClickControl(Child<wxButton>(dlg, "btOK"));
  });
  ASSERT_TRUE(EmailSettingsDialog(nullptr, settings, to));
  // Checked before the indexing below, because steps that stopped early would have left fewer than
  // three entries.
  ASSERT_EQ(states.size(), 3u);
  EXPECT_FALSE(states[0].Ok);
  EXPECT_FALSE(states[0].Test);
  EXPECT_TRUE(states[0].HostEnabled);
  EXPECT_FALSE(states[1].Ok);
  EXPECT_FALSE(states[1].HostEnabled);  // the server fields belong to the user's own server only
  EXPECT_TRUE(states[2].Ok);
  EXPECT_TRUE(states[2].Test);
  EXPECT_TRUE(settings.UseCloud);
  EXPECT_EQ(to, "ops@example.org");
}

TEST_F(TEmailDialogTest, OkOnPlainSmtpWithAPasswordAsksFirst) {
  int asked = 0;
  bool stillOpen = false;
  TBoxAnswerer boxes([&](const TSeenBox&) { return asked++ == 0 ? 1 : 0; });  // No, then Yes
  TEmailSettings settings = Smtp("smtp.example.org", 25, 1, "alice", "pw");
  std::string to = "ops@example.org";
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmEmailSettings");
    ASSERT_NE(dlg, nullptr);
    // SetSelection sends no event, and the settings came in with type 1. The question can
    // therefore appear only if the dialog reads the choice when OK is pressed.
    Child<wxChoice>(dlg, "cmbType")->SetSelection(0);
    ClickControl(Child<wxButton>(dlg, "btOK"));
    ASSERT_TRUE(boxes.WaitForBoxes(1));
    S().Pump(50);
    // Answering No must return to the dialog with nothing saved, so that the user can still change
    // the encryption.
    stillOpen = ModalOpen("fmEmailSettings");
    ClickControl(Child<wxButton>(dlg, "btOK"));
    // Ending the steps earlier would let RunInModal cancel the dialog while the second question is
    // still being handled, and the result would be false.
    S().WaitUntil([] { return !ModalOpen("fmEmailSettings"); });
  });
  ASSERT_TRUE(EmailSettingsDialog(nullptr, settings, to));
  EXPECT_TRUE(stillOpen);
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].Icon, "question");
  EXPECT_EQ(boxes.Boxes()[0].Buttons, (std::vector<std::string>{"Yes", "No"}));
  EXPECT_NE(boxes.Boxes()[0].Text.find("not encrypted"), std::string::npos);
  EXPECT_EQ(settings.SmtpType, 0);
  EXPECT_EQ(settings.Password, "pw");
}

TEST_F(TEmailDialogTest, NoQuestionWithEncryptionOrWithoutAPassword) {
  // Each entry misses part of the condition: the first has a password but is encrypted, the second
  // has a user without a password, the third has neither.
  for (const auto& s : {Smtp("h", 25, 1, "alice", "pw"), Smtp("h", 25, 0, "alice", ""), Smtp("h", 25, 0)}) {
    // If a question did appear, it would be recorded and answered with its first button, so the
    // test would fail on the check below instead of hanging.
    TBoxAnswerer boxes;
    TEmailSettings settings = s;
    std::string to = "ops@example.org";
    RunInModal([&] {
      wxWindow* dlg = WaitForDialog("fmEmailSettings");
      ASSERT_NE(dlg, nullptr);
      ClickControl(Child<wxButton>(dlg, "btOK"));
    });
    EXPECT_TRUE(EmailSettingsDialog(nullptr, settings, to));
    EXPECT_TRUE(boxes.Boxes().empty());
  }
}

TEST_F(TEmailDialogTest, NoClosingWhileSendingAndNoCompletionAfterTheWindowWent) {
  // A server that takes the connection and never greets: the test message hangs until the time-out.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed address asks for port 0, which lets the system pick a free one; getsockname then
  // reports the number for the settings.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  // Shorter than the fixture's 10 seconds, yet long enough for the steps to try closing the window
  // while the send is still hanging.
  GetEmailSender().TimeoutMs = 1500;

  TBoxAnswerer boxes;
  TEmailSettings settings = Smtp("127.0.0.1", ntohs(addr.sin_port), 0);
  std::string to = "ops@example.org";
  bool busy = false, openAfterEscape = false;
  RunInModal([&] {
    auto* dlg = dynamic_cast<wxDialog*>(WaitForDialog("fmEmailSettings"));
    ASSERT_NE(dlg, nullptr);
    ClickControl(Child<wxButton>(dlg, "btTest"));
    busy = !Child<wxButton>(dlg, "btCancel")->IsEnabled() && !Child<wxButton>(dlg, "btOK")->IsEnabled();
    // Close and Escape reach the dialog by different ways, and both must be refused while a send
    // is running.
    dlg->Close();
    S().Key(XK_Escape);
    S().Pump(100);
    openAfterEscape = dlg->IsShown() && ModalOpen("fmEmailSettings");
    // The window goes anyway, as when the program ends from the tray.
    dlg->EndModal(wxID_CANCEL);
  });
  EXPECT_FALSE(EmailSettingsDialog(nullptr, settings, to));
  EXPECT_TRUE(busy);
  EXPECT_TRUE(openAfterEscape);
  // The send fails after its time-out; its completion must not reach the window that is gone.
  S().WaitUntil([] { return GetEmailSender().RunningSends() == 0; }, 10000);
  // The sender may be done while its completion still waits in the event queue. Pumping lets it
  // run, and boxes is still alive to record an error box if one were shown.
  S().Pump(300);
  EXPECT_TRUE(boxes.Boxes().empty());
  // Closed only now: closing it during the send would reset the waiting connection and end the
  // send before its time-out.
  close(listener);
}

TEST_F(TEmailDialogTest, EscapeCancelsAfterATest) {
  TMailPeer mail("plain", "alice@x.test", "correct horse");
  ASSERT_TRUE(mail.Ok()) << mail.Output();
  TBoxAnswerer boxes;
  TEmailSettings settings = Smtp("127.0.0.1", mail.Port(), 0, "alice@x.test", "correct horse");
  std::string to = "ops@example.org";
  bool closedByEscape = false;
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmEmailSettings");
    ASSERT_NE(dlg, nullptr);
    // The test disables the focused Test button while it runs; the keyboard must still reach the dialog.
    ClickControl(Child<wxButton>(dlg, "btTest"));
    ASSERT_TRUE(boxes.WaitForBoxes(1));
    // The box can be recorded before the dialog has left its busy state, in which Escape is
    // refused; an enabled Cancel button marks the end of that state.
    ASSERT_TRUE(S().WaitUntil([&] { return Child<wxButton>(dlg, "btCancel")->IsEnabled(); }));
    // Called again for its side effect: it makes the dialog the active window once more after the
    // box had taken that place, so the key press goes to it.
    ASSERT_NE(WaitForDialog("fmEmailSettings"), nullptr);
    S().Key(XK_Escape);
    closedByEscape = S().WaitUntil([] { return !ModalOpen("fmEmailSettings"); });
  });
  EXPECT_FALSE(EmailSettingsDialog(nullptr, settings, to));
  EXPECT_TRUE(closedByEscape);
  // Just the box with the test's result; cancelling with Escape asks nothing further.
  EXPECT_EQ(boxes.Boxes().size(), 1u);
}
