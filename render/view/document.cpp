// The document's own steps.
#include "render/view/document.h"

TLumoraDocument::TLumoraDocument(TLumoraContainer* Container) : TLumoraDocumentBase(Container) {}

TLumoraDocument::~TLumoraDocument() = default;

void TLumoraDocument::Invalidate() {
  if (Rendering_ || InvalidatePending_) return;
  InvalidatePending_ = true;
  if (OnChange) OnChange(*this);
}

void TLumoraDocument::RequestRestyle() {
  // Restyling arrives with the cascade; until then a request is only remembered.
  RestylePending_ = true;
}

void TLumoraDocument::ForgetElement(TLumoraElement* Element) {
  TLumoraDocumentBase::ForgetElement(Element);
  if (TitleElement_ == Element) TitleElement_ = nullptr;
}
