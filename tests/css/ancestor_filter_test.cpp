// Tests of the ancestor filter: which names a selector asks of its ancestors, and the counting filter that
// answers for them.
#include "render/css/ancestor_filter.h"

#include "render/css/css_parser.h"
#include "render/css/css_selector.h"
#include "render/css/string_id.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::unique_ptr<TLumoraCssSelector> OneSelector(std::string_view Text) {
  const TLumoraCssTokenList values = TokenizeCssValues(Text, ppComponentValues, nullptr);
  TLumoraCssSelectorList list = ParseSelectorList(values, 0, 0);
  return list.empty() ? nullptr : std::move(list.front());
}

uint32_t TypeHash(std::string_view Name) {
  return AncestorNameHash(ankType, NameToStringId(std::string(Name)));
}
uint32_t IdHash(std::string_view Name) { return AncestorNameHash(ankId, InternStringId(std::string(Name))); }
uint32_t ClassHash(std::string_view Name) {
  return AncestorNameHash(ankClass, InternStringId(std::string(Name)));
}

std::vector<uint32_t> Hashes(std::string_view Selector) {
  const auto s = OneSelector(Selector);
  EXPECT_NE(s, nullptr) << Selector;
  if (!s) return {};
  const TLumoraAncestorHashes h = SelectorAncestorHashes(*s);
  return std::vector<uint32_t>(h.begin(), std::find(h.begin(), h.end(), 0u));
}

TEST(TLumoraAncestorFilter, NamesASelectorAsksOfItsAncestors) {
  const struct {
    const char* Selector;
    std::vector<uint32_t> Expected;
  } cases[] = {
      {"div", {}},                                                  // no ancestor part
      {"#a.b div", {IdHash("a"), ClassHash("b")}},                  // ids before classes
      {"section > .x p", {ClassHash("x"), TypeHash("section")}},    // classes before types
      {"ul li a", {TypeHash("li"), TypeHash("ul")}},                // nearest first
      {".y * p", {ClassHash("y")}},                                 // * names nothing
      {"h1 + p span", {TypeHash("p")}},                             // h1 is the p's sibling, not an ancestor
      {"article h1 ~ p em", {TypeHash("p"), TypeHash("article")}},  // past a sibling, ancestors again
      {"div:hover .a:not(.b) i", {ClassHash("a"), TypeHash("div")}},  // pseudo-classes name nothing
      {"a b c d e f", {TypeHash("e"), TypeHash("d"), TypeHash("c"), TypeHash("b")}},  // at most four
      {".k .k span", {ClassHash("k")}},                                               // each name once
      {"p::before", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Selector);
    EXPECT_EQ(Hashes(c.Selector), c.Expected);
  }
}

TEST(TLumoraAncestorFilter, RefusesOnlyWhatNoPushedElementNames) {
  TLumoraAncestorFilter f;
  const uint32_t a = TypeHash("section"), b = ClassHash("menu"), c = IdHash("main");
  const TLumoraAncestorHashes none{}, onlyA{a}, aAndB{a, b}, aAndC{a, c};
  EXPECT_TRUE(f.MayMatch(none));  // nothing asked
  EXPECT_FALSE(f.MayMatch(onlyA));
  f.Push(a);
  f.Push(b);
  EXPECT_TRUE(f.MayMatch(onlyA));
  EXPECT_TRUE(f.MayMatch(aAndB));
  EXPECT_FALSE(f.MayMatch(aAndC));
  f.Pop(b);
  EXPECT_TRUE(f.MayMatch(onlyA));
  EXPECT_FALSE(f.MayMatch(aAndB));
  // A name pushed by two elements stays until both are popped.
  f.Push(a);
  f.Pop(a);
  EXPECT_TRUE(f.MayMatch(onlyA));
  f.Pop(a);
  EXPECT_FALSE(f.MayMatch(onlyA));
}

// A counter that reaches its limit never answers "missing" again, however often the names that set it
// are popped: an answer of false is always exact.
TEST(TLumoraAncestorFilter, ACounterAtItsLimitStaysSet) {
  TLumoraAncestorFilter f;
  const uint32_t a = ClassHash("deep");
  const TLumoraAncestorHashes onlyA{a};
  for (int i = 0; i < 1000; ++i) f.Push(a);
  for (int i = 0; i < 999; ++i) f.Pop(a);
  EXPECT_TRUE(f.MayMatch(onlyA));
  f.Pop(a);
  EXPECT_TRUE(f.MayMatch(onlyA));  // saturated: kept
  f.Clear();
  EXPECT_FALSE(f.MayMatch(onlyA));
}

}  // namespace
