// Xlib for test code. GoogleTest's headers come first: Xlib's None macro would break them.
#pragma once

// clang-format off
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// clang-format on
