// ::before and ::after boxes: generated elements filled from the content property.
//
// A box is an ordinary element with a tag (lsid__tag_before, lsid__tag_after): the first or last child of
// its element, matched, cascaded, laid out and painted like an inline element. Each time a rule is merged
// into it the box rebuilds its children from `content`: text runs for strings, attribute values and
// counters, an image element for url(). It owns those children (the document does not know them). Children
// that a change of content replaced are kept (RetiredChildren) until the document rebuilds the render tree,
// since render items may still point at them.
//
// Life: made by the cascade through CreatePseudoElementHook when a rule first needs it, registered with the
// document, removed at the next full restyle (or detached at once by content: none).
#pragma once

#include "render/dom/html_tag.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TLumoraElBeforeAfterBase : public TLumoraHtmlTag {
 public:
  TLumoraElBeforeAfterBase(TLumoraDocumentBase* Document, bool IsBefore);
  // Frees the content children and the retired ones.
  ~TLumoraElBeforeAfterBase() override;

  // Merges the declarations and counters, then rebuilds the children from the merged content.
  void MergeStyle(const TLumoraStyle& Style) override;
  // Its own render items and those of its children (which the document does not know).
  void ClearRenderItems() override;
  // Frees the children a change of content replaced.
  void FreeRetiredChildren();

  // The content text the current children were made from.
  const std::string& Data() const { return Data_; }
  size_t RetiredCount() const { return Retired_.size(); }

 private:
  // The text of the children: text runs' text, and byte 1, src, byte 1 for any other child.
  std::string ChildrenContentText() const;
  void AddContentText(std::string_view Text);
  void ApplyFunction(const std::string& Name, std::string_view Arguments);
  void AppendOwned(std::unique_ptr<TLumoraElement> Child);

  std::string Data_;
  std::vector<std::unique_ptr<TLumoraElement>> Owned_;    // the current content children
  std::vector<std::unique_ptr<TLumoraElement>> Retired_;  // replaced, freed at the next rebuild
};

class TLumoraElBefore : public TLumoraElBeforeAfterBase {
 public:
  explicit TLumoraElBefore(TLumoraDocumentBase* Document) : TLumoraElBeforeAfterBase(Document, true) {}
};

class TLumoraElAfter : public TLumoraElBeforeAfterBase {
 public:
  explicit TLumoraElAfter(TLumoraDocumentBase* Document) : TLumoraElBeforeAfterBase(Document, false) {}
};

// A CSS string from the quote at Pos (0-based, the opening quote) to the matching Quote or the end; Pos ends
// after it. Escapes: 1 to 6 hex digits (0, surrogates and values above U+10FFFF as U+FFFD; one white space
// or CR LF after them skipped), a backslash before LF, FF or CR (CR LF) continues the line, any other
// character stands for itself, a backslash at the very end ends the string.
std::string ReadCssString(std::string_view Text, size_t& Pos, char Quote);

// Makes a box for Document (registered with it): the routine behind CreatePseudoElementHook.
TLumoraElement* CreatePseudoElement(TLumoraDocumentBase* Document, bool IsBefore);
