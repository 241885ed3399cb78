// Locale-independent text helpers.
#include "base/strings.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace {
// Changes case, compares, trims and splits text, and converts numbers both ways, treating only
// ASCII letters as having case. The comparisons fold through Lower, and SameText and StartsText
// rest on CompareText. The number readers must consume the whole text and report failure as an
// empty optional, which the Def variants replace with the caller's default. The trimming functions
// return views into the caller's text, valid only while it lives; SplitString returns copies.
char Lower(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; }
char Upper(char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 32) : C; }
}  // namespace

std::string LowerCase(std::string_view S) {
  std::string r(S);
  for (char& c : r) c = Lower(c);
  return r;
}

std::string UpperCase(std::string_view S) {
  std::string r(S);
  for (char& c : r) c = Upper(c);
  return r;
}

int CompareText(std::string_view A, std::string_view B) {
  const size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so UTF-8 bytes sort after ASCII whether or not char is signed.
    const auto a = static_cast<unsigned char>(Lower(A[i]));
    const auto b = static_cast<unsigned char>(Lower(B[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

bool SameText(std::string_view A, std::string_view B) {
  return A.size() == B.size() && CompareText(A, B) == 0;
}

bool StartsText(std::string_view Prefix, std::string_view S) {
  return S.size() >= Prefix.size() && SameText(Prefix, S.substr(0, Prefix.size()));
}

std::string_view TrimLeft(std::string_view S) {
  size_t i = 0;
  while (i < S.size() && static_cast<unsigned char>(S[i]) <= 32) ++i;
  return S.substr(i);
}

std::string_view TrimRight(std::string_view S) {
  size_t n = S.size();
  while (n > 0 && static_cast<unsigned char>(S[n - 1]) <= 32) --n;
  return S.substr(0, n);
}

std::string_view Trim(std::string_view S) { return TrimRight(TrimLeft(S)); }

// Never returns an empty list: "" gives one empty piece, "a,,b" gives three, and a trailing
// separator adds an empty last one. ParseIPv4Literal relies on this when it counts parts.
std::vector<std::string> SplitString(std::string_view S, char Separator) {
  std::vector<std::string> r;
  size_t start = 0;
  while (true) {
    const size_t p = S.find(Separator, start);
    if (p == std::string_view::npos) {
      r.emplace_back(S.substr(start));
      return r;
    }
    r.emplace_back(S.substr(start, p - start));
    start = p + 1;
  }
}

std::optional<int64_t> TryStrToInt64(std::string_view S) {
  if (S.empty()) return std::nullopt;
  bool negative = false;
  size_t i = 0;
  // The sign comes before the base prefix: "-$10" is -16.
  if (S[0] == '-' || S[0] == '+') {
    negative = S[0] == '-';
    i = 1;
  }
  int base = 10;
  if (i < S.size() && S[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < S.size() && S[i] == '0' && (S[i + 1] == 'x' || S[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A sign or prefix without digits, such as "-", "$" or "0x", ends here.
  if (i >= S.size()) return std::nullopt;
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(S.data() + i, S.data() + S.size(), magnitude, base);
  // from_chars takes no sign for an unsigned type, so "--5" fails, and so does anything left over,
  // as in "12 ".
  if (ec != std::errc() || end != S.data() + S.size()) return std::nullopt;
  if (negative) {
    // The magnitude may reach 2^63, so the lowest int64_t can be read; negating it as unsigned
    // avoids signed overflow.
    if (magnitude > uint64_t{1} << 63) return std::nullopt;
    return static_cast<int64_t>(0 - magnitude);
  }
  if (base == 16 && magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return static_cast<int64_t>(magnitude);  // hexadecimal may spell a negative two's complement value
  if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

int64_t StrToInt64Def(std::string_view S, int64_t Default) { return TryStrToInt64(S).value_or(Default); }

int StrToIntDef(std::string_view S, int Default) {
  const auto v = TryStrToInt64(S);
  // The range is checked before narrowing, since 4294967296 would otherwise turn into 0.
  if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) return Default;
  return static_cast<int>(*v);
}

std::string IntToStr(int64_t V) {
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, V);
  (void)ec;
  return std::string(buf, end);
}

std::optional<double> TryStrToFloat(std::string_view S) {
  if (S.empty()) return std::nullopt;
  // from_chars does not accept a leading plus, so it is skipped here.
  size_t i = S[0] == '+' ? 1 : 0;
  double v = 0;
  auto [end, ec] = std::from_chars(S.data() + i, S.data() + S.size(), v);
  if (ec != std::errc() || end != S.data() + S.size()) return std::nullopt;
  return v;
}

std::string FloatToStr(double V) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, V);
  (void)ec;
  return std::string(buf, end);
}
