// The document: one rendered HTML page, owning its elements, stylesheets and render tree, and driving
// parsing, restyles, layout and painting.
//
// What the engine's lower libraries call on a document lives in TLumoraDocumentBase (render/dom/); this
// class adds what only the views drive. It grows with the engine: building from HTML text and restyling
// come with the cascade, rendering, painting and hit testing with layout, input routing with the form
// controls.
//
// States: idle → (Invalidate) invalidation pending, OnChange called once → the view renders, which clears
// the pending flag (ClearInvalidatePending). Invalidate is ignored while rendering or while one is pending.
#pragma once

#include "render/dom/document_base.h"

#include <functional>

class TLumoraDocument : public TLumoraDocumentBase {
 public:
  explicit TLumoraDocument(TLumoraContainer* Container);
  ~TLumoraDocument() override;

  // Called when the page needs a new layout and paint.
  std::function<void(TLumoraDocument& Sender)> OnChange;

  // Marks the render tree for a rebuild and calls OnChange, at most once until the pending flag is cleared,
  // and never while rendering.
  void Invalidate() override;
  bool InvalidatePending() const { return InvalidatePending_; }
  void ClearInvalidatePending() { InvalidatePending_ = false; }
  // Set by the view while it renders (re-entrance guard of rebuilds and restyles).
  bool Rendering() const { return Rendering_; }
  void SetRendering(bool Value) { Rendering_ = Value; }
  // A full restyle now, or pending while rendering (RestylePending).
  void RequestRestyle() override;
  bool RestylePending() const { return RestylePending_; }

  // The page's title element.
  TLumoraElement* TitleElement() const { return TitleElement_; }
  void SetTitleElement(TLumoraElement* Element) { TitleElement_ = Element; }
  void ForgetElement(TLumoraElement* Element) override;

 private:
  bool InvalidatePending_ = false;
  bool Rendering_ = false;
  bool RestylePending_ = false;
  TLumoraElement* TitleElement_ = nullptr;
};
