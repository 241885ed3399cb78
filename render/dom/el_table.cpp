// Table and link elements.
#include "render/dom/el_table.h"

#include "render/css/string_id.h"
#include "render/dom/container.h"
#include "render/graphics/text_utils.h"

namespace {

void AddStyleText(TLumoraHtmlTag& E, int32_t PropId, std::string_view Text) {
  E.MutableStyle().AddPropertyText(PropId, Text, "", /*Important=*/false);
}

// The attribute's text when it is present and not empty.
bool NonEmpty(const TLumoraHtmlTag& E, std::string_view Name, std::string& Value) {
  Value = E.GetAttribute(Name, "");
  return !Value.empty();
}

std::string Lower(std::string_view Text) {
  std::string s(Text);
  for (char& c : s) c = AsciiLowerChar(c);
  return s;
}

void AddBackgroundColor(TLumoraHtmlTag& E) {
  std::string v;
  if (!NonEmpty(E, "bgcolor", v)) return;
  const std::string color = NormalizeHexColor(v);
  if (!color.empty()) AddStyleText(E, lsid_background_color, color);
}

}  // namespace

TLumoraElTable* FindParentTable(const TLumoraElement* Element) {
  // The search starts at the parent, so a table does not find itself, and a cell in a nested table
  // gets the inner one.
  for (TLumoraElement* e = Element->GetParent(); e; e = e->GetParent())
    if (auto* t = dynamic_cast<TLumoraElTable*>(e)) return t;
  return nullptr;
}

bool TLumoraElTable::AppendChild(TLumoraElement* Child) {
  if (!Child) return false;
  const int32_t tag = Child->GetTagId();
  if (tag != lsid_tbody && tag != lsid_thead && tag != lsid_tfoot && tag != lsid_caption &&
      tag != lsid_colgroup)
    return false;
  return TLumoraHtmlTag::AppendChild(Child);
}

void TLumoraElTable::ParseOwnAttributes() {
  TLumoraStyle& style = MutableStyle(4);
  std::string v;
  if (NonEmpty(*this, "width", v)) AddNonZeroLengthAttribute(style, lsid_width, v);
  if (NonEmpty(*this, "height", v)) AddLengthAttribute(style, lsid_height, v);
  if (NonEmpty(*this, "cellspacing", v)) AddPxAttribute(style, lsid_border_spacing, v);
  // A border attribute that is not a number (an empty one too) gives 1 px.
  if (HasAttribute("border"))
    AddPxAttributeOrDefault(style, lsid_border_width, GetAttribute("border", ""), 1);
  AddBackgroundColor(*this);
  // Auto margins on both sides centre the table itself; the text in its cells is not affected.
  if (EqualsLowerKey(GetAttribute("align", ""), "center")) {
    AddStyleText(*this, lsid_margin_left, "auto");
    AddStyleText(*this, lsid_margin_right, "auto");
  }
  // Most values work by switching off the sides that should have no line: "hsides" keeps top and
  // bottom, so it turns off left and right, and "above" turns off all but the top. An unknown
  // value declares nothing.
  const std::string frame = Lower(GetAttribute("frame", ""));
  if (frame == "void") {
    AddStyleText(*this, lsid_border_style, "none");
  } else if (frame == "border" || frame == "box") {
    AddStyleText(*this, lsid_border_style, "solid");
  } else if (frame == "hsides") {
    AddStyleText(*this, lsid_border_left_style, "none");
    AddStyleText(*this, lsid_border_right_style, "none");
  } else if (frame == "vsides") {
    AddStyleText(*this, lsid_border_top_style, "none");
    AddStyleText(*this, lsid_border_bottom_style, "none");
  } else if (frame == "above") {
    AddStyleText(*this, lsid_border_right_style, "none");
    AddStyleText(*this, lsid_border_bottom_style, "none");
    AddStyleText(*this, lsid_border_left_style, "none");
  } else if (frame == "below") {
    AddStyleText(*this, lsid_border_top_style, "none");
    AddStyleText(*this, lsid_border_right_style, "none");
    AddStyleText(*this, lsid_border_left_style, "none");
  }
  Rules = Lower(GetAttribute("rules", ""));
  CellPadding = GetAttribute("cellpadding", "");
  // A missing border attribute and an empty one both end up as "" here, so the cells declare no
  // border style for either, while the table itself still takes 1 px from an empty one.
  BorderAttr = GetAttribute("border", "");
  // Collapsing makes neighbouring cells share one line where their borders meet, instead of
  // showing two with a gap between them.
  if (Rules == "all" || Rules == "rows" || Rules == "cols" || Rules == "groups")
    AddStyleText(*this, lsid_border_collapse, "collapse");
}

void TLumoraElTr::ParseOwnAttributes() {
  std::string v;
  if (NonEmpty(*this, "height", v)) AddLengthAttribute(MutableStyle(), lsid_height, v);
  // This declaration alone would not reach the cells' text, because each cell declares an
  // alignment of its own. The cells therefore read the row's align attribute again.
  if (NonEmpty(*this, "align", v)) AddAlignAttribute(MutableStyle(), v);
  if (NonEmpty(*this, "valign", v)) AddStyleText(*this, lsid_vertical_align, v);
  AddBackgroundColor(*this);
}

void TLumoraElTd::ParseOwnAttributes() {
  // Room for the few declarations a cell's attributes make (its alignment at least).
  TLumoraStyle& style = MutableStyle(4);
  std::string v;
  if (NonEmpty(*this, "width", v)) AddNonZeroLengthAttribute(style, lsid_width, v);
  if (NonEmpty(*this, "height", v)) AddNonZeroLengthAttribute(style, lsid_height, v);
  // The quotes keep an address with spaces or parentheses in one piece.
  if (NonEmpty(*this, "background", v)) AddStyleText(*this, lsid_background_image, "url('" + v + "')");
  AddBackgroundColor(*this);
  // A cell always declares its own alignment: its align, its row's, centred for th, left for td.
  const TLumoraElement* row = GetParent();
  // Read from the row's attribute and not from its style, so an alignment given to the row by a
  // stylesheet plays no part here.
  const std::string rowAlign = row ? row->GetAttribute("align", "") : std::string();
  if (NonEmpty(*this, "align", v))
    AddAlignAttribute(style, v);
  else if (!rowAlign.empty())
    AddAlignAttribute(style, rowAlign);
  else
    AddStyleText(*this, lsid_text_align, TagId == lsid_th ? "center" : "left");
  if (NonEmpty(*this, "valign", v)) AddStyleText(*this, lsid_vertical_align, v);
  // The table's settings are added after the cell's own. A cell outside any table skips them.
  if (const TLumoraElTable* t = FindParentTable(this)) {
    if (!t->CellPadding.empty()) AddPxAttribute(style, lsid_padding, t->CellPadding);
    // The border style comes before the rules because a later declaration of equal weight wins.
    // With border="0" and rules="rows" the cell first gets none on all sides, then 1px solid at
    // top and bottom, which leaves left and right without a line.
    if (t->BorderAttr == "0")
      AddStyleText(*this, lsid_border_style, "none");
    else if (!t->BorderAttr.empty())
      AddStyleText(*this, lsid_border_style, "inset");
    // The shorthand sets all four sides, so it replaces the inset or none declared above.
    if (t->Rules == "all") {
      AddStyleText(*this, lsid_border, "1px solid");
    } else if (t->Rules == "rows") {
      AddStyleText(*this, lsid_border_top, "1px solid");
      AddStyleText(*this, lsid_border_bottom, "1px solid");
    } else if (t->Rules == "cols") {
      AddStyleText(*this, lsid_border_left, "1px solid");
      AddStyleText(*this, lsid_border_right, "1px solid");
    }
  }
}

void TLumoraElAnchor::ApplyStylesheet(const TLumoraStylesheet& Stylesheet) {
  // The pseudo-class has to be set before the base class matches the selectors, or :link rules in
  // this stylesheet would miss the element. The second test spares setting it again for each
  // further stylesheet.
  if (!GetAttribute("href", "").empty() && !HasPseudoClass(lsid_link)) SetPseudoClass(lsid_link, true);
  TLumoraHtmlTag::ApplyStylesheet(Stylesheet);
}

void TLumoraElAnchor::Click() {
  const std::string href = GetAttribute("href", "");
  // An anchor with an empty or missing href tells the host nothing and acts as an ordinary
  // element. Otherwise the host hears of the click before the base class handles it.
  if (!href.empty())
    if (TLumoraContainer* host = GetElementContainer(this)) host->OnAnchorClick(href, this);
  TLumoraHtmlTag::Click();
}
