// Tests of the form controls' own state without a canvas: check boxes, radio groups, labels, buttons; the
// text controls' editing model (caret steps, words, limits, paste, undo, clipboard, keys); the range's
// steps and the meter's colours; state that survives restyles; numbers read whatever the locale.
#include "render/dom/el_input.h"
#include "render/dom/el_progress.h"
#include "render/dom/el_text_input.h"
#include "tests/dom/kind_tree.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// Builds small element trees, drives the controls through Click, DoFocus, KeyPress for typed text
// and KeyDown for keys with their shift state, then reads the resulting state back. A tree lives
// inside one test, so tests share no elements, but the clipboard hooks, the locale and the
// ControlClickInProgress flag outlive a tree and must be left as they were. A restyle normally
// comes between building the tree and the first action. Caret and selection positions are byte
// offsets into UTF-8 text, so expected numbers must be counted in bytes.
TLumoraShiftState Keys(std::initializer_list<TLumoraShiftKey> List) {
  TLumoraShiftState s;
  for (TLumoraShiftKey k : List) s.Include(k);
  return s;
}
const TLumoraShiftState kNone;
const TLumoraShiftState kCtrl = Keys({lskCtrl});
const TLumoraShiftState kShift = Keys({lskShift});

// A clipboard for the test's lifetime.
struct TFakeClipboard {
  // A marker value: a test that expects a refused copy checks that this text is still here.
  std::string Text = "unchanged";
  TFakeClipboard() {
    // Both hooks capture this, so the object must stay at one address and outlive every clipboard
    // call of its test.
    LumoraClipboard().GetText = [this] { return Text; };
    LumoraClipboard().SetText = [this](std::string_view T) { Text = T; };
  }
  // Drops the hooks before Text goes away; otherwise the shared clipboard would keep lambdas
  // pointing at a dead object. It installs empty defaults, not whatever was set before.
  ~TFakeClipboard() { LumoraClipboard() = TLumoraClipboard{}; }
};

TEST(FormControls, FactoryMakesInputsByType) {
  TKindTree t;
  auto* html = t.Kind("html");
  // The mixed case checks that the type is matched without regard to case.
  EXPECT_TRUE(t.Kind<TLumoraElCheckbox>("input", html, {{"type", "CheckBox"}}));
  EXPECT_TRUE(t.Kind<TLumoraElRadio>("input", html, {{"type", "radio"}}));
  EXPECT_TRUE(t.Kind<TLumoraElRange>("input", html, {{"type", "range"}}));
  EXPECT_TRUE(t.Kind<TLumoraElInputButton>("input", html, {{"type", "reset"}}));
  for (const char* type : {"", "text", "password", "search", "email", "url", "tel", "number"}) {
    SCOPED_TRACE(type);
    EXPECT_TRUE(t.Kind<TLumoraElTextInput>("input", html, {{"type", type}}));
  }
  EXPECT_TRUE(t.Kind<TLumoraElTextInput>("input", html));
  // Made through the untyped Kind, so that the cast below can show that a file input is not an
  // editable text control.
  auto* file = t.Kind("input", html, {{"type", "file"}});
  EXPECT_FALSE(dynamic_cast<TLumoraElTextBase*>(file));
  EXPECT_TRUE(t.Kind<TLumoraElTextArea>("textarea", html));
  EXPECT_TRUE(t.Kind<TLumoraElButton>("button", html));
  EXPECT_TRUE(t.Kind<TLumoraElLabel>("label", html));
  EXPECT_TRUE(t.Kind<TLumoraElProgress>("progress", html));
  EXPECT_TRUE(t.Kind<TLumoraElMeter>("meter", html));
}

TEST(FormControls, CheckboxInsideLabelTogglesOnce) {
  TKindTree t;
  auto* html = t.Kind("html");
  auto* label = t.Kind("label", html);
  auto* box = t.Kind<TLumoraElCheckbox>("input", label, {{"type", "checkbox"}});
  auto* text = t.Text("Remember", label);
  t.Restyle();
  box->Click();  // the box's own click bubbles through the label, which must not toggle again
  EXPECT_TRUE(box->Checked());
  EXPECT_TRUE(box->HasPseudoClass(lsid_checked));
  label->Click();  // a click on the label's text
  (void)text;
  EXPECT_FALSE(box->Checked());
  // The flag is shared by all controls, so it must be down again once the nested clicks have
  // ended.
  EXPECT_FALSE(ControlClickInProgress);
  // The host saw the box's click and then the label's.
  ASSERT_GE(t.Host.Clicks.size(), 2u);
  // The record says checked although the box is unchecked by now, so the box toggles before the
  // host is told of the click.
  EXPECT_EQ(t.Host.Clicks[0], "element input type=\"checkbox\" checked");
}

TEST(FormControls, LabelForATextInputLeavesItsCheckboxAlone) {
  TKindTree t;
  auto* html = t.Kind("html");
  t.Kind("input", html, {{"id", "name"}});
  // A for attribute that finds its element wins over a check box inside the label, so the click
  // must not reach the box.
  auto* label = t.Kind("label", html, {{"for", "name"}});
  auto* box = t.Kind<TLumoraElCheckbox>("input", label, {{"type", "checkbox"}});
  t.Restyle();
  label->Click();
  EXPECT_FALSE(box->Checked());
  auto* other = t.Kind("label", html, {{"for", "nothing"}});
  auto* inner = t.Kind<TLumoraElCheckbox>("input", other, {{"type", "checkbox"}});
  other->Click();  // no element of that id: the first check box inside
  EXPECT_TRUE(inner->Checked());
}

TEST(FormControls, RadioGroupsByNameWithinTheirForm) {
  TKindTree t;
  auto* html = t.Kind("html");
  auto* form = t.Kind("form", html);
  // a1 and a3 both start with a checked attribute and a3 sits deeper, in a div, so a2's click has
  // to clear several radios across the form's subtree, not just its siblings.
  auto* a1 = t.Kind<TLumoraElRadio>("input", form, {{"type", "radio"}, {"name", "a"}, {"checked", ""}});
  auto* a2 = t.Kind<TLumoraElRadio>("input", form, {{"type", "radio"}, {"name", "a"}});
  auto* div = t.Kind("div", form);
  auto* a3 = t.Kind<TLumoraElRadio>("input", div, {{"type", "radio"}, {"name", "a"}, {"checked", ""}});
  auto* nested = t.Kind("form", form);
  auto* inner = t.Kind<TLumoraElRadio>("input", nested, {{"type", "radio"}, {"name", "a"}, {"checked", ""}});
  auto* upper = t.Kind<TLumoraElRadio>("input", form, {{"type", "radio"}, {"name", "A"}, {"checked", ""}});
  auto* unnamed = t.Kind<TLumoraElRadio>("input", form, {{"type", "radio"}});
  t.Restyle();
  a2->Click();
  EXPECT_FALSE(a1->Checked());
  EXPECT_TRUE(a2->Checked());
  EXPECT_FALSE(a3->Checked());
  // The pseudo-class must follow the state at once; no restyle is asked for after the click.
  EXPECT_FALSE(a3->HasPseudoClass(lsid_checked));
  EXPECT_TRUE(inner->Checked());  // a nested form is a group of its own
  EXPECT_TRUE(upper->Checked());  // names compare with case
  a2->Click();                    // clicking a checked radio keeps it checked
  EXPECT_TRUE(a2->Checked());
  // Without a name a radio belongs to no group: it stays on when clicked twice and leaves a2
  // alone.
  unnamed->Click();
  unnamed->Click();
  EXPECT_TRUE(unnamed->Checked());
  EXPECT_TRUE(a2->Checked());
}

TEST(FormControls, DisabledFieldsetOutsideItsFirstLegend) {
  TKindTree t;
  auto* html = t.Kind("html");
  auto* fieldset = t.Kind("fieldset", html, {{"disabled", ""}});
  auto* legend = t.Kind("legend", fieldset);
  // Controls in the first legend stay enabled although the fieldset is disabled; the box and the
  // button outside it do not.
  auto* inLegend = t.Kind<TLumoraElCheckbox>("input", legend, {{"type", "checkbox"}});
  auto* label = t.Kind("label", fieldset);
  auto* box = t.Kind<TLumoraElCheckbox>("input", label, {{"type", "checkbox"}});
  auto* button = t.Kind<TLumoraElButton>("button", fieldset);
  t.Restyle();
  box->Click();
  EXPECT_FALSE(box->Checked());
  // Going through the label must not toggle a box that the fieldset disables.
  label->Click();
  EXPECT_FALSE(box->Checked());
  // A disabled box's click still bubbles (box, label, fieldset), the label's too (label, fieldset).
  EXPECT_EQ(t.Host.Clicks.size(), 5u);
  button->Click();
  EXPECT_EQ(t.Host.Clicks.size(), 5u);  // a disabled button's does not
  inLegend->Click();
  EXPECT_TRUE(inLegend->Checked());
}

TEST(FormControls, ButtonTexts) {
  const struct {
    const char* Type;
    // nullptr leaves the attribute out, which gives the default text of the type; an empty value
    // is kept as empty text, and then the label falls back to "Button".
    const char* Value;
    const char* Text;   // the text content
    const char* Label;  // what is sized and shown
  } cases[] = {
      {"submit", nullptr, "Submit", "Submit"}, {"RESET", nullptr, "Reset", "Reset"},
      {"button", nullptr, "", "Button"},       {"submit", "", "", "Button"},
      {"reset", "  Go  ", "  Go  ", "Go"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Type) + " " + (c.Value ? c.Value : "(none)"));
    TKindTree t;
    auto* button = t.Kind<TLumoraElInputButton>("input", t.Kind("html"), {{"type", c.Type}});
    ASSERT_TRUE(button);
    if (c.Value) button->SetAttribute("value", c.Value);
    std::string text;
    button->AppendTextContent(text);
    EXPECT_EQ(text, c.Text);
    // The label is trimmed while the text content is not: "  Go  " is shown as "Go".
    EXPECT_EQ(button->LabelText(false, false), c.Label);
  }
  TKindTree t;
  auto* button = t.Kind<TLumoraElButton>("button", t.Kind("html"));
  t.Text("OK", button);
  EXPECT_EQ(button->LabelText(false, false), "OK");
}

// ---- Text editing

TLumoraElTextBase* Input(TKindTree& T,
                         std::initializer_list<std::pair<std::string, std::string>> Attributes) {
  // Later calls in one test reuse the root, so their inputs become siblings in one document.
  auto* html = T.Doc.Root() ? T.Doc.Root() : T.Kind("html");
  auto* e = T.Kind<TLumoraElTextBase>("input", html, Attributes);
  T.Restyle();
  return e;
}

TEST(TextEditing, MultiByteCaretSteps) {
  TKindTree t;
  auto* in = Input(t, {});
  in->DoFocus();
  EXPECT_TRUE(in->KeyPress("a"));
  EXPECT_TRUE(in->KeyPress("\xC3\xA9"));  // é
  EXPECT_EQ(in->Text(), "a\xC3\xA9");
  // Bytes, not characters: one for a and two for é give 3. Left must therefore go from 3 to 1,
  // never to 2, which lies inside é.
  EXPECT_EQ(in->CaretPos(), 3);
  EXPECT_TRUE(in->KeyDown(lvkLeft, kNone));
  EXPECT_EQ(in->CaretPos(), 1);
  EXPECT_TRUE(in->KeyDown(lvkRight, kNone));
  EXPECT_EQ(in->CaretPos(), 3);
  // Backspace removes both bytes of é; taking one would leave broken UTF-8.
  EXPECT_TRUE(in->KeyDown(lvkBack, kNone));
  EXPECT_EQ(in->Text(), "a");
  EXPECT_FALSE(in->KeyPress("\x08"));  // control characters come as keys
  EXPECT_FALSE(in->KeyPress("\x7F"));
  EXPECT_EQ(Utf8NextPos("\xF0\x9F\x98\x80x", 0), 4);
  EXPECT_EQ(Utf8PrevPos("\xF0\x9F\x98\x80x", 4), 0);
  // Counts characters: 1 + 2 + 3 bytes make a length of 3.
  EXPECT_EQ(Utf8Length("a\xC3\xA9\xE2\x82\xAC"), 3);
}

TEST(TextEditing, WordMovesOverBreakCharacters) {
  TKindTree t;
  auto* in = Input(t, {{"value", "foo, bar"}});
  in->DoFocus();
  EXPECT_EQ(in->CaretPos(), 8);
  // In "foo, bar" the words start at 0 and 5. A move to the left lands on a word's start, and one
  // to the right passes the word and the break characters after it, so from 0 it reaches 5, not 3.
  in->KeyDown(lvkLeft, kCtrl);
  EXPECT_EQ(in->CaretPos(), 5);
  in->KeyDown(lvkLeft, kCtrl);
  EXPECT_EQ(in->CaretPos(), 0);
  in->KeyDown(lvkRight, kCtrl);
  EXPECT_EQ(in->CaretPos(), 5);
  in->KeyDown(lvkRight, Keys({lskCtrl, lskShift}));
  EXPECT_EQ(in->GetSelectedText(), "bar");
  // Every break character of the table.
  for (char c : std::string(",.!?;:\"'()/ \t")) EXPECT_TRUE(IsWordBreakChar(std::string(1, c), 0)) << c;
  // A hyphen joins: "a-b" counts as one word.
  EXPECT_FALSE(IsWordBreakChar("-", 0));
  EXPECT_FALSE(IsWordBreakChar("\xC3\xA9", 0));
}

TEST(TextEditing, MaxLengthWithSelection) {
  TFakeClipboard clip;
  TKindTree t;
  auto* in = Input(t, {{"value", "ab"}, {"maxlength", "3"}});
  in->DoFocus();
  clip.Text = "xyz";
  // The limit is 3 and 2 are used, so a paste of "xyz" is cut to "x" instead of being refused.
  EXPECT_TRUE(in->KeyDown('V', kCtrl));
  EXPECT_EQ(in->Text(), "abx");
  in->KeyDown('Z', kCtrl);
  EXPECT_EQ(in->Text(), "ab");
  // Selected text does not count against the limit because the paste replaces it: with "ab"
  // selected there is room for all of "xyz".
  in->KeyDown('A', kCtrl);
  in->KeyDown('V', kCtrl);
  EXPECT_EQ(in->Text(), "xyz");
  // Fails only if the press both reports success and changes the text; what it returns at the
  // limit is left open.
  EXPECT_FALSE(in->KeyPress("q") && in->Text() != "xyz");
  EXPECT_EQ(in->Text(), "xyz");
  // 0 blocks all typing; a negative or no number means no limit.
  auto* zero = Input(t, {{"maxlength", "0"}});
  zero->KeyPress("a");
  EXPECT_EQ(zero->Text(), "");
  auto* any = Input(t, {{"maxlength", "abc"}});
  any->KeyPress("a");
  EXPECT_EQ(any->MaxLength(), -1);
  EXPECT_EQ(any->Text(), "a");
}

TEST(TextEditing, PastedLineBreaks) {
  TFakeClipboard clip;
  TKindTree t;
  auto* html = t.Kind("html");
  auto* input = t.Kind<TLumoraElTextBase>("input", html);
  auto* area = t.Kind<TLumoraElTextBase>("textarea", html);
  t.Restyle();
  clip.Text = "a\r\nb\rc";
  // "\r\n" counts as one break and a lone "\r" as another, so a single-line input gets one blank
  // for each, and the text area gets "\n".
  input->KeyDown('V', kCtrl);
  area->KeyDown('V', kCtrl);
  EXPECT_EQ(input->Text(), "a b c");
  EXPECT_EQ(area->Text(), "a\nb\nc");
  // Enter adds a line in the text area only.
  EXPECT_TRUE(area->KeyDown(lvkReturn, kNone));
  EXPECT_EQ(area->Text(), "a\nb\nc\n");
  EXPECT_FALSE(input->KeyDown(lvkReturn, kNone));
}

TEST(TextEditing, OneUndoLevel) {
  TKindTree t;
  auto* in = Input(t, {});
  in->KeyPress("x");
  in->KeyPress("y");
  // Each typed character is an undo step of its own, so undo takes back "y" alone. The saved state
  // is used up by that, and a second undo reports false.
  EXPECT_TRUE(in->KeyDown('Z', kCtrl));
  EXPECT_EQ(in->Text(), "x");
  EXPECT_EQ(in->CaretPos(), 1);
  EXPECT_FALSE(in->KeyDown('Z', kCtrl));
  EXPECT_EQ(in->Text(), "x");
}

TEST(TextEditing, PasswordCopyRefused) {
  TFakeClipboard clip;
  TKindTree t;
  // The literal is split after \xA9 because the c that follows is a hex digit and would be read as
  // part of the escape.
  auto* in = Input(t, {{"type", "password"},
                       {"value",
                        "s\xC3\xA9"
                        "cret"}});
  // One bullet for each character, not each byte: 6 for a value of 7 bytes.
  EXPECT_EQ(in->DisplayText(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
  in->KeyDown('A', kCtrl);
  // Copy and cut both report false, and a refused cut must not delete the selection either.
  EXPECT_FALSE(in->KeyDown('C', kCtrl));
  EXPECT_FALSE(in->KeyDown('X', kCtrl));
  EXPECT_EQ(clip.Text, "unchanged");
  EXPECT_EQ(in->Text(),
            "s\xC3\xA9"
            "cret");
  // Word moves and word selection take the whole password.
  in->MoveCaretTo(3, false);
  in->KeyDown(lvkLeft, kCtrl);
  EXPECT_EQ(in->CaretPos(), 0);
  in->SelectWordAtCaret();
  EXPECT_EQ(in->SelEnd(), 7);
  // The same keys on a plain input do reach the clipboard, so the refusal above comes from the
  // password type.
  auto* plain = Input(t, {{"value", "copy me"}});
  plain->KeyDown('A', kCtrl);
  EXPECT_TRUE(plain->KeyDown('X', kCtrl));
  EXPECT_EQ(clip.Text, "copy me");
  EXPECT_EQ(plain->Text(), "");
}

TEST(TextEditing, DoubleClickSelectsTheWord) {
  TKindTree t;
  auto* in = Input(t, {{"value", "one two"}});
  in->MoveCaretTo(3, false);  // on the blank, just after "one"
  EXPECT_TRUE(in->DoubleClick());
  EXPECT_EQ(in->GetSelectedText(), "one");
  in->ClearSelection();
  auto* blank = Input(t, {{"value", " x"}});
  // There is a blank to the right and nothing to the left, so no word touches the caret and the
  // double click reports false.
  blank->MoveCaretTo(0, false);
  EXPECT_FALSE(blank->DoubleClick());
  EXPECT_FALSE(blank->HasSelection());
}

TEST(TextEditing, HomeEndAndShiftSelections) {
  TKindTree t;
  auto* html = t.Kind("html");
  auto* area = t.Kind<TLumoraElTextArea>("textarea", html);
  t.Text("ab\ncde\nf", area);
  t.Restyle();
  EXPECT_EQ(area->LineCount(), 3);
  EXPECT_EQ(area->LineText(1), "cde");
  // Offsets in "ab\ncde\nf": c is 3, d is 4 and the second line break is 6. Shift+Home from 4 goes
  // to 3 and selects "c"; End then stops at 6, before the break, and drops the selection.
  area->MoveCaretTo(4, false);
  area->KeyDown(lvkHome, kShift);
  EXPECT_EQ(area->GetSelectedText(), "c");
  area->KeyDown(lvkEnd, kNone);
  EXPECT_EQ(area->CaretPos(), 6);
  EXPECT_FALSE(area->HasSelection());
  area->KeyDown(lvkHome, kCtrl);
  EXPECT_EQ(area->CaretPos(), 0);
  area->KeyDown(lvkEnd, Keys({lskCtrl, lskShift}));
  EXPECT_EQ(area->GetSelectedText(), "ab\ncde\nf");
  // Without a canvas Up and Down move nothing but are handled.
  EXPECT_TRUE(area->KeyDown(lvkDown, kNone));
  // Keys a text control does not use.
  EXPECT_FALSE(area->KeyDown(9, kNone));
  // A letter without Ctrl is no command; its text comes through KeyPress.
  EXPECT_FALSE(area->KeyDown('A', kNone));
}

TEST(TextEditing, ReadOnlyAndDisabled) {
  TFakeClipboard clip;
  TKindTree t;
  auto* ro = Input(t, {{"value", "keep"}, {"readonly", ""}});
  EXPECT_FALSE(ro->KeyPress("x"));
  // Backspace counts as handled though nothing is deleted, whereas a paste into a read-only
  // control reports false. Selecting and copying still work.
  EXPECT_TRUE(ro->KeyDown(lvkBack, kNone));
  EXPECT_EQ(ro->Text(), "keep");
  EXPECT_FALSE(ro->KeyDown('V', kCtrl));
  ro->KeyDown('A', kCtrl);
  EXPECT_TRUE(ro->KeyDown('C', kCtrl));
  EXPECT_EQ(clip.Text, "keep");
  auto* off = Input(t, {{"value", "off"}, {"disabled", ""}});
  EXPECT_FALSE(off->CanFocus());
  // A disabled control refuses even keys that would merely move the caret.
  EXPECT_FALSE(off->KeyDown(lvkEnd, kNone));
  EXPECT_FALSE(off->KeyPress("x"));
}

TEST(TextEditing, SizeAttributes) {
  const struct {
    const char* Text;
    // Zero, negative and unreadable sizes give the default of 20, large ones are capped at 1000,
    // and blanks around the number are ignored.
    int32_t Size;
  } cases[] = {{"5", 5}, {"0", 20}, {"abc", 20}, {"-3", 20}, {"5000", 1000}, {" 7 ", 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ParseSizeAttribute(c.Text, 20), c.Size);
  }
  // The flag tells whether line breaks are kept; if not, each is replaced by the last argument,
  // "\r\n" as a single one.
  EXPECT_EQ(NormalizeNewlines("a\r\nb", false, " "), "a b");
  EXPECT_EQ(NormalizeNewlines("a\nb", true, " "), "a\nb");
}

// ---- Range and meter

TEST(Gauges, RangeSteps) {
  const struct {
    // In order: min, max, step, value. With steps of 3 from 0, both 10 and 8 snap to 9, and 7.5,
    // halfway between 6 and 9, goes to 6. A step of "any" does not snap, a step of 0 acts like 1
    // (4.4 becomes 4), and a max below min leaves the value at min, 5.
    const char* Attributes[4];
    float Value;
  } cases[] = {
      // Signs are not read: min -10 is 0 and value -5 the default, the middle.
      {{"0", "10", "3", "10"}, 9},   {{"0", "10", "3", "8"}, 9},           {{"0", "10", "3", "7.5"}, 6},
      {{"-10", "10", "1", "-5"}, 5}, {{"0", "100", "any", "33.3"}, 33.3f}, {{"5", "1", "1", ""}, 5},
      {{"0", "10", "0", "4.4"}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Attributes[0]) + " " + c.Attributes[1] + " " + c.Attributes[2] + " " +
                 c.Attributes[3]);
    TKindTree t;
    auto* html = t.Kind("html");
    auto* r = t.Kind<TLumoraElRange>("input", html,
                                     {{"type", "range"},
                                      {"min", c.Attributes[0]},
                                      {"max", c.Attributes[1]},
                                      {"step", c.Attributes[2]},
                                      {"value", c.Attributes[3]}});
    t.Restyle();
    EXPECT_FLOAT_EQ(r->Value(), c.Value);
  }
}

TEST(Gauges, RangeKeys) {
  TKindTree t;
  auto* html = t.Kind("html");
  // With no min or max the range runs from 0 to 100. "any" has no step to move by, so an arrow key
  // moves by 1 and Page Up by 10.
  auto* r = t.Kind<TLumoraElRange>("input", html, {{"type", "range"}, {"step", "any"}, {"value", "50"}});
  t.Restyle();
  EXPECT_TRUE(r->KeyDown(lvkRight, kNone));
  EXPECT_FLOAT_EQ(r->Value(), 51);
  EXPECT_TRUE(r->KeyDown(lvkPrior, kNone));
  EXPECT_FLOAT_EQ(r->Value(), 61);
  EXPECT_TRUE(r->KeyDown(lvkEnd, kNone));
  EXPECT_FLOAT_EQ(r->Value(), 100);
  // At the maximum the key is still handled, but the value stays at 100.
  EXPECT_TRUE(r->KeyDown(lvkUp, kNone));
  EXPECT_FLOAT_EQ(r->Value(), 100);
  EXPECT_TRUE(r->KeyDown(lvkHome, kNone));
  EXPECT_FLOAT_EQ(r->Value(), 0);
  EXPECT_FALSE(r->KeyDown(lvkReturn, kNone));
}

TEST(Gauges, MeterColours) {
  const TLumoraWebColor green = TLumoraWebColor::Create(84, 179, 40);
  const TLumoraWebColor yellow = TLumoraWebColor::Create(250, 196, 55);
  const TLumoraWebColor red = TLumoraWebColor::Create(217, 83, 79);
  const struct {
    // The bounds 30 and 70 make three bands. A value in the optimum's band is green, in the next
    // band yellow, and two bands away red: with an optimum of 80, 75 is green, 50 yellow and 20
    // red.
    float Value, Optimum;
    TLumoraWebColor Color;
  } cases[] = {{75, 80, green}, {50, 80, yellow}, {20, 80, red},    {20, 50, yellow},
               {50, 50, green}, {10, 10, green},  {50, 10, yellow}, {80, 10, red}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Value) + " " + std::to_string(c.Optimum));
    EXPECT_TRUE(TLumoraWebColor::Equals(TLumoraElMeter::MeterColor(c.Value, 30, 70, c.Optimum), c.Color));
  }
}

// ---- What restyles keep

TEST(FormControls, RestylesKeepWhatTheUserDid) {
  TKindTree t;
  auto* html = t.Kind("html");
  auto* in = t.Kind<TLumoraElTextBase>("input", html, {{"value", "start"}});
  auto* area = t.Kind<TLumoraElTextArea>("textarea", html);
  t.Text("lines", area);
  // The checked attribute stays in the markup after the click below, so a restyle that read it
  // again would turn the box back on.
  auto* box = t.Kind<TLumoraElCheckbox>("input", html, {{"type", "checkbox"}, {"checked", ""}});
  auto* radio = t.Kind<TLumoraElRadio>("input", html, {{"type", "radio"}});
  auto* range = t.Kind<TLumoraElRange>("input", html, {{"type", "range"}, {"value", "10"}});
  t.Restyle();
  in->DoFocus();
  in->KeyPress("!");
  // Leaves "!" selected, so that the restyles have a selection to keep as well as a text.
  in->KeyDown(lvkLeft, kShift);
  area->KeyDown(lvkEnd, kCtrl);
  area->KeyPress("?");
  box->Click();
  radio->Click();
  range->KeyDown(lvkRight, kNone);
  // A full restyle (a details element toggled, a media query crossed) and a dynamic one (hover).
  t.Restyle();
  html->RefreshDynamicStyles();
  EXPECT_EQ(in->Text(), "start!");
  EXPECT_EQ(in->GetSelectedText(), "!");
  EXPECT_TRUE(in->CanUndo());
  EXPECT_EQ(area->Text(), "lines?");
  EXPECT_EQ(area->CaretPos(), 6);
  EXPECT_FALSE(box->Checked());
  EXPECT_FALSE(box->HasPseudoClass(lsid_checked));
  EXPECT_TRUE(radio->Checked());
  EXPECT_FLOAT_EQ(range->Value(), 11);
  // The undo state has to survive the restyles too, not just the visible text.
  EXPECT_TRUE(in->KeyDown('Z', kCtrl));
  EXPECT_EQ(in->Text(), "start");
}

// "." is the decimal separator of the attributes whatever the process locale.
TEST(Gauges, NumbersIgnoreTheLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied before the locale changes, because a later setlocale call may overwrite the string that
  // old points to.
  const std::string saved = old ? old : "C";
  // A failed setlocale changes nothing, so skipping here leaves no locale to restore.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale here";
  TKindTree t;
  auto* html = t.Kind("html");
  auto* p = t.Kind("progress", html, {{"value", "0.25"}, {"max", "1,5"}});
  bool found = false;
  // German uses a comma as its decimal separator, so a parser that followed the locale would stop
  // at the "." and give 0.
  EXPECT_FLOAT_EQ(ParseNumberAttribute(p, "value", 0, &found), 0.25f);
  EXPECT_TRUE(found);
  EXPECT_FLOAT_EQ(ParseNumberAttribute(p, "max", 9, &found), 1.0f);  // "1" then a comma that is not read
  EXPECT_FLOAT_EQ(ParseNumberAttribute(p, "missing", 9, &found), 9.0f);
  EXPECT_FALSE(found);
  // The locale belongs to the whole process and would leak into later tests. The checks above are
  // EXPECTs, which do not return on failure, so this line is still reached.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
