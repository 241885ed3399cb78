// The e-mail password in the Secret Service, through libsecret.
#include "desktop/secret_store.h"

#include "base/log.h"
#include "core/lang.h"

#include <libsecret/secret.h>

#include <string_view>

namespace {

// The attributes a password is filed under. The schema name keeps other programs' items apart.
const SecretSchema kSchema = {"com.quorvane.Pulsarin.Smtp",
                              SECRET_SCHEMA_NONE,
                              {
                                  {"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
                                  {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                              },
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

struct TErrorGuard {
  GError* Error = nullptr;
  ~TErrorGuard() {
    if (Error) g_error_free(Error);
  }
  std::string Text() const { return Error && Error->message ? Error->message : "unknown error"; }
};

}  // namespace

std::string TSecretStore::Key(const TEmailAccount& Account) {
  return Account.User + "\n" + Account.Host + "\n" + std::to_string(Account.Port);
}

void TSecretStore::Failed(std::string Error) {
  LogError("keyring", Error);
  std::lock_guard<std::mutex> lock(M_);
  SessionOnly_ = true;
  LastError_ = std::move(Error);
}

bool TSecretStore::StorePassword(const TEmailAccount& Account, const std::string& Password) {
  if (Password.empty()) {
    ClearPassword(Account);
    return true;
  }
  const std::string label = "Pulsarin e-mail password for " + Account.User + " at " + Account.Host;
  TErrorGuard error;
  const gboolean ok = secret_password_store_sync(
      &kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), Password.c_str(), nullptr, &error.Error, "host",
      Account.Host.c_str(), "port", static_cast<int>(Account.Port), "user", Account.User.c_str(), nullptr);
  if (ok && !error.Error) {
    std::lock_guard<std::mutex> lock(M_);
    Memory_.erase(Key(Account));
    if (Memory_.empty()) SessionOnly_ = false;
    return true;
  }
  {
    std::lock_guard<std::mutex> lock(M_);
    Memory_[Key(Account)] = Password;
  }
  Failed("the password could not be stored in the keyring: " + error.Text());
  return false;
}

std::string TSecretStore::LookupPassword(const TEmailAccount& Account) {
  {
    std::lock_guard<std::mutex> lock(M_);
    if (auto it = Memory_.find(Key(Account)); it != Memory_.end()) return it->second;
  }
  TErrorGuard error;
  gchar* password =
      secret_password_lookup_sync(&kSchema, nullptr, &error.Error, "host", Account.Host.c_str(), "port",
                                  static_cast<int>(Account.Port), "user", Account.User.c_str(), nullptr);
  if (error.Error) {
    Failed("the keyring could not be read: " + error.Text());
    return {};
  }
  if (!password) return {};
  std::string result(password);
  secret_password_free(password);  // wipes the keyring's copy
  return result;
}

void TSecretStore::ClearPassword(const TEmailAccount& Account) {
  {
    std::lock_guard<std::mutex> lock(M_);
    Memory_.erase(Key(Account));
  }
  TErrorGuard error;
  secret_password_clear_sync(&kSchema, nullptr, &error.Error, "host", Account.Host.c_str(), "port",
                             static_cast<int>(Account.Port), "user", Account.User.c_str(), nullptr);
  if (error.Error) Failed("the keyring could not be changed: " + error.Text());
}

bool TSecretStore::SessionOnly() const {
  std::lock_guard<std::mutex> lock(M_);
  return SessionOnly_;
}

std::string TSecretStore::LastError() const {
  std::lock_guard<std::mutex> lock(M_);
  return LastError_;
}

std::string TSecretStore::SessionOnlyText() const {
  if (!SessionOnly()) return {};
  return GetLanguage().Translate(
      "No keyring service is available, so the e-mail password is kept only until the program ends.");
}

TSecretStore& GetSecretStore() {
  static TSecretStore store;
  return store;
}
