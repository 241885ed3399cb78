// The one table from the widget library's key events to the key numbers and modifiers the engine's controls
// take (keys.h), and back to the widget library's codes for menu shortcuts.
//
// Letters come as their upper-case codes and digits as '0'..'9' whatever the layout says they produce with
// Shift (the key labelled Z on a German keyboard is 'Z'); the keypad's navigation keys count as the main
// ones; keys without a number here answer 0 (their characters still arrive as text).
#pragma once

#include "render/view/keys.h"

#include <cstdint>
#include <string>

class wxKeyEvent;
class wxKeyboardState;
class wxMouseState;

// The key number of a widget-library key code (wxKeyCode or a character code); 0 when it has none.
uint16_t KeyFromWxCode(int WxKeyCode);
// The key number of a key event (its key code, else its Unicode letter or digit); 0 when it has none.
uint16_t KeyFromEvent(const wxKeyEvent& Event);
// Shift, Ctrl, Alt and Meta of a keyboard state; mouse states also give their buttons.
TShiftState ShiftFromWx(const wxKeyboardState& State);
TShiftState ShiftFromMouse(const wxMouseState& State);
// The widget-library code of a key number (for accelerators); 0 when there is none.
int WxCodeFromKey(uint16_t Key);

// A menu shortcut: a key number with its modifiers; Key 0 is "no shortcut".
struct TLumoraShortCut {
  uint16_t Key = 0;
  TShiftState Shift;
  bool operator==(const TLumoraShortCut&) const = default;
};
// "Ctrl+Shift+S", "F2", "Del": the widget library's accelerator text; empty for no shortcut.
std::string ShortCutToText(const TLumoraShortCut& ShortCut);
// The reverse of ShortCutToText (also "Ctrl+S" in any letter case); Key 0 when the text is not a shortcut.
TLumoraShortCut TextToShortCut(const std::string& Text);
