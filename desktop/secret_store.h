// TSecretStore: the e-mail password in the desktop's Secret Service (the user's keyring), never in the
// database, a log or an export.
//
// A password is filed under its account: the SMTP server, its port, the user name and the encryption the
// user chose with them. So a configuration changed by any other way than the e-mail settings (an import, a
// hand-edited database) finds no password for a server, a port, a user or an encryption the password was not
// given for, and sends none until the user enters it again. Where no Secret Service answers (no session bus,
// no keyring daemon), the password is kept in this process only, for the rest of the session, and
// SessionOnly() tells the caller to say so.
//
// Calls block while the keyring answers (a local bus round trip; an unlock prompt may appear). Safe from any
// thread; the program calls them from the GUI thread when it reads or saves the e-mail settings.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

struct TEmailAccount {
  std::string Host;
  int32_t Port = 0;
  std::string User;
  uint8_t SmtpType = 1;  // 0 plain, 1 STARTTLS, 2 TLS
};

class TSecretStore {
 public:
  // Files Password under Account, in place of any password of the same server, port and user (an empty
  // password removes it). False when the keyring could not take it: the password is then kept for this
  // session only.
  bool StorePassword(const TEmailAccount& Account, const std::string& Password);
  // The password of Account: from the keyring, else from this session's memory; empty when there is none.
  // A password that an earlier version filed without its encryption is taken as the password of Account's
  // encryption and filed so from then on.
  std::string LookupPassword(const TEmailAccount& Account);
  // Removes the passwords of Account's server, port and user (whatever their encryption) from the keyring
  // and from memory.
  void ClearPassword(const TEmailAccount& Account);

  // True once the keyring failed and passwords live in memory only.
  bool SessionOnly() const;
  // The keyring's last error, for a log or a detail line (never holds a password).
  std::string LastError() const;
  // SessionOnly as a sentence for the user, in the current language; empty while the keyring works.
  std::string SessionOnlyText() const;

 private:
  void Failed(std::string Error);
  static std::string Key(const TEmailAccount& Account);

  mutable std::mutex M_;
  bool SessionOnly_ = false;
  std::string LastError_;
  std::map<std::string, std::string> Memory_;  // account key -> password, when the keyring failed
};

// The process-wide store, created on first use.
TSecretStore& GetSecretStore();
