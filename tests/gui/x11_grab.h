// Pixels of the screen read from the X server (kept apart from test code: Xlib's macros clash with it).
#pragma once

#include <cstdint>
#include <vector>

// The W × H pixels at (X, Y) of the root window on a connection of its own (so what the X server shows,
// never a copy a toolkit keeps), as 8-bit R, G, B rows top to bottom; empty when there is no display.
std::vector<uint8_t> GrabScreen(int X, int Y, int W, int H);
