// TIniFile: reads and writes a small INI file ("[Section]" lines and "Key=Value" lines).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The whole file is read when the object is made and written back by UpdateFile. Section and key names
// compare without regard to ASCII case; the order of sections and keys, and comment lines, are kept.
// Text is UTF-8 (a leading byte-order mark is skipped). Values are kept as written, without the
// surrounding blanks; a value in double quotes loses its quotes.
class TIniFile {
 public:
  explicit TIniFile(std::string FileName);
  // An INI object for the given text, not tied to a file until UpdateFile is called with one set.
  static TIniFile FromText(std::string_view Text);

  const std::string& FileName() const { return FileName_; }

  std::string ReadString(std::string_view Section, std::string_view Key, std::string_view Default) const;
  int64_t ReadInteger(std::string_view Section, std::string_view Key, int64_t Default) const;
  // "1"/"0" as written by WriteBool; any other integer is true when not 0; text that is not a number
  // gives the default.
  bool ReadBool(std::string_view Section, std::string_view Key, bool Default) const;

  void WriteString(std::string_view Section, std::string_view Key, std::string_view Value);
  void WriteInteger(std::string_view Section, std::string_view Key, int64_t Value);
  void WriteBool(std::string_view Section, std::string_view Key, bool Value);

  bool SectionExists(std::string_view Section) const;
  bool ValueExists(std::string_view Section, std::string_view Key) const;
  // The keys of a section in file order.
  std::vector<std::string> ReadSection(std::string_view Section) const;
  std::vector<std::string> ReadSections() const;
  void DeleteKey(std::string_view Section, std::string_view Key);
  void EraseSection(std::string_view Section);

  // Writes the file (to a temporary file beside it, then renamed into place); false when that fails, with
  // the reason in LastError. The folder must exist.
  bool UpdateFile();
  bool Modified() const { return Modified_; }
  // The text UpdateFile writes.
  std::string ToText() const;
  const std::string& LastError() const { return LastError_; }

 private:
  struct TLine {
    std::string Key;    // empty for comments and blank lines
    std::string Value;  // the raw text of a comment or blank line
  };
  struct TSection {
    std::string Name;
    std::vector<TLine> Lines;
  };

  const TSection* FindSection(std::string_view Name) const;
  TSection* FindSection(std::string_view Name);
  const TLine* FindLine(std::string_view Section, std::string_view Key) const;
  void Parse(std::string_view Text);

  std::string FileName_;
  std::vector<TSection> Sections_;  // the first, nameless one holds lines before any section
  bool Modified_ = false;
  std::string LastError_;
};
