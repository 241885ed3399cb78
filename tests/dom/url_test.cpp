// URL parsing, composition, resolution (RFC 3986 section 5.4 and the engine's own rules) and decoding.
#include "render/dom/url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the URL functions against tables of inputs with exact expected strings. Parsing is
// checked field by field, composition and resolution by the text they produce. The resolution
// tables go through Resolve, which parses both strings into fresh records and returns the result's
// FullText, so they cover ParseUrl and ResolveUrl together. Each table loop names its row with
// SCOPED_TRACE and uses EXPECT macros, so one failing row is identified and the rest still run.
std::string Resolve(const std::string& Base, const std::string& Reference) {
  TLumoraUrl base, reference, result;
  ParseUrl(base, Base);
  ParseUrl(reference, Reference);
  ResolveUrl(result, base, reference);
  return result.FullText;
}

// Holds no base, because both RFC tests resolve every row against the same one; EngineRules needs
// a base per row and has its own struct.
struct TResolveCase {
  const char* Reference;
  const char* Expected;
};

}  // namespace

TEST(LumoraUrl, ParseAndBuild) {
  TLumoraUrl url;
  ParseUrl(url, "web://h:8080/a/b?q=1#top");
  EXPECT_EQ(url.FullText, "web://h:8080/a/b?q=1#top");
  EXPECT_EQ(url.Scheme, "web");
  EXPECT_EQ(url.Authority, "h:8080");
  EXPECT_EQ(url.Path, "/a/b");
  EXPECT_EQ(url.Query, "q=1");
  EXPECT_EQ(url.Fragment, "top");
  TLumoraUrl built;
  BuildUrl(built, url.Scheme, url.Authority, url.Path, url.Query, url.Fragment);
  EXPECT_EQ(built.FullText, "web://h:8080/a/b?q=1#top");
  // Building from the record's own fields.
  BuildUrl(url, url.Scheme, url.Authority, "/c", url.Query, url.Fragment);
  // Four of the arguments are fields of url, the record being written, so BuildUrl must not lose
  // them while it fills the result. Only the path changes, from "/a/b" to "/c".
  EXPECT_EQ(url.FullText, "web://h:8080/c?q=1#top");

  // Fields come without their delimiters. The first "#" starts the fragment and the first "?"
  // before it the query, so "p?a?b#c#d" splits into "p", "a?b" and "c#d", while "#?" is all
  // fragment.
  struct TCase {
    const char* Text;
    const char *Scheme, *Authority, *Path, *Query, *Fragment;
  } cases[] = {
      {"a/b:c", "", "", "a/b:c", "", ""},       // a solidus before the colon: no scheme
      {"1x:y", "1x", "", "y", "", ""},          // a leading digit is accepted
      {"c:/dir/f", "c", "", "/dir/f", "", ""},  // a drive letter reads as a scheme
      {":x", "", "", ":x", "", ""},
      {"//host/p", "", "host", "/p", "", ""},
      {"//host?q#f", "", "host", "", "q", "f"},
      {"//", "", "", "", "", ""},
      {"WEB://X/a", "WEB", "X", "/a", "", ""},  // the scheme keeps its case
      {"p?a?b#c#d", "", "", "p", "a?b", "c#d"},
      {"#?", "", "", "", "", "?"},
      {"mailto:a@b", "mailto", "", "a@b", "", ""},
      {"", "", "", "", "", ""},
      {"x\xC3\xA9:y", "", "", "x\xC3\xA9:y", "", ""},  // UTF-8 is no scheme character
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // The same record is reused for every row, so ParseUrl must also reset what it doesn't find:
    // "//" follows "//host?q#f" and expects five empty fields.
    ParseUrl(url, c.Text);
    EXPECT_EQ(url.Scheme, c.Scheme);
    EXPECT_EQ(url.Authority, c.Authority);
    EXPECT_EQ(url.Path, c.Path);
    EXPECT_EQ(url.Query, c.Query);
    EXPECT_EQ(url.Fragment, c.Fragment);
    // FullText is the input unchanged, even where the fields can't rebuild it, as with "//".
    EXPECT_EQ(url.FullText, c.Text);
  }
}

// RFC 3986 section 5.4.1: normal examples against http://a/b/c/d;p?q.
TEST(LumoraUrl, Rfc3986NormalExamples) {
  // The base has authority "a" and path "/b/c/d;p". For "../g" the last segment gives way,
  // "/b/c/../g", which reduces to "/b/g". "?y" keeps the whole path, and "#s" keeps the query too.
  const TResolveCase cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
  };
  for (const TResolveCase& c : cases) {
    SCOPED_TRACE(c.Reference);
    EXPECT_EQ(Resolve("http://a/b/c/d;p?q", c.Reference), c.Expected);
  }
}

// RFC 3986 section 5.4.2: abnormal examples (the strict reading of "http:g").
TEST(LumoraUrl, Rfc3986AbnormalExamples) {
  // Surplus ".." segments stop at the root: "/b/c/../../../g" becomes "/g". Dots count only as a
  // whole path segment, so "g.." stays, as do dots in a query or fragment.
  const TResolveCase cases[] = {
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (const TResolveCase& c : cases) {
    SCOPED_TRACE(c.Reference);
    EXPECT_EQ(Resolve("http://a/b/c/d;p?q", c.Reference), c.Expected);
  }
}

// Where resolution departs from RFC 3986.
TEST(LumoraUrl, EngineRules) {
  // "../g" shows how the base matters: "dir/page" keeps the dots, giving "dir/../g", but
  // "c:/dir/f" has a rooted path and gives "c:/g" even without an authority.
  struct TCase {
    const char* Base;
    const char* Reference;
    const char* Expected;
  } cases[] = {
      // An empty query or fragment counts as absent.
      {"web://a/b/c/d;p?q", "g?", "web://a/b/c/g"},
      {"web://a/b/c/d;p?q", "#", "web://a/b/c/d;p?q"},
      {"web://a/b/c/d;p?q", "?", "web://a/b/c/d;p?q"},
      // Relative bases keep dot segments; a base without a solidus gives "./".
      {"dir/page", "g", "dir/g"},
      {"page", "g", "./g"},
      {"dir/page", "../g", "dir/../g"},
      {"", "g", "./g"},
      // A base with an authority and an empty path.
      {"web://a", "g", "web://a/g"},
      {"web://a", "../g", "web://a/g"},
      // A reference with a scheme comes back as written unless it has dot segments under an authority.
      {"web://base/x", "WEB://X/a", "WEB://X/a"},
      {"web://base/x", "web:a/../b", "web:a/../b"},
      {"web://base/x", "WEB://X/a/../b", "WEB://X/b"},
      {"web://base/x", "WEB://X/a/./b?q#f", "WEB://X/a/b?q#f"},
      // The base's scheme for a network-path reference.
      {"web://base/x", "//host/p", "web://host/p"},
      {"web://base/x", "//host/a/../p", "web://host/p"},
      // c:/dir/f has the scheme c.
      {"web://base/x", "c:/dir/f", "c:/dir/f"},
      {"c:/dir/f", "g", "c:/dir/g"},
      {"c:/dir/f", "../g", "c:/g"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Base) + " + " + c.Reference);
    EXPECT_EQ(Resolve(c.Base, c.Reference), c.Expected);
  }
  // The result may be the base or the reference itself.
  TLumoraUrl base, ref;
  ParseUrl(base, "web://a/b/c");
  ParseUrl(ref, "../d");
  // Here the result overwrites the reference: "/b/../d" reduces to "/d". The next call overwrites
  // the base, with a reference that by now has its own scheme.
  ResolveUrl(ref, base, ref);
  EXPECT_EQ(ref.FullText, "web://a/d");
  ResolveUrl(base, base, ref);
  EXPECT_EQ(base.FullText, "web://a/d");
}

TEST(LumoraUrl, PathHelpers) {
  // A trailing "." or ".." leaves a solidus behind, and empty segments survive, as in "/a//b". In
  // "/a/b/c/./../../g" the two ".." remove "c" and then "b".
  struct TCase {
    const char* Path;
    const char* Expected;
  } dots[] = {
      {"", ""},
      {"/", "/"},
      {"/a/b/../c", "/a/c"},
      {"/a/b/..", "/a/"},
      {"/../a", "/a"},
      {"/a/./", "/a/"},
      {"/a//b", "/a//b"},
      {"/a/b/.", "/a/b/"},
      {"/..", "/"},
      {"/a/..b/.c", "/a/..b/.c"},
      {"/a/b/c/./../../g", "/a/g"},
  };
  for (const TCase& c : dots) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(RemoveDotSegments(c.Path), c.Expected);
  }
  EXPECT_EQ(UrlDirectory("/a/b"), "/a/");
  // No solidus means ".", without a trailing one; joined with "g" that makes the "./g" expected in
  // EngineRules.
  EXPECT_EQ(UrlDirectory("b"), ".");
  EXPECT_EQ(UrlDirectory("/"), "/");
  // A solidus is added only when the left side lacks one, and not at all when either side is
  // empty.
  EXPECT_EQ(JoinUrlPath("a", "b"), "a/b");
  EXPECT_EQ(JoinUrlPath("a/", "b"), "a/b");
  EXPECT_EQ(JoinUrlPath("", "b"), "b");
  EXPECT_EQ(JoinUrlPath("a", ""), "a");
  EXPECT_EQ(MergeUrlPaths("/x/y", "/z"), "/z");
  EXPECT_EQ(MergeUrlPaths("/x/y", "z"), "/x/z");
  EXPECT_TRUE(IsUrlSchemeChar('+'));
  EXPECT_TRUE(IsUrlSchemeChar('7'));
  EXPECT_FALSE(IsUrlSchemeChar('_'));
  EXPECT_FALSE(IsUrlSchemeChar('/'));
  TLumoraUrl url;
  ParseUrl(url, "s://a/p?q");
  EXPECT_TRUE(UrlHasScheme(url) && UrlHasAuthority(url) && UrlHasPath(url) && UrlHasQuery(url));
  ParseUrl(url, "?");
  // A lone "?" leaves an empty query, which counts as absent.
  EXPECT_FALSE(UrlHasScheme(url) || UrlHasAuthority(url) || UrlHasPath(url) || UrlHasQuery(url));
}

TEST(LumoraUrl, UrlDecode) {
  // std::string rather than const char*, since "%00x" decodes to a NUL followed by "x" and a C
  // string would end at the NUL.
  struct TCase {
    std::string Text, Expected;
  } cases[] = {
      {"a%20b+c", "a b c"},
      {"100%", "100%"},
      {"%zz", "%zz"},
      {"%4", "%4"},
      {"%%41", "%A"},
      {"%e2%82%ac", "\xE2\x82\xAC"},
      {"%00x", std::string("\0x", 2)},
      {"%4g%41", "%4gA"},
      {"", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // A "%" without two hex digits after it is copied and decoding goes on at the next character:
    // in "%%41" the first "%" stays and "%41" becomes "A".
    EXPECT_EQ(UrlDecode(c.Text), c.Expected);
  }
}
