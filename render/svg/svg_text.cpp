// SVG text: the text content of elements, white-space handling, and the drawing of text elements with their
// tspans (positions, per-character x lists, anchors, baseline shifts). Positions are lengths like any other:
// percentages of the viewport's width (x, dx) or height (y, dy), em and rem of the font size. Runs go to the
// back end's DrawTextAt and MeasureText; text on paths, textLength and per-character rotation are not
// supported.
#include "render/graphics/encoding.h"
#include "render/svg/svg_chars.h"
#include "render/svg/svg_renderer.h"

namespace {

using svg_chars::IsBlank;

// A null node is accepted, so the walks below can pass a parent pointer without checking it first.
bool IsElementNamed(const TDOMNode* N, std::string_view Name) {
  return N && N->NodeType == TDOMNode::ntElement && static_cast<const TDOMElement*>(N)->TagName == Name;
}

// Each text node is trimmed at both ends and joined without a separator, so indentation between
// nested elements adds no characters: "Hello " followed by a child with " world" yields
// "Helloworld".
void CollectInto(const TDOMElement* Element, std::string& Out) {
  for (const TDOMNode* n = Element->FirstChild; n; n = n->NextSibling) {
    if (n->NodeType == TDOMNode::ntText) {
      const std::string& t = n->NodeValue;
      size_t b = 0, e = t.size();
      while (b < e && IsBlank(t[b])) ++b;
      while (e > b && IsBlank(t[e - 1])) --e;
      Out.append(t, b, e - b);
    } else if (n->NodeType == TDOMNode::ntElement) {
      const auto* child = static_cast<const TDOMElement*>(n);
      // These elements describe the drawing and are not part of its visible text.
      if (child->TagName == "desc" || child->TagName == "title" || child->TagName == "metadata") continue;
      CollectInto(child, Out);
    }
  }
}

// Moves from a node to the last node of its subtree.
const TDOMNode* LastDescendant(const TDOMNode* N) {
  while (N->LastChild) N = N->LastChild;
  return N;
}

}  // namespace

std::string TLumoraSvgRendererBase::CollectText(const TDOMElement* Element) const {
  std::string out;
  if (Element) CollectInto(Element, out);
  return out;
}

// With Preserve each tab or line break becomes one space and nothing is merged. Without it line
// breaks vanish, tabs become spaces and runs of spaces shrink to one: "a", a line break, two
// spaces and "b" give "a b". One space may remain at either end, and NormalizeTextNode decides
// about those.
std::string TLumoraSvgRendererBase::CollapseSpaces(std::string_view Text, bool Preserve) {
  std::string out;
  out.reserve(Text.size());
  for (char c : Text) {
    if (c == '\t' || (Preserve && (c == '\n' || c == '\r'))) c = ' ';
    if (!Preserve) {
      if (c == '\n' || c == '\r') continue;
      if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    }
    out += c;
  }
  return out;
}

// Walks forward in document order, down into elements and up out of tspans, to learn whether only
// blank text follows before the enclosing text element ends. With SingleSpace, meaning the node is
// nothing but one space, a following element with its own x also counts as the end, because it
// starts at a new position.
bool TLumoraSvgRendererBase::TrailingSpaceEndsText(const TDOMNode* Node, bool SingleSpace) {
  const TDOMNode* cur = Node;
  // A step is one move to a sibling or one climb to a parent. When 64 are used up the answer is
  // false and the space is kept.
  for (int step = 0; step < 64 && cur; ++step) {
    if (cur->NextSibling) {
      cur = cur->NextSibling;
      while (cur->NodeType == TDOMNode::ntElement) {
        if (SingleSpace && !static_cast<const TDOMElement*>(cur)->GetAttribute("x").empty()) return true;
        if (!cur->FirstChild) break;
        cur = cur->FirstChild;
      }
      if (cur->NodeType == TDOMNode::ntText) {
        // A node that collapses to nothing or to one space does not count as following text, so
        // the search goes on past it.
        const std::string t = CollapseSpaces(cur->NodeValue, false);
        if (!t.empty() && t != " ") return false;  // text follows
      }
      continue;
    }
    const TDOMNode* parent = cur->ParentNode;
    if (!parent || parent->NodeType != TDOMNode::ntElement) return false;
    if (IsElementNamed(parent, "tspan")) {
      cur = parent;
      continue;
    }
    return IsElementNamed(parent, "text");
  }
  return false;
}

// Decides about the spaces at the edges by looking at neighbouring nodes. For "Hello " followed by
// a tspan with " big", the first keeps its trailing space because text follows, and the second
// loses its leading one because the text before ends in a space: the result is "Hello big".
std::string TLumoraSvgRendererBase::NormalizeTextNode(const TDOMNode* Node, bool Preserve) const {
  if (Preserve) return CollapseSpaces(Node->NodeValue, true);
  std::string t = CollapseSpaces(Node->NodeValue, false);
  // The trailing space goes first; a lone space may leave the string empty here, and the next line
  // must test for that before it calls front().
  if (!t.empty() && t.back() == ' ' && TrailingSpaceEndsText(Node, t == " ")) t.pop_back();
  if (t.empty() || t.front() != ' ') return t;
  // The nearest text before this node decides whether the leading space stays.
  bool remove = true;
  // The walk goes backwards through earlier siblings, each entered at its deepest last node, and
  // climbs only through tspans. If it finds no text, this node begins the text and its leading
  // space is removed.
  const TDOMNode* cur = Node;
  while (cur) {
    if (cur->PreviousSibling) {
      cur = LastDescendant(cur->PreviousSibling);
      if (cur->NodeType == TDOMNode::ntText) {
        const std::string before = CollapseSpaces(cur->NodeValue, false);
        if (!before.empty()) {
          remove = before.back() == ' ';
          break;
        }
      }
      continue;
    }
    cur = cur->ParentNode;
    if (!IsElementNamed(cur, "tspan")) break;
  }
  if (remove) t.erase(0, 1);
  return t;
}

// Trailing blanks are cut first so that the percent sign is seen as the last character. With a
// reference of 300, "10%" gives 30; at font size 20, "2em" gives 40.
float TLumoraSvgRendererBase::ParseTextPosition(std::string_view Text, float FontSize,
                                                float Reference) const {
  std::string_view t = Text;
  while (!t.empty() && IsBlank(t.back())) t.remove_suffix(1);
  if (!t.empty() && t.back() == '%') return ParseLengthRef(t, Reference);
  return ParseFontRelativeLength(t, FontSize);
}

// Items are converted one by one because units may be mixed: at font size 20 and a reference of
// 300, "10% 2em 30" gives 30, 40 and 30.
TLumoraSingleArray TLumoraSvgRendererBase::ParseTextPositionList(std::string_view Text, float FontSize,
                                                                 float Reference) const {
  TLumoraSingleArray out;
  size_t i = 0;
  while (i < Text.size()) {
    while (i < Text.size() && svg_chars::IsListSeparator(Text[i])) ++i;
    const size_t start = i;
    while (i < Text.size() && !svg_chars::IsListSeparator(Text[i])) ++i;
    // Only separators were left, so there is no further item; past this point item.back() is
    // valid.
    if (i == start) break;
    const std::string_view item = Text.substr(start, i - start);
    const TLumoraSingleArray numbers = ParseNumberList(item);
    if (numbers.size() == 1 && (item.back() == '%' || IsRelativeLength(item)))
      out.push_back(ParseTextPosition(item, FontSize, Reference));
    else
      out.insert(out.end(), numbers.begin(), numbers.end());
  }
  return out;
}

void TLumoraSvgRendererBase::RenderText(const TDOMElement* Element, const TLumoraSvgState& State) {
  std::string all = CollectText(Element);
  bool blank = true;
  for (char c : all)
    if (!IsBlank(c)) {
      blank = false;
      break;
    }
  // Returning before the frame is created means that blank text sets up no opacity or mask.
  if (blank) return;
  const float size = State.FontSize, width = ViewportWidth_, height = ViewportHeight_;
  float x = ParseTextPosition(GetAttr(Element, "x", "0"), size, width);
  float y = ParseTextPosition(GetAttr(Element, "y", "0"), size, height);
  if (const std::string dx = GetAttr(Element, "dx"); !dx.empty()) x += ParseTextPosition(dx, size, width);
  if (const std::string dy = GetAttr(Element, "dy"); !dy.empty()) y += ParseTextPosition(dy, size, height);
  // The frame must be a named local, so that it lasts until the drawing below is done.
  TLumoraSvgElementFrame frame(*this, Element, State, /*WithMask=*/true);
  DrawAnchoredText(Element, State, x, y);
}

// Shifts the start by the width of the whole run: from X 100 with a width of 60, "middle" starts
// at 70 and "end" at 40. X and Y come back as the pen position after the text.
void TLumoraSvgRendererBase::DrawAnchoredText(const TDOMElement* Element, const TLumoraSvgState& State,
                                              float& X, float& Y) {
  const float w = MeasureTextSpan(Element, State);
  if (State.TextAnchor == 2)
    X -= w / 2;
  else if (State.TextAnchor == 1)
    X -= w;
  DrawTextChildren(Element, State, X, Y);
}

// Uses the same normalised text and the same computed states as DrawTextChildren, and the two have
// to stay in step or anchored text will be misplaced.
float TLumoraSvgRendererBase::MeasureTextSpan(const TDOMElement* Element, const TLumoraSvgState& State) {
  // The first tspan with its own x ends the measurement at every level.
  struct TMeasure {
    TLumoraSvgRendererBase& R;
    // Shared by all levels of the recursion, so a nested tspan with x also ends the loops above
    // it, and text after it is not counted.
    bool Stopped = false;
    float Run(const TDOMElement* E, const TLumoraSvgState& S) {
      float w = 0;
      for (const TDOMNode* n = E->FirstChild; n && !Stopped; n = n->NextSibling) {
        if (n->NodeType == TDOMNode::ntText) {
          const std::string t = R.NormalizeTextNode(n, S.PreserveSpace);
          if (!t.empty()) w += R.MeasureText(t, S);
        } else if (IsElementNamed(n, "tspan")) {
          const auto* span = static_cast<const TDOMElement*>(n);
          // Only children are tested, never the element handed in, so DrawAnchoredText can measure
          // a tspan that has an x itself.
          if (!R.GetAttr(span, "x").empty()) {
            Stopped = true;
            break;
          }
          TLumoraSvgState s;
          R.ComputeState(s, span, S);
          w += Run(span, s);
        }
      }
      return w;
    }
  } measure{*this};
  return measure.Run(Element, State);
}

// X and Y are one pen shared by all levels: each run moves X on, and the next sibling or nested
// tspan continues from there.
void TLumoraSvgRendererBase::DrawTextChildren(const TDOMElement* Element, const TLumoraSvgState& State,
                                              float& X, float& Y) {
  for (const TDOMNode* n = Element->FirstChild; n; n = n->NextSibling) {
    if (n->NodeType == TDOMNode::ntText) {
      const std::string t = NormalizeTextNode(n, State.PreserveSpace);
      if (t.empty()) continue;
      // Hidden text is not drawn but still advances the pen, so visible text after it keeps its
      // place.
      if (!State.Hidden) DrawTextAt(t, X, Y, State);
      X += MeasureText(t, State);
      continue;
    }
    if (!IsElementNamed(n, "tspan")) continue;
    const auto* span = static_cast<const TDOMElement*>(n);
    TLumoraSvgState s;
    ComputeState(s, span, State);
    Y += s.BaselineShift;
    const std::string xText = GetAttr(span, "x"), yText = GetAttr(span, "y");
    const std::string dxText = GetAttr(span, "dx"), dyText = GetAttr(span, "dy");
    const float size = s.FontSize, width = ViewportWidth_, height = ViewportHeight_;
    if (!xText.empty()) {
      const TLumoraSingleArray xs = ParseTextPositionList(xText, size, width);
      // A single x starts a new run, which is measured and anchored on its own. Positions are set
      // before dx and dy, since these are added to them.
      if (xs.size() < 2) {
        X = xs.empty() ? 0 : xs[0];
        if (!yText.empty()) Y = ParseTextPosition(yText, size, height);
        if (!dxText.empty()) X += ParseTextPosition(dxText, size, width);
        if (!dyText.empty()) Y += ParseTextPosition(dyText, size, height);
        DrawAnchoredText(span, s, X, Y);
      } else {
        // Without a y attribute the list holds the current Y, so every character stays on the
        // present line.
        const TLumoraSingleArray ys =
            yText.empty() ? TLumoraSingleArray{Y} : ParseTextPositionList(yText, size, height);
        const float dx = dxText.empty() ? 0 : ParseTextPosition(dxText, size, width);
        const float dy = dyText.empty() ? 0 : ParseTextPosition(dyText, size, height);
        DrawCharPositions(span, s, xs, ys, dx, dy, X, Y);
      }
    } else {
      // Without its own x the tspan stays in the flow and is not anchored again, because the
      // enclosing run's measured width already includes it.
      if (!yText.empty()) Y = ParseTextPosition(yText, size, height);
      if (!dxText.empty()) X += ParseTextPosition(dxText, size, width);
      if (!dyText.empty()) Y += ParseTextPosition(dyText, size, height);
      DrawTextChildren(span, s, X, Y);
    }
    Y -= s.BaselineShift;
  }
}

// Gives each code point its own x, then lets the remaining text follow the last one placed. The
// text comes from CollectText, so nested tspans are drawn in this span's state.
void TLumoraSvgRendererBase::DrawCharPositions(const TDOMElement* Span, const TLumoraSvgState& State,
                                               const TLumoraSingleArray& Xs, const TLumoraSingleArray& Ys,
                                               float DX, float DY, float& X, float& Y) {
  const std::string text = CollectText(Span);
  if (text.empty()) return;
  // pos counts bytes from 1. For "AéB" with two x values 10 and 30, "A" takes byte 1 and "é" bytes
  // 2 and 3; pos is then 4, and "B" follows "é" as the rest.
  size_t pos = 1, index = 0;
  float lastX = X, lastY = Y;
  std::string_view last;
  while (index < Xs.size() && pos <= text.size()) {
    const size_t start = pos;
    Utf8NextCodePoint(text, pos);
    // Without this exit, a call that does not advance pos would draw empty pieces for the
    // remaining positions.
    if (pos == start) break;
    last = std::string_view(text).substr(start - 1, pos - start);
    lastX = DX + Xs[index];
    // When the y list is shorter than the x list its last value is repeated: with 5 and 9, the
    // third character also sits at 9.
    lastY = DY + (index < Ys.size() ? Ys[index] : Ys.empty() ? Y : Ys.back());
    if (!State.Hidden) DrawTextAt(last, lastX, lastY, State);
    ++index;
  }
  // The pen continues after the last placed character, not after the sum of all widths.
  X = lastX + MeasureText(last, State);
  if (pos <= text.size()) {
    const std::string_view rest = std::string_view(text).substr(pos - 1);
    if (!State.Hidden) DrawTextAt(rest, X, lastY, State);
    X += MeasureText(rest, State);
  }
  Y = lastY;
}
