// Custom properties and var(): substituting a declaration's var() calls with the tokens of the custom
// property as an element sees it (its own declaration or the nearest ancestor's), or with the fallback.
//
// Work is bounded per declaration: at most 65,536 substituted tokens, values nested at most 256 deep, at most
// 256 custom properties in progress at once (a property met again while in progress is a cycle). A failed
// substitution leaves the var() in place, and a declaration that still holds one is not read by the style
// computation.
#pragma once

#include "render/css/css_tokenizer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TLumoraElement;
class TLumoraStyle;

struct TVarSubstState {
  int32_t Budget = 65536;  // tokens that may still be substituted
  bool Failed = false;     // a cycle or a limit was hit
  bool UrlFound = false;   // some substituted value held a url
  std::string BaseUrl;     // the base URL of the declaration of the first such value
};

// var()'s arguments: "--name", optionally "," and a fallback that could be a value. Whitespace around the
// name and the comma is ignored.
bool IsValidVarCall(TLumoraCssTokenSpan Arguments);
// Replaces the first var() of Tokens (depth first) and answers true; false when there is none or it cannot
// be replaced (State.Failed tells a cycle or limit from an undeclared property without fallback).
bool SubstituteOneVar(TLumoraCssTokenList& Tokens, const TLumoraElement* Element,
                      std::vector<int32_t>& Visited, int32_t Depth, TVarSubstState& State);
// Every var() of a declaration's tokens, in place. BaseUrl becomes the base URL of the custom property's
// declaration when a substituted value held a url.
void SubstituteVarsInTokens(int32_t PropId, TLumoraCssTokenList& Tokens, const TLumoraElement* Element,
                            std::string& BaseUrl);
// Substitutes and re-adds (at the order each was stored with) every declaration of Style holding var().
void SubstituteVars(TLumoraStyle& Style, const TLumoraElement* Element);
// Text with its var() calls substituted (Element must be an element with a tag; other text comes back
// unchanged). Tokens that would run together when joined are kept apart by one space.
std::string SubstituteVarsInText(std::string_view Text, const TLumoraElement* Element);
// "var(" in any ASCII case occurs in Text.
bool ContainsVarCall(std::string_view Text);
// The tokens of List and of everything nested in them; MaxDepth rises to the deepest level reached (Depth
// for List itself).
int32_t CountTokensDeep(TLumoraCssTokenSpan List, int32_t Depth, int32_t& MaxDepth);
// A url token or a url() function at any depth.
bool ContainsUrlDeep(TLumoraCssTokenSpan List);
// The base URL stored with the declaration of PropId whose token list is Tokens itself, on Element or an
// ancestor with a tag; empty when none.
std::string FindDeclaringBaseUrl(const TLumoraElement* Element, int32_t PropId,
                                 const TLumoraCssTokenList* Tokens);
// The tokens' text joined directly, with one space wherever two neighbours would otherwise read back as
// other tokens (1px and 2px, 1 and 2, a and b).
std::string JoinTokensKeptApart(TLumoraCssTokenSpan Tokens);
