// The tree builder's name lists: special, implied-end-tag and scope-boundary elements, integration points,
// the tags that break out of foreign content, the tags still allowed at the depth limit, and the attribute
// renamings of SVG and MathML.
#pragma once

#include "render/dom/html_attribute.h"
#include "render/dom/html_parser.h"

#include <cstdint>
#include <string_view>
#include <vector>

// The marker of the list of active formatting elements (a comment node named "#marker"), shared by every
// builder and compared by identity.
TLumoraHtmlNode* ActiveFormattingMarker();
inline bool IsMarker(const TLumoraHtmlNode* Node) { return Node == ActiveFormattingMarker(); }

inline bool IsHtmlWhitespace(int32_t C) {
  return C == '\t' || C == '\n' || C == '\f' || C == '\r' || C == ' ';
}

// Special elements, by name whatever the namespace (the adoption agency's furthest block, the end-tag walk).
bool IsSpecialName(std::string_view Name);
// dd, dt, li, optgroup, option, p, rb, rp, rt, rtc.
bool IsImpliedEndTag(std::string_view Name);
// The boundaries of the default scope, with their namespaces.
bool IsScopeBoundary(const TLumoraHtmlNode& Node);
bool IsMathMlTextIntegrationPoint(const TLumoraHtmlNode& Node);
bool IsHtmlIntegrationPoint(const TLumoraHtmlNode& Node);
// A start tag that closes foreign content (b, div, p, table, ..., font with color, face or size).
bool IsForeignBreakout(const TLumoraToken& Token);
// The start tags let through once 512 elements are open (void and text elements).
bool IsDeepAllowedTag(std::string_view Name);
// The formatting elements a to u.
bool IsFormattingName(std::string_view Name);

// SVG attribute names written in lower case get their camel-case form (viewbox → viewBox, ...).
void AdjustSvgAttributes(std::vector<TLumoraHtmlAttribute>& Attributes);
// definitionurl → definitionURL.
void AdjustMathMlAttributes(std::vector<TLumoraHtmlAttribute>& Attributes);
