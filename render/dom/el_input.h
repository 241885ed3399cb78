// The clickable form controls: check boxes and radio buttons (their checked state, :checked and radio
// groups), push buttons (button, and input of type submit, button and reset) and labels, which pass a click
// on to the check box or radio they stand for.
//
// The controls are replaced elements with one control box each. They paint their own look straight on the
// host's canvas (a fixed light style, the system blue when checked) unless the author styled a button's
// background or border; a host without a canvas gets only their CSS background and borders. Nothing is
// submitted anywhere: a click changes the control's state and bubbles to the host like any other click.
// None of them takes the focus or handles keys.
//
// A control takes its state from its attributes once, when the document first reads them: restyles later
// (a details element toggled, a media query crossed, a hover rule) keep what the user clicked.
#pragma once

#include "render/dom/html_tag.h"

#include <memory>
#include <string>

class TLumoraCanvas;

// The host's canvas when the host paints on one (the program's own host); null for any other host.
TLumoraCanvas* GetNativeCanvas(const TLumoraElement* Element);

// True while a check box or radio passes its own click on to its ancestors, so that an enclosing label
// does not act on the same click again.
extern bool ControlClickInProgress;

// The box every form control gets.
std::unique_ptr<TLumoraRenderItemBase> CreateControlItem(TLumoraElement* Element,
                                                         TLumoraRenderItemBase* ParentItem);

class TLumoraElCheckable : public TLumoraHtmlTag {
 public:
  using TLumoraHtmlTag::TLumoraHtmlTag;
  bool IsReplaced() const override { return true; }
  // checked (the first time only) and disabled; :checked follows Checked.
  void ParseOwnAttributes() override;
  // 16 × 16.
  void GetIntrinsicSize(TLumoraSize& Size, float AvailableWidth) override;
  std::unique_ptr<TLumoraRenderItemBase> CreateRenderItem(TLumoraRenderItemBase* ParentItem) override;
  bool Checked() const { return Checked_; }
  // Sets the state and :checked.
  void SetChecked(bool Value);

 protected:
  // Passes the control's own click on to the ancestors with ControlClickInProgress set.
  void BubbleClick();

 private:
  bool Checked_ = false;
  bool StateLoaded_ = false;
};

// input type=checkbox.
class TLumoraElCheckbox : public TLumoraElCheckable {
 public:
  using TLumoraElCheckable::TLumoraElCheckable;
  // A rounded square (ring and face) with a white tick when checked.
  void Draw(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
            TLumoraRenderItemBase* Item) override;
  // Toggle, then the click bubbles.
  void Click() override;
  std::string DebugDescription() const override;
  // Flips the state unless disabled.
  void Toggle();
};

// input type=radio: radios of one name form a group within their nearest form (or the whole tree).
class TLumoraElRadio : public TLumoraElCheckable {
 public:
  using TLumoraElCheckable::TLumoraElCheckable;
  // A circle (ring and face) with a white dot when checked.
  void Draw(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
            TLumoraRenderItemBase* Item) override;
  // Select, then the click bubbles.
  void Click() override;
  std::string DebugDescription() const override;
  // Checks this radio and clears the others of its group; nothing when disabled or already checked.
  void Select();
  // Clears the other radios with this one's name (exact comparison) in its form, leaving nested forms alone.
  void UncheckGroup();
};

// label: a click toggles or selects the check box or radio its for attribute names, else the first one
// inside it; then it bubbles.
class TLumoraElLabel : public TLumoraHtmlTag {
 public:
  using TLumoraHtmlTag::TLumoraHtmlTag;
  void Click() override;
};

// button: sized by its text, painted with a grey face unless the author styled it.
class TLumoraElButton : public TLumoraHtmlTag {
 public:
  using TLumoraHtmlTag::TLumoraHtmlTag;
  bool IsReplaced() const override { return true; }
  void ParseOwnAttributes() override;
  // The label text's width and the line height.
  void GetIntrinsicSize(TLumoraSize& Size, float AvailableWidth) override;
  void Draw(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
            TLumoraRenderItemBase* Item) override;
  // A disabled button swallows its click.
  void Click() override;
  std::unique_ptr<TLumoraRenderItemBase> CreateRenderItem(TLumoraRenderItemBase* ParentItem) override;
  std::string DebugDescription() const override { return "button"; }
  // The text shown: the text content trimmed, transformed by text-transform; "Button" when it is empty
  // (Styled: the author styled background or border, which keeps an empty text empty when painting).
  std::string LabelText(bool ForPainting, bool Styled) const;
};

// input type=submit, button, reset: the value, else "Submit" / "Reset" / nothing by type.
class TLumoraElInputButton : public TLumoraElButton {
 public:
  using TLumoraElButton::TLumoraElButton;
  void AppendTextContent(std::string& Text) const override;
};

// The first check box or radio among Element's descendants in document order; null when none.
TLumoraElement* FindFirstCheckable(TLumoraElement* Element);
