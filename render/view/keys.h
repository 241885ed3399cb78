// The key numbers and modifier set that the engine's controls take their keyboard input in.
//
// Controls see keys as these numbers (letters as their upper-case codes, digits as '0'..'9'), whatever the
// keyboard layout; the views base turns the widget library's key events into them (see key_table.h).
#pragma once

#include "base/shift_state.h"

#include <cstdint>

enum : uint16_t {
  vkBack = 8,
  vkTab = 9,
  vkReturn = 13,
  vkShift = 16,
  vkControl = 17,
  vkMenu = 18,
  vkPause = 19,
  vkCapital = 20,
  vkEscape = 27,
  vkSpace = 32,
  vkPrior = 33,  // Page Up
  vkNext = 34,   // Page Down
  vkEnd = 35,
  vkHome = 36,
  vkLeft = 37,
  vkUp = 38,
  vkRight = 39,
  vkDown = 40,
  vkInsert = 45,
  vkDelete = 46,
  vkApps = 93,  // the context-menu key
  vkNumpad0 = 96,
  vkMultiply = 106,
  vkAdd = 107,
  vkSubtract = 109,
  vkDecimal = 110,
  vkDivide = 111,
  vkF1 = 112,
  vkF2 = 113,
  vkF12 = 123,
  vkF24 = 135,
};
