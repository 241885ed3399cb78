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
                                  {"security", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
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

// Owns the GError that a libsecret call may set. GLib expects the pointer to be null on entry, so
// one guard can serve several calls only while no earlier one has failed.
struct TErrorGuard {
  GError* Error = nullptr;
  ~TErrorGuard() {
    if (Error) g_error_free(Error);
  }
  std::string Text() const { return Error && Error->message ? Error->message : "unknown error"; }
};

}  // namespace

// Key of Memory_ only; the keyring uses the schema's attributes instead. User "ann", host "smtp",
// port 587 and type 1 give "ann\nsmtp\n587\n1".
std::string TSecretStore::Key(const TEmailAccount& Account) {
  return Account.User + "\n" + Account.Host + "\n" + std::to_string(Account.Port) + "\n" +
         std::to_string(Account.SmtpType);
}

namespace {

// The password an earlier version filed for the server, port and user without an encryption; empty when
// there is none (or the keyring cannot be read: Error says so).
std::string LegacyPassword(const TEmailAccount& Account, TErrorGuard& Error) {
  // The search names no "security", so it also matches items that have one. SECRET_SEARCH_ALL is
  // needed because the default returns a single match, which might be such an item and hide the
  // older one.
  GList* items = secret_password_search_sync(
      &kSchema, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr,
      &Error.Error, "host", Account.Host.c_str(), "port", static_cast<int>(Account.Port), "user",
      Account.User.c_str(), nullptr);
  std::string password;
  for (GList* i = items; i && password.empty() && !Error.Error; i = i->next) {
    auto* item = static_cast<SecretRetrievable*>(i->data);
    GHashTable* attributes = secret_retrievable_get_attributes(item);
    // Only an item without the "security" attribute counts; one filed for another encryption must
    // not be handed out for this account.
    const bool legacy = attributes && !g_hash_table_contains(attributes, "security");
    if (attributes) g_hash_table_unref(attributes);
    if (!legacy) continue;
    SecretValue* value = secret_retrievable_retrieve_secret_sync(item, nullptr, &Error.Error);
    if (value) {
      if (const gchar* text = secret_value_get_text(value)) password = text;
      secret_value_unref(value);
    }
  }
  // Frees the list together with the reference it holds on each item; password is a copy by then.
  g_list_free_full(items, g_object_unref);
  return password;
}

}  // namespace

// Takes M_ itself, and the mutex is not recursive, so callers must have released it before the
// call.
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
  // One password per server, port and user: one filed for another encryption (or by an earlier version
  // without one) goes.
  secret_password_clear_sync(&kSchema, nullptr, &error.Error, "host", Account.Host.c_str(), "port",
                             static_cast<int>(Account.Port), "user", Account.User.c_str(), nullptr);
  gboolean ok = false;
  // Finding nothing to clear sets no error, so a first store passes here. After a real error the
  // store is skipped and ok stays false, which leads to the memory fallback below.
  if (!error.Error)
    ok = secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), Password.c_str(),
                                    nullptr, &error.Error, "host", Account.Host.c_str(), "port",
                                    static_cast<int>(Account.Port), "user", Account.User.c_str(), "security",
                                    static_cast<int>(Account.SmtpType), nullptr);
  if (ok && !error.Error) {
    std::lock_guard<std::mutex> lock(M_);
    Memory_.erase(Key(Account));
    // Other accounts may still have passwords in memory only, so the flag falls only when the last
    // of them is gone. LastError_ keeps its old text.
    if (Memory_.empty()) SessionOnly_ = false;
    return true;
  }
  {
    // The scope ends the lock before Failed locks M_ again; without it the thread would deadlock.
    std::lock_guard<std::mutex> lock(M_);
    Memory_[Key(Account)] = Password;
  }
  Failed("the password could not be stored in the keyring: " + error.Text());
  return false;
}

std::string TSecretStore::LookupPassword(const TEmailAccount& Account) {
  {
    // Memory is asked first because an entry there comes from a store the keyring did not take,
    // and so is newer than anything the keyring may still hold. A successful store erases the
    // entry.
    std::lock_guard<std::mutex> lock(M_);
    if (auto it = Memory_.find(Key(Account)); it != Memory_.end()) return it->second;
  }
  TErrorGuard error;
  gchar* password = secret_password_lookup_sync(
      &kSchema, nullptr, &error.Error, "host", Account.Host.c_str(), "port", static_cast<int>(Account.Port),
      "user", Account.User.c_str(), "security", static_cast<int>(Account.SmtpType), nullptr);
  // A null password means "not found" only when no error is set, so the error is tested first.
  if (error.Error) {
    Failed("the keyring could not be read: " + error.Text());
    return {};
  }
  if (password) {
    std::string result(password);
    secret_password_free(password);  // wipes the keyring's copy
    return result;
  }
  // The guard is still empty here, so it can be passed on for a second round of calls.
  std::string legacy = LegacyPassword(Account, error);
  if (error.Error) {
    Failed("the keyring could not be read: " + error.Text());
    return {};
  }
  // A lookup can therefore write: StorePassword clears the old item and files the password with
  // Account's encryption, so the next lookup finds it directly. If the keyring refuses, the
  // password goes to memory; the caller gets it either way.
  if (!legacy.empty()) StorePassword(Account, legacy);
  return legacy;
}

void TSecretStore::ClearPassword(const TEmailAccount& Account) {
  {
    std::lock_guard<std::mutex> lock(M_);
    Memory_.erase(Key(Account));
  }
  TErrorGuard error;
  // Leaving out "security" makes the call match the items of every encryption for this host, port
  // and user.
  secret_password_clear_sync(&kSchema, nullptr, &error.Error, "host", Account.Host.c_str(), "port",
                             static_cast<int>(Account.Port), "user", Account.User.c_str(), nullptr);
  // There is no return value; a failure shows only in the log, SessionOnly and LastError.
  if (error.Error) Failed("the keyring could not be changed: " + error.Text());
}

bool TSecretStore::SessionOnly() const {
  std::lock_guard<std::mutex> lock(M_);
  return SessionOnly_;
}

std::string TSecretStore::LastError() const {
  // The lock covers the copy of the string, which Failed may be replacing on another thread.
  std::lock_guard<std::mutex> lock(M_);
  return LastError_;
}

std::string TSecretStore::SessionOnlyText() const {
  // SessionOnly releases M_ before it returns, so the translation runs without the lock.
  if (!SessionOnly()) return {};
  return GetLanguage().Translate(
      "No keyring service is available, so the e-mail password is kept only until the program ends.");
}

TSecretStore& GetSecretStore() {
  // Initialised on the first call, once even when several threads arrive together.
  static TSecretStore store;
  return store;
}
