// Host import from text and CSV files.
#include "gui/host_import.h"

#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "core/host.h"
#include "core/host_manager.h"
#include "core/lang.h"
#include "core/regular_file.h"
#include "core/sqlite_db.h"
#include "core/storage.h"
#include "core/tag_manager.h"
#include "core/unicode_text.h"
#include "gui/internal/form_util.h"
#include "gui/message_box.h"
#include "render/graphics/encoding.h"

#include <wx/filedlg.h>

#include <algorithm>
#include <exception>
#include <unordered_set>

namespace {

// Turns a text or CSV file into monitored hosts. The bytes pass from ReadWholeFile through
// SplitImportText as lines, ParseHostLines filters these into entries, and ImportHostLines stores
// the entries through the tag manager, the host manager and the database. One THostImportResult
// travels along and gathers the counts that HostImportReport turns into text. A file that cannot
// be read raises EHostImportError, which ImportHostsFromFile shows in a box; a database failure is
// recorded in the result instead.
bool IsDigits(std::string_view S) {
  return std::all_of(S.begin(), S.end(), [](char C) { return C >= '0' && C <= '9'; });
}

// Case-insensitive comparison for any script ("Адрес" and "адрес").
bool SameTextUnicode(std::string_view A, std::string_view B) { return ToWx(A).CmpNoCase(ToWx(B)) == 0; }

// The words are tried in English and in the current language, so a table with translated column
// titles is recognised too. ParseHostLines asks only for the first non-blank line, and only when
// that line has a delimiter, so a plain list may begin with a host named "host".
bool IsHeaderWord(std::string_view Host) {
  static const char* const kWords[] = {"Address", "Host", "Hostname",  "Host name",
                                       "Target",  "IP",   "IP address"};
  for (const char* w : kWords)
    if (SameTextUnicode(Host, w)) return true;
  TLanguage& lang = GetLanguage();
  for (const std::string& w : {lang.Translate("Address"), lang.Translate("Name"), lang.Translate("Target")})
    if (SameTextUnicode(Host, w)) return true;
  return false;
}

// UTF-16 text after its byte-order mark, as UTF-8; an unpaired surrogate or a last odd byte becomes U+FFFD.
std::string Utf16ToUtf8Lenient(std::string_view Data, bool BigEndian) {
  std::string out;
  out.reserve(Data.size());
  // The caller guarantees that I + 1 is inside Data. The bytes go through unsigned char because a
  // negative char would spread its sign bits over the other half; the bytes 3D D8 give 0xD83D in
  // little-endian order.
  auto unit = [&](size_t I) -> uint32_t {
    const auto a = static_cast<unsigned char>(Data[I]), b = static_cast<unsigned char>(Data[I + 1]);
    return BigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  size_t i = 0;
  for (; i + 1 < Data.size(); i += 2) {
    uint32_t cp = unit(i);
    // The test on i + 3 makes sure a whole second unit follows before it is read.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < Data.size()) {
      const uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Example: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step
        // of two bytes keeps the loop from reading the low half again.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    // A joined pair is at least 0x10000 by now, so what is still in this range had no partner. The
    // unit after it was not consumed and is read on its own.
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    Utf8AppendCodePoint(out, cp);
  }
  // The loop needs two bytes per round, so i stays below the size only when one odd byte is left.
  if (i < Data.size()) Utf8AppendCodePoint(out, 0xFFFD);
  return out;
}

// The whole file, refused when it is too large or not a regular file (never waiting on a pipe or a device).
std::string ReadWholeFile(const std::string& FileName) {
  try {
    TRegularFile file(FileName);
    std::string data = file.ReadAll(kMaxImportFileSize);
    if (data.size() > kMaxImportFileSize)
      throw EHostImportError(
          Format(GetLanguage().Translate("The file %s is too large to import (more than %d MB)."),
                 {FileName, static_cast<int>(kMaxImportFileSize / (1024 * 1024))}));
    return data;
  } catch (const EFileReadError& e) {
    // Rethrown under the import's own type, so callers meet a single exception class for an
    // unreadable and for an oversized file.
    throw EHostImportError(e.what());
  }
}

}  // namespace

char DetectDelimiter(std::string_view Line) {
  bool quoted = false, comma = false, tab = false, semicolon = false;
  for (char c : Line) {
    // A doubled quote inside a quoted field flips the flag twice and so leaves the state as it
    // was; no look-ahead is needed here, unlike in SplitFields.
    if (c == '"')
      quoted = !quoted;
    else if (!quoted) {
      comma |= c == ',';
      tab |= c == '\t';
      semicolon |= c == ';';
    }
  }
  // The flags cover the whole line, so rank decides and not position: "a;b,c" is split at the
  // comma.
  return comma ? ',' : tab ? '\t' : semicolon ? ';' : 0;
}

void SplitFields(std::string_view Line, char Delimiter, std::vector<std::string>& List) {
  List.clear();
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < Line.size(); ++i) {
    const char c = Line[i];
    if (c == '"') {
      // Inside quotes a pair stands for one quote character, and the second one is skipped. The
      // text "a ""b""" in its outer quotes becomes a "b".
      if (quoted && i + 1 < Line.size() && Line[i + 1] == '"') {
        field += '"';
        ++i;
      } else
        quoted = !quoted;
    } else if (c == Delimiter && Delimiter != 0 && !quoted) {
      // Trimming comes after the quotes are gone, so blanks at the ends of a quoted field are
      // dropped as well.
      List.emplace_back(Trim(field));
      field.clear();
    } else
      field += c;
  }
  // The last field has no delimiter behind it and is added here, even when empty: "a," gives "a"
  // and "". An empty line therefore still yields one field, which lets ParseHostLines read
  // fields[0] unchecked.
  List.emplace_back(Trim(field));
}

std::string NormalizeHostEntry(std::string_view Text) {
  std::string s(Trim(Text));
  if (const size_t p = s.find("://"); p != std::string::npos) s.erase(0, p + 3);
  // The lower-case copy serves only to recognise the prefixes; the erasing is done on s, so the
  // host keeps its letter case. The erased lengths include the blank after the command.
  const std::string lower = LowerCase(s);
  if (lower.starts_with("ping "))
    s.erase(0, 5);
  else if (lower.starts_with("traceroute "))
    s.erase(0, 11);
  else if (lower.starts_with("tracert "))
    s.erase(0, 8);
  s = std::string(Trim(s));
  if (const size_t p = s.find('/'); p != std::string::npos) s.erase(p);
  // "[::1]:443" becomes "::1": what follows the closing bracket, the port included, is dropped.
  if (s.starts_with("[") && s.find(']') != std::string::npos) {
    s = s.substr(1, s.find(']') - 1);
  } else if (std::count(s.begin(), s.end(), ':') == 1) {
    // This branch needs exactly one colon, so a bare IPv6 address with several stays whole.
    // IsDigits is true for an empty text, so "host:" loses its colon too, while "host:abc" is left
    // alone.
    const size_t p = s.find(':');
    if (IsDigits(std::string_view(s).substr(p + 1))) s.erase(p);
  }
  return std::string(Trim(s));
}

std::vector<int32_t> ResolveImportTags(std::string_view Text, int& Created) {
  std::vector<int32_t> ids;
  const std::string_view text = Trim(Text);
  if (text.empty()) return ids;
  std::vector<std::string> names;
  SplitFields(text, '|', names);
  TTagManager& tags = GetTagManager();
  for (const std::string& name : names) {
    if (name.empty()) continue;
    // Tested before GetOrCreate, so no tag is made that the host could not carry.
    if (ids.size() >= kMaxImportTags) break;
    bool created = false;
    TTag* tag = tags.GetOrCreate(name, created);
    if (!tag) continue;
    if (created) ++Created;
    // Repeats are found by identifier and not by spelling, so two names that lead to the same tag
    // use one place.
    if (std::find(ids.begin(), ids.end(), tag->ID) == ids.end()) ids.push_back(tag->ID);
  }
  return ids;
}

bool IsImportableHost(std::string_view Host) {
  if (Host.empty() || Utf8CharCount(Host) > kMaxHostAddressLength) return false;
  // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 letter would be negative
  // there, count as below 33 and get the host refused.
  return std::none_of(Host.begin(), Host.end(), [](char C) { return static_cast<unsigned char>(C) < 33; });
}

std::vector<std::string> SplitImportText(std::string Data, const std::string& FileName) {
  if (Data.starts_with("\xEF\xBB\xBF"))
    Data.erase(0, 3);
  else if (Data.starts_with("\xFF\xFE") || Data.starts_with("\xFE\xFF"))
    Data = Utf16ToUtf8Lenient(std::string_view(Data).substr(2), Data[0] == '\xFE');
  // This must follow the conversion, because plain letters in UTF-16 contain a zero byte each.
  // UTF-16 text without a byte-order mark is refused here for that reason.
  if (Data.find('\0') != std::string::npos)
    throw EHostImportError(Format(
        GetLanguage().Translate("The file %s is not a text file and cannot be imported."), {FileName}));
  std::vector<std::string> lines;
  // A line that is not UTF-8 was written in Latin-1 (the other encoding lists of names are saved in).
  auto add = [&](size_t Start, size_t End) {
    const std::string_view line = std::string_view(Data).substr(Start, End - Start);
    lines.push_back(IsValidUtf8(line) ? std::string(line) : Latin1ToUtf8(line));
  };
  size_t start = 0;
  for (size_t i = 0; i < Data.size(); ++i) {
    if (Data[i] != '\r' && Data[i] != '\n') continue;
    add(start, i);
    // CR LF counts as one break; without the skip each such line would be followed by an empty
    // one.
    if (Data[i] == '\r' && i + 1 < Data.size() && Data[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Only a last line without a break is still pending; a file that ends in a break gets no extra
  // empty line.
  if (start < Data.size()) add(start, Data.size());
  return lines;
}

std::vector<std::string> ReadImportFile(const std::string& FileName) {
  return SplitImportText(ReadWholeFile(FileName), FileName);
}

std::vector<THostImportEntry> ParseHostLines(const std::vector<std::string>& Lines,
                                             const std::function<bool(const std::string& Host)>& Known,
                                             THostImportResult& Result) {
  // When all lines are blank this stays at Lines.size(), an index the loop below never reaches.
  size_t firstLine = Lines.size();
  for (size_t i = 0; i < Lines.size(); ++i)
    if (!Trim(Lines[i]).empty()) {
      firstLine = i;
      break;
    }
  std::vector<THostImportEntry> entries;
  std::unordered_set<std::string> seen;
  std::vector<std::string> fields;
  for (size_t i = 0; i < Lines.size(); ++i) {
    const std::string_view line = Trim(Lines[i]);
    if (line.empty() || line.starts_with(';') || line.starts_with('#')) continue;
    const char delimiter = DetectDelimiter(line);
    if (delimiter != 0) {
      SplitFields(line, delimiter, fields);
    } else if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
      // '#' separates a display name only in lines without a delimiter: "router # Office router"
      // gives "router" and "Office router". In a table it stays part of its field.
      fields = {std::string(Trim(line.substr(0, hash))), std::string(Trim(line.substr(hash + 1)))};
    } else {
      SplitFields(line, 0, fields);
    }
    std::string host = NormalizeHostEntry(fields[0]);
    // This comes before the validity check because a title such as "IP address" holds a blank and
    // would be counted as an invalid line.
    if (i == firstLine && delimiter != 0 && IsHeaderWord(host)) continue;
    if (!IsImportableHost(host)) {
      ++Result.Invalid;
      continue;
    }
    // Names and tags without control characters (a quoted field may hold tabs and the like).
    for (size_t f = 1; f < fields.size() && f < 3; ++f) fields[f] = CleanTextLine(fields[f]);
    if (fields.size() > 1 && Utf8CharCount(fields[1]) > kMaxHostNameLength) {
      ++Result.TooLong;
      continue;
    }
    // Known is asked first, and an empty Known leaves just the check for repeats. The comparison
    // in seen is exact, so "Router" and "router" are two hosts.
    if ((Known && Known(host)) || !seen.insert(host).second) {
      ++Result.Known;
      continue;
    }
    entries.push_back({std::move(host), fields.size() > 1 ? fields[1] : std::string(),
                       fields.size() > 2 ? fields[2] : std::string()});
  }
  return entries;
}

THostImportResult ImportHostLines(const std::vector<std::string>& Lines) {
  THostImportResult r;
  THostManager& hosts = GetHostManager();
  // The hosts to add, in file order: monitored ones and repeats within the file are skipped.
  const std::vector<THostImportEntry> entries = ParseHostLines(
      Lines,
      [&](const std::string& Host) {
        // The lock is taken anew for each line, so other threads can get at the host list during a
        // long parse.
        TLockGuard lock(hosts.LockObject());
        return hosts.FindByAddress(Host) != nullptr;
      },
      r);
  // Added in batches, each in one transaction: a list of thousands is stored in seconds, not in one disk
  // flush per host. Tags are made before (the tag lock and the host lock are never held together).
  constexpr size_t kBatch = 500;
  TPulsarinDB& db = GetDatabase();
  for (size_t start = 0; start < entries.size(); start += kBatch) {
    // The last batch may be short: 1200 entries give 0 to 500, 500 to 1000 and 1000 to 1200.
    const size_t end = std::min(entries.size(), start + kBatch);
    std::vector<std::vector<int32_t>> tags;
    std::vector<int32_t> added;
    try {
      for (size_t i = start; i < end; ++i) tags.push_back(ResolveImportTags(entries[i].Tags, r.CreatedTags));
      // On an exception these three are destroyed in reverse order, so the transaction ends while
      // both locks are still held, and the locks are free again before the catch block runs.
      TLockGuard lock(hosts.LockObject());
      TSQLiteLockGuard dbLock(db);
      TSQLiteTransaction transaction(db);
      for (size_t i = start; i < end; ++i) {
        THost* host = hosts.AddHost(entries[i].Host, entries[i].Name);
        // Noted at once, so that the catch block also finds this host when SetHostTags throws.
        added.push_back(host->ID);
        if (!tags[i - start].empty()) hosts.SetHostTags(host->ID, &tags[i - start]);
      }
      transaction.Commit();
      // Counted only after the commit, so a failed batch adds nothing while the batches before it
      // stay imported and counted.
      r.Imported += static_cast<int>(added.size());
    } catch (const std::exception& e) {
      // The batch's rows are rolled back: its hosts leave the list again (a host whose row was refused
      // never entered it), and every further batch would fail the same way.
      try {
        // It has a try block of its own so that an error during this removal is logged and the
        // first error still reaches the result.
        for (int32_t id : added) hosts.DeleteHost(id);
      } catch (const std::exception& e2) {
        LogError("host import", e2.what());
      }
      // A mark that the import stopped, not a number of hosts. CreatedTags keeps what the failed
      // batch had already counted.
      r.Failed = 1;
      r.FirstError = e.what();
      LogError("host import", e.what());
      break;
    }
  }
  return r;
}

std::string HostImportReport(const THostImportResult& Result) {
  TLanguage& lang = GetLanguage();
  std::string text;
  if (Result.Imported > 0) {
    text = lang.FormatPlural("Imported %d host.", "Imported %d hosts.", Result.Imported);
    if (Result.CreatedTags > 0)
      text += " " + lang.FormatPlural("Created %d new tag.", "Created %d new tags.", Result.CreatedTags);
  } else {
    text = lang.Translate("No new hosts were found in the file.");
  }
  // Each further paragraph appears only for a counter above zero and brings its own blank line, so
  // an import without trouble reads as one or two sentences.
  if (Result.Invalid > 0)
    text +=
        "\n\n" + lang.FormatPlural("%d line was left out because it holds no valid host name or address.",
                                   "%d lines were left out because they hold no valid host name or address.",
                                   Result.Invalid);
  if (Result.TooLong > 0)
    text += "\n\n" + Format(lang.Translate("Lines left out because the display name is longer than %d "
                                           "characters: %d"),
                            {static_cast<int>(kMaxHostNameLength), Result.TooLong});
  if (Result.Failed > 0)
    text += "\n\n" + Format(lang.Translate("The import stopped because the database refused a host: %s"),
                            {Result.FirstError});
  return text;
}

THostImportResult ImportHostsFromFile(const std::string& FileName,
                                      const std::function<void(bool TagsCreated)>& Refresh) {
  TLanguage& lang = GetLanguage();
  THostImportResult result;
  std::vector<std::string> lines;
  try {
    lines = ReadImportFile(FileName);
  } catch (const std::exception& e) {
    ShowErrorBox(e.what(), lang.Translate("Import Hosts"));
    // All counters are still zero here, and Refresh is not called.
    return result;
  }
  result = ImportHostLines(lines);
  lines.clear();
  // Runs before the box opens, so the caller can show the new hosts behind it. New tags alone are
  // reason enough, since they can remain after a batch of hosts has failed.
  if (Refresh && (result.Imported > 0 || result.CreatedTags > 0)) Refresh(result.CreatedTags > 0);
  const std::string report = HostImportReport(result);
  if (result.Failed > 0)
    ShowErrorBox(report, lang.Translate("Import Hosts"));
  else
    ShowInfoBox(report, lang.Translate("Import Hosts"));
  return result;
}

bool ImportHostsCommand(wxWindow* Parent, const std::function<void(bool TagsCreated)>& Refresh) {
  TLanguage& lang = GetLanguage();
  // The desktop's file dialog matches patterns by letter case: each is given in both.
  const std::string filter = lang.Translate("Text files") + " (*.txt;*.csv)|*.txt;*.TXT;*.csv;*.CSV|" +
                             lang.Translate("All files") + " (*.*)|*";
  std::string fileName;
  {
    // The inner block destroys the dialog before the import starts and the report box opens.
    wxFileDialog dialog(Parent, ToWx(lang.Translate("Import Hosts")), wxEmptyString, wxEmptyString,
                        ToWx(filter), wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                        "odImportHosts");
    if (dialog.ShowModal() != wxID_OK) return false;
    fileName = FromWx(dialog.GetPath());
  }
  ImportHostsFromFile(fileName, Refresh);
  // True says that a file was chosen, not that the import succeeded; the outcome has been shown to
  // the user by then.
  return true;
}
