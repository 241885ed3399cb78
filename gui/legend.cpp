// HTML text helpers and the legend window.
#include "gui/legend.h"

#include <cctype>

std::string HtmlEscape(std::string_view Text) {
  std::string out;
  out.reserve(Text.size() + Text.size() / 8);
  for (const char c : Text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string TextToHtml(std::string_view Text) {
  const std::string escaped = HtmlEscape(Text);
  // Line breaks to LF, tabs to four spaces.
  std::string plain;
  plain.reserve(escaped.size());
  for (size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (c == '\r') {
      plain.push_back('\n');
      if (i + 1 < escaped.size() && escaped[i + 1] == '\n') ++i;
    } else if (c == '\t') {
      plain += "    ";
    } else {
      plain.push_back(c);
    }
  }
  std::string out;
  out.reserve(plain.size() + 16);
  for (size_t i = 0; i < plain.size(); ++i) {
    const char c = plain[i];
    if (c == ' ' && i + 1 < plain.size() && plain[i + 1] == ' ') {
      out += " &nbsp;";
      ++i;
    } else if (c == '\n') {
      out += "<br>";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

namespace {

// The conversion letters that end a placeholder (those of Format, in either case).
bool IsConversionLetter(char C) {
  switch (std::tolower(static_cast<unsigned char>(C))) {
    case 'd':
    case 'e':
    case 'f':
    case 'g':
    case 'm':
    case 'n':
    case 'p':
    case 's':
    case 'u':
    case 'x':
    case 'i':
    case 'c':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string FormatHtml(std::string_view Fmt, std::span<const TFormatArg> Args) {
  std::string out;
  std::string pending;
  size_t argIndex = 0;
  size_t i = 0;
  while (i < Fmt.size()) {
    const char c = Fmt[i];
    if (c != '%') {
      pending.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 < Fmt.size() && Fmt[i + 1] == '%') {
      pending.push_back('%');
      i += 2;
      continue;
    }
    // A placeholder: an optional "index:", then up to and including the conversion letter.
    size_t j = i + 1;
    size_t digitsEnd = j;
    while (digitsEnd < Fmt.size() && Fmt[digitsEnd] >= '0' && Fmt[digitsEnd] <= '9') ++digitsEnd;
    size_t bodyStart = j;
    if (digitsEnd > j && digitsEnd < Fmt.size() && Fmt[digitsEnd] == ':') {
      size_t index = 0;
      for (size_t k = j; k < digitsEnd; ++k) {
        if (index > Args.size()) break;  // out of range anyway; Format shows it as written
        index = index * 10 + static_cast<size_t>(Fmt[k] - '0');
      }
      argIndex = index;
      bodyStart = digitsEnd + 1;
    }
    size_t end = bodyStart;
    while (end < Fmt.size() && !IsConversionLetter(Fmt[end])) ++end;
    if (end >= Fmt.size()) {
      // No conversion letter: the rest is literal text.
      pending.append(Fmt.substr(i));
      break;
    }
    const std::string_view body = Fmt.substr(bodyStart, end + 1 - bodyStart);
    const std::string one = "%" + std::to_string(argIndex) + ":" + std::string(body);
    const std::string value = Format(one, Args);
    out += TextToHtml(pending);
    out += "<b>";
    out += TextToHtml(value);
    out += "</b>";
    pending.clear();
    size_t stars = 0;
    for (const char b : body)
      if (b == '*') ++stars;
    argIndex += 1 + stars;
    i = end + 1;
  }
  out += TextToHtml(pending);
  return out;
}
