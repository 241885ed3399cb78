// The modifier keys and mouse buttons held during an input event, as the program's controls (the tree, the
// engine's views) take them: one definition, so that code using several controls sees one type.
#pragma once

#include "base/enum_set.h"

#include <cstdint>

enum TShiftStateItem : uint8_t { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble, ssMeta };
using TShiftState = TEnumSet<TShiftStateItem, 8>;
