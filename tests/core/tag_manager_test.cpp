// Tests of the tags: the registry against a real database, deletion with its cascades, get-or-create with
// the default palette, and the colour conversions.
#include "core/tag_manager.h"

#include "core/host_manager.h"
#include "core/storage.h"
#include "render/graphics/default_tag_palette.h"
#include "tests/core/db_test_util.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Fixture that gives each test its own tag and host managers on top of the database the base class
// sets up. The tests change tags through the manager, then check both sides: the objects in
// memory, and the rows that Sql reads from the file at DbPath by a separate route. A mismatch
// between the two therefore shows up even when the manager agrees with itself.
class TTagManagerTest : public TCoreDBTest {
 protected:
  void SetUp() override {
    TCoreDBTest::SetUp();
    // Both managers are global, so tags, sort orders or a filter left by an earlier test would
    // distort the counts and positions expected here.
    FreeTagManager();
    FreeHostManager();
  }
  void TearDown() override {
    // The managers go before the base class tears down the database they work on.
    FreeTagManager();
    FreeHostManager();
    TCoreDBTest::TearDown();
  }
  std::string Sql(const std::string& Query) { return RunSqlite(DbPath(), Query); }
  static std::vector<std::string> Names(const std::vector<TTag>& Tags) {
    std::vector<std::string> v;
    for (const TTag& t : Tags) v.push_back(t.Name);
    return v;
  }
  // Returns a copy, made while the guard still holds the manager's lock. The ID must belong to an
  // existing host, since the result of FindByID is dereferenced unchecked.
  std::vector<int32_t> HostTags(int32_t ID) {
    std::lock_guard g(GetHostManager().LockObject());
    return GetHostManager().FindByID(ID)->TagIDs;
  }
};

TEST_F(TTagManagerTest, AddStoresTheTagAndLoadReadsItBack) {
  REQUIRE_SQLITE_TOOL();
  TTagManager& tags = GetTagManager();
  TTag* web = tags.Add("Web", 0x123456, "\xE2\x98\x85", "");
  TTag* db = tags.Add("Datenbank \xC3\xA4", 0x00FF00, "", "!");
  EXPECT_NE(web->ID, 0);
  EXPECT_NE(db->ID, web->ID);
  EXPECT_EQ(web->SortOrder, 0);
  EXPECT_EQ(db->SortOrder, 1);
  // The rows come back as text: columns joined by bars, colours in decimal (0x123456 is 1193046,
  // 0x00FF00 is 65280), and an empty icon as nothing between two bars.
  EXPECT_EQ(Sql("SELECT ID, NAME, COLOR, LEAD_ICON, TRAIL_ICON, SORT_ORDER FROM TAG ORDER BY ID;"),
            std::to_string(web->ID) + "|Web|1193046|\xE2\x98\x85||0\n" + std::to_string(db->ID) +
                "|Datenbank \xC3\xA4|65280||!|1\n");
  // Dropping the manager means the values checked below can only come from the table. The pointers
  // web and db are not used past this point.
  FreeTagManager();
  GetTagManager().Load();
  const std::vector<TTag> loaded = GetTagManager().GetTags();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].Name, "Web");
  EXPECT_EQ(loaded[0].Color, 0x123456);
  EXPECT_EQ(loaded[0].LeadIcon, "\xE2\x98\x85");
  EXPECT_EQ(loaded[1].TrailIcon, "!");
  EXPECT_EQ(loaded[1].SortOrder, 1);
}

TEST_F(TTagManagerTest, LoadOrdersBySortOrderThenNameAndReadsNulls) {
  REQUIRE_SQLITE_TOOL();
  GetDatabase();  // creates the file
  // The icon columns are left out to cover rows without icons. The tags a and b share sort order 2
  // and are inserted in reverse, so only the tie-break by name puts a first.
  Sql("INSERT INTO TAG (NAME, COLOR, SORT_ORDER) VALUES ('b', 1, 2), ('c', 2, 1), ('a', 3, 2), ('z', 4, 0);");
  GetTagManager().Load();
  const std::vector<TTag> tags = GetTagManager().GetTags();
  EXPECT_EQ(Names(tags), (std::vector<std::string>{"z", "c", "a", "b"}));
  EXPECT_EQ(tags[0].LeadIcon, "");
  // Load replaces the list.
  GetTagManager().Load();
  EXPECT_EQ(GetTagManager().Count(), 4);
}

TEST_F(TTagManagerTest, ADuplicateNameIsRefusedAndAddsNothing) {
  REQUIRE_SQLITE_TOOL();
  TTagManager& tags = GetTagManager();
  tags.Add("Web", 1, "", "");
  EXPECT_THROW(tags.Add("Web", 2, "", ""), ESQLiteException);
  EXPECT_EQ(tags.Count(), 1);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM TAG;"), "1\n");
  // Case matters in memory, and the table's unique name compares bytes as well.
  EXPECT_NE(tags.Add("web", 3, "", ""), nullptr);
  EXPECT_EQ(tags.FindByName("Web")->Color, 1);
  EXPECT_EQ(tags.FindByName("web")->Color, 3);
  EXPECT_EQ(tags.FindByName("WEB"), nullptr);
  EXPECT_EQ(tags.FindByName("We"), nullptr);
}

TEST_F(TTagManagerTest, UpdateRenamesAndRecoloursButKeepsTheSortOrder) {
  REQUIRE_SQLITE_TOOL();
  TTagManager& tags = GetTagManager();
  tags.Add("a", 1, "", "");
  TTag* b = tags.Add("b", 2, "", "");
  // The pointer b stays valid across the update, because the tag is changed in place.
  tags.Update(b->ID, "Backups", 0xABCDEF, "<", ">");
  EXPECT_EQ(b->Name, "Backups");
  EXPECT_EQ(b->Color, 0xABCDEF);
  EXPECT_EQ(b->LeadIcon, "<");
  EXPECT_EQ(b->TrailIcon, ">");
  EXPECT_EQ(b->SortOrder, 1);
  EXPECT_EQ(Sql("SELECT NAME, COLOR, LEAD_ICON, TRAIL_ICON, SORT_ORDER FROM TAG WHERE ID = " +
                std::to_string(b->ID) + ";"),
            "Backups|11259375|<|>|1\n");
  // An unknown tag: nothing happens.
  tags.Update(9999, "ghost", 0, "", "");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM TAG WHERE NAME = 'ghost';"), "0\n");
}

TEST_F(TTagManagerTest, ARenameTheDatabaseRefusesLeavesMemoryUnchanged) {
  REQUIRE_SQLITE_TOOL();
  TTagManager& tags = GetTagManager();
  tags.Add("Web", 1, "", "");
  TTag* mail = tags.Add("Mail", 2, "m", "");
  // Colour and icon are changed along with the clashing name, so memory written before the
  // database accepts the row would be noticed.
  EXPECT_THROW(tags.Update(mail->ID, "Web", 7, "x", "y"), ESQLiteException);
  EXPECT_EQ(mail->Name, "Mail");
  EXPECT_EQ(mail->Color, 2);
  EXPECT_EQ(mail->LeadIcon, "m");
  EXPECT_EQ(tags.FindByName("Web")->Color, 1) << "the name still finds the tag that has it";
  EXPECT_EQ(Sql("SELECT NAME, COLOR FROM TAG ORDER BY ID;"), "Web|1\nMail|2\n");
  // The tag is still usable afterwards.
  tags.Update(mail->ID, "Post", 3, "", "");
  EXPECT_EQ(mail->Name, "Post");
}

TEST_F(TTagManagerTest, DeleteRemovesTheTagFromHostsLinksAndTheFilter) {
  REQUIRE_SQLITE_TOOL();
  TTagManager& tags = GetTagManager();
  THostManager& hosts = GetHostManager();
  const int32_t keep = tags.Add("keep", 1, "", "")->ID;
  const int32_t gone = tags.Add("gone", 2, "", "")->ID;
  std::vector<int32_t> ids;
  // Three hosts get both tags and the fourth only the one that stays. The delete must therefore
  // remove three links and leave four.
  for (int i = 0; i < 4; ++i) ids.push_back(hosts.AddHost("10.0.0." + std::to_string(i), "")->ID);
  const std::vector<int32_t> both{gone, keep};
  for (int i = 0; i < 3; ++i) hosts.SetHostTags(ids[static_cast<size_t>(i)], &both);
  const std::vector<int32_t> onlyKeep{keep};
  hosts.SetHostTags(ids[3], &onlyKeep);
  const std::vector<int32_t> filter{gone};
  hosts.SetTagFilter(&filter);

  tags.Delete(gone);
  EXPECT_EQ(tags.FindByID(gone), nullptr);
  EXPECT_EQ(tags.Count(), 1);
  for (int32_t id : ids) EXPECT_EQ(HostTags(id), onlyKeep) << id;
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM HOST_TAG WHERE TAG_ID = " + std::to_string(gone) + ";"), "0\n");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM HOST_TAG WHERE TAG_ID = " + std::to_string(keep) + ";"), "4\n");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM HOST;"), "4\n") << "host rows stay";
  EXPECT_FALSE(hosts.HasTagFilter()) << "a filter on the deleted tag would hide every host";
}

TEST_F(TTagManagerTest, ADeleteTheDatabaseRefusesChangesNothing) {
  REQUIRE_SQLITE_TOOL();
  TTagManager& tags = GetTagManager();
  const int32_t id = tags.Add("busy", 1, "", "")->ID;
  THostManager& hosts = GetHostManager();
  const int32_t host = hosts.AddHost("10.0.0.1", "")->ID;
  const std::vector<int32_t> t{id};
  hosts.SetHostTags(host, &t);
  {
    // A timeout of 50 milliseconds makes the blocked delete fail quickly instead of waiting. The
    // braces release the connection lock before the test goes on.
    TSQLiteLockGuard lock(GetDatabase());
    GetDatabase().SetBusyTimeout(50);
  }
  // The peer locks the database file from outside, so the tag, the host and their link have to be
  // written before this point.
  TLockingPeer peer(DbPath());
  ASSERT_TRUE(peer.Locked()) << peer.Output();
  EXPECT_THROW(tags.Delete(id), ESQLiteException);
  peer.Release();
  EXPECT_NE(tags.FindByID(id), nullptr);
  EXPECT_EQ(HostTags(host), t);
}

TEST_F(TTagManagerTest, GetOrCreateTakesPaletteColoursInTurn) {
  REQUIRE_SQLITE_TOOL();
  TTagManager& tags = GetTagManager();
  // The values hold blue, green, red from high byte to low: 0xF39621 is red 0x21, green 0x96, blue
  // 0xF3. With eight palette entries, tag 8 gets entry 0 and tag 9 entry 1.
  const TColor expected[] = {0xF39621, 0x50AF4C, 0x0098FF, 0xB0279C, 0x889600,
                             0x3643F4, 0x485579, 0x8B7D60, 0xF39621, 0x50AF4C};  // the ninth starts again
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    bool created = false;
    TTag* t = tags.GetOrCreate("imported " + std::to_string(i), created);
    EXPECT_TRUE(created);
    EXPECT_EQ(t->Color, expected[i]);
    EXPECT_EQ(t->LeadIcon, "");
  }
  // Starts as true so that the check proves the call itself sets it to false.
  bool created = true;
  TTag* again = tags.GetOrCreate("imported 3", created);
  EXPECT_FALSE(created);
  // A newly created eleventh tag would get entry 2, 0x0098FF, so this colour shows that the
  // existing tag came back.
  EXPECT_EQ(again->Color, 0xB0279C);
  EXPECT_EQ(tags.Count(), 10);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM TAG;"), "10\n");
}

TEST(TTagColors, ConversionsAndThePalette) {
  const TLumoraTagPaletteArray palette = DefaultTagPalette();
  const TColor asTColor[] = {0xF39621, 0x50AF4C, 0x0098FF, 0xB0279C, 0x889600, 0x3643F4, 0x485579, 0x8B7D60};
  ASSERT_EQ(palette.size(), 8u);
  for (size_t i = 0; i < palette.size(); ++i) {
    SCOPED_TRACE(i);
    // A tag colour carries no alpha and converts back as opaque, so the round trip below only
    // holds for opaque palette entries.
    EXPECT_EQ(palette[i].A, 255);
    EXPECT_FALSE(palette[i].IsCurrentColor);
    EXPECT_EQ(WebColorToTagColor(palette[i]), asTColor[i]);
    EXPECT_EQ(TagColorToWebColor(asTColor[i]), palette[i]);
  }
  // Red lands in the lowest byte: 1 + (2 << 8) + (3 << 16) is 0x030201.
  EXPECT_EQ(WebColorToTagColor(TLumoraWebColor::Create(1, 2, 3, 0)), 0x030201) << "alpha is dropped";
}

TEST(TTagColors, SystemColoursResolveToTheirCurrentValue) {
  // Any index other than 0x0F resolves to black, so passing on the wrong index fails the
  // comparison.
  SetSystemColorResolver([](int Index) -> uint32_t { return Index == 0x0F ? 0x00332211u : 0u; });
  // The high byte 0xFF marks a system colour and the low byte is its index, here 0x0F.
  const TLumoraWebColor c = TagColorToWebColor(static_cast<TColor>(0xFF00000F));
  // The resolver is global, so it is cleared before the checks and cannot affect later tests.
  SetSystemColorResolver({});
  EXPECT_EQ(c, TLumoraWebColor::Create(0x11, 0x22, 0x33, 255));
  EXPECT_FALSE(c.IsCurrentColor);
}

}  // namespace
