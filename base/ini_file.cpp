// INI file reading and writing.
#include "base/ini_file.h"

#include "base/strings.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {
// Reading drops the blanks around a value and one pair of enclosing quotes; such values are written in
// quotes so that they read back unchanged.
// A key that starts with '[' and a value that ends with ']' would read back as a section header.
bool NeedsQuotes(std::string_view K, std::string_view V) {
  // An empty value has nothing to lose, and front and back below need at least one character.
  if (V.empty()) return false;
  // Key "[a" with value "b]" would be written as "[a=b]", which Parse takes for a header; a
  // closing quote at the end prevents that.
  if (!K.empty() && K.front() == '[' && V.back() == ']') return true;
  // The cast keeps UTF-8 bytes above 127 from turning negative where char is signed and passing
  // for blanks.
  if (static_cast<unsigned char>(V.front()) <= 32 || static_cast<unsigned char>(V.back()) <= 32) return true;
  // Parse removes one pair of quotes, so a value that has its own needs a second pair around it. A
  // lone quote character is not stripped and needs none.
  return V.size() >= 2 && V.front() == '"' && V.back() == '"';
}
}  // namespace

TIniFile::TIniFile(std::string FileName) : FileName_(std::move(FileName)) {
  // The nameless section must exist before Parse, which starts filling at Sections_.front().
  Sections_.push_back({});
  std::ifstream in(FileName_, std::ios::binary);
  // A file that cannot be opened leaves an empty object and sets no error.
  if (!in) return;
  std::stringstream ss;
  ss << in.rdbuf();
  Parse(ss.str());
}

TIniFile TIniFile::FromText(std::string_view Text) {
  // Goes through the constructor so that the nameless section is in place for Parse.
  TIniFile ini{std::string()};
  ini.Parse(Text);
  return ini;
}

void TIniFile::Parse(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Points into Sections_, which may move its elements when it grows, so it is set anew after each
  // push_back below.
  TSection* current = &Sections_.front();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    // The last line may lack a line feed; pos then passes the end and the loop stops.
    if (eol == std::string::npos) eol = text.size();
    std::string_view line(text.data() + pos, eol - pos);
    pos = eol + 1;
    // Accepts both CRLF and LF input; ToText writes CRLF in either case.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view t = Trim(line);
    // Tested before looking for '=', so "[a=b]" is a section, not a key.
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      const std::string name(Trim(t.substr(1, t.size() - 2)));
      // A repeated header continues the earlier section, and the keys of both are merged there.
      TSection* existing = FindSection(name);
      if (existing) {
        current = existing;
      } else {
        Sections_.push_back({name, {}});
        current = &Sections_.back();
      }
      continue;
    }
    const size_t eq = t.find('=');
    // Lines without a usable key are stored untrimmed under an empty Key, so they are written back
    // as they were. "=x" belongs here too, as an empty Key marks such lines.
    if (t.empty() || t.front() == ';' || t.front() == '#' || eq == std::string_view::npos || eq == 0) {
      current->Lines.push_back({{}, std::string(line)});
      continue;
    }
    // Only the first '=' separates: "a=b=c" gives key "a" and value "b=c".
    std::string key(Trim(t.substr(0, eq)));
    std::string value(Trim(t.substr(eq + 1)));
    // Done after trimming, so blanks inside the quotes survive.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    bool replaced = false;
    // A duplicate overwrites the value at the first one's position, leaving one line per key.
    for (TLine& l : current->Lines)
      if (!l.Key.empty() && SameText(l.Key, key)) {
        l.Value = value;  // the last of duplicate keys wins
        replaced = true;
      }
    if (!replaced) current->Lines.push_back({std::move(key), std::move(value)});
  }
}

const TIniFile::TSection* TIniFile::FindSection(std::string_view Name) const {
  // Starts at 1 to pass over the nameless section, so keys before the first header are kept but
  // cannot be reached by name. The returned pointer holds only until Sections_ changes.
  for (size_t i = 1; i < Sections_.size(); ++i)
    if (SameText(Sections_[i].Name, Name)) return &Sections_[i];
  return nullptr;
}

TIniFile::TSection* TIniFile::FindSection(std::string_view Name) {
  // The cast is sound because this overload runs only on a non-const object.
  return const_cast<TSection*>(static_cast<const TIniFile*>(this)->FindSection(Name));
}

const TIniFile::TLine* TIniFile::FindLine(std::string_view Section, std::string_view Key) const {
  const TSection* s = FindSection(Section);
  if (!s) return nullptr;
  // Skipping empty keys keeps comments and blank lines from matching.
  for (const TLine& l : s->Lines)
    if (!l.Key.empty() && SameText(l.Key, Key)) return &l;
  return nullptr;
}

std::string TIniFile::ReadString(std::string_view Section, std::string_view Key,
                                 std::string_view Default) const {
  const TLine* l = FindLine(Section, Key);
  // Default stands in for a missing key only; a key present with an empty value returns the empty
  // text.
  return l ? l->Value : std::string(Default);
}

int64_t TIniFile::ReadInteger(std::string_view Section, std::string_view Key, int64_t Default) const {
  const TLine* l = FindLine(Section, Key);
  return l ? StrToInt64Def(l->Value, Default) : Default;
}

bool TIniFile::ReadBool(std::string_view Section, std::string_view Key, bool Default) const {
  const TLine* l = FindLine(Section, Key);
  if (!l) return Default;
  const auto v = TryStrToInt64(l->Value);
  return v ? *v != 0 : Default;
}

void TIniFile::WriteString(std::string_view Section, std::string_view Key, std::string_view Value) {
  // Line breaks would split the entry into lines of their own when read back.
  std::string value(Value);
  for (char& c : value)
    if (c == '\r' || c == '\n') c = ' ';
  TSection* s = FindSection(Section);
  if (!s) {
    // The new section goes at the end of the file, and s is taken after the push because growth
    // may move the elements.
    Sections_.push_back({std::string(Section), {}});
    s = &Sections_.back();
  }
  for (TLine& l : s->Lines)
    if (!l.Key.empty() && SameText(l.Key, Key)) {
      // Writing an equal value leaves Modified_ as it was.
      if (l.Value != value) {
        l.Value = std::move(value);
        Modified_ = true;
      }
      return;
    }
  // New keys go after the section's last entry, before trailing blank lines.
  auto at = s->Lines.end();
  while (at != s->Lines.begin() && (at - 1)->Key.empty() && Trim((at - 1)->Value).empty()) --at;
  // With lines "a=1" and a blank one, a new "b" lands between them. A trailing comment stops the
  // search, so the key goes after it.
  s->Lines.insert(at, {std::string(Key), std::move(value)});
  Modified_ = true;
}

void TIniFile::WriteInteger(std::string_view Section, std::string_view Key, int64_t Value) {
  // Passing through WriteString keeps section creation and Modified_ handling in one place.
  WriteString(Section, Key, IntToStr(Value));
}

void TIniFile::WriteBool(std::string_view Section, std::string_view Key, bool Value) {
  WriteString(Section, Key, Value ? "1" : "0");
}

bool TIniFile::SectionExists(std::string_view Section) const { return FindSection(Section) != nullptr; }

bool TIniFile::ValueExists(std::string_view Section, std::string_view Key) const {
  return FindLine(Section, Key) != nullptr;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view Section) const {
  std::vector<std::string> keys;
  if (const TSection* s = FindSection(Section))
    for (const TLine& l : s->Lines)
      if (!l.Key.empty()) keys.push_back(l.Key);
  return keys;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (size_t i = 1; i < Sections_.size(); ++i) names.push_back(Sections_[i].Name);
  return names;
}

void TIniFile::DeleteKey(std::string_view Section, std::string_view Key) {
  TSection* s = FindSection(Section);
  if (!s) return;
  for (auto it = s->Lines.begin(); it != s->Lines.end(); ++it)
    if (!it->Key.empty() && SameText(it->Key, Key)) {
      // The erase invalidates the iterator, so the loop must end here; Parse and WriteString keep
      // a single line per key.
      s->Lines.erase(it);
      Modified_ = true;
      return;
    }
}

void TIniFile::EraseSection(std::string_view Section) {
  for (size_t i = 1; i < Sections_.size(); ++i)
    if (SameText(Sections_[i].Name, Section)) {
      // Takes the section's comments and blank lines along with its keys.
      Sections_.erase(Sections_.begin() + static_cast<ptrdiff_t>(i));
      Modified_ = true;
      return;
    }
}

std::string TIniFile::ToText() const {
  std::string text;
  for (size_t i = 0; i < Sections_.size(); ++i) {
    const TSection& s = Sections_[i];
    // The first section has no header, so its lines come out ahead of all others.
    if (i > 0) text += "[" + s.Name + "]\r\n";
    for (const TLine& l : s.Lines) {
      if (l.Key.empty())
        text += l.Value;
      else if (NeedsQuotes(l.Key, l.Value))
        text += l.Key + "=\"" + l.Value + "\"";
      else
        text += l.Key + "=" + l.Value;
      text += "\r\n";
    }
  }
  // Text that itself begins with a byte-order mark keeps it only behind a mark of its own.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.insert(0, "\xEF\xBB\xBF");
  return text;
}

// Writes whether or not Modified_ is set. The target is replaced only by the final rename, so a
// failure before it leaves the old file as it was.
bool TIniFile::UpdateFile() {
  const std::string text = ToText();
  // Being in the same folder, the temporary file can be renamed over the target in one step.
  const std::string temp = FileName_ + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    LastError_ = "Cannot create " + temp + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fflush hands the buffer to the system and fsync waits for storage; doing both before the
  // rename keeps the final name from pointing at data not yet stored.
  const bool flushed = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
  // Runs even after a failed write so that the handle is released.
  const bool closed = std::fclose(f) == 0;
  // The tests short-circuit, so the rename happens only when everything before it succeeded.
  if (!written || !flushed || !closed || std::rename(temp.c_str(), FileName_.c_str()) != 0) {
    LastError_ = "Cannot write " + FileName_ + ": " + std::strerror(errno);
    std::remove(temp.c_str());
    return false;
  }
  // Cleared only now, so after a failed save the changes still count as unsaved.
  Modified_ = false;
  LastError_.clear();
  return true;
}
