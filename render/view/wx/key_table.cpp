// The key table between the widget library and the engine's controls.
#include "render/view/wx/key_table.h"

#include "base/strings.h"

#include <wx/event.h>
#include <wx/kbdstate.h>
#include <wx/mousestate.h>

#include <string_view>

namespace {

// Translates key codes and modifiers between wxWidgets and the engine, and turns shortcuts into
// text and back. Letters, digits, function keys and keypad digits are converted by range, named
// keys through one table searched in both directions, and punctuation through two mirrored
// switches. Both searches take the first match, so the table's order decides which code a number
// turns back into. An event tries its key code first and its character second, through the same
// lookup. Shortcut texts use a second table of names and fall back on the code lookups for single
// characters.
struct TKeyPair {
  int Wx;
  uint16_t Key;
};

// Widget-library codes and their key numbers; where two codes give one number the first is the one shortcuts
// are written with.
constexpr TKeyPair kKeys[] = {
    {WXK_BACK, vkBack},
    {WXK_TAB, vkTab},
    {WXK_NUMPAD_TAB, vkTab},
    {WXK_RETURN, vkReturn},
    {WXK_NUMPAD_ENTER, vkReturn},
    {WXK_ESCAPE, vkEscape},
    {WXK_SPACE, vkSpace},
    {WXK_NUMPAD_SPACE, vkSpace},
    {WXK_DELETE, vkDelete},
    {WXK_NUMPAD_DELETE, vkDelete},
    {WXK_SHIFT, vkShift},
    {WXK_CONTROL, vkControl},
    {WXK_RAW_CONTROL, vkControl},
    {WXK_ALT, vkMenu},
    {WXK_PAUSE, vkPause},
    {WXK_CAPITAL, vkCapital},
    {WXK_PAGEUP, vkPrior},
    {WXK_NUMPAD_PAGEUP, vkPrior},
    {WXK_PAGEDOWN, vkNext},
    {WXK_NUMPAD_PAGEDOWN, vkNext},
    {WXK_END, vkEnd},
    {WXK_NUMPAD_END, vkEnd},
    {WXK_HOME, vkHome},
    {WXK_NUMPAD_HOME, vkHome},
    {WXK_LEFT, vkLeft},
    {WXK_NUMPAD_LEFT, vkLeft},
    {WXK_UP, vkUp},
    {WXK_NUMPAD_UP, vkUp},
    {WXK_RIGHT, vkRight},
    {WXK_NUMPAD_RIGHT, vkRight},
    {WXK_DOWN, vkDown},
    {WXK_NUMPAD_DOWN, vkDown},
    {WXK_INSERT, vkInsert},
    {WXK_NUMPAD_INSERT, vkInsert},
    {WXK_MENU, vkApps},
    {WXK_WINDOWS_MENU, vkApps},
    {WXK_MULTIPLY, vkMultiply},
    {WXK_NUMPAD_MULTIPLY, vkMultiply},
    {WXK_ADD, vkAdd},
    {WXK_NUMPAD_ADD, vkAdd},
    {WXK_SUBTRACT, vkSubtract},
    {WXK_NUMPAD_SUBTRACT, vkSubtract},
    {WXK_DECIMAL, vkDecimal},
    {WXK_NUMPAD_DECIMAL, vkDecimal},
    {WXK_DIVIDE, vkDivide},
    {WXK_NUMPAD_DIVIDE, vkDivide},
};

// Names of keys in shortcut texts, as the widget library writes accelerators.
struct TKeyName {
  uint16_t Key;
  const char* Name;
};
// A key with neither an entry here nor a printable character, such as Pause, has no shortcut text.
constexpr TKeyName kNames[] = {
    {vkBack, "Back"},  {vkTab, "Tab"},       {vkReturn, "Enter"},  {vkEscape, "Esc"},  {vkSpace, "Space"},
    {vkPrior, "PgUp"}, {vkNext, "PgDn"},     {vkEnd, "End"},       {vkHome, "Home"},   {vkLeft, "Left"},
    {vkUp, "Up"},      {vkRight, "Right"},   {vkDown, "Down"},     {vkInsert, "Ins"},  {vkDelete, "Del"},
    {vkAdd, "Num+"},   {vkSubtract, "Num-"}, {vkMultiply, "Num*"}, {vkDivide, "Num/"}, {vkApps, "Menu"},
};

}  // namespace

uint16_t KeyFromWxCode(int Code) {
  // Lower-case letters fold to upper case: 'a' is 97 and gives 65, 'A'.
  if (Code >= 'a' && Code <= 'z') return static_cast<uint16_t>(Code - 32);
  if ((Code >= 'A' && Code <= 'Z') || (Code >= '0' && Code <= '9')) return static_cast<uint16_t>(Code);
  if (Code >= WXK_F1 && Code <= WXK_F24) return static_cast<uint16_t>(vkF1 + (Code - WXK_F1));
  if (Code >= WXK_NUMPAD0 && Code <= WXK_NUMPAD9)
    return static_cast<uint16_t>(vkNumpad0 + (Code - WXK_NUMPAD0));
  for (const TKeyPair& p : kKeys)
    if (p.Wx == Code) return p.Key;
  switch (Code) {  // the punctuation keys of the main block, by the character they give without Shift
    case ';':
      return 186;
    case '=':
    // "+" and "=" share one number and the way back gives "=", so a shortcut read from "Ctrl++" is
    // written as "Ctrl+=".
    case '+':
      return 187;
    case ',':
      return 188;
    case '-':
      return 189;
    case '.':
      return 190;
    case '/':
      return 191;
    case '`':
      return 192;
    case '[':
      return 219;
    case '\\':
      return 220;
    case ']':
      return 221;
    case '\'':
      return 222;
    default:
      return 0;
  }
}

uint16_t KeyFromEvent(const wxKeyEvent& Event) {
  const int code = Event.GetKeyCode();
  // A key code without a number does not end the search; the event's character gets a try too.
  if (code != WXK_NONE) {
    const uint16_t key = KeyFromWxCode(code);
    if (key != 0) return key;
  }
  // A letter the widget library knows only as a character (outside ASCII): no key number.
  const wxChar u = Event.GetUnicodeKey();
  if (u != WXK_NONE && u < 128) return KeyFromWxCode(static_cast<int>(u));
  return 0;
}

TShiftState ShiftFromWx(const wxKeyboardState& State) {
  TShiftState s;
  if (State.ShiftDown()) s += ssShift;
  // On macOS wxWidgets reports the Command key as ControlDown; the raw query gives the real
  // Control key there and the same as ControlDown elsewhere.
  if (State.RawControlDown()) s += ssCtrl;
  if (State.AltDown()) s += ssAlt;
  if (State.MetaDown()) s += ssMeta;
  return s;
}

TShiftState ShiftFromMouse(const wxMouseState& State) {
  // wxMouseState derives from wxKeyboardState, so the keyboard modifiers are read the same way.
  TShiftState s = ShiftFromWx(State);
  if (State.LeftIsDown()) s += ssLeft;
  if (State.RightIsDown()) s += ssRight;
  if (State.MiddleIsDown()) s += ssMiddle;
  return s;
}

int WxCodeFromKey(uint16_t Key) {
  if ((Key >= 'A' && Key <= 'Z') || (Key >= '0' && Key <= '9')) return Key;
  if (Key >= vkF1 && Key <= vkF24) return WXK_F1 + (Key - vkF1);
  if (Key >= vkNumpad0 && Key <= vkNumpad0 + 9) return WXK_NUMPAD0 + (Key - vkNumpad0);
  // The first match wins: vkReturn gives WXK_RETURN, not the keypad's Enter, which stands after
  // it.
  for (const TKeyPair& p : kKeys)
    if (p.Key == Key) return p.Wx;
  switch (Key) {
    case 186:
      return ';';
    case 187:
      return '=';
    case 188:
      return ',';
    case 189:
      return '-';
    case 190:
      return '.';
    case 191:
      return '/';
    case 192:
      return '`';
    case 219:
      return '[';
    case 220:
      return '\\';
    case 221:
      return ']';
    case 222:
      return '\'';
    default:
      return 0;
  }
}

std::string ShortCutToText(const TLumoraShortCut& S) {
  // Modifiers without a key give an empty text too.
  if (S.Key == 0) return {};
  std::string t;
  if (S.Shift.Contains(ssCtrl)) t += "Ctrl+";
  if (S.Shift.Contains(ssAlt)) t += "Alt+";
  if (S.Shift.Contains(ssShift)) t += "Shift+";
  if ((S.Key >= 'A' && S.Key <= 'Z') || (S.Key >= '0' && S.Key <= '9')) return t + static_cast<char>(S.Key);
  // The number counts from 1: vkF1 + 4 gives "F5".
  if (S.Key >= vkF1 && S.Key <= vkF24) return t + "F" + std::to_string(S.Key - vkF1 + 1);
  for (const TKeyName& n : kNames)
    if (n.Key == S.Key) return t + n.Name;
  const int wx = WxCodeFromKey(S.Key);
  // Only visible ASCII characters are written as themselves; the library's codes for special keys
  // lie above that range and give an empty text.
  if (wx > 32 && wx < 127) return t + static_cast<char>(wx);
  return {};
}

TLumoraShortCut TextToShortCut(const std::string& Text) {
  TLumoraShortCut s;
  std::string_view rest = Trim(Text);
  for (;;) {
    // Searching from the second character lets a leading "+" be the key: "Ctrl++" loses "Ctrl+"
    // and leaves "+". In "Num+" the part before the sign is no modifier, so the loop stops with
    // the name whole.
    const size_t plus = rest.find('+', 1);  // "Num+" and "Ctrl++" keep their "+"
    if (plus == std::string_view::npos) break;
    const std::string_view mod = rest.substr(0, plus);
    if (SameText(mod, "Ctrl"))
      s.Shift += ssCtrl;
    else if (SameText(mod, "Alt"))
      s.Shift += ssAlt;
    else if (SameText(mod, "Shift"))
      s.Shift += ssShift;
    else
      break;
    rest = rest.substr(plus + 1);
  }
  if (rest.size() == 1) {
    // The cast keeps bytes above 127 from becoming negative codes where char is signed.
    s.Key = KeyFromWxCode(static_cast<unsigned char>(rest[0]));
  } else if (rest.size() >= 2 && (rest[0] == 'F' || rest[0] == 'f')) {
    // Text after the F that is not a number gives 0, so the name table is still tried.
    const int n = StrToIntDef(rest.substr(1), 0);
    if (n >= 1 && n <= 24) s.Key = static_cast<uint16_t>(vkF1 + n - 1);
  }
  if (s.Key == 0)
    for (const TKeyName& n : kNames)
      if (SameText(rest, n.Name)) s.Key = n.Key;
  // An unknown key drops its modifiers as well, so "Ctrl+Foo" equals an empty shortcut.
  if (s.Key == 0) s.Shift.Clear();
  return s;
}
