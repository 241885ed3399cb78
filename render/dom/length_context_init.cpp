// Filling a length context for an element.
#include "render/dom/length_context_init.h"

#include "render/dom/container.h"
#include "render/dom/document_base.h"
#include "render/dom/element.h"

// Resets the context, then fills it from the element's host and, for an element with ancestors,
// from the topmost one.
void InitLengthContext(const TLumoraElement* Element, TLumoraLengthContext& Context) {
  // Clears what an earlier use left behind, including fields not set below.
  Context = TLumoraLengthContext{};
  TLumoraDocumentBase* doc = Element ? Element->GetDocument() : nullptr;
  Context.Container = doc ? doc->Container() : nullptr;
  Context.Media.Clear();
  if (Context.Container) {
    Context.Container->GetMediaFeatures(Context.Media);
    Context.RootFontSize = Context.Container->GetDefaultFontSize();
  } else {
    Context.RootFontSize = 16;
  }
  if (!Element) return;
  const TLumoraElement* root = Element;
  while (root->GetParent()) root = root->GetParent();
  // The root keeps the host's default, so its own rem lengths do not depend on its own font size.
  if (root != Element && root->GetCss().GetFontSize() > 0)
    Context.RootFontSize = root->GetCss().GetFontSize();
}
