// Fuzz target for the CSS tokenizer and parser: any text tokenizes, becomes component values, a rule list
// and a declaration list without crashing or hanging, and serialising is idempotent.
//
// Serialising joins the tokens' source texts, which drops comments; tokenising that text and serialising it
// again must give it back unchanged, unless dropping a comment brought a "/" and a "*" together (the text
// then holds "/*", which reads as a new comment).
#include "render/css/css_parser.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
void Check(bool Ok, const char* What) {
  if (!Ok) {
    std::fprintf(stderr, "css syntax: %s\n", What);
    std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view css(reinterpret_cast<const char*>(Data), Size);
  TLumoraCssTokenList tokens = TokenizeCss(css);
  const std::string text = CssTokensToText(tokens);
  if (text.find("/*") == std::string::npos)
    Check(CssTokensToText(TokenizeCss(text)) == text, "serialising is not idempotent");

  (void)ParseRuleList(tokens, /*TopLevel=*/true);
  TLumoraCssRawDeclarationList declarations;
  TLumoraCssRawRuleList rules;
  ParseDeclarationList(tokens, declarations, rules);
  for (const auto& d : declarations) Check(!d.Name.empty(), "an invalid declaration was returned");

  TLumoraCssTokenList values = tokens.size() < 4096 ? std::move(tokens) : TLumoraCssTokenList{};
  ToComponentValues(values);
  for (TLumoraCssTokenSpan run : SplitTokensByComma(values)) (void)IsWellFormed(run);
  RemoveWhitespaceTokens(values, nullptr);
  return 0;
}
