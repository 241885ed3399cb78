// The document's life, invalidation, restyles, layout and painting.
#include "render/view/document.h"

#include "render/css/string_id.h"
#include "render/dom/cascade.h"
#include "render/dom/container.h"
#include "render/dom/el_before_after.h"
#include "render/dom/element_factory.h"
#include "render/dom/html_tag.h"
#include "render/dom/render_item_base.h"
#include "render/layout/render_item.h"

// Takes a page from a change request to pixels. Invalidate only raises a flag, and the next Render
// then rebuilds the render tree from the styles already computed. Restyle runs the whole cascade
// again and rebuilds the tree itself, leaving layout to the next Render. Both rebuilds hold
// Rendering_ so that requests raised by their own work are dropped. Paint and HitTest read the
// tree as it stands, so Render has to come before them.
TLumoraDocument::TLumoraDocument(TLumoraContainer* Container)
    : TLumoraDocumentBase(Container),
      AuthorSheet_(std::make_unique<TLumoraStylesheet>()),
      MasterSheet_(std::make_unique<TLumoraStylesheet>()),
      UserSheet_(std::make_unique<TLumoraStylesheet>()) {
  RegisterElementKinds();
}

TLumoraDocument::~TLumoraDocument() {
  SetHoverElement(nullptr);
  SetPressedElement(nullptr);
  ResetSelection();
  TitleElement_ = nullptr;
  // The render tree goes before the elements it points at; the base frees the elements and gives the
  // cached fonts back.
  SetRootRender(nullptr);
  ClearTabularItems();
  if (Container())
    for (const auto& entry : FontFaces_.Entries)
      if (entry->Loaded && entry->FontHandle) Container()->RemoveMemoryFont(entry->FontHandle);
}

// Clears the raw pointers this class keeps to the element, which would dangle once it is freed.
void TLumoraDocument::ForgetElement(TLumoraElement* Element) {
  TLumoraDocumentBase::ForgetElement(Element);
  if (SelAnchor_ == Element) SelAnchor_ = nullptr;
  if (SelFocus_ == Element) SelFocus_ = nullptr;
  if (WordOrigin_ == Element) WordOrigin_ = nullptr;
  if (TitleElement_ == Element) TitleElement_ = nullptr;
  Selected_.erase(Element);
}

bool TLumoraDocument::MediaChanged() const {
  if (!Container()) return false;
  TLumoraMediaFeatures fresh;
  Container()->GetMediaFeatures(fresh);
  return AuthorSheet_->MediaChanged(Media(), fresh) || MasterSheet_->MediaChanged(Media(), fresh) ||
         UserSheet_->MediaChanged(Media(), fresh);
}

// ---- Invalidation and restyles

void TLumoraDocument::Invalidate() {
  if (Rendering_ || InvalidatePending_) return;
  // Set before the callback, so an Invalidate made from inside OnChange returns at once. Ten calls
  // before the next Render give one OnChange.
  InvalidatePending_ = true;
  if (OnChange) OnChange(*this);
}

void TLumoraDocument::RequestRestyle() {
  if (Rendering_) return;
  if (UpdateDepth_ > 0) {
    RestylePending_ = true;
    return;
  }
  Restyle();
}

void TLumoraDocument::EndUpdate() {
  // With two nested scopes the first call takes the depth from 2 to 1 and leaves a pending restyle
  // waiting; the second reaches 0 and runs it. An unmatched call cannot push the depth below 0.
  if (UpdateDepth_ > 0) --UpdateDepth_;
  if (UpdateDepth_ == 0 && RestylePending_) Restyle();
}

// Drops generated ::before/::after boxes (Generated) and the anonymous boxes of the last build (anonymous
// table boxes, cells included, and the blocks normalisation wrapped around inline runs), last to first.
void TLumoraDocument::DeleteAnonymousBoxes(bool Generated) {
  VisitElementsBackward([&](TLumoraElement* e) {
    const int32_t tag = e->GetTagId();
    if (Generated && (tag == lsid__tag_before || tag == lsid__tag_after)) {
      // A generated box is in its parent's child list, so it is unlinked before it is removed.
      if (TLumoraElement* parent = e->GetParent()) parent->RemoveChild(e);
      RemoveElement(e);
    } else if ((tag == -1 || e->IsAnonymousBox()) && dynamic_cast<TLumoraHtmlTag*>(e)) {
      // With Generated false, a ::before or ::after box reaches this test too and stays unless it
      // is marked as an anonymous box. The cast spares elements of other classes whose tag id is
      // -1.
      RemoveElement(e);  // forgets it first
    }
  });
}

void TLumoraDocument::Restyle() {
  RestylePending_ = false;
  TLumoraElement* root = Root();
  if (!root || Rendering_) return;
  Rendering_ = true;
  struct TClear {
    bool& Flag;
    ~TClear() { Flag = false; }
  } clear{Rendering_};
  // Elements let go of their render items before the tree that owns those items is freed.
  for (TLumoraElement* e : Elements()) e->ClearRenderItems();
  SetRootRender(nullptr);
  ClearFixedBoxes();
  ClearTabularItems();
  ResetSelection();
  DeleteAnonymousBoxes(/*Generated=*/true);
  for (TLumoraElement* e : Elements()) {
    e->FreeUsedSelectors();
    e->FreeCounters();
    e->ResetStyle();
  }
  AuthorSheet_ = std::make_unique<TLumoraStylesheet>();
  // Emptied here because the sources are gathered afresh before ParseAuthorSheet reads them; old
  // entries would be parsed a second time.
  ClearCssSources();
  root->SetPseudoClass(lsid_root, true);
  root->ApplyStylesheet(*MasterSheet_);
  root->ParseAttributes();
  ParseAuthorSheet(/*RegisterFontFaces=*/false);
  // Starts from the stored features, so a document without a host keeps them.
  TLumoraMediaFeatures media = Media();
  if (Container()) Container()->GetMediaFeatures(media);
  SetMedia(media);
  MasterSheet_->UpdateMedia(media);
  AuthorSheet_->UpdateMedia(media);
  UserSheet_->UpdateMedia(media);
  root->ApplyStylesheet(*AuthorSheet_);
  root->ApplyStylesheet(*UserSheet_);
  root->ComputeStyle(/*Recursive=*/true);
  BuildRenderTree();
  // Reset by hand before the guard does it, because an Invalidate or RequestRestyle made by the
  // handler would otherwise be ignored.
  Rendering_ = false;
  if (OnChange) OnChange(*this);
}

void TLumoraDocument::ParseAuthorSheet(bool RegisterFontFaces) {
  // Only the first build registers font faces; a restyle parses the same sources with no registry
  // attached, so FontFaces_ gains no second entries.
  if (RegisterFontFaces) AuthorSheet_->FontFaces = &FontFaces_.Entries;
  for (const TLumoraCssText& css : CssSources()) {
    std::unique_ptr<TLumoraMediaQueryListList> media;
    if (!css.Media.empty()) {
      if (auto list = ParseMediaQueryList(css.Media)) {
        media = std::make_unique<TLumoraMediaQueryListList>();
        media->Add(std::move(list));
      }
    }
    AuthorSheet_->ParseStylesheet(css.Text, css.BaseUrl, Mode(), std::move(media), /*TopLevel=*/true);
  }
  AuthorSheet_->FontFaces = nullptr;
  // Built once after the last source, so that the index covers the rules of them all.
  AuthorSheet_->BuildSelectorIndex();
}

void TLumoraDocument::RebuildRenderTree() {
  InvalidatePending_ = false;
  if (!Root()) return;
  Rendering_ = true;
  struct TClear {
    bool& Flag;
    ~TClear() { Flag = false; }
  } clear{Rendering_};
  for (TLumoraElement* e : Elements()) e->ClearRenderItems();
  SetRootRender(nullptr);
  // Retired children are freed only now that no item of the old render tree is left to point at
  // them.
  for (TLumoraElement* e : Elements())
    if (auto* box = dynamic_cast<TLumoraElBeforeAfterBase*>(e)) box->FreeRetiredChildren();
  ClearFixedBoxes();
  ClearTabularItems();
  // Generated boxes are kept, since no cascade runs here that could make them again.
  DeleteAnonymousBoxes(/*Generated=*/false);
  BuildRenderTree();
}

bool TLumoraDocument::UpdateDynamicStyles(bool Changed) {
  if (!Changed || !Root()) return false;
  // The leading :: is needed: without it the name finds this method, the root pointer converts to
  // true, and the call recurses without end.
  return ::UpdateDynamicStyles(Root());
}

// ---- Layout and painting

float TLumoraDocument::Render(float MaxWidth) {
  // Zeroed first, so that the early returns do not leave the sizes of an earlier layout.
  ContentWidth_ = ContentHeight_ = 0;
  if (!Root()) return 0;
  // Has to precede the fetch of the root item, which a rebuild replaces.
  if (InvalidatePending_) RebuildRenderTree();
  auto* root = static_cast<TLumoraRenderItem*>(GetRootRender());
  if (!root) return 0;
  TLumoraPosition client;
  if (Container()) Container()->GetClientRect(client);
  TLumoraBlockConstraints cb;
  cb.Init();
  cb.Width = TLumoraConstraintValue::Create(MaxWidth, TLumoraConstraintValue::ckFixed);
  cb.Height = TLumoraConstraintValue::Create(client.Height, TLumoraConstraintValue::ckFixed);
  const float result = root->Place(0, 0, cb, nullptr, false);
  // Positioned boxes come second because they are placed against containers that normal flow has
  // already laid out.
  if (root->CollectPositioned()) {
    ClearFixedBoxes();
    root->LayoutPositioned(0);
  }
  float right = 0, bottom = 0;
  // Measured after the positioned pass, so the content size can take in those boxes, while result
  // still holds what normal flow answered.
  root->UpdateOverflow(right, bottom, 0, 0);
  ContentWidth_ = right;
  ContentHeight_ = bottom;
  return result;
}

void TLumoraDocument::Paint(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip) {
  auto* root = static_cast<TLumoraRenderItem*>(GetRootRender());
  if (!Root() || !root) return;
  // The root's own box first: it paints the page's canvas background, which covers the whole painted area
  // also when the root itself is hidden. Then the stacking context.
  Root()->Draw(Context, X, Y, Clip, root);
  root->PaintStacked(Context, X, Y, Clip, /*TopLevel=*/true);
}

TLumoraElement* TLumoraDocument::HitTest(float X, float Y, float ClientX, float ClientY) const {
  auto* root = static_cast<TLumoraRenderItem*>(GetRootRender());
  // A pending invalidation is not carried out here; the answer comes from the current tree.
  if (!Root() || !root) return nullptr;
  return root->HitTest(X, Y, ClientX, ClientY, nullptr);
}
