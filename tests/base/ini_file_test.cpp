/*
 * Checks the ini class through real files in a temporary folder and through text in memory. Writes
 * are visible to later reads of the same object, UpdateFile puts them on disk, and a second object
 * on the same path shows what was stored. Other cases cover the layout after a rewrite, defaults,
 * deletion and values that need special care.
 */
#include "base/ini_file.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

TEST(TIniFile, ReadsWhatWasWrittenAfterReload) {
  TTempDir dir;
  const std::string path = dir.File("Pulsarin.ini");
  {
    // The inner scope destroys the writer before the path is opened again, so the values read
    // below come from the file.
    TIniFile ini(path);
    ini.WriteString("General", "Language", "German");
    ini.WriteInteger("MRU", "Count", 2);
    ini.WriteString("MRU", "File1", "/home/u/a b.csv");
    ini.WriteString("MRU", "File2", "/home/u/ü.txt");
    ini.WriteBool("General", "Flag", true);
    ASSERT_TRUE(ini.UpdateFile()) << ini.LastError();
  }
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("general", "LANGUAGE", "English"), "German");  // names ignore case
  EXPECT_EQ(ini.ReadInteger("MRU", "Count", 0), 2);
  EXPECT_EQ(ini.ReadString("MRU", "File1", ""), "/home/u/a b.csv");
  EXPECT_EQ(ini.ReadString("MRU", "File2", ""), "/home/u/ü.txt");
  EXPECT_TRUE(ini.ReadBool("General", "Flag", false));
  EXPECT_EQ(ini.ReadSection("MRU"), (std::vector<std::string>{"Count", "File1", "File2"}));
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"General", "MRU"}));
}

TEST(TIniFile, KeepsCommentsOrderAndUnknownSections) {
  TTempDir dir;
  const std::string path = dir.File("x.ini");
  // The input starts with a UTF-8 byte order mark and mixes CRLF with LF. The rewrite drops the
  // mark, ends every line with CRLF, turns A = 1 into A=1 and removes the quotes. The new key B
  // lands after A, ahead of the blank line before the next section.
  WriteFileText(path, "\xEF\xBB\xBF; kept\r\n[Other]\r\nA = 1\r\n\r\n[General]\nLanguage=\"French\"\n");
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("Other", "A", ""), "1");
  EXPECT_EQ(ini.ReadString("General", "Language", ""), "French");
  ini.WriteString("Other", "B", "2");
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(ReadFileText(path), "; kept\r\n[Other]\r\nA=1\r\nB=2\r\n\r\n[General]\r\nLanguage=French\r\n");
}

TEST(TIniFile, DefaultsForMissingOrMalformedValues) {
  TTempDir dir;
  WriteFileText(dir.File("y.ini"), "[S]\nN=abc\nB=yes\n");
  TIniFile ini(dir.File("y.ini"));
  EXPECT_EQ(ini.ReadInteger("S", "N", 5), 5);
  EXPECT_TRUE(ini.ReadBool("S", "B", true));
  EXPECT_EQ(ini.ReadString("S", "missing", "d"), "d");
  EXPECT_EQ(ini.ReadString("missing", "N", "d"), "d");
  // A path without a file gives an object with no sections, not a failure.
  TIniFile none(dir.File("does-not-exist.ini"));
  EXPECT_FALSE(none.SectionExists("S"));
}

TEST(TIniFile, DeleteAndErase) {
  TTempDir dir;
  TIniFile ini(dir.File("z.ini"));
  ini.WriteString("A", "K", "v");
  ini.WriteString("B", "K", "v");
  ini.DeleteKey("A", "K");
  EXPECT_FALSE(ini.ValueExists("A", "K"));
  ini.EraseSection("b");
  EXPECT_FALSE(ini.SectionExists("B"));
}

TEST(TIniFile, LineBreaksInValuesCannotInjectEntries) {
  TTempDir dir;
  const std::string path = dir.File("w.ini");
  {
    TIniFile ini(path);
    // Written out unchanged, this value would end its own line and open a General section on the
    // next load.
    ini.WriteString("MRU", "File1", "a\r\n[General]\r\nLanguage=Evil");
    ASSERT_TRUE(ini.UpdateFile());
  }
  TIniFile ini(path);
  EXPECT_FALSE(ini.SectionExists("General"));
}

TEST(TIniFile, UpdateFileReportsAFolderThatDoesNotExist) {
  TIniFile ini("/nonexistent-folder/x.ini");
  ini.WriteString("A", "B", "C");
  EXPECT_FALSE(ini.UpdateFile());
  EXPECT_NE(ini.LastError().find("/nonexistent-folder"), std::string::npos);
}

TEST(TIniFile, ValuesWithBlanksOrQuotesReadBackUnchanged) {
  // Blanks at the ends and surrounding quotes are what a reader may strip, so ToText has to write
  // these values in a form from which FromText restores them exactly.
  for (const std::string v : {" lead", "trail ", "\"quoted\"", "\"", "plain"}) {
    SCOPED_TRACE(v);
    TIniFile ini = TIniFile::FromText("");
    ini.WriteString("S", "K", v);
    EXPECT_EQ(TIniFile::FromText(ini.ToText()).ReadString("S", "K", ""), v);
  }
}
