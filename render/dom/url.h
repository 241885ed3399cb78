// URL references as the engine resolves them: splitting a URL text into scheme, authority, path, query and
// fragment, composing them again, resolving a reference against a base, and percent-decoding.
//
// Resolution follows RFC 3986 section 5.2 with these differences: an empty query or fragment counts as
// absent ("g?" resolves like "g"); a scheme is any run of letters, digits, "+", "-" and "." before the first
// ":" (a leading digit and a one-letter scheme such as a drive letter included) and keeps its case; dot
// segments are removed only from paths that begin with "/", so a path merged with a relative base path
// keeps them ("./g" against "page"); a reference with a scheme or authority loses its dot segments only
// when it has an authority and a path beginning with "/" that holds "/."; the authority is not split or
// checked. Everything works on byte strings (UTF-8 passes through untouched) and nothing fails.
#pragma once

#include <string>
#include <string_view>

struct TLumoraUrl {
  std::string FullText;   // the text ParseUrl was given, or the composition BuildUrl made
  std::string Scheme;     // without the ":"
  std::string Authority;  // without the leading "//"
  std::string Path;
  std::string Query;     // without the "?"
  std::string Fragment;  // without the "#"
};

void ParseUrl(TLumoraUrl& Url, std::string_view Text);
// Sets the five components and composes FullText from them (empty components are left out).
void BuildUrl(TLumoraUrl& Url, std::string_view Scheme, std::string_view Authority, std::string_view Path,
              std::string_view Query, std::string_view Fragment);
// Reference resolved against Base. A reference with a scheme comes back unchanged (FullText included)
// unless dot segments were removed from it.
void ResolveUrl(TLumoraUrl& Result, const TLumoraUrl& Base, const TLumoraUrl& Reference);
// "%" and two hexadecimal digits become that byte, "+" a space; a "%" that cannot be decoded stays.
std::string UrlDecode(std::string_view Text);

inline bool UrlHasScheme(const TLumoraUrl& Url) { return !Url.Scheme.empty(); }
inline bool UrlHasAuthority(const TLumoraUrl& Url) { return !Url.Authority.empty(); }
inline bool UrlHasPath(const TLumoraUrl& Url) { return !Url.Path.empty(); }
inline bool UrlHasQuery(const TLumoraUrl& Url) { return !Url.Query.empty(); }

// The path up to and including its last "/"; "." when it has none.
std::string UrlDirectory(std::string_view Path);
// Directory, a "/" when both are non-empty and Directory does not end in one, then Relative.
std::string JoinUrlPath(std::string_view Directory, std::string_view Relative);
// RelativePath when it begins with "/", else RelativePath in the directory of BasePath.
std::string MergeUrlPaths(std::string_view BasePath, std::string_view RelativePath);
// "." and ".." segments of a path beginning with "/" resolved: /a/b/../c gives /a/c, /a/b/.. gives /a/,
// /../a gives /a; an empty path stays empty.
std::string RemoveDotSegments(std::string_view Path);
bool IsUrlSchemeChar(char C);
