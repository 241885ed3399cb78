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
// The scopes an element bounds when the stack of open elements is searched (bits, by name and namespace):
// the default scope's boundaries bound the button and list-item scopes too; button adds button, list item
// adds ol and ul; the table scope stops only at html, table and template.
enum : uint8_t { sbDefault = 1, sbButton = 2, sbListItem = 4, sbTable = 8 };
uint8_t ScopeBoundaries(const TLumoraHtmlNode& Node);
// The boundaries of the default scope, with their namespaces.
inline bool IsScopeBoundary(const TLumoraHtmlNode& Node) { return (ScopeBoundaries(Node) & sbDefault) != 0; }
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
