// A small element kind for the element-tree and document tests: children, a tag, an id, a lang attribute,
// and a log of the calls the document makes on it.
#pragma once

#include "render/css/string_id.h"
#include "render/dom/document_base.h"
#include "render/dom/element.h"

#include <algorithm>
#include <string>
#include <vector>

// The child list holds plain pointers, while the document receives each element made by
// AddTestElement as a unique_ptr. Tag, id, language and the two flags are public fields that a
// test sets directly, and the overrides simply report them.
class TTestElement : public TLumoraElement {
 public:
  TTestElement(TLumoraDocumentBase* Document, std::string Name, std::vector<std::string>* Log = nullptr)
      : TLumoraElement(Document), Name(std::move(Name)), Log(Log) {}
  // Destruction writes to the log too, so the log must outlive the element, and with it the
  // document that holds it.
  ~TTestElement() override {
    if (Log) Log->push_back("free " + Name);
  }

  std::vector<TLumoraElement*> Children;
  std::string Name;
  std::vector<std::string>* Log;
  // Independent of Name: an element named "html" still reports the div tag until a test changes
  // this.
  int32_t TagId = lsid_div;
  int32_t IdAttribute = -1;
  std::string Lang;
  bool Space = false;
  bool Comment = false;

  const std::vector<TLumoraElement*>& GetChildren() const override { return Children; }
  // Child should have no parent yet, because a former parent's list is not updated here.
  bool AppendChild(TLumoraElement* Child) override {
    Children.push_back(Child);
    Child->SetParent(this);
    return true;
  }
  bool InsertChildBefore(TLumoraElement* Child, TLumoraElement* Before) override {
    auto it = std::find(Children.begin(), Children.end(), Before);
    // When Before is not among the children, nothing changes and Child keeps its parent.
    if (it == Children.end()) return false;
    Children.insert(it, Child);
    Child->SetParent(this);
    return true;
  }
  int32_t GetTagId() const override { return TagId; }
  int32_t GetIdAttributeId() const override { return IdAttribute; }
  std::string GetAttribute(std::string_view AttrName, std::string_view Default) const override {
    // Only "lang" is answered, and an empty Lang counts as absent, so the caller gets Default.
    return AttrName == "lang" && !Lang.empty() ? Lang : std::string(Default);
  }
  bool IsSpace() const override { return Space; }
  bool IsComment() const override { return Comment; }
  // Keeps no state: it logs the name, a sign and the class name, and reports true even for a
  // repeated call.
  bool SetPseudoClass(int32_t Id, bool On) override {
    if (Log) Log->push_back(Name + (On ? " +" : " -") + StringIdToName(Id));
    return true;
  }
  void DoFocus() override {
    if (Log) Log->push_back(Name + " focus");
  }
  void DoBlur() override {
    if (Log) Log->push_back(Name + " blur");
  }
  std::string DebugDescription() const override { return Name; }
};

// Makes a test element registered with Document, appended to Parent when one is given.
inline TTestElement* AddTestElement(TLumoraDocumentBase& Document, const std::string& Name,
                                    TLumoraElement* Parent = nullptr,
                                    std::vector<std::string>* Log = nullptr) {
  auto* e =
      static_cast<TTestElement*>(Document.AddElement(std::make_unique<TTestElement>(&Document, Name, Log)));
  // Without a parent the element is registered with the document but linked to no other element
  // here.
  if (Parent) Parent->AppendChild(e);
  return e;
}
