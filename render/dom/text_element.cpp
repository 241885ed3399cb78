// Text runs: measuring, display text and line-break joins.
#include "render/dom/text_element.h"

#include "render/dom/container.h"
#include "render/dom/document_base.h"
#include "render/dom/html_tag.h"
#include "render/dom/render_item_base.h"
#include "render/graphics/encoding.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

namespace {

enum : uint8_t { kWsNormal = 0, kWsNowrap = 1, kWsPre = 2, kWsPreLine = 3, kWsPreWrap = 4 };

uint32_t FirstCodePoint(std::string_view Text) {
  size_t pos = 1;
  return Text.empty() ? 0 : Utf8NextCodePoint(Text, pos);
}

uint32_t LastCodePoint(std::string_view Text) {
  if (Text.empty()) return 0;
  size_t pos = Text.size() + 1;
  Utf8StepBack(Text, pos);
  return Utf8NextCodePoint(Text, pos);
}

uint8_t FirstCodePointClass(std::string_view Text) {
  return Text.empty() ? 0 : static_cast<uint8_t>(TextBreakClass(FirstCodePoint(Text)));
}

uint8_t LastCodePointClass(std::string_view Text) {
  return Text.empty() ? 0 : static_cast<uint8_t>(TextBreakClass(LastCodePoint(Text)));
}

std::string Escaped(std::string_view Text) {
  std::string out;
  for (char c : Text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

// ---- The records text runs share

// Appends the bytes of scalars to a style key.
template <typename... T>
void AppendRaw(std::string& Key, const T&... Values) {
  static_assert((std::is_scalar_v<T> && ...));
  (Key.append(reinterpret_cast<const char*>(&Values), sizeof Values), ...);
}

void AppendLength(std::string& Key, const TLumoraCssLength& L) {
  AppendRaw(Key, L.Value, L.Percent, L.Keyword, L.Units, L.KeywordFlag, L.MathKind, L.MathArgCount,
            L.MathPx[0], L.MathPx[1], L.MathPercent[0], L.MathPercent[1]);
}

// Into Key (cleared first): every value a run takes over from P, and whether it is hidden. Runs with equal
// keys have equal records. P may be a parent's record or a run's own (which holds the same values).
void TextStyleKey(std::string& Key, const TLumoraCssProperties& P, bool Hidden) {
  Key.clear();
  const TLumoraFontMetrics& m = P.FontMetrics;
  const bool relative = P.Position == lpRelative;
  AppendRaw(Key, Hidden, P.LineHeightPx, P.Font, m.FontSize, m.Height, m.Ascent, m.Descent, m.XHeight,
            m.ChWidth, m.SubShift, m.SuperShift, m.Valid, P.WhiteSpace, P.OverflowWrap, P.TextTransform,
            P.UserSelect, relative);
  AppendLength(Key, P.LineHeight);
  AppendLength(Key, P.FontSize);
  if (relative)
    for (const TLumoraCssLength* l : {&P.Left, &P.Top, &P.Right, &P.Bottom}) AppendLength(Key, *l);
}

// A run's record: initial values but for display (inline-text, or none when Hidden) and what the run takes
// over from P (line height, font and metrics, white-space, overflow-wrap, text-transform, font size,
// user-select, and a relative position with its offsets).
std::unique_ptr<TLumoraCssProperties> MakeTextStyle(const TLumoraCssProperties& P, bool Hidden) {
  auto css = std::make_unique<TLumoraCssProperties>();
  css->Display = Hidden ? ldNone : ldInlineText;
  css->LineHeight = P.LineHeight;
  css->LineHeightPx = P.LineHeightPx;
  css->Font = P.Font;
  css->FontMetrics = P.FontMetrics;
  css->WhiteSpace = P.WhiteSpace;
  css->OverflowWrap = P.OverflowWrap;
  css->TextTransform = P.TextTransform;
  css->FontSize = P.FontSize;
  css->UserSelect = P.UserSelect;
  if (P.Position == lpRelative) {
    css->Position = lpRelative;
    css->Left = P.Left;
    css->Top = P.Top;
    css->Right = P.Right;
    css->Bottom = P.Bottom;
  }
  return css;
}

// The record of a run before its first ComputeStyle: every initial value, display inline-text. Shared by
// every run in the process and never written.
TLumoraCssProperties* InitialTextStyle() {
  static TLumoraCssProperties* const css = MakeTextStyle(TLumoraCssProperties{}, false).release();
  return css;
}

}  // namespace

TLumoraElText::TLumoraElText(TLumoraDocumentBase* Document, std::string_view Text)
    : TLumoraElement(Document), Text_(Text) {
  static_assert(sizeof(TLumoraElText) <= 56, "a run fits the 56-byte allocation class");
  BorrowCss(InitialTextStyle());
}

uint8_t TLumoraElText::FirstBreakClass() const { return FirstCodePointClass(Text_); }

uint8_t TLumoraElText::LastBreakClass() const { return LastCodePointClass(Text_); }

void TLumoraElText::UseStyleOf(const TLumoraCssProperties& P, bool Hidden) {
  if (!Document) {
    // No document to share with: a record of the run's own, made before the old one (which P may be)
    // goes.
    OwnCss(MakeTextStyle(P, Hidden));
    return;
  }
  // One key buffer for every run: building the key allocates nothing after the first.
  static thread_local std::string key;
  TextStyleKey(key, P, Hidden);
  TLumoraCssProperties* shared = Document->FindSharedStyle(key);
  if (!shared) shared = Document->AddSharedStyle(key, MakeTextStyle(P, Hidden));
  BorrowCss(shared);
}

void TLumoraElText::HideBox() { UseStyleOf(*Css, /*Hidden=*/true); }

std::string_view TLumoraElText::DisplayText() const {
  if (CollapsedSpace()) return " ";
  if (Text_.HasDisplay()) return Text_.Display();
  return Text_;
}

void TLumoraElText::ComputeStyle(bool) {
  if (!Parent) return;
  const TLumoraCssProperties& p = Parent->GetComputedCss();
  // A run a closed details element hid (display none) shows again once it is computed.
  UseStyleOf(p, /*Hidden=*/false);
  TLumoraContainer* host =
      dynamic_cast<const TLumoraHtmlTag*>(Parent) ? GetElementContainer(Parent) : nullptr;
  Text_.ClearDisplay();
  SetCollapsedSpace(false);
  std::string shown;
  bool transformed = false;
  if (Css->TextTransform != 0 && host) {
    shown = Text_;
    host->TransformText(shown, Css->TextTransform);
    transformed = true;
  }
  if (IsCollapsibleSpace()) {
    SetCollapsedSpace(true);
  } else {
    const std::string_view base = transformed ? std::string_view(shown) : std::string_view(Text_);
    const bool tabs = base.find('\t') != std::string_view::npos;
    const bool breaks = Css->WhiteSpace == kWsNormal && base.find_first_of("\n\r") != std::string_view::npos;
    if (tabs || breaks) {
      // Tabs become four spaces; under white-space normal line feeds and carriage returns go.
      std::string out;
      out.reserve(base.size());
      for (char c : base) {
        if (c == '\t')
          out += "    ";
        else if (!(breaks && (c == '\n' || c == '\r')))
          out += c;
      }
      shown = std::move(out);
      transformed = true;
    }
    if (transformed) Text_.SetDisplay(shown);
  }
  Width_ = 0;
  if (!IsBreak() && Css->Font) {
    const std::string_view text = Shown();
    if (!text.empty() && host) Width_ = host->TextWidth(text, Css->Font);
  }
}

std::string TLumoraElText::GetText() const { return std::string(Shown()); }

bool TLumoraElText::JoinsWith(const TLumoraElement* Previous) const {
  const auto* prev = dynamic_cast<const TLumoraElText*>(Previous);
  if (!prev || IsSpace() || prev->IsSpace() || IsBreak() || prev->IsBreak()) return false;
  if (Text_.empty() || prev->Text_.empty()) return false;
  // Two pieces with no white space between them (a word cut by an element boundary) stay together
  // unless the characters that meet allow a break.
  return !MayBreakBetween(prev->LastBreakClass(), FirstBreakClass());
}

void TLumoraElText::GetIntrinsicSize(TLumoraSize& Size, float) {
  Size.Width = Width_;
  Size.Height = Height();
}

bool TLumoraElText::MouseDown() { return Parent ? Parent->MouseDown() : false; }

bool TLumoraElText::MouseUp(bool IsClick) { return Parent ? Parent->MouseUp(IsClick) : false; }

std::string TLumoraElText::DebugDescription() const { return "text: \"" + Escaped(Text_) + "\""; }

bool TLumoraElSpace::IsCollapsibleSpace() const {
  const uint8_t ws = Css->WhiteSpace;
  return ws == kWsNormal || ws == kWsNowrap || ws == kWsPreLine;
}

bool TLumoraElSpace::IsBreak() const {
  const uint8_t ws = Css->WhiteSpace;
  return (ws == kWsPre || ws == kWsPreLine || ws == kWsPreWrap) && Text_.View() == "\n";
}

std::string TLumoraElSpace::DebugDescription() const { return "space: \"" + Escaped(Text_) + "\""; }

void TLumoraElText::Draw(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
                         TLumoraRenderItemBase* Item) {
  if (IsCollapsibleSpace() && !FontValid()) return;
  if (!Item || !Parent) return;
  TLumoraPosition box = Item->Pos();
  box.X += X;
  box.Y += Y;
  box.RoundToPixels();
  if (!Clip.IsEmpty() && !box.DoesIntersect(Clip)) return;
  const TLumoraCssProperties& p = Parent->GetComputedCss();
  TLumoraContainer* host = GetElementContainer(this);
  if (!p.Font || !host) return;
  int32_t start = 0, end = 0;
  if (Document && !IsSpace() && Document->GetSelectionRange(this, start, end)) {
    const TLumoraWebColor band = TLumoraWebColor::Create(51, 153, 255, 102);
    if (start == 0 && end >= static_cast<int32_t>(Text_.size())) {
      host->FillRect(Context, box, band);
    } else {
      const std::string_view shown = Shown();
      const float x0 = start < 1 ? 0 : host->TextWidth(shown.substr(0, start), p.Font);
      const float x1 = host->TextWidth(shown.substr(0, end), p.Font);
      host->FillRect(Context, TLumoraPosition::Create(box.X + x0, box.Y, x1 - x0, box.Height), band);
    }
  }
  host->DrawText(Context, Shown(), p.Font, p.Color, box);
  if (p.Display != ldInline && p.TextDecorationLine != 0) {
    const TLumoraWebColor colour = p.TextDecorationColor.IsCurrentColor ? p.Color : p.TextDecorationColor;
    const float ascent = p.FontMetrics.Ascent;
    auto line = [&](float LineY) {
      host->DrawLine(Context, box.X, LineY, box.X + box.Width, LineY, colour, 1.0f, p.TextDecorationStyle);
    };
    if (p.TextDecorationLine & 1) line(box.Y + ascent + 2);
    if (p.TextDecorationLine & 2) line(box.Y);
    if (p.TextDecorationLine & 4) line(box.Y + ascent - p.FontMetrics.XHeight * 0.5f);
  }
}
