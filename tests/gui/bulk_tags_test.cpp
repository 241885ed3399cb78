// The tag-bar helpers and the bulk tags dialog.
#include "gui/bulk_tags.h"

#include "gui/state_switch.h"
#include "gui/tag_bar_helpers.h"
#include "render/view/wx/tag_bar.h"
#include "tests/gui/dialog_fixture.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/stattext.h>

using TTagBarHelperTest = TDialogTest;
using TBulkTagsTest = TDialogTest;

// The bar keeps ids of its own, apart from those of the tag manager, and the two sides are matched
// by name. The test follows that link both ways: database ids go in through FillTagBar and come
// back through GetCheckedTagIDs.
TEST_F(TTagBarHelperTest, FillsEveryTagAndChecksTheGivenOnes) {
  const std::vector<int32_t> ids = AddTags({"web", "db", "prod"});
  GetTagManager().Update(ids[2], "prod", 0x00FF00, "*", "!");
  auto* frame = new wxFrame(nullptr, wxID_ANY, "bar");
  auto* bar = new TLumoraTagBar(frame);
  // Filling must replace what the bar holds: with this pill left in, the count below would be 4
  // and not 3.
  bar->AddTag("stale", TLumoraWebColor::Create(1, 2, 3));
  const std::vector<int32_t> checked = {ids[1], 9999};  // a tag that no longer exists checks nothing
  FillTagBar(*bar, &checked);
  ASSERT_EQ(bar->GetCount(), 3);
  EXPECT_EQ(bar->GetTag(0).Name, "web");
  EXPECT_EQ(bar->GetTag(1).Name, "db");
  EXPECT_EQ(bar->GetTag(2).Name, "prod");
  EXPECT_TRUE(TLumoraWebColor::Equals(bar->GetTag(2).Color, TLumoraWebColor::Create(0, 255, 0, 255)));
  EXPECT_EQ(bar->GetTag(2).LeadIcon, "*");
  EXPECT_EQ(bar->GetTag(2).TrailIcon, "!");
  std::vector<int32_t> barChecked;
  bar->GetCheckedIds(barChecked);
  // GetCheckedIds gives the bar's ids, GetCheckedTagIDs the database ids. Mixing them up would
  // check or store the wrong tags.
  EXPECT_EQ(barChecked, std::vector<int32_t>{bar->GetTag(1).Id});
  EXPECT_EQ(GetCheckedTagIDs(*bar), std::vector<int32_t>{ids[1]});

  // Read back by name in the bar's order; a tag deleted meanwhile is skipped.
  bar->SetTagChecked(bar->GetTag(2).Id, true);
  // Checked last but expected first, since the result follows the pills from left to right.
  bar->SetTagChecked(bar->GetTag(0).Id, true);
  EXPECT_EQ(GetCheckedTagIDs(*bar), (std::vector<int32_t>{ids[0], ids[1], ids[2]}));
  // The bar still shows db as checked, but its name is no longer found in the manager, so its id
  // drops out of the result.
  GetTagManager().Delete(ids[1]);
  EXPECT_EQ(GetCheckedTagIDs(*bar), (std::vector<int32_t>{ids[0], ids[2]}));
  // Called without a list, it clears all checks as well, and the deleted tag disappears from the
  // bar.
  FillTagBar(*bar);
  bar->GetCheckedIds(barChecked);
  EXPECT_TRUE(barChecked.empty());
  EXPECT_EQ(bar->GetCount(), 2);
  frame->Destroy();
}

TEST(TBulkTagsSummary, CountsInEnglishAndPolish) {
  const struct {
    bool Remove;
    int Hosts, Tags;
    const char* English;
    const char* Polish;
  } cases[] = {
      {false, 1, 0, "Add 0 tags to 1 host", "Dodaj 0 tagów do 1 hosta"},
      {false, 1, 1, "Add 1 tag to 1 host", "Dodaj 1 tag do 1 hosta"},
      {false, 1, 2, "Add 2 tags to 1 host", "Dodaj 2 tagi do 1 hosta"},
      {false, 3, 0, "Add 0 tags to 3 hosts", "Dodaj 0 tagów do 3 hostów"},
      {false, 3, 1, "Add 1 tag to 3 hosts", "Dodaj 1 tag do 3 hostów"},
      {false, 3, 2, "Add 2 tags to 3 hosts", "Dodaj 2 tagi do 3 hostów"},
      {true, 1, 0, "Remove 0 tags from 1 host", "Usuń 0 tagów z 1 hosta"},
      {true, 1, 1, "Remove 1 tag from 1 host", "Usuń 1 tag z 1 hosta"},
      {true, 3, 2, "Remove 2 tags from 3 hosts", "Usuń 2 tagi z 3 hostów"},
      {true, 22, 5, "Remove 5 tags from 22 hosts", "Usuń 5 tagów z 22 hostów"},
  };
  // Polish has three forms for the tags: 1 tag, 2 tagi, 0 or 5 tagów. The hosts follow a
  // preposition and need only two: 1 hosta, otherwise hostów, even for 22.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.English);
    EXPECT_EQ(BulkTagsSummary(c.Remove, c.Hosts, c.Tags), c.English);
    GetLanguage().SetLanguage("Polish");
    EXPECT_EQ(BulkTagsSummary(c.Remove, c.Hosts, c.Tags), c.Polish);
    // The language is shared by the whole process, and the next case expects English again.
    GetLanguage().SetLanguage("English");
  }
}

TEST_F(TBulkTagsTest, ChecksAndModeGiveTheIdsByName) {
  const std::vector<int32_t> ids = AddTags({"web", "db", "prod"});
  std::vector<std::string> summaries;
  std::string caption;
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmBulkTags");
    ASSERT_NE(dlg, nullptr);
    caption = dlg->GetLabel().utf8_string();
    auto* bar = Child<TLumoraTagBar>(dlg, "tgBulk");
    auto* summary = Child<wxStaticText>(dlg, "lbSummary");
    auto* mode = Child<TStateSwitch>(dlg, "swMode");
    ASSERT_TRUE(bar && summary && mode);
    summaries.push_back(summary->GetLabelText().utf8_string());
    ClickTagPill(bar, TagPillIndex(bar, "prod"));
    ClickTagPill(bar, TagPillIndex(bar, "web"));
    // The clicks take effect through events, so the summary is read only once both checks have
    // arrived.
    S().WaitUntil([&] { return GetCheckedTagIDs(*bar).size() == 2; });
    summaries.push_back(summary->GetLabelText().utf8_string());
    // The segments must have their rectangles before one can be clicked; index 1 is the Remove
    // side.
    ASSERT_TRUE(S().WaitUntil([&] { return mode->SegmentRects().size() == 2; }));
    const wxRect remove = mode->SegmentRects()[1];
    S().Click(mode, remove.x + remove.width / 2, remove.y + remove.height / 2);
    S().WaitUntil([&] { return mode->ItemIndex() == 1; });
    summaries.push_back(summary->GetLabelText().utf8_string());
    ClickControl(Child<wxButton>(dlg, "btOK"));
  });
  // Starts as the opposite of what the steps choose, so the true below must come from the dialog.
  bool remove = false;
  std::vector<int32_t> result;
  ASSERT_TRUE(BulkTagsDialog(nullptr, 3, remove, result));
  EXPECT_EQ(caption, "Tags");
  EXPECT_EQ(summaries, (std::vector<std::string>{"Add 0 tags to 3 hosts", "Add 2 tags to 3 hosts",
                                                 "Remove 2 tags from 3 hosts"}));
  EXPECT_TRUE(remove);
  EXPECT_EQ(result, (std::vector<int32_t>{ids[0], ids[2]}));  // the bar's order, not the order of the clicks
}

// Both outputs start with values the dialog would not produce here, true and 42, and a tag is
// checked before Cancel; finding them unchanged shows that Cancel writes neither.
TEST_F(TBulkTagsTest, CancelMakesNoList) {
  AddTags({"web"});
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmBulkTags");
    ASSERT_NE(dlg, nullptr);
    ClickTagPill(Child<TLumoraTagBar>(dlg, "tgBulk"), 0);
    ClickControl(Child<wxButton>(dlg, "btCancel"));
  });
  bool remove = true;
  std::vector<int32_t> result = {42};
  EXPECT_FALSE(BulkTagsDialog(nullptr, 1, remove, result));
  EXPECT_TRUE(remove);
  EXPECT_EQ(result, std::vector<int32_t>{42});
}

TEST_F(TBulkTagsTest, WithoutTagsTheBarSaysSoAndOkGivesNothing) {
  std::string empty;
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmBulkTags");
    ASSERT_NE(dlg, nullptr);
    auto* bar = Child<TLumoraTagBar>(dlg, "tgBulk");
    empty = bar->EmptyMessage();
    EXPECT_EQ(bar->GetCount(), 0);
    // Without pills the bar must still keep its height, 150 in device-independent pixels,
    // converted for the screen in use.
    EXPECT_EQ(bar->GetSize().y, bar->FromDIP(150));
    ClickControl(Child<wxButton>(dlg, "btOK"));
  });
  // Set after the steps are queued but before the dialog is built, so the message they read is
  // already German.
  GetLanguage().SetLanguage("German");
  bool remove = true;
  std::vector<int32_t> result = {42};
  ASSERT_TRUE(BulkTagsDialog(nullptr, 2, remove, result));
  // Unlike Cancel, OK overwrites both outputs: true becomes false, the mode the dialog starts in,
  // and the 42 gives way to an empty list.
  EXPECT_FALSE(remove);
  EXPECT_TRUE(result.empty());
  EXPECT_EQ(empty, "Keine Tags definiert – in den Einstellungen hinzufügen");
}
