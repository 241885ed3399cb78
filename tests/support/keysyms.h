// X key symbols the window tests press through XTest (the values of X11/keysymdef.h, without Xlib's macros).
#pragma once

constexpr unsigned long kXkTab = 0xFF09, kXkReturn = 0xFF0D, kXkEscape = 0xFF1B, kXkHome = 0xFF50,
                        kXkRight = 0xFF53, kXkDown = 0xFF54, kXkPrior = 0xFF55, kXkNext = 0xFF56,
                        kXkEnd = 0xFF57, kXkF2 = 0xFFBF, kXkShift = 0xFFE1, kXkControl = 0xFFE3,
                        kXkDelete = 0xFFFF, kXkUdiaeresis = 0xFC;
