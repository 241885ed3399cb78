// The fixture of the dialog tests: a data folder of the test's own (real SQLite), the shared test desktop,
// boxes with the program's caption and translation, and the process-wide managers freed afterwards.
#pragma once

#include "core/host_manager.h"
#include "core/lang.h"
#include "core/tag_manager.h"
#include "gui/message_box.h"
#include "tests/core/db_test_util.h"
#include "tests/gui/dialog_driver.h"

class TDialogTest : public TCoreDBTest {
 protected:
  void SetUp() override {
    TCoreDBTest::SetUp();
    FreeHostManager();
    FreeTagManager();
    if (!TGuiSession::Get().Ok()) GTEST_SKIP() << TGuiSession::Get().Error();
    BoxSetup.Caption = "Pulsarin";
    BoxSetup.Translate = [](const std::string& T) { return GetLanguage().Translate(T); };
  }
  void TearDown() override {
    BoxSetup = TBoxSetup();
    GetLanguage().SetLanguage("English");
    FreeHostManager();
    FreeTagManager();
    TCoreDBTest::TearDown();
  }
  TGuiSession& S() { return TGuiSession::Get(); }
  // Adds tags to the tag manager (and the database); their identifiers in order.
  std::vector<int32_t> AddTags(std::initializer_list<const char*> Names) {
    std::vector<int32_t> ids;
    TColor color = 0x3050E0;
    for (const char* n : Names) ids.push_back(GetTagManager().Add(n, color += 0x101010, "", "")->ID);
    return ids;
  }
  // One SQL query's output through the sqlite3 tool (rows by line, columns by "|").
  std::string Query(const std::string& Sql) { return RunSqlite(DbPath(), Sql); }
};
