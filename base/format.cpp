// Locale-independent printf-style formatting.
#include "base/format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

// The parsed form of one conversion, filled by Format and read by Pad, Integer and Float. Width
// and Precision use -1 for "not given", which differs from an explicit precision of 0.
struct TSpec {
  bool Left = false, Zero = false, Plus = false, Space = false;
  int Width = -1, Precision = -1;
  char Conv = 0;
};

void Pad(std::string& Out, std::string_view Body, const TSpec& S, bool Numeric) {
  const int len = static_cast<int>(Body.size());
  // Also covers an absent width of -1. A body longer than the width is never cut.
  if (S.Width <= len) {
    Out.append(Body);
    return;
  }
  const size_t fill = static_cast<size_t>(S.Width - len);
  if (S.Left) {
    Out.append(Body);
    Out.append(fill, ' ');
  } else if (S.Zero && Numeric) {
    // Zeros go after the sign.
    size_t signLen = (!Body.empty() && (Body[0] == '-' || Body[0] == '+' || Body[0] == ' ')) ? 1 : 0;
    Out.append(Body.substr(0, signLen));
    Out.append(fill, '0');
    Out.append(Body.substr(signLen));
  } else {
    Out.append(fill, ' ');
    Out.append(Body);
  }
}

// Takes sign and magnitude apart, so the lowest int64_t, whose magnitude does not fit in int64_t,
// can still be written.
std::string Integer(bool Negative, uint64_t Magnitude, const TSpec& S, int Base, bool UpperHex) {
  // Room for 64 digits even in base 2, so to_chars cannot run out of space.
  char buf[72];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, Magnitude, Base);
  (void)ec;
  std::string digits(buf, end);
  if (UpperHex)
    for (char& c : digits)
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 32);
  // For integers, precision is a minimum digit count: "%.5d" with 42 gives 00042.
  if (S.Precision >= 0 && static_cast<int>(digits.size()) < S.Precision)
    digits.insert(0, static_cast<size_t>(S.Precision) - digits.size(), '0');
  // As in printf, zero with precision 0 has no digits; a requested sign still appears.
  if (S.Precision == 0 && Magnitude == 0) digits.clear();
  std::string r;
  if (Negative)
    r = "-";
  else if (S.Plus)
    r = "+";
  else if (S.Space)
    r = " ";
  return r + digits;
}

std::string Float(double V, const TSpec& S) {
  if (std::isnan(V)) return "NAN";
  std::string sign;
  if (std::signbit(V) && V != 0) {
    sign = "-";
    V = -V;
  } else if (S.Plus) {
    sign = "+";
  } else if (S.Space) {
    sign = " ";
  }
  if (std::isinf(V)) return sign + "INF";
  // Six decimals by default, as in printf.
  const int prec = S.Precision < 0 ? 6 : S.Precision;
  std::chars_format fmt = std::chars_format::fixed;
  if (S.Conv == 'e' || S.Conv == 'E') fmt = std::chars_format::scientific;
  if (S.Conv == 'g' || S.Conv == 'G') fmt = std::chars_format::general;
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, V, fmt, prec);
  // The buffer takes the largest double in fixed form, 309 digits, with the default precision. A
  // very large precision can exceed it, and "?" is written then.
  if (ec != std::errc()) return sign + "?";
  std::string body(buf, end);
  if (S.Conv == 'E' || S.Conv == 'G')
    for (char& c : body)
      if (c == 'e') c = 'E';
  return sign + body;
}

}  // namespace

std::string Format(std::string_view Fmt, std::span<const TFormatArg> Args) {
  std::string out;
  out.reserve(Fmt.size() + 16);
  // Cursor to the next argument. An index moves it, and each '*' and each successful conversion
  // advances it by one; with no arguments it equals argEnd from the start.
  const TFormatArg* arg = Args.data();
  const TFormatArg* const argEnd = Args.data() + Args.size();
  size_t i = 0;
  while (i < Fmt.size()) {
    const char c = Fmt[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    // Remembers the '%' so that a conversion that fails can be copied out unchanged.
    const size_t start = i++;
    if (i < Fmt.size() && Fmt[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    TSpec s;
    // An argument index ("%1:s") picks the argument; the conversions after it go on from the next one.
    bool indexOk = true;
    {
      // Looks ahead without moving i, because digits may be a width: in "%10d" no colon follows
      // and they are read again below.
      size_t j = i;
      size_t index = 0;
      // The index stops growing once it exceeds the argument count, so a long run of digits cannot
      // overflow and remains out of range.
      for (; j < Fmt.size() && Fmt[j] >= '0' && Fmt[j] <= '9'; ++j)
        if (index <= Args.size()) index = index * 10 + static_cast<size_t>(Fmt[j] - '0');
      if (j > i && j < Fmt.size() && Fmt[j] == ':') {
        if (index < Args.size())
          arg = Args.data() + index;
        else
          indexOk = false;
        i = j + 1;
      }
    }
    // Flags may come in any order. In "%05d" the 0 is taken here as a flag, leaving 5 as the
    // width.
    for (; i < Fmt.size(); ++i) {
      const char f = Fmt[i];
      if (f == '-')
        s.Left = true;
      else if (f == '0')
        s.Zero = true;
      else if (f == '+')
        s.Plus = true;
      else if (f == ' ')
        s.Space = true;
      else
        break;
    }
    bool ok = true;
    // Reads digits or takes '*' from the arguments. A '*' without a signed integer argument clears
    // ok and leaves the cursor where it is.
    auto number = [&](int& Out) {
      if (i < Fmt.size() && Fmt[i] == '*') {
        ++i;
        if (arg != argEnd && arg->Kind == TFormatArg::fkInt) {
          Out = static_cast<int>(arg->I);
          ++arg;
        } else {
          ok = false;
        }
        return;
      }
      if (i < Fmt.size() && Fmt[i] >= '0' && Fmt[i] <= '9') {
        Out = 0;
        while (i < Fmt.size() && Fmt[i] >= '0' && Fmt[i] <= '9') Out = Out * 10 + (Fmt[i++] - '0');
      }
    };
    // Width goes before precision because both may consume arguments: "%*.*f" with 8, 2, 3.14159
    // gives 3.14 right-aligned in 8 columns.
    number(s.Width);
    // A negative width from '*' means left alignment: -5 becomes width 5 with Left set. -1 is
    // excluded as the mark for no width.
    if (s.Width < -1) {
      s.Left = true;
      s.Width = -s.Width;
    }
    if (i < Fmt.size() && Fmt[i] == '.') {
      ++i;
      // A point without digits means precision 0.
      s.Precision = 0;
      number(s.Precision);
    }
    // Length modifiers are accepted and ignored: the argument carries its own type.
    while (i < Fmt.size() && (Fmt[i] == 'l' || Fmt[i] == 'h' || Fmt[i] == 'z' || Fmt[i] == 'j')) ++i;
    // The text ended inside a conversion, as in "100%"; the unfinished piece is copied.
    if (i >= Fmt.size()) {
      out.append(Fmt.substr(start));
      break;
    }
    s.Conv = Fmt[i++];
    const std::string_view literal = Fmt.substr(start, i - start);
    if (!ok || !indexOk || arg == argEnd) {
      out.append(literal);
      continue;
    }
    const TFormatArg& a = *arg;
    std::string body;
    bool numeric = true;
    switch (s.Conv) {
      case 'd':
      case 'i':
      case 'u':
        // Negating in unsigned arithmetic gives the right magnitude even for the lowest int64_t.
        if (a.Kind == TFormatArg::fkInt)
          body = Integer(a.I < 0, a.I < 0 ? 0 - static_cast<uint64_t>(a.I) : static_cast<uint64_t>(a.I), s,
                         10, false);
        else if (a.Kind == TFormatArg::fkUInt)
          body = Integer(false, a.U, s, 10, false);
        else
          ok = false;
        break;
      case 'x':
      case 'X':
        // Negative values show their 64-bit two's complement: -1 with %X gives sixteen F digits.
        if (a.Kind == TFormatArg::fkInt || a.Kind == TFormatArg::fkUInt)
          body = Integer(false, a.Kind == TFormatArg::fkInt ? static_cast<uint64_t>(a.I) : a.U, s, 16,
                         s.Conv == 'X');
        else
          ok = false;
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
        if (a.Kind == TFormatArg::fkFloat)
          body = Float(a.F, s);
        else if (a.Kind == TFormatArg::fkInt)
          body = Float(static_cast<double>(a.I), s);
        else if (a.Kind == TFormatArg::fkUInt)
          body = Float(static_cast<double>(a.U), s);
        else
          ok = false;
        break;
      case 's':
        // Keeps Pad from filling text with zeros when the '0' flag is set.
        numeric = false;
        // Precision limits the text in bytes: "%.3s" with "abcdef" gives "abc".
        if (a.Kind == TFormatArg::fkText)
          body = s.Precision >= 0 ? std::string(a.S.substr(0, static_cast<size_t>(s.Precision)))
                                  : std::string(a.S);
        else
          ok = false;
        break;
      case 'c':
        numeric = false;
        if (a.Kind == TFormatArg::fkInt || a.Kind == TFormatArg::fkUInt)
          body = std::string(
              1, static_cast<char>(a.Kind == TFormatArg::fkInt ? a.I : static_cast<int64_t>(a.U)));
        else
          ok = false;
        break;
      default:
        ok = false;
    }
    // A mismatch does not consume the argument, so the next conversion tries it again: "%d %s"
    // with "x" alone gives "%d x".
    if (!ok) {
      out.append(literal);
      continue;
    }
    ++arg;
    Pad(out, body, s, numeric);
  }
  return out;
}
