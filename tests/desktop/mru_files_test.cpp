// The recent-files list and the menu items it keeps after its anchor.
#include "desktop/mru_files.h"

#include "tests/support/wx_app.h"

#include <gtest/gtest.h>
#include <wx/menu.h>

#include <memory>

namespace {

using TFiles = std::vector<std::string>;

// A File menu as the main window has it: items before and after the anchor.
class TMRUFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_WX_APP();
    Menu_ = std::make_unique<wxMenu>();
    Menu_->Append(wxID_ANY, "Export Configuration...");
    Anchor_ = Menu_->Append(wxID_ANY, "Import Configuration...");
    Menu_->AppendSeparator();
    Menu_->Append(wxID_EXIT, "E&xit");
  }
  void TearDown() override {
    Mru_.reset();
    Menu_.reset();
  }
  // The menu's labels (with their access-key marks), "-" for separators.
  std::vector<std::string> Labels() const {
    std::vector<std::string> v;
    for (wxMenuItem* item : Menu_->GetMenuItems())
      v.push_back(item->IsSeparator() ? "-" : item->GetItemLabel().utf8_string());
    return v;
  }
  std::unique_ptr<wxMenu> Menu_;
  wxMenuItem* Anchor_ = nullptr;
  std::unique_ptr<TMRUFiles> Mru_ = std::make_unique<TMRUFiles>();
};

}  // namespace

TEST_F(TMRUFilesTest, NewestFirstWithoutDuplicatesUpToMaxEntries) {
  TMRUFiles& mru = *Mru_;
  EXPECT_EQ(mru.MaxEntries(), 9);
  for (int i = 1; i <= 9; ++i) mru.AddFile("/cfg/" + std::to_string(i) + ".db");
  EXPECT_EQ(mru.Files().front(), "/cfg/9.db");
  EXPECT_EQ(mru.Files().back(), "/cfg/1.db");
  mru.AddFile("/cfg/10.db");  // the tenth drops the oldest
  ASSERT_EQ(mru.Files().size(), 9u);
  EXPECT_EQ(mru.Files().front(), "/cfg/10.db");
  EXPECT_EQ(mru.Files().back(), "/cfg/2.db");
  mru.AddFile("/cfg/5.db");  // moves to the top
  EXPECT_EQ(mru.Files().size(), 9u);
  EXPECT_EQ(mru.Files()[0], "/cfg/5.db");
  EXPECT_EQ(std::count(mru.Files().begin(), mru.Files().end(), "/cfg/5.db"), 1);
  // Letter case makes another file on Linux.
  mru.AddFile("/CFG/5.db");
  EXPECT_EQ(mru.Files()[0], "/CFG/5.db");
  EXPECT_EQ(mru.Files()[1], "/cfg/5.db");
  mru.AddFile("");
  EXPECT_EQ(mru.Files()[0], "/CFG/5.db");
  mru.RemoveFile("/cfg/5.db");
  EXPECT_EQ(mru.Files()[1], "/cfg/10.db");
  mru.RemoveFile("/not/there");
  EXPECT_EQ(mru.Files().size(), 8u);
}

TEST_F(TMRUFilesTest, LoweringMaxEntriesKeepsTheNewest) {
  TMRUFiles& mru = *Mru_;
  mru.SetMaxEntries(12);
  for (int i = 1; i <= 12; ++i) mru.AddFile("f" + std::to_string(i));
  mru.SetMaxEntries(9);
  ASSERT_EQ(mru.Files().size(), 9u);
  EXPECT_EQ(mru.Files().front(), "f12");
  EXPECT_EQ(mru.Files().back(), "f4");
  // Below one counts as one: adding still works and keeps the newest.
  for (int value : {0, -3}) {
    SCOPED_TRACE(value);
    mru.SetMaxEntries(value);
    EXPECT_EQ(mru.MaxEntries(), 1);
    mru.AddFile("g");
    mru.AddFile("h");
    EXPECT_EQ(mru.Files(), TFiles{"h"});
  }
}

TEST_F(TMRUFilesTest, MenuItemsFollowTheAnchor) {
  TMRUFiles& mru = *Mru_;
  int changed = 0;
  mru.OnChanged = [&](TMRUFiles&) { ++changed; };
  mru.SetMenuItem(Anchor_);
  EXPECT_EQ(Labels(), (TFiles{"Export Configuration...", "Import Configuration...", "-", "E&xit"}));
  EXPECT_EQ(mru.ItemCount(), 0);  // no entries: no separator either
  mru.AddFile("/home/u/a.db");
  mru.AddFile("/home/u/R&D b.db");
  EXPECT_EQ(changed, 3);  // the anchor, then one rebuild per change
  EXPECT_EQ(Labels(), (TFiles{"Export Configuration...", "Import Configuration...", "-",
                              "&1 /home/u/R&&D b.db", "&2 /home/u/a.db", "-", "E&xit"}));
  EXPECT_EQ(mru.ItemCount(), 3);
  // A "&" shows once in the menu.
  EXPECT_EQ(Menu_->FindItemByPosition(3)->GetItemLabelText().utf8_string(), "1 /home/u/R&D b.db");
  EXPECT_EQ(Menu_->FindItemByPosition(3)->GetHelp().utf8_string(), "Opens /home/u/R&D b.db");

  mru.SetFullPath(false);
  EXPECT_EQ(Labels()[3], "&1 R&&D b.db");
  mru.SetNumbered(false);
  EXPECT_EQ(Labels()[3], "R&&D b.db");
  mru.SetHint("Open %s again");
  EXPECT_EQ(Menu_->FindItemByPosition(4)->GetHelp().utf8_string(), "Open /home/u/a.db again");

  mru.BeginUpdate();
  mru.AddFile("x");
  mru.AddFile("y");
  const int before = changed;
  mru.EndUpdate();
  EXPECT_EQ(changed, before + 1);  // one rebuild for the whole update

  // Without an anchor the items go and the list stays.
  mru.SetMenuItem(nullptr);
  EXPECT_EQ(Labels(), (TFiles{"Export Configuration...", "Import Configuration...", "-", "E&xit"}));
  EXPECT_EQ(mru.Files().size(), 4u);
  // Another anchor (the last item) takes them.
  mru.SetMenuItem(Menu_->FindItemByPosition(3));
  EXPECT_EQ(Labels().size(), 4u + 5u);
  EXPECT_EQ(Labels()[4], "-");
  mru.Clear();
  EXPECT_EQ(Labels(), (TFiles{"Export Configuration...", "Import Configuration...", "-", "E&xit"}));
}

TEST_F(TMRUFilesTest, TheTenthCaptionIsNumberedTenAndLaterOnesAreIndented) {
  TMRUFiles& mru = *Mru_;
  mru.SetMaxEntries(12);
  mru.SetFullPath(false);
  mru.SetMenuItem(Anchor_);
  mru.BeginUpdate();
  for (int i = 12; i >= 1; --i) mru.AddFile("/d/f" + std::to_string(i));
  mru.EndUpdate();
  const TFiles labels = Labels();
  ASSERT_EQ(labels.size(), 4u + 13u);
  EXPECT_EQ(labels[3], "&1 f1");
  EXPECT_EQ(labels[11], "&9 f9");
  EXPECT_EQ(labels[12], "&10 f10");  // its access key is the 1
  EXPECT_EQ(labels[13], "  f11");
  EXPECT_EQ(labels[14], "  f12");
  EXPECT_EQ(TMRUFiles::Caption("a&b&&c", 0, true, true), "&1 a&&b&&&&c");
}

TEST_F(TMRUFilesTest, AClickReportsItsFile) {
  TMRUFiles& mru = *Mru_;
  std::vector<std::pair<int, std::string>> made;
  mru.OnMenuItem = [&](TMRUFiles&, int Index, wxMenuItem* Item) {
    made.emplace_back(Index, Item->GetItemLabel().utf8_string());
  };
  std::vector<std::string> clicked;
  mru.OnClick = [&](TMRUFiles& Sender, std::string& FileName) {
    clicked.push_back(FileName);
    FileName = "changed by the handler";
    Sender.AddFile("/new.db");  // the menu is rebuilt while the click is handled
  };
  mru.SetMenuItem(Anchor_);
  mru.AddFile("/b.db");
  mru.AddFile("/a.db");
  ASSERT_EQ(made.size(), 3u);  // /b.db once, then both (entry 1 made first)
  EXPECT_EQ(made[1], std::make_pair(1, std::string("&2 /b.db")));
  EXPECT_EQ(made[2], std::make_pair(0, std::string("&1 /a.db")));

  const int idOfB = Menu_->FindItemByPosition(4)->GetId();
  EXPECT_TRUE(Menu_->SendEvent(idOfB));
  ASSERT_EQ(clicked, TFiles{"/b.db"});
  EXPECT_EQ(mru.Files(), (TFiles{"/new.db", "/a.db", "/b.db"}));  // the list keeps its own name
  // Items of other commands are left to their own handlers.
  EXPECT_FALSE(Menu_->SendEvent(wxID_EXIT));
  EXPECT_EQ(clicked.size(), 1u);
}

TEST_F(TMRUFilesTest, DestroyingTheListTakesItsItemsOut) {
  Mru_->SetMenuItem(Anchor_);
  Mru_->AddFile("/x.db");
  EXPECT_EQ(Labels().size(), 6u);
  Mru_.reset();
  EXPECT_EQ(Labels(), (TFiles{"Export Configuration...", "Import Configuration...", "-", "E&xit"}));
}
