// Helpers for the database tests: a private XDG home with the process-wide stores reset, and a second
// process that holds an exclusive lock on a database file.
#pragma once

#include "core/settings.h"
#include "core/storage.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Every test gets its own data folder; the singletons made during the test are freed at its end. The ping
// tests run cycles of a few milliseconds, far shorter than the settings dialog allows: any interval and
// time-out from 1 ms on are taken while a test runs (a test of the real range sets it again).
class TCoreDBTest : public testing::Test {
 protected:
  void SetUp() override {
    FreeSettingsManager();
    FreeLocalSettings();
    FreeDatabase();
    Home_ = std::make_unique<TTempXdgHome>();
    FastInterval_ = std::make_unique<TScopedSettingRange>(ksPingInterval, 1, 300000);
    FastTimeout_ = std::make_unique<TScopedSettingRange>(ksTimeout, 1, 60000);
  }
  void TearDown() override {
    FreeSettingsManager();
    FreeLocalSettings();
    FreeDatabase();
    FastTimeout_.reset();
    FastInterval_.reset();
    Home_.reset();
  }
  std::string DataDir() const { return Home_->DataHome() + "/Quorvane/Pulsarin"; }
  std::string DbPath() const { return DataDir() + "/Pulsarin.db"; }

  std::unique_ptr<TTempXdgHome> Home_;
  std::unique_ptr<TScopedSettingRange> FastInterval_, FastTimeout_;
};

// Runs the sqlite3 command on a file with a script; returns its output (the test fails on a non-zero exit).
inline std::string RunSqlite(const std::string& Path, const std::string& Script) {
  std::string out;
  const int rc = RunProgram({SystemTool("sqlite3"), Path, Script}, &out);
  EXPECT_EQ(rc, 0) << out;
  return out;
}

// The sqlite3 command holding BEGIN EXCLUSIVE on a file until Release or its end.
class TLockingPeer {
 public:
  explicit TLockingPeer(const std::string& Path)
      : Peer_({SystemTool("sqlite3"), Path}, {}, /*KeepStdin=*/true) {
    Peer_.WriteStdin("BEGIN EXCLUSIVE;\nSELECT 'peer-' || 'locked';\n");
    Locked_ = Peer_.WaitForOutput("peer-locked");
  }
  bool Locked() const { return Locked_; }
  void Release() {
    Peer_.WriteStdin("COMMIT;\nSELECT 'peer-' || 'released';\n");
    EXPECT_TRUE(Peer_.WaitForOutput("peer-released")) << Peer_.Output();
  }
  std::string Output() const { return Peer_.Output(); }

 private:
  TPeerProcess Peer_;
  bool Locked_ = false;
};

#define REQUIRE_SQLITE_TOOL()                                                                  \
  do {                                                                                         \
    if (SystemTool("sqlite3").empty()) GTEST_SKIP() << "the sqlite3 command is not installed"; \
  } while (0)
