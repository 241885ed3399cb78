// The table of settings: hostile stored values are held within the dialog's range by the readers and refused
// by the import check, and a monitor started on a hand-edited database pings no faster than the dialog
// allows.
#include "core/setting_table.h"

#include "base/date_time.h"
#include "base/format.h"
#include "base/strings.h"
#include "core/host_manager.h"
#include "core/ping_provider.h"
#include "core/settings.h"
#include "tests/core/db_test_util.h"
#include "tests/core/fake_net.h"

#include <gtest/gtest.h>

#include <set>

namespace {

bool Contains(const std::string& Text, const std::string& Part) {
  return Text.find(Part) != std::string::npos;
}

// Values a broken or hostile file may hold for any number setting.
std::vector<std::string> HostileNumbers(const TSettingDef& D) {
  return {"0",
          "-1000",
          "99999999999",
          "-99999999999",
          "NaN",
          "12abc",
          "1e3",
          " 5",
          IntToStr(static_cast<int64_t>(D.Min) - 1),
          IntToStr(static_cast<int64_t>(D.Max) + 1),
          "2147483647",
          "-2147483648"};
}

}  // namespace

TEST(TSettingTable, NamesAreUniqueAndDefaultsLieInTheirRange) {
  std::set<std::string> names;
  for (const TSettingDef& d : SettingDefs()) {
    SCOPED_TRACE(d.Name);
    EXPECT_TRUE(names.insert(UpperCase(d.Name)).second);
    EXPECT_EQ(FindSettingDef(LowerCase(d.Name)), &d);
    if (d.Type == stpText) {
      EXPECT_GT(d.MaxChars, 0u);
      continue;
    }
    EXPECT_LE(d.Min, d.Default);
    EXPECT_LE(d.Default, d.Max);
    EXPECT_EQ(d.Min % d.Unit, 0);
    EXPECT_EQ(SettingValueFault(d, IntToStr(d.Default)), "");
  }
  EXPECT_EQ(FindSettingDef("NO_SUCH_SETTING"), nullptr);
  EXPECT_EQ(SettingDefs().size(), kSettingCount);
  // The ranges the dialog shows.
  EXPECT_EQ(SettingDef(ksPingInterval).Min / SettingDef(ksPingInterval).Unit, 1);
  EXPECT_EQ(SettingDef(ksPingInterval).Max / SettingDef(ksPingInterval).Unit, 300);
  EXPECT_EQ(SettingDef(ksTimeout).Max / SettingDef(ksTimeout).Unit, 60);
  EXPECT_EQ(SettingDef(ksAlertCooldownMins).Min, 1);
  EXPECT_EQ(SettingDef(ksEmailSmtpType).Max, 2);
}

TEST(TSettingTable, HostileNumbersAreHeldInRangeByReadersAndRefusedByTheImportCheck) {
  for (const TSettingDef& d : SettingDefs()) {
    if (d.Type == stpText) continue;
    for (const std::string& v : HostileNumbers(d)) {
      SCOPED_TRACE(std::string(d.Name) + " = \"" + v + "\"");
      const int32_t read = SettingNumber(d, v);
      if (d.Type == stpBool) {
        // A Boolean reads as true when not 0, as it always did; only the import is strict.
        EXPECT_TRUE(read == d.Default || read == StrToIntDef(v, d.Default));
      } else {
        EXPECT_GE(read, d.Min);
        EXPECT_LE(read, d.Max);
      }
      const std::optional<int64_t> number = TryStrToInt64(v);
      const bool inRange = number && *number >= d.Min && *number <= d.Max;
      const std::string fault = SettingValueFault(d, v);
      if (inRange) {
        EXPECT_EQ(fault, "");
        continue;
      }
      EXPECT_TRUE(Contains(fault, d.Name)) << fault;
      EXPECT_TRUE(Contains(fault, Format("from %d to %d", {d.Min, d.Max}))) << fault;
    }
  }
  // Nothing stored: the default, and nothing to refuse.
  EXPECT_EQ(SettingNumber(SettingDef(ksPingInterval), ""), 1000);
  EXPECT_EQ(SettingValueFault(SettingDef(ksPingInterval), ""), "");
  // A value the reader cannot read is its default, then held in range like any other.
  EXPECT_EQ(SettingNumber(SettingDef(ksAlertCooldownMins), "abc"), 15);
  EXPECT_EQ(SettingNumber(SettingDef(ksAlertCooldownMins), "0"), 1);
  EXPECT_EQ(SettingNumber(SettingDef(ksPingInterval), "-1000"), 1000);
  EXPECT_EQ(SettingNumber(SettingDef(ksPingInterval), "9000000"), 300000);
  EXPECT_EQ(SettingValueFault(SettingDef(ksPingInterval), "0"),
            "The setting PING_INTERVAL is \"0\"; it must be a whole number from 1000 to 300000.");
  EXPECT_EQ(SettingValueFault(SettingDef(ksAlertExec), "2"),
            "The setting ALERT_EXEC is \"2\"; it must be a whole number from 0 to 1.");
  // The shown value stays one short line.
  const std::string fault = SettingValueFault(SettingDef(ksTimeout), "1\n2" + std::string(100, 'x'));
  EXPECT_FALSE(Contains(fault, "\n")) << fault;
  EXPECT_TRUE(Contains(fault, "1?2xxx")) << fault;
  EXPECT_LT(fault.size(), 140u) << fault;
}

TEST(TSettingTable, ColourSettingsTakeSystemColours) {
  const TSettingDef& back = SettingDef(ksBackColor);
  const struct {
    const char* Stored;
    bool Taken;    // by the import check
    int32_t Read;  // by the readers
  } cases[] = {
      {"-16777201", true, -16777201},  // $FF00000F, the button face
      {"-16777216", true, -16777216},  // the first system colour
      {"-16777186", true, -16777186},  // the last one
      {"$FF00000F", true, -16777201},  // eight hexadecimal digits spell the 32-bit pattern
      {"0xFF000000", true, -16777216},
      {"$FFFFFFFF", false, 0x808080},  // no colour, and out of range as a number: the default
      {"-16777185", false, 0},         // no system colour: held in range like any other number
      {"-1", false, 0},
      {"16777215", true, 0xFFFFFF},
      {"16777216", false, 0xFFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    EXPECT_EQ(SettingValueFault(back, c.Stored).empty(), c.Taken);
    EXPECT_EQ(SettingNumber(back, c.Stored), c.Read);
  }
  // Only colour settings: a number setting holds the same value in its range.
  EXPECT_EQ(SettingNumber(SettingDef(ksTileSize), "-16777201"), 0);
  EXPECT_NE(SettingValueFault(SettingDef(ksTileSize), "-16777201"), "");
}

TEST(TSettingTable, TextsLongerThanTheirLimitAreRefused) {
  const TSettingDef& args = SettingDef(ksExecArgs);
  EXPECT_EQ(SettingValueFault(args, std::string(args.MaxChars, 'a')), "");
  // Characters, not bytes.
  std::string umlauts;
  for (uint32_t i = 0; i < args.MaxChars; ++i) umlauts += "\xC3\xA4";
  EXPECT_EQ(SettingValueFault(args, umlauts), "");
  EXPECT_EQ(SettingValueFault(args, std::string(args.MaxChars + 1, 'a')),
            "The setting EXEC_ARGS is longer than 4096 characters.");
}

TEST(TSettingTable, ATestRangeStandsForTheTablesWhileItLives) {
  const TSettingDef& d = SettingDef(ksPingInterval);
  {
    TScopedSettingRange fast(ksPingInterval, 1, 500);
    EXPECT_EQ(SettingNumber(d, "40"), 40);
    EXPECT_EQ(SettingNumber(d, "0"), 1);
    EXPECT_EQ(SettingNumber(d, "1000"), 500);
    EXPECT_EQ(SettingValueFault(d, "40"), "");
    EXPECT_EQ(SettingValueFault(d, "0"),
              "The setting PING_INTERVAL is \"0\"; it must be a whole number from 1 to 500.");
  }
  EXPECT_EQ(SettingNumber(d, "40"), 1000);
  EXPECT_NE(SettingValueFault(d, "40"), "");
}

// ---- A hand-edited database at start ----

class TSettingTableStartTest : public TCoreDBTest {
 protected:
  void SetUp() override {
    TCoreDBTest::SetUp();
    // The dialog's range, not the fast one the other core tests ping with.
    for (TSettingKey k : {ksPingInterval, ksTimeout}) {
      const TSettingDef& d = SettingDef(k);
      Real_.push_back(std::make_unique<TScopedSettingRange>(k, d.Min, d.Max));
    }
  }
  void TearDown() override {
    Real_.clear();
    TCoreDBTest::TearDown();
  }
  // Stores Value under Name straight in the database file, as an editor would, before the settings load.
  void HandEdit(const std::vector<std::pair<std::string, std::string>>& Rows) {
    FreeSettingsManager();
    TPulsarinDB& db = GetDatabase();
    TSQLiteLockGuard lock(db);
    db.Prepare("INSERT OR REPLACE INTO SETTING (NAME, VALUE) VALUES (:NAME, :VALUE)");
    TSQLiteQueryGuard q(db);
    for (const auto& [name, value] : Rows) {
      db.BindText("NAME", name);
      db.BindText("VALUE", value);
      db.Execute();
    }
  }
  std::vector<std::unique_ptr<TScopedSettingRange>> Real_;
};

TEST_F(TSettingTableStartTest, EveryNumberSettingReadsWithinItsRange) {
  for (const char* value : {"0", "-1000", "99999999999", "NaN", "2147483647"}) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const TSettingDef& d : SettingDefs())
      if (d.Type == stpInteger || d.Type == stpColor) rows.emplace_back(d.Name, value);
    HandEdit(rows);
    TSettingsManager& s = GetSettingsManager();
    for (size_t k = 0; k < kSettingCount; ++k) {
      const TSettingDef& d = SettingDef(static_cast<TSettingKey>(k));
      if (d.Type != stpInteger && d.Type != stpColor) continue;
      SCOPED_TRACE(std::string(d.Name) + " = " + value);
      const int read = s.ReadInteger(static_cast<TSettingKey>(k));
      EXPECT_GE(read, d.Min);
      EXPECT_LE(read, d.Max);
    }
  }
}

TEST_F(TSettingTableStartTest, AMonitorOnAZeroIntervalPingsOncePerSecond) {
  HandEdit({{"PING_INTERVAL", "0"}, {"TIMEOUT", "-5"}});
  auto net = std::make_shared<TFakeNet>();
  THostManager manager;
  manager.ProviderFactory = [net] {
    return std::make_unique<TPingProvider>(std::make_unique<TFakePing>(net),
                                           std::make_unique<TFakeHostInfo>(net));
  };
  manager.AddHost("127.0.0.1", "");
  const uint64_t start = GetTickCount64();
  manager.Start();
  ASSERT_TRUE(net->WaitForCalls(3));
  manager.Stop();
  const uint64_t elapsed = GetTickCount64() - start;
  // One echo at the start, then one per second at most; a loaded machine only sends fewer.
  EXPECT_LE(net->CallCount(), elapsed / 1000 + 1) << elapsed << " ms";
  std::lock_guard g(net->M);
  for (const TFakeNet::TCall& c : net->Calls) EXPECT_EQ(c.TimeoutMs, 1000u);
}
