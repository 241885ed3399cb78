// Selector matching against a reference browser: a page parsed by the engine's parser, every selector of
// the fixture run over it, the ids of the matched elements in document order compared with what headless
// Chromium's querySelectorAll answered (tests/view/selectors, made by scripts/regen-selector-fixture).
// Selectors the engine cannot parse must be the ones the browser refused too.
#include "render/css/css_parser.h"
#include "render/css/css_selector.h"
#include "render/dom/html_tag.h"
#include "render/view/document.h"
#include "tests/support/engine/fake_host.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Where the engine answers otherwise on purpose, by selector, with the reason.
const std::map<std::string, std::string> kExpectedFailures = {
    {":checked", "the checked state comes from the form controls (a selected option is not :checked yet)"},
    {":lang(en)", "the language is the root element's lang attribute, not the element's nearest one"},
    {":lang(fr)", "the language is the root element's lang attribute, not the element's nearest one"},
    {"p:lang(en)", "the language is the root element's lang attribute, not the element's nearest one"},
    {":lang(en-GB)", "the language is the root element's lang attribute, not the element's nearest one"},
    {"[name=MAIL s]", "the s flag of attribute selectors is not part of the selector syntax"},
    {":first-line", "only ::before and ::after are supported pseudo-elements"},
    {"::selection", "only ::before and ::after are supported pseudo-elements"},
    {":has(p)", ":has() is not supported"},
    {"p::before", "the element holding the ::before box matches (the cascade styles its box through it)"},
    {"p::after", "the element holding the ::after box matches (the cascade styles its box through it)"},
    {"|p", "namespaces are not tested: |p matches p elements"},
    {"svg|p", "namespace prefixes are accepted without a namespace declaration"},
    {"ns|*", "namespace prefixes are accepted without a namespace declaration"},
};

// A file that can't be opened gives an empty string and no error, so the test has to notice
// missing fixtures itself: the page by an assertion, the expected answers by the count at the end.
std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives one selector's answer in the fixture's form: "!invalid" when parsing leaves no selectors,
// an empty string when the selector is valid but matches nothing, otherwise the ids joined by
// single blanks.
std::string Answer(TLumoraDocument& Doc, const std::string& Text) {
  const TLumoraCssTokenList tokens = TokenizeCssValues(Text, ppComponentValues, nullptr);
  const TLumoraCssSelectorList list = ParseSelectorList(tokens, 0, Doc.Mode());
  if (list.empty()) return "!invalid";
  std::string ids;
  std::vector<TLumoraElement*> stack{Doc.Root()};
  while (!stack.empty()) {
    TLumoraElement* e = stack.back();
    stack.pop_back();
    const std::string id = e->GetAttribute("id", "");
    // An element without an id is left out of the answer, but the walk still goes on into its
    // children.
    if (!id.empty() && dynamic_cast<TLumoraHtmlTag*>(e) && e->MatchSelectorList(list, true)) {
      if (!ids.empty()) ids += ' ';
      ids += id;
    }
    const auto& children = e->GetChildren();
    // Children go on the stack in reverse, so the first child is popped first and its whole
    // subtree is done before its next sibling. For children a and b, b is pushed, then a, and a is
    // visited first. Pushing them forwards would give the ids in the wrong order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return ids;
}

TEST(TLumoraSelectorsAgainstBrowser, SameElementsInDocumentOrder) {
  const std::string dir = std::string(PULSARIN_SOURCE_DIR) + "/tests/view/selectors/";
  const std::string page = ReadFile(dir + "page.html");
  ASSERT_FALSE(page.empty());
  TFakeHost host;
  std::unique_ptr<TLumoraDocument> doc = TLumoraDocument::CreateFromString(
      "<!DOCTYPE html><html lang=\"en\"><head></head><body>" + page + "</body></html>", &host, "", "");
  std::istringstream expected(ReadFile(dir + "expected.tsv"));
  std::string line;
  int compared = 0;
  while (std::getline(expected, line)) {
    // A line is the selector, a tab and the browser's answer. The first tab splits it, and nothing
    // after the tab means that the browser matched no element.
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string selector = line.substr(0, tab), browser = line.substr(tab + 1);
    SCOPED_TRACE(selector);
    const std::string ours = Answer(*doc, selector);
    const auto xfail = kExpectedFailures.find(selector);
    // A listed difference has to stay a difference: once the engine agrees with the browser the
    // test fails, and the entry must be taken out of the table.
    if (xfail != kExpectedFailures.end())
      EXPECT_NE(ours, browser) << "listed as an expected difference but answers like the browser: "
                               << xfail->second;
    else
      EXPECT_EQ(ours, browser);
    ++compared;
  }
  // A missing or cut-off expected.tsv would end the loop early without a single failed comparison,
  // so at least 151 compared selectors are required.
  EXPECT_GT(compared, 150);
}

}  // namespace
