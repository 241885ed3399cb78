// The XML reader against xmllint: the trees of the Adwaita icons and of hand-written documents with
// entities, CDATA, comments, prefixes and line breaks match the trees of xmllint's canonical output
// (entities substituted), after the normalisation the reader makes: prefixes dropped, element names
// lower-cased, white-space-only text dropped outside text and tspan.
#include "render/svg/simple_xml.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"
#include "tests/svg/recording_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

namespace {

const char* kIconDir = "/usr/share/icons/Adwaita/scalable";

struct TNormalizer {
  std::set<std::string> NamespacePrefixes;  // attributes that are namespace declarations, prefix dropped

  // Line ends as an XML processor reads them.
  static std::string LineEnds(std::string_view S) {
    std::string out;
    for (size_t i = 0; i < S.size(); ++i) {
      if (S[i] == '\r') {
        out += '\n';
        if (i + 1 < S.size() && S[i + 1] == '\n') ++i;
      } else {
        out += S[i];
      }
    }
    return out;
  }

  std::string Dump(const TDOMElement* E, bool InText = false) const {
    std::vector<std::string> attrs;
    for (size_t i = 0; i < E->AttrNames.size(); ++i) {
      const std::string& n = E->AttrNames[i];
      if (n == "xmlns" || NamespacePrefixes.contains(n)) continue;
      std::string v = LineEnds(E->AttrValues[i]);
      std::replace_if(
          v.begin(), v.end(), [](char c) { return c == '\t' || c == '\n'; }, ' ');
      attrs.push_back(n + "=\"" + v + "\"");
    }
    std::sort(attrs.begin(), attrs.end());
    std::string s = "<" + E->TagName;
    for (const std::string& a : attrs) s += " " + a;
    s += ">";
    const bool text = InText || E->TagName == "text" || E->TagName == "tspan";
    std::string pending;  // adjacent text nodes merged
    auto flush = [&] {
      std::string t = LineEnds(pending);
      if (!text) {
        const size_t b = t.find_first_not_of(" \t\n");
        t = b == std::string::npos ? "" : t.substr(b, t.find_last_not_of(" \t\n") - b + 1);
      }
      if (!t.empty()) s += "[" + t + "]";
      pending.clear();
    };
    for (const TDOMNode* c = E->FirstChild; c; c = c->NextSibling) {
      if (c->NodeType == TDOMNode::ntText) {
        pending += c->NodeValue;
        continue;
      }
      flush();
      s += Dump(static_cast<const TDOMElement*>(c), text);
    }
    flush();
    return s + "</" + E->TagName + ">";
  }
};

// Our tree of the file (through the loader, which applies DOCTYPE entities) against our tree of xmllint's
// canonical form of it.
void CompareWithXmllint(const std::string& Path) {
  SCOPED_TRACE(Path);
  const std::string original = ReadFileText(Path);
  std::string canonical;
  ASSERT_EQ(RunProgram({"xmllint", "--nonet", "--noent", "--c14n", Path}, &canonical), 0) << canonical;
  TNormalizer norm;
  static const std::regex kXmlns("xmlns:([A-Za-z_][-A-Za-z0-9._]*)");
  for (std::sregex_iterator it(original.begin(), original.end(), kXmlns), end; it != end; ++it)
    norm.NamespacePrefixes.insert((*it)[1]);
  TRecordingRenderer ours;
  ours.Load(original);
  ASSERT_NE(ours.Root(), nullptr);
  std::unique_ptr<TXMLDocument> reference = ParseXml(canonical);
  ASSERT_NE(reference, nullptr) << canonical;
  const std::string tree = norm.Dump(ours.Root());
  EXPECT_GT(tree.size(), 20u);
  EXPECT_EQ(tree, norm.Dump(reference->DocumentElement()));
}

std::vector<std::string> SvgFiles(const std::string& Dir) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(Dir))
    if (e.is_regular_file() && e.path().extension() == ".svg") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

TEST(XmlReference, HandWrittenDocuments) {
  ASSERT_FALSE(SystemTool("xmllint").empty()) << "xmllint is missing (libxml2-utils, scripts/install-deps)";
  const std::vector<std::string> files = SvgFiles(SourceDir() + "/tests/svg/data/xml");
  ASSERT_GE(files.size(), 5u);
  for (const std::string& f : files) CompareWithXmllint(f);
}

// A fixed sample: every third scalable icon of the theme in name order (about 215 files; all of them
// matched when the sample was chosen), read in this many tests of their own, each taking every
// kIconShards-th file of the sample, so that they run side by side.
constexpr int kIconShards = 4;

class XmlReferenceIcons : public ::testing::TestWithParam<int> {};

TEST_P(XmlReferenceIcons, AdwaitaIcons) {
  ASSERT_FALSE(SystemTool("xmllint").empty()) << "xmllint is missing (libxml2-utils, scripts/install-deps)";
  ASSERT_TRUE(std::filesystem::is_directory(kIconDir))
      << "adwaita-icon-theme is missing (scripts/install-deps)";
  const std::vector<std::string> files = SvgFiles(kIconDir);
  ASSERT_GE(files.size(), 100u);
  for (size_t i = 3 * static_cast<size_t>(GetParam()); i < files.size(); i += 3 * kIconShards)
    CompareWithXmllint(files[i]);
}

INSTANTIATE_TEST_SUITE_P(Shards, XmlReferenceIcons, ::testing::Range(0, kIconShards));
