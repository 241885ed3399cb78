// Screen pixels through Xlib.
#include "tests/gui/x11_grab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Copies a screen rectangle into packed RGB bytes, row by row, and yields an empty vector for a
// size of zero or less or when the server refuses.
std::vector<uint8_t> GrabScreen(int X, int Y, int W, int H) {
  std::vector<uint8_t> rgb;
  if (W <= 0 || H <= 0) return rgb;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return rgb;
  XImage* image = XGetImage(display, DefaultRootWindow(display), X, Y, static_cast<unsigned>(W),
                            static_cast<unsigned>(H), AllPlanes, ZPixmap);
  if (image) {
    rgb.reserve(static_cast<size_t>(W) * H * 3);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        // Masks and shifts follow the server's own channel layout: with a red mask of 0xff0000 the
        // shift is 16, so 0x3366cc gives 0x33.
        rgb.push_back(static_cast<uint8_t>((p & image->red_mask) >> __builtin_ctzl(image->red_mask)));
        rgb.push_back(static_cast<uint8_t>((p & image->green_mask) >> __builtin_ctzl(image->green_mask)));
        rgb.push_back(static_cast<uint8_t>((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask)));
      }
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return rgb;
}
