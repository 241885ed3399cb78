// One attribute of an HTML tag as the tokenizer reads it and the tree builder, the document and the host
// pass it on.
#pragma once

#include <string>

struct TLumoraHtmlAttribute {
  std::string Name;  // ASCII lower-case, except the names the SVG and MathML adjustments rename
  std::string Value;
};
