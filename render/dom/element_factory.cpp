// The tag factory of the element kinds.
#include "render/dom/element_factory.h"

#include "render/dom/el_before_after.h"
#include "render/dom/el_image.h"
#include "render/dom/el_misc.h"
#include "render/dom/el_table.h"
#include "render/dom/element.h"
#include "render/dom/html_tag.h"

#include <string>
#include <unordered_map>

namespace {

using TMaker = std::unique_ptr<TLumoraHtmlTag> (*)(TLumoraDocumentBase*);

// Gives each kind a plain function of the one TMaker type, which a constructor cannot provide; the
// unique_ptr to T converts to the base pointer on return.
template <typename T>
std::unique_ptr<TLumoraHtmlTag> Make(TLumoraDocumentBase* D) {
  return std::make_unique<T>(D);
}

// Built once, on first use. Keys match exactly, so "DIV" would miss the "div" entry and end as a
// plain tag.
const std::unordered_map<std::string_view, TMaker>& TagKinds() {
  static const std::unordered_map<std::string_view, TMaker> kinds{
      {"br", Make<TLumoraElBreak>},        {"p", Make<TLumoraElPara>},
      {"img", Make<TLumoraElImage>},       {"video", Make<TLumoraElVideo>},
      {"audio", Make<TLumoraElVideo>},     {"link", Make<TLumoraElLink>},
      {"title", Make<TLumoraElTitle>},     {"base", Make<TLumoraElBase>},
      {"body", Make<TLumoraElBody>},       {"hr", Make<TLumoraElHr>},
      {"div", Make<TLumoraElDiv>},         {"font", Make<TLumoraElFont>},
      {"ol", Make<TLumoraElOl>},           {"ul", Make<TLumoraElUl>},
      {"details", Make<TLumoraElDetails>}, {"summary", Make<TLumoraElSummary>},
      {"table", Make<TLumoraElTable>},     {"tr", Make<TLumoraElTr>},
      {"td", Make<TLumoraElTd>},           {"th", Make<TLumoraElTd>},
      {"a", Make<TLumoraElAnchor>},
  };
  return kinds;
}

}  // namespace

// Must run before boxes are wanted: until then CreateBeforeBox and CreateAfterBox return null.
void RegisterElementKinds() { CreatePseudoElementHook = CreatePseudoElement; }

std::unique_ptr<TLumoraElement> CreateElementKind(std::string_view TagName,
                                                  const std::vector<TLumoraHtmlAttribute>& Attributes,
                                                  TLumoraDocumentBase* Document, bool SvgTitle) {
  // These two return at once, so SetTagName below is not called for them.
  if (TagName == "script") return std::make_unique<TLumoraElScript>(Document);
  if (TagName == "style") return std::make_unique<TLumoraElStyle>(Document);
  std::unique_ptr<TLumoraHtmlTag> tag = CreateControlKind(TagName, Attributes, Document);
  // Control kinds take precedence over the table. With SvgTitle set, "title" skips the lookup and
  // becomes a plain TLumoraHtmlTag instead of a TLumoraElTitle.
  if (!tag && !(SvgTitle && TagName == "title")) {
    const auto& kinds = TagKinds();
    const auto it = kinds.find(TagName);
    if (it != kinds.end()) tag = it->second(Document);
  }
  if (!tag) tag = std::make_unique<TLumoraHtmlTag>(Document);
  // Set for every kind, as one class may serve two names: "td" and "th" both make a TLumoraElTd.
  tag->SetTagName(TagName);
  return tag;
}
