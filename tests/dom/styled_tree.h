// A document with elements built directly (no parser) and the three stylesheets, restyled in the order the
// document runs a full restyle: records, declarations and counters reset, :root, the master sheet, the
// presentational attributes, the author sheet, the user sheet, the computed styles.
#pragma once

#include "render/css/string_id.h"
#include "render/css/stylesheet.h"
#include "render/dom/document_base.h"
#include "render/dom/html_tag.h"
#include "render/dom/text_element.h"
#include "tests/support/engine/fake_host.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

class TStyledTree {
 public:
  TRecordingHost Host;  // a fake host that also records what is drawn
  TLumoraDocumentBase Doc{&Host};
  std::unique_ptr<TLumoraStylesheet> Master = std::make_unique<TLumoraStylesheet>();
  std::unique_ptr<TLumoraStylesheet> Author = std::make_unique<TLumoraStylesheet>();
  std::unique_ptr<TLumoraStylesheet> User = std::make_unique<TLumoraStylesheet>();

  // A tag with attributes, appended to Parent (or made the root when there is none yet).
  TLumoraHtmlTag* Tag(std::string_view Name, TLumoraElement* Parent = nullptr,
                      std::initializer_list<std::pair<std::string, std::string>> Attributes = {}) {
    auto* e = static_cast<TLumoraHtmlTag*>(Doc.AddElement(std::make_unique<TLumoraHtmlTag>(&Doc)));
    e->SetTagName(Name);
    for (const auto& [name, value] : Attributes) e->SetAttribute(name, value);
    if (Parent)
      Parent->AppendChild(e);
    else if (!Doc.Root())
      Doc.SetRoot(e);
    return e;
  }
  TLumoraElText* Text(std::string_view Text, TLumoraElement* Parent) {
    auto* e = static_cast<TLumoraElText*>(Doc.AddElement(std::make_unique<TLumoraElText>(&Doc, Text)));
    Parent->AppendChild(e);
    return e;
  }
  // New sheets from the three texts.
  void SetCss(std::string_view MasterCss, std::string_view AuthorCss, std::string_view UserCss = "") {
    Master = std::make_unique<TLumoraStylesheet>();
    Author = std::make_unique<TLumoraStylesheet>();
    User = std::make_unique<TLumoraStylesheet>();
    Master->ParseStylesheet(MasterCss, "", Doc.Mode(), nullptr, true);
    Master->BuildSelectorIndex();
    Author->ParseStylesheet(AuthorCss, "", Doc.Mode(), nullptr, true);
    Author->BuildSelectorIndex();
    User->ParseStylesheet(UserCss, "", Doc.Mode(), nullptr, true);
    User->BuildSelectorIndex();
  }
  void Restyle() {
    for (TLumoraElement* e : Doc.Elements()) {
      e->FreeUsedSelectors();
      e->ResetStyle();
      e->FreeCounters();
    }
    TLumoraElement* root = Doc.Root();
    root->SetPseudoClass(lsid_root, true);
    root->ApplyStylesheet(*Master);
    root->ParseAttributes();
    TLumoraMediaFeatures media;
    Host.GetMediaFeatures(media);
    Doc.SetMedia(media);
    Master->UpdateMedia(media);
    Author->UpdateMedia(media);
    User->UpdateMedia(media);
    root->ApplyStylesheet(*Author);
    root->ApplyStylesheet(*User);
    root->ComputeStyle(true);
  }
};

inline std::string Hex(const TLumoraWebColor& C) { return TLumoraWebColor::ToHex(C); }
