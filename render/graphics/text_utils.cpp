// ASCII text helpers shared by the engine's parsers and painters.
#include "render/graphics/text_utils.h"

namespace {

// Trims, compares, searches and splits text byte by byte for the parsers. SplitString is the
// involved one: it goes from delimiter to delimiter with FindAny and jumps over quoted runs with
// FindClosingBracket. The two report failure differently, FindAny with length + 1 and
// FindClosingBracket with 0, and SplitString turns the second into the first.
bool In(std::string_view Set, char C) { return Set.find(C) != std::string_view::npos; }

bool IsHex(char C) { return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F'); }

// The first 1-based position from From whose byte is in Set, or length + 1.
int FindAny(std::string_view Text, int From, std::string_view Set) {
  const int n = static_cast<int>(Text.size());
  for (int p = From; p <= n; ++p)
    if (In(Set, Text[p - 1])) return p;
  return n + 1;
}

}  // namespace

std::string TrimChars(std::string_view Text, std::string_view Chars) {
  size_t b = 0, e = Text.size();
  while (b < e && In(Chars, Text[b])) ++b;
  while (e > b && In(Chars, Text[e - 1])) --e;
  return std::string(Text.substr(b, e - b));
}

bool EqualsLowerKey(std::string_view Text, std::string_view Key) {
  if (Text.size() != Key.size()) return false;
  for (size_t i = 0; i < Text.size(); ++i)
    if (AsciiLowerChar(Text[i]) != Key[i]) return false;
  return true;
}

bool SubstringAt(std::string_view Text, int Pos, std::string_view Sub) {
  if (Sub.empty()) return true;
  const long long n = static_cast<long long>(Text.size());
  // Widened so that the sums below cannot overflow. In "width", Pos -2 becomes 4 and matches "th";
  // Pos 0 becomes 6, past the end, and matches only an empty Sub.
  long long p = Pos;
  if (p < 1) p = p + n + 1;
  if (p < 1) return false;
  if (p - 1 + static_cast<long long>(Sub.size()) > n) return false;
  return Text.substr(static_cast<size_t>(p - 1), Sub.size()) == Sub;
}

int32_t IndexOfDelimitedWord(std::string_view Word, std::string_view List, int32_t Default, char Delimiter) {
  if (Word.empty() || List.empty()) return Default;
  int32_t index = 0;
  size_t start = 0;
  // Empty items advance the index, so "b" in "a,,b" is number 2. A closing delimiter starts no
  // further item.
  while (start < List.size()) {
    size_t end = List.find(Delimiter, start);
    if (end == std::string_view::npos) end = List.size();
    if (List.substr(start, end - start) == Word) return index;
    ++index;
    start = end + 1;
  }
  return Default;
}

bool InDelimitedList(std::string_view Word, std::string_view List, char Delimiter) {
  return IndexOfDelimitedWord(Word, List, -1, Delimiter) >= 0;
}

// Counts nesting from Pos on. In "(a(b)c)" from 1 the depth rises to 2, the bracket at 5 lowers it
// to 1, and the one at 7 is returned.
int FindClosingBracket(std::string_view Text, int Pos, char Open, char Close) {
  const int n = static_cast<int>(Text.size());
  if (Pos < 1 || Pos > n) return 0;
  int depth = 0;
  for (int p = Pos; p <= n; ++p) {
    const char c = Text[p - 1];
    if (c == Open) {
      ++depth;
    } else if (c == Close) {
      if (depth == 1) return p;
      --depth;
    }
  }
  return 0;
}

// With "," and "(" dropped and "(" as a quote, "a,f(b,c),d" gives "a", "f(b,c)" and "d". A quote
// byte that is in neither delimiter set opens no run.
void SplitString(std::string_view Text, std::vector<std::string>& List, std::string_view DropDelims,
                 std::string_view KeepDelims, std::string_view Quotes) {
  if (Text.empty() || (DropDelims.empty() && KeepDelims.empty())) return;
  std::string all(DropDelims);
  all += KeepDelims;
  const int n = static_cast<int>(Text.size());
  int s = 1;
  int p = FindAny(Text, 1, all);
  for (;;) {
    // Loops because the delimiter found after a closed run may open another.
    while (p <= n && In(Quotes, Text[p - 1])) {
      const char q = Text[p - 1];
      int closer = 0;
      if (q == '(') {
        closer = FindClosingBracket(Text, p, '(', ')');
      } else if (q == '[') {
        closer = FindClosingBracket(Text, p, '[', ']');
      } else if (q == '{') {
        closer = FindClosingBracket(Text, p, '{', '}');
      } else {
        const size_t f = Text.find(q, static_cast<size_t>(p));  // p is 1-based: search after it
        closer = f == std::string_view::npos ? 0 : static_cast<int>(f) + 1;
      }
      // An unclosed run takes the rest of the text into the current piece.
      p = closer == 0 ? n + 1 : FindAny(Text, closer + 1, all);
    }
    // Adjacent delimiters leave p equal to s, so no empty piece is added.
    if (p > s) List.emplace_back(Text.substr(static_cast<size_t>(s - 1), static_cast<size_t>(p - s)));
    if (p <= n && In(KeepDelims, Text[p - 1])) List.emplace_back(1, Text[p - 1]);
    if (p > n || p + 1 > n) return;
    s = p + 1;
    p = FindAny(Text, s, all);
  }
}

std::string LeadingDigits(std::string_view Text) {
  size_t i = 0;
  while (i < Text.size() && Text[i] >= '0' && Text[i] <= '9') ++i;
  return std::string(Text.substr(0, i));
}

// Every dot is accepted, so "1.2.3px" gives "1.2.3".
std::string LeadingNumber(std::string_view Text) {
  size_t i = 0;
  while (i < Text.size() && ((Text[i] >= '0' && Text[i] <= '9') || Text[i] == '.')) ++i;
  return std::string(Text.substr(0, i));
}

// "f80" becomes "#0f0800". Text that already has its "#" is 4 or 7 bytes long and so passes
// through trimmed.
std::string NormalizeHexColor(std::string_view Text) {
  std::string t = TrimChars(Text, kCssBlanks);
  if (t.size() != 3 && t.size() != 6) return t;
  for (char c : t)
    if (!IsHex(c)) return t;
  if (t.size() == 3) return std::string{'#', '0', t[0], '0', t[1], '0', t[2]};
  return "#" + t;
}
