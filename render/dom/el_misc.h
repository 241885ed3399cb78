// Simple element kinds: line breaks, and the kinds without a tag of their own (scripts, style elements and
// comments).
//
// None of them is matched by selectors or has declarations. A script keeps the text of its children and
// shows nothing; a style element keeps its text runs and registers their joined text as an author
// stylesheet with the document at every full restyle (ParseAttributes); a comment keeps its text.
#pragma once

#include "render/dom/element.h"
#include "render/dom/html_tag.h"
#include "render/dom/render_item_base.h"

#include <string>
#include <string_view>
#include <vector>

// br: a forced line break.
class TLumoraElBreak : public TLumoraHtmlTag {
 public:
  using TLumoraHtmlTag::TLumoraHtmlTag;
  bool IsBreak() const override { return true; }
};

class TLumoraElScript : public TLumoraElement {
 public:
  using TLumoraElement::TLumoraElement;
  // Appends the child's text content to Text; the child is not linked into the tree (it stays registered
  // with the document).
  bool AppendChild(TLumoraElement* Child) override;
  int32_t GetTagId() const override;
  std::string GetTagName() const override { return "script"; }
  void ParseAttributes() override {}
  std::unique_ptr<TLumoraRenderItemBase> CreateRenderItem(TLumoraRenderItemBase*) override { return nullptr; }
  const std::string& Text() const { return Text_; }

 private:
  std::string Text_;
};

class TLumoraElStyle : public TLumoraElement {
 public:
  using TLumoraElement::TLumoraElement;
  // Keeps a text run (not linked into the tree); refuses anything else.
  bool AppendChild(TLumoraElement* Child) override;
  int32_t GetTagId() const override;
  std::string GetTagName() const override { return "style"; }
  // Keeps only "media" (exactly that name).
  void SetAttribute(std::string_view Name, std::string_view Value) override;
  // Display none.
  void ComputeStyle(bool Recursive) override;
  // The joined text of the kept runs, when not empty, as an author stylesheet of the document.
  void ParseAttributes() override;
  const std::string& Media() const { return Media_; }

 private:
  std::vector<TLumoraElement*> Texts_;  // not owned (the document owns the runs)
  std::string Media_;
};

class TLumoraElComment : public TLumoraElement {
 public:
  using TLumoraElement::TLumoraElement;
  bool IsComment() const override { return true; }
  void AppendData(std::string_view Text) override { Text_ += Text; }
  void AppendTextContent(std::string& Text) const override { Text += Text_; }
  std::unique_ptr<TLumoraRenderItemBase> CreateRenderItem(TLumoraRenderItemBase*) override { return nullptr; }
  const std::string& Text() const { return Text_; }

 private:
  std::string Text_;
};
