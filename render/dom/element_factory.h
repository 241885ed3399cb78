// The element kinds by tag name: what the document makes for each element of the parsed tree.
#pragma once

#include "render/dom/html_attribute.h"

#include <memory>
#include <string_view>
#include <vector>

class TLumoraDocumentBase;
class TLumoraElement;
class TLumoraHtmlTag;

// Puts the process-wide hooks of the element kinds in place (the maker of ::before and ::after boxes).
// Idempotent; the document calls it before it builds a tree.
void RegisterElementKinds();

// A new element of the kind for TagName (ASCII lower case; an input by its type attribute) with its tag name
// set; not registered with Document and without attributes (the caller sets them). Every tag without a kind
// of its own is a plain element with a tag. SvgTitle: a title inside an svg element, which stays plain.
std::unique_ptr<TLumoraElement> CreateElementKind(std::string_view TagName,
                                                  const std::vector<TLumoraHtmlAttribute>& Attributes,
                                                  TLumoraDocumentBase* Document, bool SvgTitle = false);

// The kinds of form controls (input by its type, button, label, textarea, progress, meter) and inline svg;
// null for other tags and input types.
std::unique_ptr<TLumoraHtmlTag> CreateControlKind(std::string_view TagName,
                                                  const std::vector<TLumoraHtmlAttribute>& Attributes,
                                                  TLumoraDocumentBase* Document);
