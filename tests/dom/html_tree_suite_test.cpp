// The HTML parser against the public tree-construction tests (testdata/html5lib-tests/tree-construction).
//
// Every case without a scripting mark or marked #script-off is parsed as a whole document and our tree,
// printed in the suite's layout (html_tree_text.h), is compared with the expected one. Cases marked
// #script-on (the parser never runs scripts) and #document-fragment (there is no fragment parsing) are not
// run, nor is the scripted/ folder.
//
// One adapter rule: DOCTYPE lines are taken out of the expected tree, because the parser makes no DOCTYPE
// node (the DOCTYPE only decides the quirks mode, which the parser's own tests check).
//
// Cases where the parser departs from the suite by design are listed in html_tree_suite_xfail.inc with the
// departures that cause each. A listed case must still fail, so the list cannot go stale; and where every
// departure of a case can be undone on the printed trees (template contents, the SVG and foreign names,
// the body after an open template, joined text before a table), the case must pass once they are undone,
// so an entry cannot hide another difference. Setting PULSARIN_HTML_SUITE_DUMP to a file name writes every
// failing case (input, expected and actual tree) there.
#include "render/dom/html_parser.h"
#include "render/dom/html_tree_text.h"
#include "tests/support/test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct TTreeCase {
  int Index = 0;  // 0-based position of the case in its file
  std::string Data;
  std::string Expected;
  bool Fragment = false;
  bool ScriptOn = false;
};

// ---- Printed trees and the departures that can be undone on them

// One printed node: its depth and its text without "| " and the indent (a text node may span lines).
struct TLine {
  size_t Depth;
  std::string Body;
};
using TTree = std::vector<TLine>;

TTree ParseTree(const std::string& Text) {
  TTree tree;
  size_t start = 0;
  while (start < Text.size()) {
    size_t end = Text.find('\n', start);
    if (end == std::string::npos) end = Text.size();
    const std::string line = Text.substr(start, end - start);
    start = end + 1;
    if (line.starts_with("| ")) {
      const std::string body = line.substr(2);
      const size_t spaces = body.find_first_not_of(' ');
      tree.push_back({spaces == std::string::npos ? 0 : spaces / 2,
                      body.substr(spaces == std::string::npos ? 0 : spaces)});
    } else if (!tree.empty()) {
      tree.back().Body += "\n" + line;
    }
  }
  return tree;
}

std::string PrintTree(const TTree& Tree) {
  std::string s;
  for (const TLine& l : Tree) s += "| " + std::string(l.Depth * 2, ' ') + l.Body + "\n";
  return s;
}

bool IsAttributeLine(const TLine& L) {
  return !L.Body.starts_with("<") && !L.Body.starts_with("\"") && L.Body.find('=') != std::string::npos;
}

// Attribute lines under each element in name order again, after a rename.
void SortAttributes(TTree& Tree) {
  for (size_t i = 0; i < Tree.size(); ++i) {
    size_t j = i;
    while (j < Tree.size() && Tree[j].Depth == Tree[i].Depth && IsAttributeLine(Tree[j])) ++j;
    if (j > i + 1)
      std::stable_sort(Tree.begin() + static_cast<ptrdiff_t>(i), Tree.begin() + static_cast<ptrdiff_t>(j),
                       [](const TLine& A, const TLine& B) {
                         return A.Body.substr(0, A.Body.find('=')) < B.Body.substr(0, B.Body.find('='));
                       });
    i = std::max(i, j == i ? i : j - 1);
  }
}

// Template contents: the "content" level goes, its subtree moves up one level.
void UndoTemplateContents(TTree& Tree) {
  TTree out;
  std::vector<size_t> removed;  // depths of the "content" lines being undone
  for (const TLine& l : Tree) {
    while (!removed.empty() && l.Depth <= removed.back()) removed.pop_back();
    if (l.Body == "content") {
      removed.push_back(l.Depth);
      continue;
    }
    out.push_back({l.Depth - removed.size(), l.Body});
  }
  Tree = std::move(out);
}

void UndoSvgNames(TTree& Tree) {
  for (TLine& l : Tree)
    if (l.Body.starts_with("<svg ") && l.Body.ends_with(">"))
      for (size_t k = 5; k < l.Body.size(); ++k)
        if (l.Body[k] >= 'A' && l.Body[k] <= 'Z') l.Body[k] = static_cast<char>(l.Body[k] + 32);
}

void UndoForeignAttributes(TTree& Tree) {
  for (TLine& l : Tree) {
    if (!IsAttributeLine(l)) continue;
    for (const char* prefix : {"xlink ", "xml ", "xmlns "}) {
      if (!l.Body.starts_with(prefix)) continue;
      const size_t space = l.Body.find(' ');
      if (l.Body.starts_with("xmlns xmlns="))
        l.Body.erase(0, 6);
      else
        l.Body[space] = ':';
      break;
    }
  }
  SortAttributes(Tree);
}

void UndoSvgAttributeNames(TTree& Tree) {
  for (TLine& l : Tree)
    for (const char* name : {"viewTarget=", "xChannelSelector=", "yChannelSelector=", "zoomAndPan="})
      if (IsAttributeLine(l) && l.Body.starts_with(name))
        for (size_t k = 0; l.Body[k] != '='; ++k)
          if (l.Body[k] >= 'A' && l.Body[k] <= 'Z') l.Body[k] = static_cast<char>(l.Body[k] + 32);
  SortAttributes(Tree);
}

// The body that the standard makes after a template left open in the head.
void UndoBodyAfterTemplate(TTree& Tree) {
  if (!Tree.empty() && Tree.back().Depth == 1 && Tree.back().Body == "<body>") Tree.pop_back();
}

// Applied to our tree: adjacent text siblings joined, as the standard joins text before a table.
void JoinAdjacentText(TTree& Tree) {
  TTree out;
  for (const TLine& l : Tree) {
    if (!out.empty() && out.back().Depth == l.Depth && l.Body.starts_with("\"") &&
        out.back().Body.starts_with("\"")) {
      out.back().Body.pop_back();
      out.back().Body += l.Body.substr(1);
      continue;
    }
    out.push_back(l);
  }
  Tree = std::move(out);
}

struct TDeparture {
  const char* Text;
  void (*UndoOnExpected)(TTree&);  // null when no adapter can undo it
  void (*UndoOnActual)(TTree&);
};

const TDeparture kTemplateContents = {
    "template contents are the template element's own children (no separate fragment)", UndoTemplateContents,
    nullptr};
const TDeparture kSvgNamesLowerCase = {"SVG element names stay lower-case (foreignobject, lineargradient)",
                                       UndoSvgNames, nullptr};
const TDeparture kForeignAttributes = {
    "xlink, xml and xmlns attributes keep their written names, in no namespace", UndoForeignAttributes,
    nullptr};
const TDeparture kSvgAttributes54 = {
    "only the first 54 SVG attribute renamings: viewTarget, xChannelSelector, yChannelSelector and "
    "zoomAndPan stay "
    "lower-case",
    UndoSvgAttributeNames, nullptr};
const TDeparture kEndOfFileInBody = {
    "the end of the file in body stops parsing even with a template open, so no body follows a template left "
    "open in the head",
    UndoBodyAfterTemplate, nullptr};
const TDeparture kTextBeforeTable = {
    "text foster-parented before a table makes a node of its own instead of joining the text before the "
    "table",
    nullptr, JoinAdjacentText};
const TDeparture kAdoptionNoFoster = {
    "the adoption agency appends to the common ancestor without foster parenting", nullptr, nullptr};
const TDeparture kReconstructNoFoster = {
    "reconstructed formatting elements are appended to the current node without foster parenting", nullptr,
    nullptr};
const TDeparture kTableTextNoReconstruct = {
    "text foster-parented out of a table does not reconstruct the active formatting elements", nullptr,
    nullptr};
const TDeparture kSpecialByName = {"special elements are known by name whatever their namespace", nullptr,
                                   nullptr};
const TDeparture kSelectModes = {
    "a select's content follows the in-select insertion modes, which drop other tags (the suite expects the "
    "newer "
    "select parsing)",
    nullptr, nullptr};
const TDeparture kNoscriptHtml = {
    "a start tag html in head-noscript closes the noscript before it is handled", nullptr, nullptr};
const TDeparture kHtmlAttributesInTemplate = {
    "a start tag html inside a template still adds its attributes to the html element", nullptr, nullptr};
const TDeparture kBodyAttributesInTemplate = {
    "a start tag body inside a template still adds its attributes to the body element", nullptr, nullptr};

struct TExpectedFailure {
  std::string_view File;
  int Index;
  const TDeparture& Departure;
};

const TExpectedFailure kExpectedFailures[] = {
#include "tests/dom/html_tree_suite_xfail.inc"
};

// Every file of the suite except foreign-fragment, math, svg, tests4 and tests_innerHTML_1, which hold
// fragment cases only.
const char* const kFiles[] = {
    "adoption01.dat",
    "blocks.dat",
    "comments01.dat",
    "doctype01.dat",
    "domjs-unsafe.dat",
    "entities01.dat",
    "entities02.dat",
    "html5test-com.dat",
    "inbody01.dat",
    "isindex.dat",
    "main-element.dat",
    "menuitem-element.dat",
    "namespace-sensitivity.dat",
    "noscript01.dat",
    "pending-spec-changes-plain-text-unsafe.dat",
    "pending-spec-changes.dat",
    "plain-text-unsafe.dat",
    "quirks01.dat",
    "ruby.dat",
    "scriptdata01.dat",
    "search-element.dat",
    "tables01.dat",
    "template.dat",
    "tests1.dat",
    "tests10.dat",
    "tests11.dat",
    "tests12.dat",
    "tests14.dat",
    "tests15.dat",
    "tests16.dat",
    "tests17.dat",
    "tests18.dat",
    "tests19.dat",
    "tests2.dat",
    "tests3.dat",
    "tests5.dat",
    "tests6.dat",
    "tests7.dat",
    "tests8.dat",
    "tests9.dat",
    "void-in-phrasing.dat",
    "webkit01.dat",
};

std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= Text.size(); ++i) {
    if (i == Text.size() || Text[i] == '\n') {
      lines.push_back(Text.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

std::string Join(const std::vector<std::string>& Lines, size_t From, size_t To) {
  std::string s;
  for (size_t i = From; i < To; ++i) s += Lines[i] + (i + 1 < To ? "\n" : "");
  return s;
}

std::vector<TTreeCase> ReadCases(const std::string& Text) {
  const std::vector<std::string> lines = SplitLines(Text);
  std::vector<TTreeCase> cases;
  size_t i = 0;
  while (i < lines.size()) {
    if (lines[i] != "#data") {
      ++i;
      continue;
    }
    TTreeCase c;
    c.Index = static_cast<int>(cases.size());
    size_t j = ++i;
    while (j < lines.size() && lines[j] != "#errors") ++j;
    c.Data = Join(lines, i, j);
    i = j;
    while (i < lines.size() && lines[i] != "#document") {
      if (lines[i] == "#document-fragment") c.Fragment = true;
      if (lines[i] == "#script-on") c.ScriptOn = true;
      ++i;
    }
    j = ++i;
    while (j < lines.size() && lines[j] != "#data") ++j;
    size_t end = j;
    while (end > i && lines[end - 1].empty()) --end;
    for (size_t k = i; k < end; ++k) {
      // The adapter rule: no DOCTYPE node.
      if (lines[k].starts_with("| <!DOCTYPE")) continue;
      c.Expected += lines[k] + "\n";
    }
    i = j;
    cases.push_back(std::move(c));
  }
  return cases;
}

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class THtmlTreeSuite : public testing::TestWithParam<const char*> {};

TEST_P(THtmlTreeSuite, File) {
  const std::string file = GetParam();
  const std::string dir = SharedTestDataDir();
  ASSERT_FALSE(dir.empty()) << "the shared test data is missing (set PULSARIN_TESTDATA)";
  const std::string text = ReadFile(dir + "html5lib-tests/tree-construction/" + file);
  ASSERT_FALSE(text.empty()) << "cannot read " << file;
  const std::vector<TTreeCase> cases = ReadCases(text);
  ASSERT_FALSE(cases.empty());

  std::map<int, std::vector<const TDeparture*>> expectedFailures;
  for (const TExpectedFailure& f : kExpectedFailures)
    if (f.File == file) {
      ASSERT_LT(f.Index, static_cast<int>(cases.size())) << "listed case does not exist";
      expectedFailures[f.Index].push_back(&f.Departure);
    }

  std::ofstream dump;
  if (const char* path = std::getenv("PULSARIN_HTML_SUITE_DUMP"); path && *path)
    dump.open(path, std::ios::app);
  int run = 0;
  for (const TTreeCase& c : cases) {
    if (c.Fragment || c.ScriptOn) {
      EXPECT_FALSE(expectedFailures.contains(c.Index)) << file << " #" << c.Index << " is not run";
      continue;
    }
    ++run;
    const std::string actual = HtmlTreeToText(*ParseHtml(c.Data));
    const bool passed = actual == c.Expected;
    const auto listed = expectedFailures.find(c.Index);
    if (!passed && dump.is_open()) {
      dump << "#file " << file << "\n#index " << c.Index << "\n#data\n"
           << c.Data << "\n#expected\n"
           << c.Expected << "#actual\n"
           << actual << "#end\n";
    }
    if (listed != expectedFailures.end()) {
      EXPECT_FALSE(passed) << file << " #" << c.Index << " is listed (" << listed->second.front()->Text
                           << ") but passes:\n"
                           << c.Data;
      bool undoable = true;
      TTree expected = ParseTree(c.Expected), ours = ParseTree(actual);
      for (const TDeparture* d : listed->second) {
        if (d->UndoOnExpected) d->UndoOnExpected(expected);
        if (d->UndoOnActual) d->UndoOnActual(ours);
        undoable = undoable && (d->UndoOnExpected || d->UndoOnActual);
      }
      if (undoable) {
        EXPECT_EQ(PrintTree(ours), PrintTree(expected))
            << file << " #" << c.Index << ": the listed departures do not explain the whole difference\n"
            << c.Data;
      }
    } else {
      EXPECT_TRUE(passed) << file << " #" << c.Index << "\n#data\n"
                          << c.Data << "\n#expected\n"
                          << c.Expected << "#actual\n"
                          << actual;
    }
  }
  EXPECT_GT(run, 0);
}

INSTANTIATE_TEST_SUITE_P(TreeConstruction, THtmlTreeSuite, testing::ValuesIn(kFiles),
                         [](const testing::TestParamInfo<const char*>& Info) {
                           std::string name = Info.param;
                           name = name.substr(0, name.size() - 4);
                           for (char& ch : name)
                             if (ch == '-' || ch == '.') ch = '_';
                           return name;
                         });

}  // namespace
