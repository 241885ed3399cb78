// The e-mail alert configuration as the windows use it: the EMAIL_ settings, whether e-mail is usable, and
// the dialog "Email Settings" with its test message.
//
// Keys: EMAIL_USE_CLOUD (default 1), EMAIL_SMTP_HOST, EMAIL_SMTP_PORT (587), EMAIL_SMTP_TYPE (1: STARTTLS),
// EMAIL_USER, EMAIL_TO. The password is never stored with the settings: it lives in the desktop's keyring
// (GetSecretStore) under the account (server, port, user, encryption), so a changed server, port, user or
// encryption finds no password until the user gives it for them. A password found in EMAIL_PASS of the
// program's own database (written by older versions) moves to the keyring the first time the settings are
// read with their password, and the key is cleared once the keyring holds it; a configuration import never
// brings one there.
#pragma once

#include "desktop/email.h"
#include "desktop/secret_store.h"

#include <string>

class TSettingRows;
class wxWindow;

// Reads the keys into Settings and Recipients. With WithPassword, the password comes from the keyring (and a
// password of an older version moves there); without it, the keyring is not touched and Password is empty
// (for the once-a-second test of whether e-mail is usable).
void LoadEmailSettings(TEmailSettings& Settings, std::string& Recipients, bool WithPassword = true);
// Writes the six keys (stored with the settings' next save) and files the password in the keyring under the
// account (an empty password removes it; the password of the account used before is removed when the account
// changed); a password left in EMAIL_PASS by an older version is cleared. False when the keyring could not
// take the password: it is then kept for this session only (GetSecretStore().SessionOnlyText() says so).
bool SaveEmailSettings(const TEmailSettings& Settings, const std::string& Recipients);
// The keys of rows apart from the store (a configuration about to be imported), without a password.
void EmailSettingsFrom(const TSettingRows& Rows, TEmailSettings& Settings, std::string& Recipients);
// The keyring account of the settings.
TEmailAccount EmailAccountOf(const TEmailSettings& Settings);
// The recipients contain "@", and a server is set or automatic sending is on.
bool IsEmailConfigured(const TEmailSettings& Settings, const std::string& Recipients);
// The stored configuration is usable (the keyring is not asked).
bool EmailConfigured();

// The dialog on the caller's settings and recipients; true on OK, both then hold the dialog's values.
bool EmailSettingsDialog(wxWindow* Owner, TEmailSettings& Settings, std::string& Recipients);
