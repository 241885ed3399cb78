// The element kinds of form controls and inline SVG: input by its type, button, label, textarea, progress,
// meter and svg.
#include "render/dom/el_input.h"
#include "render/dom/el_progress.h"
#include "render/dom/el_svg.h"
#include "render/dom/el_text_input.h"
#include "render/dom/element_factory.h"

#include <string>

namespace {

// Chooses the element class for a form control or an inline svg tag. CreateControlKind compares
// the tag name and builds the matching object for the given document; for input it goes through
// CreateInput, which first asks InputType for the type attribute in ASCII lower case. Nothing is
// kept between calls, and the returned pointer owns the new element. A null result tells the
// caller that the tag or input type has no control kind here.
std::string InputType(const std::vector<TLumoraHtmlAttribute>& Attributes) {
  for (const TLumoraHtmlAttribute& a : Attributes)
    if (a.Name == "type") {
      std::string t = a.Value;
      // Only A to Z are folded, by adding 32 ('R', 82, becomes 'r', 114), so "RADIO" matches
      // "radio" whatever the locale.
      for (char& c : t)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      return t;
    }
  return {};
}

std::unique_ptr<TLumoraHtmlTag> CreateInput(const std::vector<TLumoraHtmlAttribute>& Attributes,
                                            TLumoraDocumentBase* Document) {
  const std::string type = InputType(Attributes);
  if (type == "checkbox") return std::make_unique<TLumoraElCheckbox>(Document);
  if (type == "radio") return std::make_unique<TLumoraElRadio>(Document);
  if (type == "range") return std::make_unique<TLumoraElRange>(Document);
  if (type == "submit" || type == "button" || type == "reset")
    return std::make_unique<TLumoraElInputButton>(Document);
  // An empty type covers both a missing attribute and type="", and gives a text field.
  if (type.empty() || type == "text" || type == "password" || type == "search" || type == "email" ||
      type == "url" || type == "tel" || type == "number")
    return std::make_unique<TLumoraElTextInput>(Document);
  // A type outside these lists, such as "hidden", gives null and not a text field.
  return nullptr;
}

}  // namespace

std::unique_ptr<TLumoraHtmlTag> CreateControlKind(std::string_view TagName,
                                                  const std::vector<TLumoraHtmlAttribute>& Attributes,
                                                  TLumoraDocumentBase* Document) {
  if (TagName == "input") return CreateInput(Attributes, Document);
  if (TagName == "button") return std::make_unique<TLumoraElButton>(Document);
  if (TagName == "label") return std::make_unique<TLumoraElLabel>(Document);
  if (TagName == "textarea") return std::make_unique<TLumoraElTextArea>(Document);
  if (TagName == "progress") return std::make_unique<TLumoraElProgress>(Document);
  if (TagName == "meter") return std::make_unique<TLumoraElMeter>(Document);
  if (TagName == "svg") return std::make_unique<TLumoraElSvg>(Document);
  return nullptr;
}
