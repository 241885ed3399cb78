// Text runs: the words and white-space runs into which the document cuts every text node.
//
// Each run is an inline-level leaf with display inline-text. It takes its font, colour and white-space rules
// from its parent, measures itself once per restyle (ComputeStyle), and is what line breaking places: lines
// break only between runs, as IsCollapsibleSpace, IsBreak and JoinsWith decide. Text runs never take part in
// selector matching or the cascade.
//
// A page has as many runs as words and spaces, so a run keeps only what is its own: the source text, the
// display text where that differs, its measurements and break classes. Its computed style is not a record
// of its own but one the document shares among every run whose parent gives the same font, line height,
// white-space and the other values a run takes over (FindSharedStyle: a handful per page); a run without a
// document keeps a private record. Those records are swapped, never written, by ComputeStyle and HideBox.
#pragma once

#include "render/dom/element.h"
#include "render/dom/internal/run_text.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TLumoraElText : public TLumoraElement {
 public:
  // Display inline-text, the break classes of the first and last code point computed.
  TLumoraElText(TLumoraDocumentBase* Document, std::string_view Text);

  // Takes the parent's text properties, prepares DisplayText and measures it (nothing without a parent).
  void ComputeStyle(bool Recursive) override;
  // Display none, keeping the text properties taken from the parent.
  void HideBox() override;
  // DisplayText when in use, else the source text.
  std::string GetText() const override;
  void AppendTextContent(std::string& Text) const override { Text += Text_; }
  bool IsText() const override { return true; }
  // Both runs are words that meet with no break opportunity between them: not after an ideograph or
  // before one, not after a hyphen, always before closing and after opening punctuation.
  bool JoinsWith(const TLumoraElement* Previous) const override;
  void GetIntrinsicSize(TLumoraSize& Size, float AvailableWidth) override;
  // Forwarded to the parent, so that hover, active and clicks act on the enclosing element.
  bool MouseDown() override;
  bool MouseUp(bool IsClick) override;
  // The text in the parent's font and colour into the item's content box (rounded to whole pixels), with the
  // selection band under it and, for a parent that is not an inline box, its decoration lines.
  void Draw(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
            TLumoraRenderItemBase* Item) override;
  std::string DebugDescription() const override;

  std::string_view SourceText() const { return Text_.View(); }
  // The text measured and painted when UseDisplayText is set (the source text when nothing changes it).
  std::string_view DisplayText() const;
  // The display text is in use: the run is shown as one collapsed space, or its text is changed.
  bool UseDisplayText() const { return CollapsedSpace() || Text_.HasDisplay(); }
  float Width() const { return Width_; }
  // The font's line height; 0 for a forced break and before the run has a font.
  float Height() const { return !IsBreak() && Css->Font ? Css->FontMetrics.Height : 0; }
  bool FontValid() const { return Css->FontMetrics.Valid; }
  // The line-break classes of the source text's first and last code point (0 for an empty run), worked out
  // when asked: line breaking asks for few of them, and a run keeps no byte to spare.
  uint8_t FirstBreakClass() const;
  uint8_t LastBreakClass() const;

 protected:
  // Points Css at the record for the text values of P (Hidden: with display none).
  void UseStyleOf(const TLumoraCssProperties& P, bool Hidden);
  // What is measured and painted: DisplayText when in use, else the source text.
  std::string_view Shown() const { return UseDisplayText() ? DisplayText() : std::string_view(Text_); }

  // Shown as one collapsed space (DisplayText is " "): kept in the element's KindFlag.
  bool CollapsedSpace() const { return KindFlag != 0; }
  void SetCollapsedSpace(bool On) { KindFlag = On ? 1 : 0; }

  // A run is 56 bytes: the element's 44 and these 12. The width comes first, so that it fills the four
  // bytes the element leaves free at its end. What the style record already holds (height, font validity) is
  // read from it, not kept per run.
  float Width_ = 0;
  // The source text and, when it is neither that nor the single space of a collapsed run, the display text.
  TLumoraRunText Text_;
};

// A run of white space (spaces and tabs, or one CR, LF or FF).
class TLumoraElSpace : public TLumoraElText {
 public:
  using TLumoraElText::TLumoraElText;
  bool IsSpace() const override { return true; }
  // Under white-space normal, nowrap and pre-line.
  bool IsCollapsibleSpace() const override;
  // A single line feed under pre, pre-line and pre-wrap: a forced line break.
  bool IsBreak() const override;
  std::string DebugDescription() const override;
};
