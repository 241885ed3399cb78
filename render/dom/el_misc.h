// Simple element kinds: the tags that differ from a plain element only in their presentational attributes
// or a document-level effect (body, br, div, p, font, link, title, ol, ul, hr, base), details and summary,
// and the kinds without a tag of their own (scripts, style elements and comments).
//
// Presentational attributes become declarations in ParseOwnAttributes, which the dynamic refresh re-runs;
// the document-level effects (the caption, the base URL, imported stylesheets) happen in ParseAttributes,
// which runs at every full restyle only. Scripts, style elements and comments are not matched by selectors
// and have no declarations: a script keeps the text of its children and shows nothing; a style element
// keeps its text runs and registers their joined text as an author stylesheet; a comment keeps its text.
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

// body: bgcolor and text as colours; it never clips when the root does not.
class TLumoraElBody : public TLumoraHtmlTag {
 public:
  using TLumoraHtmlTag::TLumoraHtmlTag;
  bool IsBody() const override { return true; }
  void ParseOwnAttributes() override;
  // The inherited computation; then an overflow other than visible under a root with overflow visible
  // becomes visible.
  void ComputeStyle(bool Recursive) override;
};

// div and p: the align attribute.
class TLumoraElDiv : public TLumoraHtmlTag {
 public:
  using TLumoraHtmlTag::TLumoraHtmlTag;
  void ParseOwnAttributes() override;
};

class TLumoraElPara : public TLumoraElDiv {
 public:
  using TLumoraElDiv::TLumoraElDiv;
};

// font: color, face and size (1 to 7, or relative to 3 with a sign) as CSS.
class TLumoraElFont : public TLumoraHtmlTag {
 public:
  using TLumoraHtmlTag::TLumoraHtmlTag;
  void ParseOwnAttributes() override;
};

// link: rel exactly "stylesheet" with an href imports the sheet through the host and registers it with the
// document; every other link is reported to the host (Link).
class TLumoraElLink : public TLumoraHtmlTag {
 public:
  using TLumoraHtmlTag::TLumoraHtmlTag;
  void ParseAttributes() override;
};

// title: its text content is the host's caption (also when empty).
class TLumoraElTitle : public TLumoraHtmlTag {
 public:
  using TLumoraHtmlTag::TLumoraHtmlTag;
  void ParseAttributes() override;
};

// ol: type 1, a, A, i, I (exactly) as list-style-type; align.
class TLumoraElOl : public TLumoraHtmlTag {
 public:
  using TLumoraHtmlTag::TLumoraHtmlTag;
  void ParseOwnAttributes() override;
};

// ul: type disc, circle or square (exactly); align.
class TLumoraElUl : public TLumoraHtmlTag {
 public:
  using TLumoraHtmlTag::TLumoraHtmlTag;
  void ParseOwnAttributes() override;
};

// hr: color, noshade, size and width.
class TLumoraElHr : public TLumoraHtmlTag {
 public:
  using TLumoraHtmlTag::TLumoraHtmlTag;
  void ParseOwnAttributes() override;
};

// base: a non-empty href becomes the host's base URL.
class TLumoraElBase : public TLumoraHtmlTag {
 public:
  using TLumoraHtmlTag::TLumoraHtmlTag;
  void ParseAttributes() override;
};

// details: open or closed by its open attribute; closed, it shows only its summary children.
class TLumoraElDetails : public TLumoraHtmlTag {
 public:
  using TLumoraHtmlTag::TLumoraHtmlTag;
  void ParseOwnAttributes() override;
  // Its own computation; then the suppressed children get display none (their declarations are not
  // computed) and the others their full computation.
  void ComputeStyle(bool Recursive) override;
  // Closed, every child but a summary element (text runs included).
  bool IsChildSuppressed(const TLumoraElement* Child) const override;
  bool Open() const { return Open_; }
  // Flips Open and the open attribute, then asks the document for a full restyle.
  void Toggle();

 private:
  bool Open_ = false;
};

// summary: a click toggles the details element it belongs to and goes no further.
class TLumoraElSummary : public TLumoraHtmlTag {
 public:
  using TLumoraHtmlTag::TLumoraHtmlTag;
  void Click() override;
};

// The font size keyword of a font element's size attribute: 1 or less x-small ... 6 or more xx-large; a
// sign makes it relative to 3; a value that is not a number is medium (3).
std::string FontSizeKeyword(std::string_view Size);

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
