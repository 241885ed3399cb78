// Table and link elements: the old presentational attributes of table, tr, td and th as declarations of the
// elements' own style, a table that holds only row groups, captions and column groups, and links that match
// :link and report their clicks to the host.
//
// The table's attributes are read before its children's (ParseOwnAttributes runs first), so the cells see
// the table's cellpadding, border and rules of the same restyle.
#pragma once

#include "render/dom/html_tag.h"

#include <string>

class TLumoraElTable : public TLumoraHtmlTag {
 public:
  using TLumoraHtmlTag::TLumoraHtmlTag;
  // Only tbody, thead, tfoot, caption and colgroup are linked; anything else is refused (false).
  bool AppendChild(TLumoraElement* Child) override;
  void ParseOwnAttributes() override;

  std::string Rules;        // the rules attribute, lower-cased
  std::string CellPadding;  // the cellpadding attribute as written
  std::string BorderAttr;   // the border attribute as written
};

class TLumoraElTr : public TLumoraHtmlTag {
 public:
  using TLumoraHtmlTag::TLumoraHtmlTag;
  void ParseOwnAttributes() override;
};

// td and th.
class TLumoraElTd : public TLumoraHtmlTag {
 public:
  using TLumoraHtmlTag::TLumoraHtmlTag;
  void ParseOwnAttributes() override;
};

class TLumoraElAnchor : public TLumoraHtmlTag {
 public:
  using TLumoraHtmlTag::TLumoraHtmlTag;
  // A link with an href matches :link from its first stylesheet on.
  void ApplyStylesheet(const TLumoraStylesheet& Stylesheet) override;
  // Reports the href (as written) to the host's OnAnchorClick, then bubbles as every click does.
  void Click() override;
};

// The nearest ancestor that is a table element; null when there is none.
TLumoraElTable* FindParentTable(const TLumoraElement* Element);
