// pulsarin-dev parse-html FILE [--quirks-mode]: a file (or "-" for standard input) parsed by the engine's
// HTML parser, its tree printed one node per line in the layout of the public tree-construction tests.
// With --quirks-mode a first line names the document's mode (no-quirks, quirks or limited-quirks).
#include "render/dom/html_parser.h"
#include "render/dom/html_tree_text.h"
#include "tools/commands.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <string>

int DevParseHtml(std::span<char*> Args) {
  std::string file;
  bool quirks = false, extra = false;
  for (const char* a : Args) {
    const std::string arg = a;
    if (arg == "--quirks-mode")
      quirks = true;
    else if (file.empty())
      file = arg;
    else
      extra = true;
  }
  if (file.empty() || extra) {
    std::fprintf(stderr, "usage: pulsarin-dev parse-html FILE|- [--quirks-mode]\n");
    return 2;
  }
  std::string text;
  if (file == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "parse-html: cannot read %s\n", file.c_str());
      return 1;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::unique_ptr<TLumoraHtmlNode> document = ParseHtml(text);
  if (quirks) {
    static const char* const kModes[] = {"no-quirks", "quirks", "limited-quirks"};
    std::printf("%s\n", kModes[document->QuirksMode]);
  }
  const std::string tree = HtmlTreeToText(*document);
  std::fwrite(tree.data(), 1, tree.size(), stdout);
  return 0;
}
