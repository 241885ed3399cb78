// Text runs: measuring, display text and line-break joins.
#include "render/dom/text_element.h"

#include "render/dom/container.h"
#include "render/dom/document_base.h"
#include "render/dom/html_tag.h"
#include "render/dom/render_item_base.h"
#include "render/graphics/encoding.h"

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
  return Text.empty() ? 0 : static_cast<uint8_t>(LineBreakClass(FirstCodePoint(Text)));
}

uint8_t LastCodePointClass(std::string_view Text) {
  return Text.empty() ? 0 : static_cast<uint8_t>(LineBreakClass(LastCodePoint(Text)));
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

}  // namespace

TLumoraElText::TLumoraElText(TLumoraDocumentBase* Document, std::string_view Text)
    : TLumoraElement(Document), Text_(Text) {
  Css->Display = ldInlineText;
  FirstBreakClass_ = FirstCodePointClass(Text_);
  LastBreakClass_ = LastCodePointClass(Text_);
}

void TLumoraElText::ComputeStyle(bool) {
  if (!Parent) return;
  const TLumoraCssProperties& p = Parent->GetComputedCss();
  // A run a closed details element hid (display none) shows again once it is computed.
  Css->Display = ldInlineText;
  Css->LineHeight = p.LineHeight;
  Css->LineHeightPx = p.LineHeightPx;
  Css->Font = p.Font;
  Css->FontMetrics = p.FontMetrics;
  Css->WhiteSpace = p.WhiteSpace;
  Css->OverflowWrap = p.OverflowWrap;
  Css->TextTransform = p.TextTransform;
  Css->FontSize = p.FontSize;
  Css->UserSelect = p.UserSelect;
  TLumoraContainer* host =
      dynamic_cast<const TLumoraHtmlTag*>(Parent) ? GetElementContainer(Parent) : nullptr;
  if (Css->TextTransform != 0 && host) {
    DisplayText_ = Text_;
    host->TransformText(DisplayText_, Css->TextTransform);
    UseDisplayText_ = true;
  } else {
    UseDisplayText_ = false;
  }
  if (IsCollapsibleSpace()) {
    DisplayText_ = " ";
    UseDisplayText_ = true;
  } else {
    if (!UseDisplayText_) DisplayText_ = Text_;
    if (DisplayText_.find('\t') != std::string::npos) {
      std::string expanded;
      for (char c : DisplayText_) {
        if (c == '\t')
          expanded += "    ";
        else
          expanded += c;
      }
      DisplayText_ = std::move(expanded);
      UseDisplayText_ = true;
    }
    if (Css->WhiteSpace == kWsNormal && DisplayText_.find_first_of("\n\r") != std::string::npos) {
      std::erase_if(DisplayText_, [](char C) { return C == '\n' || C == '\r'; });
      UseDisplayText_ = true;
    }
  }
  if (p.Position == lpRelative) {
    Css->Position = lpRelative;
    Css->Left = p.Left;
    Css->Top = p.Top;
    Css->Right = p.Right;
    Css->Bottom = p.Bottom;
  } else {
    Css->Position = lpStatic;
  }
  Width_ = 0;
  Height_ = 0;
  if (!IsBreak() && Css->Font) {
    Height_ = Css->FontMetrics.Height;
    const std::string shown = GetText();
    if (!shown.empty() && host) Width_ = host->TextWidth(shown, Css->Font);
  }
  FontValid_ = Css->FontMetrics.Valid;
}

std::string TLumoraElText::GetText() const { return UseDisplayText_ ? DisplayText_ : Text_; }

bool TLumoraElText::JoinsWith(const TLumoraElement* Previous) const {
  const auto* prev = dynamic_cast<const TLumoraElText*>(Previous);
  if (!prev || IsSpace() || prev->IsSpace() || IsBreak() || prev->IsBreak()) return false;
  if (Text_.empty() || prev->Text_.empty()) return false;
  // Two pieces with no white space between them (a word cut by an element boundary) stay together
  // unless the characters that meet allow a break.
  return !MayBreakBetween(prev->LastBreakClass_, FirstBreakClass_);
}

void TLumoraElText::GetIntrinsicSize(TLumoraSize& Size, float) {
  Size.Width = Width_;
  Size.Height = Height_;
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
  return (ws == kWsPre || ws == kWsPreLine || ws == kWsPreWrap) && Text_ == "\n";
}

std::string TLumoraElSpace::DebugDescription() const { return "space: \"" + Escaped(Text_) + "\""; }

void TLumoraElText::Draw(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
                         TLumoraRenderItemBase* Item) {
  if (IsCollapsibleSpace() && !FontValid_) return;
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
      const std::string shown = GetText();
      const float x0 = start < 1 ? 0 : host->TextWidth(std::string_view(shown).substr(0, start), p.Font);
      const float x1 = host->TextWidth(std::string_view(shown).substr(0, end), p.Font);
      host->FillRect(Context, TLumoraPosition::Create(box.X + x0, box.Y, x1 - x0, box.Height), band);
    }
  }
  host->DrawText(Context, GetText(), p.Font, p.Color, box);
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
