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
  EXPECT_EQ(store.LookupPassword(alice), "");
  EXPECT_TRUE(store.StorePassword(bob, ""));  // an empty password removes it
  EXPECT_EQ(other.LookupPassword(bob), "");
}

TEST_F(TSecretStoreTest, WithoutAKeyringThePasswordLastsTheSession) {
  TScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"), display("DISPLAY", nullptr);
  TSecretStore store;
  const TEmailAccount alice{"mail.example.com", 587, "alice@example.com"};
  EXPECT_FALSE(store.StorePassword(alice, "correct horse"));
  EXPECT_TRUE(store.SessionOnly());
  EXPECT_EQ(store.LookupPassword(alice), "correct horse");
  EXPECT_NE(store.LastError(), "");
  EXPECT_EQ(store.LastError().find("correct horse"), std::string::npos);
  EXPECT_EQ(store.SessionOnlyText(),
            "No keyring service is available, so the e-mail password is kept only until the program ends.");
  GetLanguage().SetLanguage("German");
  EXPECT_NE(store.SessionOnlyText().find("Schlüsselbund"), std::string::npos);
  GetLanguage().SetLanguage("English");
  store.ClearPassword(alice);
  EXPECT_EQ(store.LookupPassword(alice), "");
}
