// Check boxes, radios, labels and buttons.
#include "render/dom/el_input.h"

#include "render/css/background.h"
#include "render/css/css_properties.h"
#include "render/css/string_id.h"
#include "render/dom/container.h"
#include "render/dom/document_base.h"
#include "render/dom/render_item_base.h"
#include "render/graphics/borders.h"
#include "render/graphics/canvas.h"

#include <algorithm>

// Keeps the state of check boxes and radios, passes label clicks on to them, and sizes and paints
// the controls on the host's native canvas. A click on a check box or radio changes the state
// first and then runs the ordinary click handling through BubbleClick, with this flag raised. A
// label reached during that time sees the flag and leaves the control alone. Buttons keep no state
// of their own here: LabelText supplies their caption for both measuring and painting.
bool ControlClickInProgress = false;

namespace {

using C = TLumoraWebColor;

struct TCheckColors {
  C Face, Ring;
};

TCheckColors CheckColors(bool Checked, bool Disabled) {
  if (Checked)
    return Disabled ? TCheckColors{C::Create(140, 140, 140), C::Create(120, 120, 120)}
                    : TCheckColors{C::Create(0, 112, 201), C::Create(0, 97, 169)};
  return Disabled ? TCheckColors{C::Create(160, 160, 160), C::Create(140, 140, 140)}
                  : TCheckColors{C::Create(192, 192, 192), C::Create(160, 160, 160)};
}

// The item's content box moved by (X, Y), not rounded; false when it is empty or outside the clip.
bool ControlBox(const TLumoraRenderItemBase* Item, float X, float Y, const TLumoraPosition& Clip,
                TLumoraPosition& Box) {
  if (!Item) return false;
  Box = Item->Pos();
  Box.X += X;
  Box.Y += Y;
  if (!Clip.IsEmpty() && !Box.DoesIntersect(Clip)) return false;
  return Box.Width > 0 && Box.Height > 0;
}

// Trims bytes up to and including the space (code 32 and below) from both ends.
std::string TrimControl(const std::string& S) {
  // The unsigned casts matter: where char is signed, bytes of 128 and above would be negative,
  // count as blanks and cut UTF-8 text at the ends.
  size_t a = 0, b = S.size();
  while (a < b && static_cast<unsigned char>(S[a]) <= 32) ++a;
  while (b > a && static_cast<unsigned char>(S[b - 1]) <= 32) --b;
  return S.substr(a, b - a);
}

// Names are compared exactly. A nested form is not entered, because its radios form groups of
// their own.
void UncheckRadiosIn(TLumoraElement* Node, const TLumoraElRadio* Radio, const std::string& Name) {
  for (TLumoraElement* c : Node->GetChildren()) {
    if (c != Radio)
      if (auto* r = dynamic_cast<TLumoraElRadio*>(c); r && r->GetAttribute("name", "") == Name)
        r->SetChecked(false);
    if (c->GetTagId() != lsid_form) UncheckRadiosIn(c, Radio, Name);
  }
}

}  // namespace

// The result is null without a host or when the host has no native canvas, so callers test it
// before painting.
TLumoraCanvas* GetNativeCanvas(const TLumoraElement* Element) {
  TLumoraContainer* host = GetElementContainer(Element);
  return host ? host->NativeCanvas() : nullptr;
}

std::unique_ptr<TLumoraRenderItemBase> CreateControlItem(TLumoraElement* Element,
                                                         TLumoraRenderItemBase* ParentItem) {
  if (Element->GetComputedCss().Display == ldNone) return nullptr;
  const TLumoraRenderItemFactory factory = RenderItemClass(ricInput);
  if (!factory) return nullptr;
  std::unique_ptr<TLumoraRenderItemBase> item = factory(Element);
  if (item) item->SetParent(ParentItem);
  return item;
}

// Searches depth first, so the match is the first in document order; Element itself is not tested.
TLumoraElement* FindFirstCheckable(TLumoraElement* Element) {
  if (!Element) return nullptr;
  for (TLumoraElement* c : Element->GetChildren()) {
    if (dynamic_cast<TLumoraElCheckable*>(c)) return c;
    if (TLumoraElement* found = FindFirstCheckable(c)) return found;
  }
  return nullptr;
}

// ---- Check boxes and radios

void TLumoraElCheckable::ParseOwnAttributes() {
  // The attribute sets only the initial state. Once the user has clicked, parsing the attributes
  // again must not bring the old value back.
  if (!StateLoaded_) {
    Checked_ = HasAttribute("checked");
    StateLoaded_ = true;
  }
  if (Checked_) SetPseudoClass(lsid_checked, true);
  if (HasAttribute("disabled")) SetPseudoClass(lsid_disabled, true);
}

void TLumoraElCheckable::GetIntrinsicSize(TLumoraSize& Size, float) { Size = TLumoraSize{16, 16}; }

std::unique_ptr<TLumoraRenderItemBase> TLumoraElCheckable::CreateRenderItem(
    TLumoraRenderItemBase* ParentItem) {
  return CreateControlItem(this, ParentItem);
}

void TLumoraElCheckable::SetChecked(bool Value) {
  Checked_ = Value;
  // Marks the state as loaded, so a later parse does not replace this value with the checked
  // attribute.
  StateLoaded_ = true;
  SetPseudoClass(lsid_checked, Value);
}

void TLumoraElCheckable::BubbleClick() {
  // The flag has to drop again even when a handler throws; if it stayed up, labels would stop
  // passing clicks to their controls.
  ControlClickInProgress = true;
  try {
    TLumoraHtmlTag::Click();
  } catch (...) {
    ControlClickInProgress = false;
    throw;
  }
  ControlClickInProgress = false;
}

void TLumoraElCheckbox::Toggle() {
  if (IsDisabled()) return;
  SetChecked(!Checked());
}

void TLumoraElCheckbox::Click() {
  // Toggling comes first so that click handlers read the new state.
  Toggle();
  BubbleClick();
}

std::string TLumoraElCheckbox::DebugDescription() const {
  return std::string("input type=\"checkbox\"") + (Checked() ? " checked" : "");
}

void TLumoraElCheckbox::Draw(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
                             TLumoraRenderItemBase* Item) {
  TLumoraHtmlTag::Draw(Context, X, Y, Clip, Item);
  TLumoraCanvas* canvas = GetNativeCanvas(this);
  TLumoraPosition c;
  if (!canvas || !ControlBox(Item, X, Y, Clip, c)) return;
  // The box is drawn on a grid of 24 units across its width. At the intrinsic 16 pixels u is about
  // 0.67, so the ring starts about 1.7 pixels in. The face is painted over it one unit further in,
  // leaving a thin edge.
  const float u = c.Width / 24;
  const TCheckColors colors = CheckColors(Checked(), IsDisabled());
  const TLumoraBorderRadii radii = UniformBorderRadii(4 * u);
  canvas->FillRoundRect(c.X + 2.5f * u, c.Y + 2.5f * u, c.Width - 5 * u, c.Height - 5 * u, radii,
                        colors.Ring);
  canvas->FillRoundRect(c.X + 3.5f * u, c.Y + 3.5f * u, c.Width - 7 * u, c.Height - 7 * u, radii,
                        colors.Face);
  if (Checked()) {
    const float tick[] = {c.X + 7 * u, c.Y + 12 * u, c.X + 10 * u, c.Y + 15 * u, c.X + 17 * u, c.Y + 8 * u};
    canvas->DrawPolyline(tick, 5, C::White(), 2 * u);
  }
}

void TLumoraElRadio::Select() {
  // A checked radio stays checked when clicked again; it is cleared only through another one of
  // its group or a direct SetChecked.
  if (IsDisabled() || Checked()) return;
  UncheckGroup();
  SetChecked(true);
}

void TLumoraElRadio::UncheckGroup() {
  const std::string name = GetAttribute("name", "");
  if (name.empty()) return;
  // Climbs to the nearest form, or to the topmost element if there is none; that subtree is the
  // range of the group.
  TLumoraElement* scope = this;
  while (scope->GetParent() && scope->GetTagId() != lsid_form) scope = scope->GetParent();
  UncheckRadiosIn(scope, this, name);
}

void TLumoraElRadio::Click() {
  Select();
  BubbleClick();
}

std::string TLumoraElRadio::DebugDescription() const {
  return std::string("input type=\"radio\"") + (Checked() ? " checked" : "");
}

void TLumoraElRadio::Draw(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
                          TLumoraRenderItemBase* Item) {
  TLumoraHtmlTag::Draw(Context, X, Y, Clip, Item);
  TLumoraCanvas* canvas = GetNativeCanvas(this);
  TLumoraPosition c;
  if (!canvas || !ControlBox(Item, X, Y, Clip, c)) return;
  const float u = c.Width / 24;
  const TCheckColors colors = CheckColors(Checked(), IsDisabled());
  const float mx = c.X + c.Width * 0.5f, my = c.Y + c.Height * 0.5f;
  // Circles are centred on the box and painted from large to small. At 16 pixels the radii are
  // about 6.3 for the ring, 5.7 for the face and 2.7 for the dot.
  auto circle = [&](float R, const C& Color) { canvas->FillEllipse(mx - R, my - R, 2 * R, 2 * R, Color); };
  circle(9.5f * u, colors.Ring);
  circle(8.5f * u, colors.Face);
  if (Checked()) circle(4 * u, C::White());
}

// ---- Labels

void TLumoraElLabel::Click() {
  // With the flag up the click came from a control that has already changed; toggling again would
  // undo a check box's change.
  if (!ControlClickInProgress) {
    TLumoraElement* target = nullptr;
    const std::string id = GetAttribute("for", "");
    if (!id.empty() && Document) target = Document->GetElementById(id);
    // Also reached when the for attribute names an id that is not in the document.
    if (!target) target = FindFirstCheckable(this);
    // Calls Toggle or Select and not Click, so the control sends no second click. Targets of other
    // types are left alone.
    if (auto* box = dynamic_cast<TLumoraElCheckbox*>(target))
      box->Toggle();
    else if (auto* radio = dynamic_cast<TLumoraElRadio*>(target))
      radio->Select();
  }
  TLumoraHtmlTag::Click();
}

// ---- Buttons

void TLumoraElButton::ParseOwnAttributes() {
  if (HasAttribute("disabled")) SetPseudoClass(lsid_disabled, true);
}

std::unique_ptr<TLumoraRenderItemBase> TLumoraElButton::CreateRenderItem(TLumoraRenderItemBase* ParentItem) {
  return CreateControlItem(this, ParentItem);
}

void TLumoraElButton::Click() {
  if (IsDisabled()) return;
  TLumoraHtmlTag::Click();
}

std::string TLumoraElButton::LabelText(bool ForPainting, bool Styled) const {
  std::string text;
  AppendTextContent(text);
  text = TrimControl(text);
  // Only the painting of a styled button may leave the caption empty. Measuring passes false
  // twice, so an empty button with its own background is still sized for "Button" but painted
  // without a word.
  if (text.empty() && !(ForPainting && Styled)) text = "Button";
  if (!text.empty() && Css->TextTransform != 0)
    if (TLumoraContainer* host = GetElementContainer(this)) host->TransformText(text, Css->TextTransform);
  return text;
}

void TLumoraElButton::GetIntrinsicSize(TLumoraSize& Size, float) {
  const std::string text = LabelText(false, false);
  TLumoraCanvas* canvas = GetNativeCanvas(this);
  // Without a canvas or font the width is an estimate from the byte count: "Submit" takes 6 times
  // ChWidth, and multi-byte characters count more than once.
  Size.Width = canvas && Css->Font ? canvas->CachedTextWidth(Css->Font, text)
                                   : static_cast<float>(text.size()) * Css->FontMetrics.ChWidth;
  Size.Height = Css->GetLineHeight();
}

void TLumoraElButton::Draw(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
                           TLumoraRenderItemBase* Item) {
  TLumoraHtmlTag::Draw(Context, X, Y, Clip, Item);
  TLumoraCanvas* canvas = GetNativeCanvas(this);
  TLumoraPosition c;
  if (!canvas || !ControlBox(Item, X, Y, Clip, c)) return;
  // Paddings are added to the content box, so the face, ring and centred caption use the padding
  // box.
  TLumoraPosition b = c;
  b.Inflate(Item->Paddings());
  const bool disabled = IsDisabled();
  const bool pressed = HasPseudoClass(lsid_active);
  const bool hovered = HasPseudoClass(lsid_hover);
  const bool borderStyled =
      Css->BorderLeftStyle > 1 || Style().GetProperty(lsid_border_left_style).Kind != pvNone;
  // Nonzero colour channels or a declared background-color count as styled, so an explicitly
  // transparent background does too.
  const bool backgroundStyled = Css->Background->Color.A != 0 || Css->Background->Color.R != 0 ||
                                Css->Background->Color.G != 0 || Css->Background->Color.B != 0 ||
                                Style().GetProperty(lsid_background_color).Kind != pvNone;
  C text = Css->Color, face, ring;
  // The order sets the priority: disabled wins over pressed, and pressed over hovered.
  if (disabled) {
    face = backgroundStyled ? Css->Background->Color : C::Create(239, 239, 239);
    ring = borderStyled ? Css->BorderLeftColor : C::Create(206, 206, 206);
    text = C::Create(169, 169, 169);
  } else if (pressed) {
    face = C::Create(200, 200, 200), ring = C::Create(150, 150, 150);
  } else if (hovered) {
    face = C::Create(228, 228, 228), ring = C::Create(170, 170, 170);
  } else {
    face = C::Create(239, 239, 239), ring = C::Create(185, 185, 185);
  }
  TLumoraBorderRadii radii;
  if (Css->BorderTopLeftRadiusX.IsKeyword()) {
    radii = UniformBorderRadii(2);
  } else {
    TLumoraCssBorders css;
    GetCssBorders(*Css, css);
    radii = ResolveBorderRadii(css.Radii, b.Width, b.Height);
  }
  const float w = borderStyled ? std::max(1.0f, Css->BorderLeftWidth.Value) : 1.0f;
  // A styled button keeps the CSS painting done by the base Draw unless it is disabled. The ring
  // fills the whole box and the face covers it w further in: 80 by 24 with w of 1 leaves a face of
  // 78 by 22.
  if ((!backgroundStyled && !borderStyled) || disabled) {
    canvas->FillRoundRect(b.X, b.Y, b.Width, b.Height, radii, ring);
    canvas->FillRoundRect(b.X + w, b.Y + w, b.Width - 2 * w, b.Height - 2 * w, radii, face);
  }
  const std::string label = LabelText(true, backgroundStyled || borderStyled);
  if (label.empty() || !Css->Font) return;
  const float tw = canvas->CachedTextWidth(Css->Font, label);
  float tx = b.X + (b.Width - tw) * 0.5f;
  // The caption stays centred unless text-align was declared. For a content box at 10, 100 wide,
  // and a caption of 40, the right-hand cases give 10 + 100 - 40 = 70.
  if (Style().GetProperty(lsid_text_align).Kind != pvNone) {
    switch (Css->TextAlign) {
      case 0:
      case 3:
      case 5:
        tx = c.X;
        break;
      case 1:
      case 6:
        tx = c.X + c.Width - tw;
        break;
      default:
        break;
    }
  }
  tx += Css->TextIndent.CalcPercent(b.Width);
  // Centres by font height, not line height: a box 30 high with a font height of 18 starts the
  // text 6 below its top.
  const float ty = b.Y + (b.Height - Css->FontMetrics.Height) * 0.5f;
  canvas->DrawText(label, Css->Font, text, tx, ty, b.Width, b.Height);
}

void TLumoraElInputButton::AppendTextContent(std::string& Text) const {
  // A value attribute wins even when it is empty; the type is not looked at then.
  if (HasAttribute("value")) {
    Text += GetAttribute("value", "");
    return;
  }
  std::string type = GetAttribute("type", "");
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char ch) { return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch); });
  // A missing or unknown type reads as "Submit". The type button adds nothing, which leaves the
  // fallback word to the caller.
  if (type == "reset")
    Text += "Reset";
  else if (type != "button")
    Text += "Submit";
}
