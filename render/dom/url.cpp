// URL parsing, composition, resolution and percent-decoding.
#include "render/dom/url.h"

namespace {

// Splits URL text into its parts, joins parts into text and resolves a reference against a base.
// ParseUrl takes scheme and authority off the front, then fragment and query off the end, and what
// remains is the path. ResolveUrl chooses for each part between reference and base, and sends
// relative paths through MergeUrlPaths and RemoveDotSegments before BuildUrl composes the result.
// Percent escapes pass through all of this unchanged; UrlDecode is a separate step that callers
// apply themselves. No state is kept between calls.
int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

}  // namespace

bool IsUrlSchemeChar(char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '+' || C == '-' ||
         C == '.';
}

// Text must not point into Url's own strings, since these are reset before Text is read.
void ParseUrl(TLumoraUrl& Url, std::string_view Text) {
  Url = TLumoraUrl{};
  Url.FullText.assign(Text);
  std::string_view rest = Text;
  // Only the first colon is tried, and one character outside the scheme set rejects it: "a/b:c"
  // stays a path because of the "/", and ":x" has nothing in front of the colon.
  if (const size_t colon = rest.find(':'); colon != std::string_view::npos && colon > 0) {
    bool scheme = true;
    for (size_t i = 0; i < colon && scheme; ++i) scheme = IsUrlSchemeChar(rest[i]);
    if (scheme) {
      Url.Scheme.assign(rest.substr(0, colon));
      rest.remove_prefix(colon + 1);
    }
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    // "//h?q" gives authority h, an empty path and query q.
    const size_t end = rest.find_first_of("/?#");
    Url.Authority.assign(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  // The fragment goes before the query is looked for, so a "?" behind the "#" belongs to the
  // fragment: "p#f?x" has no query.
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    Url.Fragment.assign(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const size_t question = rest.find('?'); question != std::string_view::npos) {
    Url.Query.assign(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  Url.Path.assign(rest);
}

void BuildUrl(TLumoraUrl& Url, std::string_view Scheme, std::string_view Authority, std::string_view Path,
              std::string_view Query, std::string_view Fragment) {
  // The parts may alias Url's own fields: compose into locals first.
  std::string text;
  if (!Scheme.empty()) text.append(Scheme).push_back(':');
  if (!Authority.empty()) text.append("//").append(Authority);
  text.append(Path);
  if (!Query.empty()) text.append("?").append(Query);
  if (!Fragment.empty()) text.append("#").append(Fragment);
  TLumoraUrl url{std::move(text),   std::string(Scheme), std::string(Authority),
                 std::string(Path), std::string(Query),  std::string(Fragment)};
  Url = std::move(url);
}

std::string UrlDirectory(std::string_view Path) {
  const size_t slash = Path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return std::string(Path.substr(0, slash + 1));
}

std::string JoinUrlPath(std::string_view Directory, std::string_view Relative) {
  std::string s(Directory);
  if (!Directory.empty() && !Relative.empty() && !Directory.ends_with('/')) s.push_back('/');
  s.append(Relative);
  return s;
}

std::string MergeUrlPaths(std::string_view BasePath, std::string_view RelativePath) {
  if (RelativePath.starts_with('/')) return std::string(RelativePath);
  return JoinUrlPath(UrlDirectory(BasePath), RelativePath);
}

// The first character is skipped as a slash without being looked at, so callers test for it first.
// A closing "/" yields an empty last segment, which puts the slash back.
std::string RemoveDotSegments(std::string_view Path) {
  std::string out;
  size_t i = 0;
  while (i < Path.size()) {
    ++i;  // the "/" in front of the segment
    size_t end = Path.find('/', i);
    if (end == std::string_view::npos) end = Path.size();
    const std::string_view segment = Path.substr(i, end - i);
    i = end;
    const bool last = i >= Path.size();
    if (segment == "..") {
      const size_t slash = out.rfind('/');
      // Erasing from the last slash drops the previous segment together with its slash, "/a/b" to
      // "/a"; with nothing left to drop, ".." has no effect.
      if (slash != std::string::npos) out.erase(slash);
      if (last) out.push_back('/');
    } else if (segment == ".") {
      if (last) out.push_back('/');
    } else {
      out.push_back('/');
      out.append(segment);
    }
  }
  return out;
}

void ResolveUrl(TLumoraUrl& Result, const TLumoraUrl& Base, const TLumoraUrl& Reference) {
  const TLumoraUrl& r = Reference;
  const bool removeDots =
      UrlHasAuthority(r) && r.Path.starts_with('/') && r.Path.find("/.") != std::string::npos;
  const std::string path = removeDots ? RemoveDotSegments(r.Path) : r.Path;
  // Result may be Base or Reference: every branch builds from copies.
  TLumoraUrl out;
  if (UrlHasScheme(r)) {
    // An equal path lets the whole reference be copied, which keeps its FullText as written. "/.x"
    // is searched for dot segments but comes out equal.
    if (path == r.Path)
      out = r;
    else
      BuildUrl(out, r.Scheme, r.Authority, path, r.Query, r.Fragment);
  } else if (UrlHasAuthority(r)) {
    BuildUrl(out, Base.Scheme, r.Authority, path, r.Query, r.Fragment);
  } else if (UrlHasPath(r)) {
    if (r.Path.starts_with('/')) {
      BuildUrl(out, Base.Scheme, Base.Authority, RemoveDotSegments(r.Path), r.Query, r.Fragment);
    } else {
      std::string merged =
          UrlHasAuthority(Base) && Base.Path.empty() ? "/" + r.Path : MergeUrlPaths(Base.Path, r.Path);
      if (merged.starts_with('/')) merged = RemoveDotSegments(merged);
      BuildUrl(out, Base.Scheme, Base.Authority, merged, r.Query, r.Fragment);
    }
  } else if (UrlHasQuery(r)) {
    BuildUrl(out, Base.Scheme, Base.Authority, Base.Path, r.Query, r.Fragment);
  } else {
    // Only here does the base's query survive; its fragment is dropped in every branch.
    BuildUrl(out, Base.Scheme, Base.Authority, Base.Path, Base.Query, r.Fragment);
  }
  Result = std::move(out);
}

std::string UrlDecode(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    // Both digits must lie inside the text: "%41" at the very end is decoded, "%4" is copied.
    if (c == '%' && i + 2 < Text.size() && HexDigit(Text[i + 1]) >= 0 && HexDigit(Text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(Text[i + 1]) * 16 + HexDigit(Text[i + 2])));
      // Decoded bytes are not looked at again, so "%2541" gives "%41" and "%2B" a plus sign, not a
      // space.
      i += 2;
    } else if (c == '+') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}
