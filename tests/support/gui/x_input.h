// Real input on an X server through the XTest extension, kept apart from the widget library's and the test
// framework's headers (Xlib's macros clash with both).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TXInput {
 public:
  TXInput();
  ~TXInput();
  TXInput(const TXInput&) = delete;
  TXInput& operator=(const TXInput&) = delete;

  // Connects to the display; false with the reason in Error when it or its XTest extension is missing.
  bool Open(const std::string& DisplayName, std::string& Error);
  bool IsOpen() const { return Display_ != nullptr; }
  // Reads the keyboard mapping again (after a layout change): the connection is opened anew.
  void ReloadKeyboard();
  // The keyboard follows the pointer (no window manager gives the focus).
  void FocusFollowsPointer();
  // Waits until the server has handled everything sent so far.
  void Sync();
  void Move(int ScreenX, int ScreenY);
  void Button(unsigned Button, bool Down);
  // Key symbols of X (XK_Return is 0xFF0D, Latin-1 characters are their code).
  void Key(unsigned long KeySym, bool Down);
  // The screen's pixels in the rectangle as 8-bit RGBA (alpha 255), rows top to bottom; false when the
  // rectangle lies outside the screen.
  bool Grab(int X, int Y, int W, int H, std::vector<uint8_t>& Rgba);
  // Types the text; Pump is called after a key is remapped so that the toolkit sees the new key map.
  void TypeText(std::string_view Utf8, const std::function<void()>& Pump);

 private:
  unsigned KeyCodeFor(unsigned long KeySym, bool& NeedsShift);
  unsigned ScratchKeyCode();
  struct _XDisplay* Display_ = nullptr;
  std::string Name_;
};
