// The e-mail alert configuration as the windows use it: the EMAIL_ settings, whether e-mail is usable, and
// the dialog "Email Settings" with its test message.
//
// Keys: EMAIL_USE_CLOUD (default 1), EMAIL_SMTP_HOST, EMAIL_SMTP_PORT (587), EMAIL_SMTP_TYPE (1: STARTTLS),
// EMAIL_USER, EMAIL_TO. The password is never stored with the settings: it lives in the desktop's keyring
// (GetSecretStore) under the account (server, port, user). A password found in EMAIL_PASS (written by older
// versions) moves to the keyring the first time the settings are read with their password, and the key is
// cleared once the keyring holds it.
#pragma once

#include "desktop/email.h"

#include <string>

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
// The recipients contain "@", and a server is set or automatic sending is on.
bool IsEmailConfigured(const TEmailSettings& Settings, const std::string& Recipients);
// The stored configuration is usable (the keyring is not asked).
bool EmailConfigured();

// The dialog on the caller's settings and recipients; true on OK, both then hold the dialog's values.
bool EmailSettingsDialog(wxWindow* Owner, TEmailSettings& Settings, std::string& Recipients);
