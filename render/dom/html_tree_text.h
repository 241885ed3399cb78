// A parsed HTML tree as text, one node per line, in the layout of the public tree-construction tests:
// "| " and two spaces per level, elements as <name> (<svg name>, <math name> outside HTML) with their
// attributes sorted by name on the lines below as name="value", text as "text", comments as <!-- text -->.
// For diagnosis (pulsarin-dev parse-html) and the parser's tests.
#pragma once

#include <string>

class TLumoraHtmlNode;

// The lines of Document's children (every line ends in LF); the document node itself is not written.
std::string HtmlTreeToText(const TLumoraHtmlNode& Document);
