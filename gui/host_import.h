// File, Import Hosts: hosts read from a text or CSV file and added to the monitored list.
//
// Accepted forms, one host per line: plain lists ("10.0.0.1", "router # Office router"), delimited tables
// with or without a header (comma, tab or semicolon; fields host, display name, tags separated by "|"),
// pasted command lines ("ping 10.0.0.1", "tracert host") and URLs ("https://host:8443/path"). Blank lines and
// lines starting with ";" or "#" are skipped; hosts already monitored (exact address) are skipped too.
//
// The file is read whole, and only a regular file is read (a named pipe or a device is refused without
// waiting on it): at most kMaxImportFileSize bytes. A file with a UTF-16 byte-order mark (either order) is
// converted; other content with NUL bytes is refused as not text; a line that is not UTF-8 is read as
// Latin-1, so names keep their accented letters. Control characters are left out of display names and tags.
// A host text with a blank or a control character inside, or longer than the host dialog takes, and a display
// name longer than the dialog takes, leave their line out; the report says how many lines were left out and
// why. There is no limit on the number of hosts.
//
// GUI thread; the host-manager lock is taken briefly per line and never held while a box shows.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class wxWindow;

// The largest file the import reads.
constexpr uint64_t kMaxImportFileSize = 16ull * 1024 * 1024;
// The most tags a host carries.
constexpr size_t kMaxImportTags = 8;

// A file that cannot be imported, with a sentence for the user.
class EHostImportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What an import did.
struct THostImportResult {
  int Imported = 0;        // hosts added
  int CreatedTags = 0;     // tags that did not exist before
  int Known = 0;           // hosts already monitored, skipped
  int Invalid = 0;         // lines whose host text is not a usable address or name
  int TooLong = 0;         // lines whose display name is longer than the host dialog takes
  int Failed = 0;          // hosts the database refused
  std::string FirstError;  // the database's text for the first of them
};

// The delimiter of a line: ',' when a comma occurs outside double quotes, else '\t' for a tab, else ';' for
// a semicolon; 0 for none.
char DetectDelimiter(std::string_view Line);
// The fields of a line (at least one): quotes removed ("" inside quotes gives one quote), each field trimmed;
// Delimiter 0 splits nowhere.
void SplitFields(std::string_view Line, char Delimiter, std::vector<std::string>& List);
// The host to monitor from a field: URL scheme, "ping "/"traceroute "/"tracert " prefixes, a path, brackets
// around an IPv6 address and a port after a single ":" removed.
std::string NormalizeHostEntry(std::string_view Text);
// The identifiers of the tags named in Text ("a|b"), made when missing (Created counts those), at most
// kMaxImportTags distinct ones, in order of first mention.
std::vector<int32_t> ResolveImportTags(std::string_view Text, int& Created);
// Whether a normalised host text can be monitored: not empty, at most kMaxHostAddressLength characters, no
// byte below 33.
bool IsImportableHost(std::string_view Host);

// One host to add: its text, display name and tag text ("a|b").
struct THostImportEntry {
  std::string Host, Name, Tags;
};

// A file's bytes as lines: UTF-16 (with its byte-order mark) converted, byte-order mark removed, split at
// CR, LF or CR LF, a line that is not UTF-8 read as Latin-1. Raises
// EHostImportError (translated text naming FileName) for content with NUL bytes.
std::vector<std::string> SplitImportText(std::string Data, const std::string& FileName);
// The hosts the lines name, in order; a header on the first non-blank line, comments, hosts that are not
// usable (counted in Result.Invalid), hosts Known answers for and repeats (counted in Result.Known) left out.
std::vector<THostImportEntry> ParseHostLines(const std::vector<std::string>& Lines,
                                             const std::function<bool(const std::string& Host)>& Known,
                                             THostImportResult& Result);
// The file's lines as SplitImportText gives them. Raises
// EHostImportError (translated text) for a file that cannot be read, is too large or is not text.
std::vector<std::string> ReadImportFile(const std::string& FileName);
// Adds the hosts of the lines (see the file comment).
THostImportResult ImportHostLines(const std::vector<std::string>& Lines);
// The report's text (translated).
std::string HostImportReport(const THostImportResult& Result);

// The whole command: the open dialog (over Parent), the import, the refresh and the report. Refresh is
// called after hosts were added, with whether tags were created. False when the dialog was cancelled.
bool ImportHostsCommand(wxWindow* Parent, const std::function<void(bool TagsCreated)>& Refresh);
// The command after the dialog: reads and imports FileName, refreshes, and shows the report (or an error
// box); the result.
THostImportResult ImportHostsFromFile(const std::string& FileName,
                                      const std::function<void(bool TagsCreated)>& Refresh);
