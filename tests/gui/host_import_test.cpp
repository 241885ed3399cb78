// Host import: the line forms as a table of cases, real files with bad content, results read back from the
// database file, and the report box.
#include "gui/host_import.h"

#include "base/strings.h"
#include "core/host_manager.h"
#include "core/tag_manager.h"
#include "tests/gui/dialog_fixture.h"
#include "tests/gui/gui_text.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(HostImportText, NormalizeHostEntry) {
  const struct {
    const char* In;
    const char* Out;
  } cases[] = {
      {"  192.0.2.1  ", "192.0.2.1"},
      {"ping 192.0.2.7", "192.0.2.7"},
      {"PING   192.0.2.8", "192.0.2.8"},
      {"traceroute gw.example.net", "gw.example.net"},
      {"tracert 198.51.100.4", "198.51.100.4"},
      {"https://www.example.com:8443/status?x=1", "www.example.com"},
      {"http://example.org/", "example.org"},
      {"[2001:db8::1]:443", "2001:db8::1"},
      {"[2001:db8::2]", "2001:db8::2"},
      {"https://[2001:db8::3]:8443/x", "2001:db8::3"},
      {"fe80::1", "fe80::1"},
      {"host.example:80", "host.example"},
      {"host.example:", "host.example"},
      {"host.example:http", "host.example:http"},
      {"", ""},
  };
  // Colons need care. A bare IPv6 address such as "fe80::1" stays whole, "host.example:" loses its
  // empty port, and "host.example:http" is kept because what follows the colon is not a number.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.In);
    EXPECT_EQ(NormalizeHostEntry(c.In), c.Out);
  }
}

// A delimiter inside quotes does not count, so "a,b" in quotes followed by ;c is split at the
// semicolon. A delimiter of 0 means that none was found and the whole line is one field. Blanks
// around a field are dropped, a doubled quote gives one, and a trailing delimiter yields an empty
// last field.
TEST(HostImportText, DelimiterAndFields) {
  const struct {
    const char* Line;
    char Delimiter;
    std::vector<std::string> Fields;
  } cases[] = {
      {"a,b;c\td", ',', {"a", "b;c\td"}},
      {"a\tb;c", '\t', {"a", "b;c"}},
      {"a;b", ';', {"a", "b"}},
      {"plain host", 0, {"plain host"}},
      {"\"a,b\";c", ';', {"a,b", "c"}},
      {"\"10.0.0.1\",\"Lab, rack 2\",\"x|y\"", ',', {"10.0.0.1", "Lab, rack 2", "x|y"}},
      {"h,\"say \"\"hi\"\"\",t", ',', {"h", "say \"hi\"", "t"}},
      {" h , n ,", ',', {"h", "n", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    EXPECT_EQ(DetectDelimiter(c.Line), c.Delimiter);
    // The vector starts with an old entry to prove that SplitFields replaces its content instead
    // of appending to it.
    std::vector<std::string> fields{"stale"};
    SplitFields(c.Line, c.Delimiter, fields);
    EXPECT_EQ(fields, c.Fields);
  }
}

// Each test writes a file, imports it through the public function and then compares three things:
// the report box, the counts in the result and the rows stored in the database. Rows reads through
// the SQLite tool, so a test that calls it starts with REQUIRE_SQLITE_TOOL. Loops call TearDown
// and SetUp themselves when a case needs an empty database; the folder Dir_ belongs to the test
// object and survives that.
class THostImportTest : public TDialogTest {
 protected:
  std::string WriteFile(const std::string& Name, const std::string& Content) {
    const std::string path = Dir_.File(Name);
    WriteFileText(path, Content);
    return path;
  }
  // Host rows as "address|name|tags" (tags sorted, comma separated), in insertion order.
  std::vector<std::string> Rows() {
    GetDatabase();  // the file exists even when nothing was imported
    const std::string out = Query(
        "SELECT H.ADDRESS || '|' || COALESCE(H.DISPLAY_NAME, '') || '|' || COALESCE((SELECT "
        "GROUP_CONCAT(NAME, "
        "',') FROM (SELECT T.NAME FROM HOST_TAG L JOIN TAG T ON T.ID = L.TAG_ID WHERE L.HOST_ID = H.ID ORDER "
        "BY "
        "T.NAME)), '') FROM HOST H ORDER BY H.ID;");
    std::vector<std::string> rows;
    // The text after the final line break is an empty piece. Dropping it makes an empty table give
    // an empty vector.
    for (const std::string& r : SplitString(out, '\n'))
      if (!r.empty()) rows.push_back(r);
    return rows;
  }
  // Imports a file, answering the report box; the box seen.
  TSeenBox Import(const std::string& Path, THostImportResult* Result = nullptr, int* Refreshes = nullptr) {
    // The import shows its report before it returns, so the answerer must already be in place or
    // the call would wait for a user.
    TBoxAnswerer boxes;
    const THostImportResult r = ImportHostsFromFile(Path, [&](bool) {
      if (Refreshes) ++*Refreshes;
    });
    if (Result) *Result = r;
    // This is EXPECT because a function that returns a value can't use ASSERT. The next line
    // therefore has to cope with an empty list itself.
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    return boxes.Boxes().empty() ? TSeenBox{} : boxes.Boxes()[0];
  }
  TTempDir Dir_;
};

}  // namespace

TEST_F(THostImportTest, EveryLineFormOfTheFile) {
  REQUIRE_SQLITE_TOOL();
  // Some cases pin down limits. A header is recognised only in the first line, so after a comment
  // "Host,Name" is imported as a host. Of nine tags the first eight are kept, and a tag repeated
  // in one line counts once. A lone carriage return ends a line just as a line feed does.
  const struct {
    const char* Name;
    std::string Content;
    std::vector<std::string> Rows;
    std::string Report;
  } cases[] = {
      {"header",
       "Host,Name,Tags\n10.0.0.1,Router,net|core\n10.0.0.2,Switch,net\n",
       {"10.0.0.1|Router|core,net", "10.0.0.2|Switch|net"},
       "Imported 2 hosts. Created 2 new tags."},
      {"no header",
       "10.0.0.1,Router,net|core\n10.0.0.2,Switch,net\n",
       {"10.0.0.1|Router|core,net", "10.0.0.2|Switch|net"},
       "Imported 2 hosts. Created 2 new tags."},
      {"semicolon header in another word",
       "IP address;Name\n10.0.0.5;Five\n",
       {"10.0.0.5|Five|"},
       "Imported 1 host."},
      {"commands and urls",
       "ping 192.0.2.7\r\nhttps://www.example.com:8443/status\r\n[2001:db8::1]:443\rfe80::1\n",
       {"192.0.2.7||", "www.example.com||", "2001:db8::1||", "fe80::1||"},
       "Imported 4 hosts."},
      {"comments and names",
       "; a list\n# another\n\n192.0.2.9 # Office printer\n  192.0.2.10  \n",
       {"192.0.2.9|Office printer|", "192.0.2.10||"},
       "Imported 2 hosts."},
      {"quotes",
       "\"10.1.1.1\",\"Lab, rack \"\"2\"\"\",\"a|b|a\"\n",
       {"10.1.1.1|Lab, rack \"2\"|a,b"},
       "Imported 1 host. Created 2 new tags."},
      {"ninth tag",
       "10.2.2.2,Many,t1|t2|t3|t4|t5|t6|t7|t8|t9\n",
       {"10.2.2.2|Many|t1,t2,t3,t4,t5,t6,t7,t8"},
       "Imported 1 host. Created 8 new tags."},
      {"late header",
       "# exported\nHost,Name\n10.3.3.3,Three\n",
       {"Host|Name|", "10.3.3.3|Three|"},
       "Imported 2 hosts."},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "10.4.4.4\n10.4.4.5\n",
       {"10.4.4.4||", "10.4.4.5||"},
       "Imported 2 hosts."},
      {"bad hosts left out",
       "10.5.5.5\nbad host,Name\n,empty host\n\"\",x\nhttps:///path\n",
       {"10.5.5.5||"},
       "Imported 1 host.\n\n4 lines were left out because they hold no valid host name or address."},
      {"nothing", "\n# only a comment\n", {}, "No new hosts were found in the file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every case starts with an empty database. The first two import the same addresses, so
    // without this the second would find them already known and report nothing new.
    TearDown();
    SetUp();
    const std::string path = WriteFile("hosts.csv", c.Content);
    const TSeenBox box = Import(path);
    EXPECT_EQ(box.Title, "Import Hosts");
    // The box may wrap the report. Unwrapped turns single line breaks into blanks and keeps the
    // blank line between paragraphs, so the comparison does not depend on the box's width.
    EXPECT_EQ(Unwrapped(box.Text), c.Report);
    EXPECT_EQ(box.Icon, "information");
    EXPECT_EQ(Rows(), c.Rows);
  }
}

TEST_F(THostImportTest, ASecondImportFindsNothingNewAndKeepsTheExistingTags) {
  REQUIRE_SQLITE_TOOL();
  // The tag net exists before the import, so of net and wan only wan is created and the report
  // says one new tag.
  GetTagManager().Add("net", 0x102030, "", "");
  const std::string path = WriteFile("hosts.txt", "10.0.0.1,R1,net\n10.0.0.2,R2,net|wan\n");
  int refreshes = 0;
  THostImportResult r;
  EXPECT_EQ(Unwrapped(Import(path, &r, &refreshes).Text), "Imported 2 hosts. Created 1 new tag.");
  EXPECT_EQ(r.Imported, 2);
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(Unwrapped(Import(path, &r, &refreshes).Text), "No new hosts were found in the file.");
  EXPECT_EQ(r.Known, 2);
  // The count stays at 1: an import that adds no host must not ask for a refresh.
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"10.0.0.1|R1|net", "10.0.0.2|R2|net,wan"}));
  // The hosts are monitored as well as stored.
  GetHostManager().Lock();
  EXPECT_EQ(GetHostManager().Count(), 2);
  GetHostManager().Unlock();
}

TEST_F(THostImportTest, AGermanHeaderIsRecognised) {
  REQUIRE_SQLITE_TOOL();
  GetLanguage().SetLanguage("German");
  const std::string path = WriteFile("hosts.csv", "ZIEL;Name\n10.9.9.9;Neun\n");
  // If the first line were not taken for a header, the report would count two hosts and a row for
  // ZIEL would be stored.
  EXPECT_EQ(Unwrapped(Import(path).Text), "1 Host importiert.");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"10.9.9.9|Neun|"}));
}

TEST_F(THostImportTest, FilesThatCannotBeImportedGiveAnErrorAndChangeNothing) {
  REQUIRE_SQLITE_TOOL();
  const std::string fifo = Dir_.File("hosts.fifo");
  // Opening a named pipe for reading normally blocks until someone opens it for writing, and
  // nobody does here. An import that simply opened the path would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = Dir_.File("big.txt");
  {
    const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Extending the empty file gives it a size of 50 MB without writing the data, well above the
    // 16 MB limit.
    ASSERT_EQ(::ftruncate(fd, 50 * 1024 * 1024), 0);  // 50 MB
    ::close(fd);
  }
  // The text with NUL bytes is built with its length, 9 bytes for the address line and 4 after it.
  // Without the 13 the string would end at the first NUL and the file would be valid.
  const struct {
    const char* Name;
    std::string Path;
    std::string Text;
  } cases[] = {
      {"too large", big, "The file " + big + " is too large to import (more than 16 MB)."},
      {"NUL bytes", WriteFile("nul.txt", std::string("10.0.0.1\n\0\0\x01\x02", 13)),
       "The file " + Dir_.File("nul.txt") + " is not a text file and cannot be imported."},
      {"a named pipe (no writer: the import must not wait for one)", fifo,
       "Cannot read the file " + fifo + ": it is a named pipe, not a file"},
      {"missing", Dir_.File("missing.txt"),
       "Cannot read the file " + Dir_.File("missing.txt") + ": No such file or directory"},
      {"a folder", Dir_.Path(), "Cannot read the file " + Dir_.Path() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    int refreshes = 0;
    const TSeenBox box = Import(c.Path, nullptr, &refreshes);
    EXPECT_EQ(box.Title, "Import Hosts");
    EXPECT_EQ(box.Icon, "error");
    EXPECT_EQ(Unwrapped(box.Text), c.Text);
    EXPECT_EQ(refreshes, 0);
  }
  // The database is not reset between these cases, so one look at the end covers all five.
  EXPECT_TRUE(Rows().empty());
}

TEST_F(THostImportTest, UTF16FilesAreConvertedAndOverlongNamesLeftOut) {
  REQUIRE_SQLITE_TOOL();
  // "10.0.0.1,Café 𝄞\r\n10.0.0.2,Ok\r\n" in UTF-16, in both byte orders, with the byte-order mark.
  const std::u16string text = u"10.0.0.1,Caf\u00E9 \U0001D11E\r\n10.0.0.2,Ok\r\n";
  auto encode = [&](bool BigEndian) {
    std::string bytes = BigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Each unit is written as two bytes: "1" is 00 31 in big-endian and 31 00 in little-endian.
    // The clef lies beyond 16 bits and takes two units, D834 and DD1E, which the import has to
    // join again into the one character F0 9D 84 9E of UTF-8.
    for (char16_t c : text) {
      const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
      bytes += BigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return bytes;
  };
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    TearDown();
    SetUp();
    EXPECT_EQ(Unwrapped(Import(WriteFile("hosts.csv", encode(bigEndian))).Text), "Imported 2 hosts.");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"10.0.0.1|Caf\xC3\xA9 \xF0\x9D\x84\x9E|", "10.0.0.2|Ok|"}));
  }
  // Names the host dialog would not take leave their line out: 255 characters fit, 256 do not; an 8 MB
  // name is no different.
  TearDown();
  SetUp();
  std::string nameOf255;
  // The name is 510 bytes long but has 255 characters, so it passes only if the limit counts
  // characters.
  for (int i = 0; i < 255; ++i) nameOf255 += "\xC3\xA9";  // two bytes, one character
  // Of the five lines the first and last are imported. The names of 256 and 8388608 characters are
  // too long, and the fourth line has a host name that is too long to be valid. The whole file
  // stays below the size limit, so it is judged line by line.
  const std::string content = "10.0.1.1," + nameOf255 + "\n10.0.1.2," + std::string(256, 'n') +
                              "\n10.0.1.3," + std::string(8 << 20, 'n') + "\n" + std::string(256, 'h') +
                              ".example\n10.0.1.4,Fine\n";
  THostImportResult r;
  EXPECT_EQ(
      Unwrapped(Import(WriteFile("long.csv", content), &r).Text),
      "Imported 2 hosts.\n\n1 line was left out because it holds no valid host name or address.\n\nLines "
      "left out because the display name is longer than 255 characters: 2");
  // The two reasons are counted apart: a name that is too long does not add to Invalid.
  EXPECT_EQ(r.TooLong, 2);
  EXPECT_EQ(r.Invalid, 1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"10.0.1.1|" + nameOf255 + "|", "10.0.1.4|Fine|"}));
}

TEST_F(THostImportTest, Latin1LinesAreConvertedAndControlCharactersLeftOut) {
  REQUIRE_SQLITE_TOOL();
  // The encoding is decided line by line, as Latin-1 and UTF-8 stand in the same file. The literal
  // is broken after \x9F because the following e would otherwise be read as another hexadecimal
  // digit.
  const std::string path = WriteFile("latin1.csv",
                                     "10.0.0.1,Caf\xE9 M\xFCller,b\xFCro\n"  // Latin-1
                                     "10.0.0.2,Stra\xC3\x9F"
                                     "e,\xC3\xA4\n"                                    // UTF-8 beside it
                                     "10.0.0.3,\"Lab\track\x01\x7F 2\",\"x\x02|y\"\n"  // controls
                                     "10.0.0.4,\"\xC2\x85\xC2\x9FOk\"\n");             // C1 controls
  EXPECT_EQ(Unwrapped(Import(path).Text), "Imported 4 hosts. Created 4 new tags.");
  // Control characters vanish without leaving a blank: the tab inside "Lab\track" is dropped and
  // the name becomes "Labrack 2". The four new tags are büro, ä, x and y.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"10.0.0.1|Caf\xC3\xA9 M\xC3\xBCller|b\xC3\xBCro",
                                              "10.0.0.2|Stra\xC3\x9F"
                                              "e|\xC3\xA4",
                                              "10.0.0.3|Labrack 2|x,y", "10.0.0.4|Ok|"}));
}

TEST_F(THostImportTest, TwelveThousandLinesAreAllImported) {
  REQUIRE_SQLITE_TOOL();
  std::string content = "Address,Name\n";
  for (int i = 0; i < 12000; ++i)
    content += "10." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + "." +
               std::to_string(1 + i / 65536) + ",host " + std::to_string(i) + "\n";
  const std::string path = WriteFile("many.csv", content);
  EXPECT_EQ(Unwrapped(Import(path).Text), "Imported 12000 hosts.");
  // Equal numbers show that no address was stored twice and none was lost. Trim removes the line
  // break that ends the tool's output.
  EXPECT_EQ(Trim(Query("SELECT COUNT(*), COUNT(DISTINCT ADDRESS) FROM HOST;")), "12000|12000");
}
