// Random layout trees for comparing a layout made with kept placements and probes against one made afresh
// everywhere: nested flex containers, tables, blocks, inline blocks, floats and text, styled at random. The
// placement-reuse test lays out a few chosen trees; the layout-reuse fuzz target searches many.
#pragma once

#include "tests/layout/layout_tree.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

inline constexpr const char* kRandomTreeSheet =
    "section{display:flex} table{display:table} tbody{display:table-row-group} tr{display:table-row} "
    "td{display:table-cell;padding:1px} span{display:inline-block} b{display:inline} "
    "br{display:inline-block}";

// Builds a random tree from a source of random numbers: flex containers (section), blocks (div), inline
// blocks (span), tables of one row and text, some of it in (nested) inline boxes (b) that may hold a float
// or a block, and line breaks, with random sizes (pixels, percentages and content keywords), limits, edges,
// floats on either side, relative offsets (on row groups, rows and cells too), text alignment, white space
// and flex and alignment properties.
class TRandomLayoutTree {
 public:
  TRandomLayoutTree(TLayoutTree& T, std::function<uint32_t()> Random) : FT(T), FRandom(std::move(Random)) {}

  void Fill(TLumoraElement* Parent, int Depth, bool InFlex) {
    for (int i = 0, n = 1 + Pick(3); i < n; ++i) {
      switch (Depth <= 0 ? 0 : Pick(7)) {
        case 0:
          Text(Parent, InFlex);
          break;
        case 1:
        case 2:
          Fill(FT.Tag("section", Parent, {{"style", Style(InFlex, true)}}), Depth - 1, true);
          break;
        case 3:
          Fill(FT.Tag("div", Parent, {{"style", Style(InFlex, false)}}), Depth - 1, false);
          break;
        case 4:
          if (InFlex) {
            Fill(FT.Tag("div", Parent, {{"style", Style(true, false)}}), Depth - 1, false);
          } else {
            // An inline block between words.
            FT.Words(Word() + " ", Parent);
            Fill(FT.Tag("span", Parent, {{"style", Style(false, false)}}), Depth - 1, false);
            FT.Words(" " + Word(), Parent);
          }
          break;
        default:
          Table(Parent, Depth, InFlex);
          break;
      }
    }
  }

 private:
  int Pick(int N) { return static_cast<int>(FRandom() % static_cast<uint32_t>(N)); }
  std::string Px(int Base, int Range) { return std::to_string(Base + Pick(Range)) + "px"; }
  // A length in pixels or, one time in three, a percentage.
  std::string Length(int Base, int Range) {
    return Pick(3) == 0 ? std::to_string(5 + Pick(90)) + "%" : Px(Base, Range);
  }
  std::string Word() { return std::string(1 + Pick(6), static_cast<char>('a' + Pick(3))); }

  std::string Style(bool FlexItem, bool Flex) {
    static const char* const kDirections[] = {"row", "column", "row-reverse", "column-reverse"};
    static const char* const kAligns[] = {"stretch", "center", "flex-start", "baseline", "flex-end"};
    static const char* const kJustify[] = {"center", "space-between", "flex-end", "space-around"};
    static const char* const kKeywords[] = {"max-content", "min-content", "fit-content"};
    static const char* const kTextAligns[] = {"center", "right", "justify"};
    static const char* const kClears[] = {"left", "right", "both"};
    std::string s;
    if (Pick(3) == 0)
      s += "width:" + Length(20, 200) + ";";
    else if (Pick(8) == 0)
      s += std::string("width:") + kKeywords[Pick(3)] + ";";
    if (Pick(8) == 0) s += "box-sizing:border-box;";
    if (Pick(8) == 0) s += std::string("text-align:") + kTextAligns[Pick(3)] + ";";
    if (Pick(16) == 0) s += "white-space:nowrap;";
    if (!FlexItem && Pick(10) == 0) {
      s += Pick(4) == 0 ? "float:right;" : "float:left;";
      if (Pick(4) == 0) s += std::string("clear:") + kClears[Pick(3)] + ";";
    }
    if (Flex && Pick(4) == 0) s += std::string("justify-content:") + kJustify[Pick(4)] + ";";
    if (Flex && Pick(6) == 0) s += "gap:3px;";
    if (Flex && Pick(6) == 0) s += "align-content:center;";
    if (Pick(4) == 0) s += "height:" + Length(10, 100) + ";";
    if (Pick(4) == 0) s += "min-height:" + Px(10, 60) + ";";
    if (Pick(6) == 0) s += "min-width:" + Length(10, 100) + ";";
    if (Pick(6) == 0) s += "max-width:" + Length(30, 200) + ";";
    if (Pick(5) == 0) s += Relative();
    if (Pick(3) == 0) s += "padding:" + (Pick(4) == 0 ? std::to_string(1 + Pick(5)) + "%" : Px(0, 5)) + ";";
    if (Pick(5) == 0) s += "border:" + Px(1, 3) + " solid;";
    if (Pick(8) == 0)
      s += "margin:auto;";
    else if (Pick(5) == 0)
      s += "margin:" + (Pick(3) == 0 ? std::to_string(1 + Pick(5)) + "%" : Px(0, 8)) + ";";
    if (Flex) {
      if (Pick(3) == 0) s += std::string("flex-direction:") + kDirections[Pick(4)] + ";";
      if (Pick(3) == 0) s += "flex-wrap:wrap;";
      if (Pick(3) == 0) s += std::string("align-items:") + kAligns[Pick(5)] + ";";
    }
    if (FlexItem) {
      if (Pick(3) == 0) s += std::string("align-self:") + kAligns[Pick(5)] + ";";
      if (Pick(3) == 0) s += "flex-grow:" + std::to_string(1 + Pick(2)) + ";";
      if (Pick(6) == 0) s += "flex-shrink:0;";
      if (Pick(5) == 0) s += "flex-basis:" + (Pick(2) == 0 ? std::string("0") : Length(10, 100)) + ";";
    }
    return s;
  }

  // position:relative with a horizontal and a vertical offset, or only one of them, in pixels (negative
  // too) or percentages.
  std::string Relative() {
    static const char* const kSides[] = {"left", "right", "top", "bottom"};
    std::string s = "position:relative;";
    for (int axis = 0; axis < 2; ++axis)
      if (Pick(4) != 0)
        s += std::string(kSides[axis * 2 + Pick(2)]) + ":" +
             (Pick(3) == 0 ? std::to_string(Pick(40)) + "%" : std::to_string(Pick(30) - 10) + "px") + ";";
    return s;
  }

  void Text(TLumoraElement* Parent, bool InFlex) {
    TLumoraElement* at = InFlex ? FT.Tag("div", Parent, {{"style", Style(true, false)}}) : Parent;
    // Words, some in an inline box, relative or not, that may hold another.
    for (int part = 0, parts = 1 + Pick(3); part < parts; ++part) {
      TLumoraElement* words = at;
      for (int depth = Pick(3); depth > 0; --depth)
        words = FT.Tag("b", words, {{"style", Pick(2) == 0 ? Relative() : std::string("padding:2px")}});
      std::string text;
      for (int w = 0, k = 1 + Pick(5); w < k; ++w) text += Word() + " ";
      FT.Words(text, words);
      if (Pick(8) == 0) FT.Kind("br", words);
      // A float or a block amid the words of an inline box (the block splits the boxes around it); both
      // move with the boxes' offsets.
      if (words != at && Pick(3) == 0) {
        const std::string style = Pick(2) == 0 ? "float:left;" + Style(false, false) : Style(false, false);
        TLumoraElement* inner = FT.Tag("div", words, {{"style", style}});
        FT.Words(Word(), inner);
        FT.Words(" " + Word(), words);
      }
    }
  }

  void Table(TLumoraElement* Parent, int Depth, bool InFlex) {
    static const char* const kVertical[] = {"top", "middle", "bottom", "baseline"};
    TLumoraElement* table = FT.Tag("table", Parent, {{"style", Style(InFlex, false)}});
    TLumoraElement* group = FT.Tag("tbody", table, {{"style", Pick(5) == 0 ? Relative() : std::string()}});
    TLumoraElement* row = FT.Tag("tr", group, {{"style", Pick(4) == 0 ? Relative() : std::string()}});
    for (int c = 0, k = 1 + Pick(3); c < k; ++c) {
      std::string style = std::string("vertical-align:") + kVertical[Pick(4)] + ";";
      if (Pick(4) == 0) style += Relative();
      if (Pick(4) == 0) style += "width:" + Length(10, 100) + ";";
      if (Pick(5) == 0) style += "height:" + Px(10, 80) + ";";
      Fill(FT.Tag("td", row, {{"style", style}}), Depth - 1, false);
    }
  }

  TLayoutTree& FT;
  std::function<uint32_t()> FRandom;
};

// Turns the reuse of kept placements off while it lives.
struct TReuseOff {
  TReuseOff() { SetPlacementReuse(false); }
  ~TReuseOff() { SetPlacementReuse(true); }
};

// The border boxes of every element of T, laid out with kRandomTreeSheet (a space a line left out, which
// keeps whatever position it had, gives an empty box), and the pieces of every inline box.
inline std::vector<TLumoraPosition> RandomTreeBoxes(TLayoutTree& T) {
  T.Layout(kRandomTreeSheet);
  std::vector<TLumoraPosition> boxes;
  for (TLumoraElement* e : T.Doc.Elements()) {
    const TLumoraRenderItemBase* first = e->GetFirstRenderItem();
    boxes.push_back(first && !first->Skip() ? TLayoutTree::Box(e) : TLumoraPosition{});
    if (e->GetComputedCss().Display != ldInline) continue;
    for (TLumoraRenderItemBase* item : e->GetRenderItems()) {
      std::vector<TLumoraPosition> pieces;
      static_cast<TLumoraRenderItem*>(item)->GetBoxes(pieces);
      boxes.insert(boxes.end(), pieces.begin(), pieces.end());
    }
  }
  return boxes;
}

// The boxes of the random tree Random makes (Depth levels deep) in a Width px wide container, laid out with
// kept placements or, when Afresh, afresh everywhere.
inline std::vector<TLumoraPosition> LayOutRandomTree(const std::function<uint32_t()>& Random, int Depth,
                                                     float Width, bool Afresh) {
  TLayoutTree t;
  TLumoraElement* page = t.Tag("div", t.Tag("html"), {{"style", "width:" + std::to_string(Width) + "px"}});
  TRandomLayoutTree(t, Random).Fill(page, Depth, false);
  if (!Afresh) return RandomTreeBoxes(t);
  TReuseOff off;
  return RandomTreeBoxes(t);
}

// The index of the first box that differs between A and B (-1 when they are the same; the length of the
// shorter when only the counts differ).
inline int64_t FirstDifferentBox(const std::vector<TLumoraPosition>& A,
                                 const std::vector<TLumoraPosition>& B) {
  const size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i)
    if (A[i].X != B[i].X || A[i].Y != B[i].Y || A[i].Width != B[i].Width || A[i].Height != B[i].Height)
      return static_cast<int64_t>(i);
  return A.size() == B.size() ? -1 : static_cast<int64_t>(n);
}
