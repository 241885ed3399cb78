// Real input through XTest.
#include "tests/support/gui/x_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdint>

// Wraps one X connection and turns calls into XTest events, so the server treats them as device
// input. Open has to succeed first; until then, or after a failed reopen, the guarded methods do
// nothing or return false. Motion, button and key events may wait in Xlib's output buffer until
// Sync or another flushing call. TypeText builds on KeyCodeFor and ScratchKeyCode, which use the
// connection without checking it.
TXInput::TXInput() = default;

TXInput::~TXInput() {
  if (Display_) XCloseDisplay(Display_);
}

bool TXInput::Open(const std::string& DisplayName, std::string& Error) {
  // Kept so that ReloadKeyboard can reach the same server again.
  Name_ = DisplayName;
  Display_ = XOpenDisplay(DisplayName.c_str());
  if (!Display_) {
    Error = "cannot connect to the X server " + DisplayName;
    return false;
  }
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(Display_, &event, &error, &major, &minor)) {
    Error = "the X server has no XTest extension";
    XCloseDisplay(Display_);
    // Back to null, so that IsOpen reports false and the destructor does not close the connection
    // twice.
    Display_ = nullptr;
    return false;
  }
  return true;
}

// Xlib caches the keyboard mapping per connection, so a new connection reads it afresh. If
// reopening fails, Display_ is null and later calls do nothing.
void TXInput::ReloadKeyboard() {
  if (!Display_) return;
  XCloseDisplay(Display_);
  Display_ = XOpenDisplay(Name_.c_str());
}

void TXInput::FocusFollowsPointer() {
  if (!Display_) return;
  XSetInputFocus(Display_, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(Display_, False);
}

void TXInput::Sync() {
  if (Display_) XSync(Display_, False);
}

void TXInput::Move(int X, int Y) {
  // Screen -1 means the one the pointer is on, and CurrentTime (0) as the delay means at once.
  if (Display_) XTestFakeMotionEvent(Display_, -1, X, Y, CurrentTime);
}

void TXInput::Button(unsigned B, bool Down) {
  if (Display_) XTestFakeButtonEvent(Display_, B, Down ? True : False, CurrentTime);
}

void TXInput::Key(unsigned long KeySym, bool Down) {
  if (!Display_) return;
  const KeyCode code = XKeysymToKeycode(Display_, KeySym);
  if (code) XTestFakeKeyEvent(Display_, code, Down ? True : False, CurrentTime);
}

// Looks only at group 0, with and without Shift. On a US layout 'A' yields the key of 'a' with
// NeedsShift set. 0 means that neither level gives the symbol.
unsigned TXInput::KeyCodeFor(unsigned long KeySym, bool& NeedsShift) {
  NeedsShift = false;
  const KeyCode code = XKeysymToKeycode(Display_, KeySym);
  if (code == 0) return 0;
  if (XkbKeycodeToKeysym(Display_, code, 0, 0) == KeySym) return code;
  if (XkbKeycodeToKeysym(Display_, code, 0, 1) == KeySym) {
    NeedsShift = true;
    return code;
  }
  return 0;  // only in another group or level
}

unsigned TXInput::ScratchKeyCode() {
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(Display_, &min, &max);
  KeySym* map = XGetKeyboardMapping(Display_, static_cast<KeyCode>(min), max - min + 1, &per);
  unsigned scratch = 0;
  // Row c of the table starts at (c - min) * per: with min 8 and per 7, code 10 owns entries 14 to
  // 20. 0 can stand for "none" because X key codes start at 8.
  for (int c = max; c >= min && scratch == 0; --c) {
    bool empty = true;
    for (int j = 0; j < per; ++j) empty = empty && map[(c - min) * per + j] == NoSymbol;
    if (empty) scratch = static_cast<unsigned>(c);
  }
  XFree(map);
  return scratch;
}

void TXInput::TypeText(std::string_view Utf8, const std::function<void()>& Pump) {
  if (!Display_) return;
  unsigned scratch = 0;
  const KeyCode shiftKey = XKeysymToKeycode(Display_, XK_Shift_L);
  for (size_t i = 0; i < Utf8.size();) {
    const auto b = static_cast<unsigned char>(Utf8[i]);
    const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The mask drops the length bits of the lead byte. For C3 BC, len is 2, C3 & 1F gives 3, and
    // (3 << 6) | 3C gives FC.
    uint32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len && i + k < Utf8.size(); ++k) cp = (cp << 6) | (Utf8[i + k] & 0x3F);
    i += len;
    // Latin-1 symbols equal their code; others carry the Unicode flag, so U+20AC becomes
    // 0x010020AC.
    const unsigned long sym = cp == '\n' ? XK_Return : (cp >= 0x20 && cp < 0x100) ? cp : 0x01000000UL | cp;
    bool shift = false;
    unsigned code = KeyCodeFor(sym, shift);
    if (code == 0) {
      // A key code without symbols, mapped to the character for the moment.
      if (scratch == 0) scratch = ScratchKeyCode();
      if (scratch == 0) continue;
      KeySym syms[2] = {sym, sym};
      XChangeKeyboardMapping(Display_, static_cast<int>(scratch), 2, syms, 1);
      XSync(Display_, False);
      if (Pump) Pump();
      code = scratch;
    }
    if (shift) XTestFakeKeyEvent(Display_, shiftKey, True, CurrentTime);
    XTestFakeKeyEvent(Display_, code, True, CurrentTime);
    XTestFakeKeyEvent(Display_, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(Display_, shiftKey, False, CurrentTime);
    XSync(Display_, False);
    // The toolkit gets to handle this key before the next character can remap the same scratch
    // key.
    if (Pump) Pump();
  }
  // Empties the scratch key again, so that later calls find the server's map as it was.
  if (scratch != 0) {
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(Display_, static_cast<int>(scratch), 2, none, 1);
    XSync(Display_, False);
    if (Pump) Pump();
  }
}

bool TXInput::Grab(int X, int Y, int W, int H, std::vector<uint8_t>& Rgba) {
  Rgba.clear();
  if (!Display_ || W <= 0 || H <= 0) return false;
  XSync(Display_, False);
  XImage* image = XGetImage(Display_, DefaultRootWindow(Display_), X, Y, static_cast<unsigned>(W),
                            static_cast<unsigned>(H), AllPlanes, ZPixmap);
  if (!image) return false;
  auto shift = [](unsigned long Mask) {
    int s = 0;
    while (Mask && !(Mask & 1)) {
      Mask >>= 1;
      ++s;
    }
    return s;
  };
  // Each shift moves a channel's lowest bit to bit 0: mask 0xFF0000 gives 16, so pixel 0x336699
  // has red 0x33. Values are not scaled, so full range needs 8-bit masks.
  const int rs = shift(image->red_mask), gs = shift(image->green_mask), bs = shift(image->blue_mask);
  Rgba.resize(static_cast<size_t>(W) * H * 4);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      uint8_t* o = &Rgba[(static_cast<size_t>(y) * W + x) * 4];
      o[0] = static_cast<uint8_t>((p & image->red_mask) >> rs);
      o[1] = static_cast<uint8_t>((p & image->green_mask) >> gs);
      o[2] = static_cast<uint8_t>((p & image->blue_mask) >> bs);
      o[3] = 255;
    }
  XDestroyImage(image);
  return true;
}
