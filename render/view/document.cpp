// The document's own steps: building, stylesheets, restyles.
#include "render/view/document.h"

#include "render/css/string_id.h"
#include "render/dom/cascade.h"
#include "render/dom/container.h"
#include "render/dom/el_misc.h"
#include "render/dom/html_tag.h"
#include "render/dom/render_item_base.h"
#include "render/dom/text_element.h"
#include "render/layout/render_item.h"

TLumoraDocument::TLumoraDocument(TLumoraContainer* Container)
    : TLumoraDocumentBase(Container),
      Master_(std::make_unique<TLumoraStylesheet>()),
      Author_(std::make_unique<TLumoraStylesheet>()),
      User_(std::make_unique<TLumoraStylesheet>()) {}

TLumoraDocument::~TLumoraDocument() {
  if (Container())
    for (const auto& entry : FontFaces_.Entries)
      if (entry->Loaded && entry->FontHandle) Container()->RemoveMemoryFont(entry->FontHandle);
}

void TLumoraDocument::Invalidate() {
  if (Rendering_ || InvalidatePending_) return;
  InvalidatePending_ = true;
  if (OnChange) OnChange(*this);
}

void TLumoraDocument::SetRendering(bool Value) {
  Rendering_ = Value;
  if (!Rendering_ && UpdateCount_ == 0 && RestylePending_) Restyle();
}

void TLumoraDocument::EndUpdate() {
  if (UpdateCount_ > 0) --UpdateCount_;
  if (UpdateCount_ == 0 && !Rendering_ && RestylePending_) Restyle();
}

void TLumoraDocument::RequestRestyle() {
  if (Rendering_ || UpdateCount_ > 0) {
    RestylePending_ = true;
    return;
  }
  Restyle();
}

void TLumoraDocument::ForgetElement(TLumoraElement* Element) {
  TLumoraDocumentBase::ForgetElement(Element);
  if (TitleElement_ == Element) TitleElement_ = nullptr;
}

// ---- Stylesheets

void TLumoraDocument::SetStylesheets(std::string_view MasterCss, std::string_view UserCss) {
  const uint8_t quirks = Mode();
  Master_ = std::make_unique<TLumoraStylesheet>();
  Master_->ParseStylesheet(MasterCss, "", quirks, nullptr, true);
  if (Mode() == qmQuirks)
    Master_->ParseStylesheet("table, td, th, caption {  font-size: medium;}", "", quirks, nullptr, true);
  Master_->BuildSelectorIndex();
  User_ = std::make_unique<TLumoraStylesheet>();
  if (!UserCss.empty()) {
    User_->ParseStylesheet(UserCss, "", quirks, nullptr, true);
    User_->BuildSelectorIndex();
  }
  TLumoraMediaFeatures media = Media();
  if (Container()) Container()->GetMediaFeatures(media);
  SetMedia(media);
  Master_->UpdateMedia(media);
  Author_->UpdateMedia(media);
  User_->UpdateMedia(media);
}

bool TLumoraDocument::MediaChanged() const {
  if (!Container()) return false;
  TLumoraMediaFeatures fresh;
  Container()->GetMediaFeatures(fresh);
  return Author_->MediaChanged(Media(), fresh) || Master_->MediaChanged(Media(), fresh) ||
         User_->MediaChanged(Media(), fresh);
}

// ---- Elements

TLumoraElement* TLumoraDocument::CreateElementFor(std::string_view TagName,
                                                  const std::vector<TLumoraHtmlAttribute>& Attributes,
                                                  bool SvgTitle) {
  std::unique_ptr<TLumoraElement> element;
  if (Container()) element = Container()->CreateElement(TagName, Attributes, this);
  if (!element) {
    (void)
        SvgTitle;  // titles get a kind of their own with the simple element kinds; inside svg they stay plain
    if (TagName == "br") {
      auto br = std::make_unique<TLumoraElBreak>(this);
      br->SetTagName(TagName);
      element = std::move(br);
    } else if (TagName == "script") {
      element = std::make_unique<TLumoraElScript>(this);
    } else if (TagName == "style") {
      element = std::make_unique<TLumoraElStyle>(this);
    } else {
      auto tag = std::make_unique<TLumoraHtmlTag>(this);
      tag->SetTagName(TagName);
      element = std::move(tag);
    }
  }
  TLumoraElement* e = AddElement(std::move(element));
  for (const TLumoraHtmlAttribute& a : Attributes) e->SetAttribute(a.Name, a.Value);
  return e;
}

void TLumoraDocument::AppendTextNode(TLumoraElement* Parent, std::string_view Text, bool Whitespace) {
  if (!Parent || Text.empty()) return;
  const int32_t tag = Parent->GetTagId();
  if (!Container() || tag == lsid_title || tag == lsid_script || tag == lsid_style) {
    std::unique_ptr<TLumoraElement> run;
    if (Whitespace)
      run = std::make_unique<TLumoraElSpace>(this, Text);
    else
      run = std::make_unique<TLumoraElText>(this, Text);
    Parent->AppendChild(AddElement(std::move(run)));
    return;
  }
  Container()->SplitText(Text, [&](std::string_view Piece, bool IsSpace) {
    std::unique_ptr<TLumoraElement> run;
    if (IsSpace)
      run = std::make_unique<TLumoraElSpace>(this, Piece);
    else
      run = std::make_unique<TLumoraElText>(this, Piece);
    Parent->AppendChild(AddElement(std::move(run)));
  });
}

// ---- Restyles

void TLumoraDocument::Restyle() {
  RestylePending_ = false;
  TLumoraElement* root = Root();
  // 1. The render tree goes; generated boxes are taken out of their parents and freed.
  SetRootRender(nullptr);
  ClearTabularItems();
  std::vector<TLumoraElement*> boxes;
  for (TLumoraElement* e : Elements()) {
    e->ClearRenderItems();
    const int32_t tag = e->GetTagId();
    if (tag == lsid__tag_before || tag == lsid__tag_after) boxes.push_back(e);
  }
  for (TLumoraElement* box : boxes) {
    if (TLumoraElement* parent = box->GetParent()) parent->RemoveChild(box);
    RemoveElement(box);
  }
  // Anonymous blocks made by the last normalisation (tags without a name, in no child list).
  for (TLumoraElement* e : Elements()) {
    auto* tag = dynamic_cast<TLumoraHtmlTag*>(e);
    if (tag && tag->GetTagId() < 0 && !tag->IsAnonymousBox() && e != root) RemoveElement(e);
  }
  // 2. Records, declarations and counters.
  for (TLumoraElement* e : Elements()) {
    e->FreeUsedSelectors();
    e->ResetStyle();
    e->FreeCounters();
  }
  ClearCssSources();
  if (!root) {
    if (OnRestyle) OnRestyle(*this);
    return;
  }
  // 3-5. :root, the master sheet, the presentational attributes (and the author texts with them).
  root->SetPseudoClass(lsid_root, true);
  root->ApplyStylesheet(*Master_);
  root->ParseAttributes();
  // 6. The author sheet from the collected texts; the media features; every sheet's media lists.
  Author_ = std::make_unique<TLumoraStylesheet>();
  // @font-face rules are collected once: the host keeps what it loaded for the entries.
  const bool collectFaces = FontFaces_.Entries.empty();
  if (collectFaces) Author_->FontFaces = &FontFaces_.Entries;
  for (const TLumoraCssText& css : CssSources()) {
    std::unique_ptr<TLumoraMediaQueryListList> media;
    if (!css.Media.empty()) {
      if (auto list = ParseMediaQueryList(css.Media)) {
        media = std::make_unique<TLumoraMediaQueryListList>();
        media->Add(std::move(list));
      }
    }
    Author_->ParseStylesheet(css.Text, css.BaseUrl, Mode(), std::move(media), true);
  }
  Author_->FontFaces = nullptr;
  Author_->BuildSelectorIndex();
  TLumoraMediaFeatures features = Media();
  if (Container()) Container()->GetMediaFeatures(features);
  SetMedia(features);
  Master_->UpdateMedia(features);
  Author_->UpdateMedia(features);
  User_->UpdateMedia(features);
  // 7-8. The author and user sheets; the computed styles.
  root->ApplyStylesheet(*Author_);
  root->ApplyStylesheet(*User_);
  root->ComputeStyle(/*Recursive=*/true);
  // 9. The render tree.
  RebuildRenderTree();
  if (OnRestyle) OnRestyle(*this);
}

void TLumoraDocument::RebuildRenderTree() {
  TLumoraElement* root = Root();
  SetRootRender(nullptr);
  ClearTabularItems();
  if (!root) return;
  RegisterLayoutClasses();
  for (TLumoraElement* e : Elements()) e->ClearRenderItems();
  std::unique_ptr<TLumoraRenderItemBase> item = root->CreateRenderItem(nullptr);
  if (item) {
    auto* rootItem = static_cast<TLumoraRenderItem*>(item.get());
    if (std::unique_ptr<TLumoraRenderItem> replacement = rootItem->Normalize()) item = std::move(replacement);
  }
  SetRootRender(std::move(item));
  Invalidate();
}

void TLumoraDocument::Render(float Width, float Height) {
  auto* root = static_cast<TLumoraRenderItem*>(GetRootRender());
  ContentWidth_ = ContentHeight_ = 0;
  if (!root) return;
  const bool wasRendering = Rendering_;
  Rendering_ = true;
  TLumoraBlockConstraints cb;
  cb.Init();
  cb.Width = TLumoraConstraintValue::Create(Width, TLumoraConstraintValue::ckFixed);
  cb.Height = TLumoraConstraintValue::Create(Height, TLumoraConstraintValue::ckFixed);
  root->Place(0, 0, cb, nullptr, false);
  if (root->CollectPositioned()) {
    ClearFixedBoxes();
    root->LayoutPositioned(0);
  }
  float right = 0, bottom = 0;
  root->UpdateOverflow(right, bottom, 0, 0);
  ContentWidth_ = right;
  ContentHeight_ = bottom;
  Rendering_ = wasRendering;
  if (!Rendering_ && UpdateCount_ == 0 && RestylePending_) Restyle();
}

void TLumoraDocument::Paint(TLumoraDrawContext Context, float ScrollX, float ScrollY,
                            const TLumoraPosition& Clip) {
  auto* root = static_cast<TLumoraRenderItem*>(GetRootRender());
  if (root) root->PaintStacked(Context, -ScrollX, -ScrollY, Clip, true);
}

TLumoraElement* TLumoraDocument::HitTest(float X, float Y, float ClientX, float ClientY) {
  auto* root = static_cast<TLumoraRenderItem*>(GetRootRender());
  return root ? root->HitTest(X, Y, ClientX, ClientY, nullptr) : nullptr;
}

bool TLumoraDocument::UpdateDynamicStyles(bool Changed) {
  if (!Changed || !Root()) return false;
  return ::UpdateDynamicStyles(Root());
}

void TLumoraDocument::SetFocusedElement(TLumoraElement* Element) {
  if (Element == FocusedElement()) return;
  TLumoraDocumentBase::SetFocusedElement(Element);
  UpdateDynamicStyles(true);
}
