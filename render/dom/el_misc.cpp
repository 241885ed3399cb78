// Scripts, style elements and comments.
#include "render/dom/el_misc.h"

#include "render/css/string_id.h"
#include "render/dom/document_base.h"
#include "render/dom/render_item_base.h"

bool TLumoraElScript::AppendChild(TLumoraElement* Child) {
  if (Child) Child->AppendTextContent(Text_);
  return true;
}

int32_t TLumoraElScript::GetTagId() const { return lsid_script; }

bool TLumoraElStyle::AppendChild(TLumoraElement* Child) {
  if (!Child || !Child->IsText()) return false;
  Texts_.push_back(Child);
  return true;
}

int32_t TLumoraElStyle::GetTagId() const { return lsid_style; }

void TLumoraElStyle::SetAttribute(std::string_view Name, std::string_view Value) {
  if (Name == "media") Media_ = Value;
}

void TLumoraElStyle::ComputeStyle(bool) { Css->Display = ldNone; }

void TLumoraElStyle::ParseAttributes() {
  std::string text;
  for (const TLumoraElement* run : Texts_) run->AppendTextContent(text);
  if (!text.empty() && Document) Document->AddStylesheet(text, "", Media_);
}
