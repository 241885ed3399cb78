// Fuzz target for the HTML parser: any byte string becomes a complete tree without crashing or hanging.
//
// Checked: the document node holds exactly one element (html) besides comments; every node's parent link
// matches the child list it is in; element names have no ASCII capitals; no node lies deeper than the
// open-element caps allow (520 open elements, each the child of an open element, and a text leaf below).
// The tokenizer also runs alone from each text state, as the tree builder starts it inside elements.
#include "render/dom/html_parser.h"
#include "render/dom/html_tokenizer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr int kMaxDepth = 521;

void Check(bool Ok, const char* What) {
  if (!Ok) {
    std::fprintf(stderr, "html parse: %s\n", What);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view text(reinterpret_cast<const char*>(Data), Size);
  const std::unique_ptr<TLumoraHtmlNode> document = ParseHtml(text);
  Check(document && document->Kind() == nkDocument, "no document node");
  int elements = 0;
  for (const auto& child : document->Children()) {
    Check(child->Kind() == nkElement || child->Kind() == nkComment, "text at document level");
    if (child->Kind() == nkElement) {
      ++elements;
      Check(child->Name == "html", "the document element is not html");
    }
  }
  Check(elements == 1, "the document does not hold exactly one element");

  std::vector<std::pair<const TLumoraHtmlNode*, int>> pending{{document.get(), 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    Check(depth <= kMaxDepth, "a node lies deeper than the open-element caps allow");
    if (node->Kind() == nkElement) {
      Check(!node->Name.empty(), "an element without a name");
      for (char c : node->Name) Check(c < 'A' || c > 'Z', "an element name with a capital");
    } else {
      Check(node->Kind() != nkDocument || depth == 0, "a document node inside the tree");
      Check(node->Kind() == nkElement || node->Kind() == nkDocument || node->Children().empty(),
            "a text or comment node with children");
    }
    if (node->Kind() == nkWhitespace)
      for (char c : node->Data)
        Check(c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r', "white space node with text");
    for (const auto& child : node->Children()) {
      Check(child->Parent() == node, "a parent link does not match");
      pending.emplace_back(child.get(), depth + 1);
    }
  }

  // The tokenizer alone from every state the tree builder sets, bounded by the input's length.
  if (Size <= 4096) {
    for (TLumoraTokenizerState state : {tsRcdata, tsRawtext, tsScriptData, tsPlaintext, tsCdataSection}) {
      TLumoraTokenizer tokenizer(text);
      tokenizer.SetState(state);
      tokenizer.SetLastStartTagNameForTest("script");
      TLumoraToken token;
      size_t count = 0;
      do {
        tokenizer.NextToken(token);
        Check(++count <= Size + 2, "the tokenizer does not reach the end of the input");
      } while (token.Kind != ttEndOfFile);
    }
  }
  return 0;
}
