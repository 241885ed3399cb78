// Stand-ins for a desktop's panel, system tray and compositor, each a process of its own
// (pulsarin-x11-fake) on the test desktop, so that a test can kill and restart it as a real desktop would.
//
//   REQUIRE_TEST_DESKTOP();
//   TFakePanel panel;                                  // a 32-pixel dock along the bottom, with struts
//   TFakeTray tray(TFakeTray::InPanel(panel, 96));     // the tray manager at the panel's right end
//   ...
//   ASSERT_TRUE(tray.WaitForIcons(1));
//   x.Click(tray.Icons()[0].Rect.CenterX(), tray.Icons()[0].Rect.CenterY());
//   tray.Kill();                                       // the tray host dies...
//   ASSERT_TRUE(tray.Restart());                       // ...and comes back; icons dock again
//
// Each object starts its process in the constructor and waits until it is ready; Ok() and Error() tell how
// that went. The destructor ends the process. Calls are made on the test's main thread.
#pragma once

#include "tests/support/display.h"
#include "tests/support/x_client.h"

#include <memory>
#include <string>
#include <vector>

class TPeerProcess;

// One pulsarin-x11-fake process: start, command lines, kill and restart with the same arguments.
class TFakeXPeer {
 public:
  TFakeXPeer(std::string Role, std::vector<std::string> Args);
  virtual ~TFakeXPeer();
  TFakeXPeer(const TFakeXPeer&) = delete;
  TFakeXPeer& operator=(const TFakeXPeer&) = delete;

  bool Ok() const { return Window_ != 0; }
  const std::string& Error() const { return Error_; }
  // The fake's main window (the panel, the tray manager's window, the compositor's selection owner).
  TXWindow Window() const { return Window_; }
  // Whether the process still runs (a panel whose window was destroyed, or a tray whose selection was
  // taken, ends by itself).
  bool Running();
  // Its window's rectangle in root coordinates, as the fake itself sees it.
  std::optional<TXRect> Rect();
  // Ends the process at once (SIGKILL), as a crash would; its windows and selections go with it.
  void Kill();
  // Starts it again with the same arguments; waits until it is ready.
  bool Restart();
  // One command line; the answer's text after "ok" (or nothing with Error() set).
  std::optional<std::string> Command(const std::string& Line);

 protected:
  // The next line the fake writes (for answers longer than one line).
  std::optional<std::string> NextLine();
  std::string Role_;
  std::vector<std::string> Args_;

 private:
  bool Start();
  std::unique_ptr<TPeerProcess> Process_;
  TXWindow Window_ = 0;
  std::string Error_;
};

enum TPanelEdge : uint8_t { peBottom, peTop, peLeft, peRight };

// A desktop panel: an undecorated dock window (_NET_WM_WINDOW_TYPE_DOCK) on all desktops, with
// _NET_WM_STRUT and _NET_WM_STRUT_PARTIAL reserving its edge of the screen.
class TFakePanel : public TFakeXPeer {
 public:
  struct TOptions {
    TPanelEdge Edge = peBottom;
    // Where the panel is; empty: the whole edge of the screen, Thickness pixels deep.
    TXRect Rect;
    int Thickness = 32;
    uint32_t Color = 0x303030;
    bool Struts = true;
    std::string Title = "Fake panel";
  };
  TFakePanel() : TFakePanel(TOptions{}) {}
  explicit TFakePanel(const TOptions& Options);

  TPanelEdge Edge() const { return Edge_; }
  bool Vertical() const { return Edge_ == peLeft || Edge_ == peRight; }
  // Moves and resizes the panel (its struts follow); waits until it is there.
  bool MoveTo(const TXRect& R, TPanelEdge Edge);
  bool MoveTo(const TXRect& R) { return MoveTo(R, Edge_); }

  // The rectangle a panel of this edge and thickness takes on a screen of the test size.
  static TXRect EdgeRect(TPanelEdge Edge, int Thickness);

 private:
  TPanelEdge Edge_;
};

// A system tray manager (the freedesktop system tray protocol with XEmbed docking): owns
// _NET_SYSTEM_TRAY_S<screen>, docks icon windows side by side and records balloon messages.
class TFakeTray : public TFakeXPeer {
 public:
  struct TOptions {
    // The window the tray lives in (a panel's window); 0: a window of its own on the root.
    TXWindow Parent = 0;
    // Relative to Parent (or the root); empty: a 96 by 24 strip at the root's top right corner.
    TXRect Rect;
    int IconSize = 24;
    bool Vertical = false;
    // Widen (heighten) to hold the icons, keeping the right (bottom) edge in place.
    bool Grow = true;
    int Screen = 0;
    uint32_t Color = 0x505050;
  };
  TFakeTray() : TFakeTray(TOptions{}) {}
  explicit TFakeTray(const TOptions& Options);

  // Options for a tray at the far end of a panel (its right end, or its bottom for a vertical panel),
  // Length pixels long and as thick as the panel.
  static TOptions InPanel(TFakePanel& Panel, int Length = 96);

  struct TIcon {
    TXWindow Window = 0;
    TXRect Rect;  // root coordinates
    bool Mapped = false;
  };
  std::vector<TIcon> Icons();
  // Waits (pumping the test's events) until Count icons are docked and mapped.
  bool WaitForIcons(size_t Count, int TimeoutMs = kWaitMs);

  struct TMessage {
    TXWindow Icon = 0;
    long Id = 0;
    long Timeout = 0;
    std::string Text;
  };
  // Balloon messages that icons sent with SYSTEM_TRAY_BEGIN_MESSAGE, complete ones only.
  std::vector<TMessage> Messages();
};

// A compositing manager as far as clients can tell: the owner of _NET_WM_CM_S<screen>.
class TFakeCompositor : public TFakeXPeer {
 public:
  explicit TFakeCompositor(int Screen = 0);
};
