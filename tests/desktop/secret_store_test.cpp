/*
 * Checks where an e-mail password goes when it is stored, who gets it back and what removes it,
 * with a keyring and without one. The keyring tests write through one store and read through
 * another, so a match must have travelled through the keyring rather than an object's memory. Each
 * of them creates the keyring session before any store and is skipped when the session cannot run.
 * Lookups answer with an empty string when nothing fits, so that is how absence is tested
 * throughout.
 */
#include "desktop/secret_store.h"

#include "core/lang.h"
#include "tests/desktop/desktop_peers.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <string>

namespace {

// Every test starts without a cached connection to a Secret Service of an earlier test.
class TSecretStoreTest : public testing::Test {
 protected:
  // libsecret caches one service proxy for the process. This runs after the test body's locals,
  // including its keyring session, are destroyed; without it the next test could be handed a proxy
  // to a service that has ended.
  void TearDown() override { secret_service_disconnect(); }
};

}  // namespace

TEST_F(TSecretStoreTest, PasswordsLiveInTheKeyring) {
  TKeyringSession keyring;
  if (!keyring.Ok()) GTEST_SKIP() << keyring.Error();
  TSecretStore store;
  const TEmailAccount alice{"mail.example.com", 587, "alice@example.com"};
  const TEmailAccount bob{"mail.example.com", 587, "bob@example.com"};
  const TEmailAccount alice465{"mail.example.com", 465, "alice@example.com"};
  EXPECT_EQ(store.LookupPassword(alice), "");
  ASSERT_TRUE(store.StorePassword(alice, "correct horse")) << store.LastError();
  ASSERT_TRUE(store.StorePassword(bob, "battery staple")) << store.LastError();
  EXPECT_FALSE(store.SessionOnly());
  EXPECT_EQ(store.SessionOnlyText(), "");
  // A second store reads the keyring, not this object's memory.
  TSecretStore other;
  EXPECT_EQ(other.LookupPassword(alice), "correct horse");
  EXPECT_EQ(other.LookupPassword(bob), "battery staple");
  EXPECT_EQ(other.LookupPassword(alice465), "");  // another account
  ASSERT_TRUE(store.StorePassword(alice, "new password"));
  EXPECT_EQ(other.LookupPassword(alice), "new password");
  other.ClearPassword(alice);
  // This store wrote the password itself, yet must miss it once another store has cleared it:
  // after a successful save the keyring alone answers.
  EXPECT_EQ(store.LookupPassword(alice), "");
  EXPECT_TRUE(store.StorePassword(bob, ""));  // an empty password removes it
  EXPECT_EQ(other.LookupPassword(bob), "");
}

TEST_F(TSecretStoreTest, WithoutAKeyringThePasswordLastsTheSession) {
  // The address names a socket that does not exist, so connecting to the bus fails. Both overrides
  // come before the store so that they cover its first call.
  TScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"), display("DISPLAY", nullptr);
  TSecretStore store;
  const TEmailAccount alice{"mail.example.com", 587, "alice@example.com"};
  // False means "not in the keyring", not "lost": the same object still returns the password
  // below.
  EXPECT_FALSE(store.StorePassword(alice, "correct horse"));
  EXPECT_TRUE(store.SessionOnly());
  EXPECT_EQ(store.LookupPassword(alice), "correct horse");
  EXPECT_NE(store.LastError(), "");
  // The error text may be displayed, so it must not quote the password.
  EXPECT_EQ(store.LastError().find("correct horse"), std::string::npos);
  EXPECT_EQ(store.SessionOnlyText(),
            "No keyring service is available, so the e-mail password is kept only until the program ends.");
  // The text follows the language at the time of the call, not at the failed save. The language is
  // process-wide, hence the return to English for later tests.
  GetLanguage().SetLanguage("German");
  EXPECT_NE(store.SessionOnlyText().find("Schlüsselbund"), std::string::npos);
  GetLanguage().SetLanguage("English");
  store.ClearPassword(alice);
  EXPECT_EQ(store.LookupPassword(alice), "");
}

TEST_F(TSecretStoreTest, APasswordServesOnlyTheEncryptionItWasGivenFor) {
  TKeyringSession keyring;
  if (!keyring.Ok()) GTEST_SKIP() << keyring.Error();
  TSecretStore store;
  // The fourth field is SmtpType. The three accounts differ only there (2, 0 and 1), so it alone
  // decides the lookups below.
  const TEmailAccount tls{"mail.example.com", 587, "alice@example.com", 2};
  TEmailAccount plain = tls;
  plain.SmtpType = 0;
  TEmailAccount startTls = tls;
  startTls.SmtpType = 1;
  ASSERT_TRUE(store.StorePassword(tls, "correct horse")) << store.LastError();
  TSecretStore other;
  EXPECT_EQ(other.LookupPassword(tls), "correct horse");
  EXPECT_EQ(other.LookupPassword(plain), "");
  EXPECT_EQ(other.LookupPassword(startTls), "");
  // One password per server, port and user: filing it for another encryption takes it from the first.
  ASSERT_TRUE(store.StorePassword(startTls, "battery staple"));
  EXPECT_EQ(other.LookupPassword(startTls), "battery staple");
  EXPECT_EQ(other.LookupPassword(tls), "");
  other.ClearPassword(plain);  // every encryption of the account
  EXPECT_EQ(store.LookupPassword(startTls), "");
}

TEST_F(TSecretStoreTest, AnEarlierVersionsPasswordIsBoundToTheFirstEncryptionThatAsksForIt) {
  TKeyringSession keyring;
  if (!keyring.Ok()) GTEST_SKIP() << keyring.Error();
  // The item as an earlier version filed it: the same schema, without the encryption.
  const SecretSchema earlier = {"com.quorvane.Pulsarin.Smtp",
                                SECRET_SCHEMA_NONE,
                                {{"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                 {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
                                 {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                 {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                0,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr};
  GError* error = nullptr;
  // Filed directly through libsecret, because the store would add the encryption. The attribute
  // pairs must match the schema's types, with the port as an integer, and end with a null.
  ASSERT_TRUE(secret_password_store_sync(&earlier, SECRET_COLLECTION_DEFAULT, "earlier", "old secret",
                                         nullptr, &error, "host", "mail.example.com", "port", 587, "user",
                                         "bob", nullptr));
  ASSERT_EQ(error, nullptr);
  TSecretStore store;
  const TEmailAccount startTls{"mail.example.com", 587, "bob", 1};
  TEmailAccount plain = startTls;
  plain.SmtpType = 0;
  // This lookup also writes: it binds the item to type 1. The order matters, since asking with
  // type 0 first would bind it to 0 instead.
  EXPECT_EQ(store.LookupPassword(startTls), "old secret");
  // Bound now: a configuration that turns the encryption off does not find it.
  EXPECT_EQ(TSecretStore().LookupPassword(plain), "");
  EXPECT_EQ(TSecretStore().LookupPassword(startTls), "old secret");
}
