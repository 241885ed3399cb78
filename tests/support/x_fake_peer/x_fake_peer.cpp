// pulsarin-x11-fake: stand-ins for the parts of a desktop that the program's windows live beside, run by the
// test harness (tests/support/x_fakes.h) as processes of their own, so that a test can kill and restart them
// as a user's desktop would.
//
//   pulsarin-x11-fake panel x=0 y=994 w=1280 h=30 edge=bottom [struts=1] [color=303030] [title=...]
//       A dock window (_NET_WM_WINDOW_TYPE_DOCK) with _NET_WM_STRUT and _NET_WM_STRUT_PARTIAL.
//   pulsarin-x11-fake tray [parent=WINDOW] x= y= w= h= [icon=24] [vertical=0] [grow=1] [screen=0] [color=]
//       A system tray manager: owns _NET_SYSTEM_TRAY_S<screen>, announces itself with MANAGER, docks icons
//       by the XEmbed protocol (left to right, or top to bottom when vertical) and records balloon messages.
//       Inside a parent (a panel) its rectangle is relative to the parent; with grow=1 it widens (or grows
//       taller) to hold its icons, keeping its right (bottom) edge where it is. As an embedder does, it
//       holds each icon in its slot (icon by icon pixels) whatever size the icon asks for.
//   pulsarin-x11-fake compositor [screen=0]
//       Owns _NET_WM_CM_S<screen>, as a compositing manager does.
//
// Each prints "ready WINDOW" once it is set up, then answers one line per command read from standard input:
//   info                      -> ok WINDOW X Y W H            (root coordinates)
//   move X Y W H [EDGE]       -> ok    (panel: moves, resizes and updates its struts; tray: within its
//   parent) icons                     -> ok N [ICON X Y W H MAPPED]...  (tray) messages                  ->
//   ok N, then N lines "ICON ID TIMEOUT TEXT" (tray; text with \n escaped) quit                      -> ok,
//   and the process ends
// Errors answer "error TEXT". The process ends by itself when its window is destroyed, its selection is taken
// by another owner or the display goes away. It ends with its parent, too.
#include "tests/support/display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

Display* gDpy = nullptr;
Window gRoot = 0;
Window gWindow = 0;
std::map<std::string, std::string> gArgs;

Atom A(const char* Name) { return XInternAtom(gDpy, Name, False); }

int Arg(const std::string& Key, int Default) {
  auto it = gArgs.find(Key);
  return it == gArgs.end() ? Default : static_cast<int>(std::strtol(it->second.c_str(), nullptr, 0));
}

std::string ArgText(const std::string& Key, const std::string& Default) {
  auto it = gArgs.find(Key);
  return it == gArgs.end() ? Default : it->second;
}

unsigned long Colour(const std::string& Hex) {
  const unsigned long rgb = std::strtoul(Hex.c_str(), nullptr, 16);
  Visual* v = DefaultVisual(gDpy, DefaultScreen(gDpy));
  auto place = [](unsigned long Value, unsigned long Mask) {
    int shift = 0;
    while (Mask && !(Mask & 1)) Mask >>= 1, ++shift;
    return (Value * Mask / 255) << shift;
  };
  return place((rgb >> 16) & 255, v->red_mask) | place((rgb >> 8) & 255, v->green_mask) |
         place(rgb & 255, v->blue_mask);
}

void Reply(const std::string& Line) {
  std::fputs(Line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// X errors here come from windows that went away between an event and the answer to it (an icon destroyed
// while docking); they are expected and harmless.
int IgnoreError(Display*, XErrorEvent*) { return 0; }
int DisplayGone(Display*) { std::_Exit(0); }

struct TRect {
  int X = 0, Y = 0, W = 0, H = 0;
};

TRect RootRect(Window W) {
  XWindowAttributes a{};
  TRect r;
  if (!XGetWindowAttributes(gDpy, W, &a)) return r;
  Window child = 0;
  XTranslateCoordinates(gDpy, W, gRoot, 0, 0, &r.X, &r.Y, &child);
  r.W = a.width;
  r.H = a.height;
  return r;
}

std::string RectText(const TRect& R) {
  return std::to_string(R.X) + " " + std::to_string(R.Y) + " " + std::to_string(R.W) + " " +
         std::to_string(R.H);
}

// A server time stamp, from a property change on our own window.
Time ServerTime() {
  const Atom a = A("_PULSARIN_TIMESTAMP");
  XChangeProperty(gDpy, gWindow, a, XA_INTEGER, 32, PropModeReplace, nullptr, 0);
  XEvent e;
  XWindowEvent(gDpy, gWindow, PropertyChangeMask, &e);
  return e.xproperty.time;
}

bool OwnSelection(const std::string& Name, Time Stamp) {
  const Atom sel = A(Name.c_str());
  XSetSelectionOwner(gDpy, sel, gWindow, Stamp);
  if (XGetSelectionOwner(gDpy, sel) != gWindow) return false;
  XClientMessageEvent m{};
  m.type = ClientMessage;
  m.window = gRoot;
  m.message_type = A("MANAGER");
  m.format = 32;
  m.data.l[0] = static_cast<long>(Stamp);
  m.data.l[1] = static_cast<long>(sel);
  m.data.l[2] = static_cast<long>(gWindow);
  XSendEvent(gDpy, gRoot, False, StructureNotifyMask, reinterpret_cast<XEvent*>(&m));
  XSync(gDpy, False);
  return true;
}

// ---- the command loop

// Serves the test's commands, one a line on standard input, while handing every X event to OnEvent. "info"
// answers with the window and its place on the root, "quit" answers "ok" and ends; any other command goes to
// OnCommand(Verb, the rest of the line), which replies itself or returns false for "error unknown command".
// Returns 0 when the input ends, after "quit", or when OnEvent returns false.
template <typename TOnEvent, typename TOnCommand>
int ServeCommands(TOnEvent OnEvent, TOnCommand OnCommand) {
  pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(gDpy), POLLIN, 0}};
  std::string input;
  for (;;) {
    while (XPending(gDpy)) {
      XEvent e;
      XNextEvent(gDpy, &e);
      if (!OnEvent(e)) return 0;
    }
    if (poll(fds, 2, -1) < 0) continue;
    if (!(fds[0].revents & (POLLIN | POLLHUP))) continue;
    char buf[1024];
    const ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) return 0;
    input.append(buf, static_cast<size_t>(n));
    size_t end;
    while ((end = input.find('\n')) != std::string::npos) {
      std::istringstream cmd(input.substr(0, end));
      input.erase(0, end + 1);
      std::string verb;
      cmd >> verb;
      if (verb == "info") {
        Reply("ok " + std::to_string(gWindow) + " " + RectText(RootRect(gWindow)));
      } else if (verb == "quit") {
        Reply("ok");
        return 0;
      } else if (!OnCommand(verb, cmd)) {
        Reply("error unknown command " + verb);
      }
    }
  }
}

// ---- panel

std::string gEdge = "bottom";

void SetStruts(const TRect& R) {
  const int sw = DisplayWidth(gDpy, DefaultScreen(gDpy)), sh = DisplayHeight(gDpy, DefaultScreen(gDpy));
  long partial[12] = {0};
  if (Arg("struts", 1)) {
    if (gEdge == "bottom") partial[3] = sh - R.Y, partial[10] = R.X, partial[11] = R.X + R.W - 1;
    if (gEdge == "top") partial[2] = R.Y + R.H, partial[8] = R.X, partial[9] = R.X + R.W - 1;
    if (gEdge == "left") partial[0] = R.X + R.W, partial[4] = R.Y, partial[5] = R.Y + R.H - 1;
    if (gEdge == "right") partial[1] = sw - R.X, partial[6] = R.Y, partial[7] = R.Y + R.H - 1;
  }
  XChangeProperty(gDpy, gWindow, A("_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(partial), 12);
  XChangeProperty(gDpy, gWindow, A("_NET_WM_STRUT"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(partial), 4);
}

void SetPositionHints(const TRect& R) {
  XSizeHints hints{};
  hints.flags = USPosition | USSize | PPosition | PSize | PMinSize | PMaxSize;
  hints.x = R.X;
  hints.y = R.Y;
  hints.width = hints.min_width = hints.max_width = R.W;
  hints.height = hints.min_height = hints.max_height = R.H;
  XSetWMNormalHints(gDpy, gWindow, &hints);
}

// Waits until the window shows at R (mapped through the window manager, where one runs), for the tests'
// common limit at most.
bool WaitForRect(const TRect& R) {
  for (int i = 0; i < kWaitMs / 10; ++i) {
    while (XPending(gDpy)) {
      XEvent e;
      XNextEvent(gDpy, &e);
    }
    XWindowAttributes a{};
    const bool viewable = XGetWindowAttributes(gDpy, gWindow, &a) && a.map_state == IsViewable;
    const TRect now = RootRect(gWindow);
    if (viewable && now.X == R.X && now.Y == R.Y && now.W == R.W && now.H == R.H) return true;
    usleep(10000);
  }
  return false;
}

int RunPanel() {
  TRect r{Arg("x", 0), Arg("y", 0), Arg("w", 100), Arg("h", 30)};
  gEdge = ArgText("edge", "bottom");
  XSetWindowAttributes attrs{};
  attrs.background_pixel = Colour(ArgText("color", "303030"));
  attrs.event_mask = StructureNotifyMask | PropertyChangeMask | ExposureMask;
  gWindow = XCreateWindow(gDpy, gRoot, r.X, r.Y, static_cast<unsigned>(r.W), static_cast<unsigned>(r.H), 0,
                          CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attrs);
  const std::string title = ArgText("title", "Fake panel");
  XStoreName(gDpy, gWindow, title.c_str());
  XChangeProperty(gDpy, gWindow, A("_NET_WM_NAME"), A("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  XClassHint cls{const_cast<char*>("pulsarin-fake-panel"), const_cast<char*>("PulsarinFakePanel")};
  XSetClassHint(gDpy, gWindow, &cls);
  const long pid = getpid();
  XChangeProperty(gDpy, gWindow, A("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  const long type = static_cast<long>(A("_NET_WM_WINDOW_TYPE_DOCK"));
  XChangeProperty(gDpy, gWindow, A("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
  const long desktop = 0xFFFFFFFF;
  XChangeProperty(gDpy, gWindow, A("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&desktop), 1);
  SetStruts(r);
  SetPositionHints(r);
  XMapWindow(gDpy, gWindow);
  XSync(gDpy, False);
  WaitForRect(r);
  Reply("ready " + std::to_string(gWindow));

  return ServeCommands(
      [](const XEvent& E) { return !(E.type == DestroyNotify && E.xdestroywindow.window == gWindow); },
      [](const std::string& Verb, std::istringstream& Cmd) {
        if (Verb != "move") return false;
        TRect to;
        std::string edge;
        Cmd >> to.X >> to.Y >> to.W >> to.H >> edge;
        if (!edge.empty()) gEdge = edge;
        SetStruts(to);
        SetPositionHints(to);
        XMoveResizeWindow(gDpy, gWindow, to.X, to.Y, static_cast<unsigned>(to.W),
                          static_cast<unsigned>(to.H));
        XSync(gDpy, False);
        Reply(WaitForRect(to) ? "ok" : "error the panel did not reach " + RectText(to));
        return true;
      });
}

// ---- tray

struct TIcon {
  Window W = 0;
  bool Mapped = false;
};
std::vector<TIcon> gIcons;
std::vector<std::string> gMessages;
struct TPendingMessage {
  Window Icon;
  long Id, Timeout;
  size_t Length;
  std::string Text;
};
std::vector<TPendingMessage> gPending;
TRect gTrayRect;  // relative to the parent
int gIconSize = 24;
bool gVertical = false;
Atom gXembed, gXembedInfo;

// The tray's rectangle in its parent, grown to hold its icons.
TRect TrayRect() {
  TRect r = gTrayRect;
  if (Arg("grow", 1)) {
    const int need = static_cast<int>(gIcons.size()) * gIconSize;
    if (!gVertical && need > r.W) r.X = gTrayRect.X + gTrayRect.W - need, r.W = need;
    if (gVertical && need > r.H) r.Y = gTrayRect.Y + gTrayRect.H - need, r.H = need;
  }
  return r;
}

// The slot of the K-th icon, relative to the tray's window: IconSize square, side by side, centred across.
TRect SlotOf(size_t K) {
  const TRect r = TrayRect();
  const int pos = static_cast<int>(K) * gIconSize;
  return {gVertical ? (r.W - gIconSize) / 2 : pos, gVertical ? pos : (r.H - gIconSize) / 2, gIconSize,
          gIconSize};
}

void LayoutTray() {
  const TRect r = TrayRect();
  XMoveResizeWindow(gDpy, gWindow, r.X, r.Y, static_cast<unsigned>(r.W), static_cast<unsigned>(r.H));
  for (size_t k = 0; k < gIcons.size(); ++k) {
    const TRect slot = SlotOf(k);
    XMoveResizeWindow(gDpy, gIcons[k].W, slot.X, slot.Y, static_cast<unsigned>(slot.W),
                      static_cast<unsigned>(slot.H));
  }
  XSync(gDpy, False);
}

// An icon asked to move or resize itself: as an embedder does, the tray keeps it in its slot and tells it
// where it is with a synthetic ConfigureNotify (a window that is not an icon gets what it asked for).
void KeepInSlot(const XConfigureRequestEvent& E) {
  for (size_t k = 0; k < gIcons.size(); ++k) {
    if (gIcons[k].W != E.window) continue;
    const TRect slot = SlotOf(k);
    XMoveResizeWindow(gDpy, E.window, slot.X, slot.Y, static_cast<unsigned>(slot.W),
                      static_cast<unsigned>(slot.H));
    XConfigureEvent c{};
    c.type = ConfigureNotify;
    c.event = c.window = E.window;
    c.x = slot.X;
    c.y = slot.Y;
    c.width = slot.W;
    c.height = slot.H;
    XSendEvent(gDpy, E.window, False, StructureNotifyMask, reinterpret_cast<XEvent*>(&c));
    XSync(gDpy, False);
    return;
  }
  XWindowChanges changes{E.x, E.y, E.width, E.height, E.border_width, E.above, E.detail};
  XConfigureWindow(gDpy, E.window, static_cast<unsigned>(E.value_mask), &changes);
}

void SendXembed(Window To, long Message, long Detail, long Data1, long Data2) {
  XClientMessageEvent m{};
  m.type = ClientMessage;
  m.window = To;
  m.message_type = gXembed;
  m.format = 32;
  m.data.l[0] = CurrentTime;
  m.data.l[1] = Message;
  m.data.l[2] = Detail;
  m.data.l[3] = Data1;
  m.data.l[4] = Data2;
  XSendEvent(gDpy, To, False, NoEventMask, reinterpret_cast<XEvent*>(&m));
}

// The icon's _XEMBED_INFO flags say whether it wants to be mapped; an icon without the property is mapped.
bool WantsMapping(Window W) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool mapped = true;
  if (XGetWindowProperty(gDpy, W, gXembedInfo, 0, 2, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) == Success &&
      data && format == 32 && count >= 2)
    mapped = (reinterpret_cast<long*>(data)[1] & 1) != 0;
  if (data) XFree(data);
  return mapped;
}

void Dock(Window Icon) {
  for (const TIcon& i : gIcons)
    if (i.W == Icon) return;
  XWindowAttributes a{};
  if (!XGetWindowAttributes(gDpy, Icon, &a)) return;
  XSelectInput(gDpy, Icon, StructureNotifyMask | PropertyChangeMask);
  XAddToSaveSet(gDpy, Icon);
  XReparentWindow(gDpy, Icon, gWindow, 0, 0);
  gIcons.push_back({Icon, false});
  LayoutTray();
  SendXembed(Icon, 0 /*XEMBED_EMBEDDED_NOTIFY*/, 0, static_cast<long>(gWindow), 0);
  if (WantsMapping(Icon)) {
    XMapRaised(gDpy, Icon);
    gIcons.back().Mapped = true;
  }
  XSync(gDpy, False);
}

void Undock(Window Icon) {
  for (size_t k = 0; k < gIcons.size(); ++k)
    if (gIcons[k].W == Icon) {
      gIcons.erase(gIcons.begin() + static_cast<long>(k));
      LayoutTray();
      return;
    }
}

std::string Escaped(const std::string& S) {
  std::string out;
  for (char c : S) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

void HandleTrayEvent(XEvent& E) {
  const Atom opcode = A("_NET_SYSTEM_TRAY_OPCODE");
  const Atom messageData = A("_NET_SYSTEM_TRAY_MESSAGE_DATA");
  switch (E.type) {
    case ClientMessage:
      if (E.xclient.message_type == opcode) {
        const long op = E.xclient.data.l[1];
        if (op == 0) Dock(static_cast<Window>(E.xclient.data.l[2]));
        if (op == 1)
          gPending.push_back({E.xclient.window,
                              E.xclient.data.l[4],
                              E.xclient.data.l[2],
                              static_cast<size_t>(E.xclient.data.l[3]),
                              {}});
        if (op == 2)
          for (size_t k = 0; k < gPending.size(); ++k)
            if (gPending[k].Icon == E.xclient.window && gPending[k].Id == E.xclient.data.l[2])
              gPending.erase(gPending.begin() + static_cast<long>(k--));
      } else if (E.xclient.message_type == messageData) {
        for (size_t k = 0; k < gPending.size(); ++k) {
          TPendingMessage& m = gPending[k];
          if (m.Icon != E.xclient.window) continue;
          m.Text.append(E.xclient.data.b, std::min<size_t>(20, m.Length - m.Text.size()));
          if (m.Text.size() >= m.Length) {
            gMessages.push_back(std::to_string(m.Icon) + " " + std::to_string(m.Id) + " " +
                                std::to_string(m.Timeout) + " " + Escaped(m.Text));
            gPending.erase(gPending.begin() + static_cast<long>(k));
          }
          break;
        }
      }
      break;
    case DestroyNotify:
      if (E.xdestroywindow.window == gWindow) std::exit(0);
      Undock(E.xdestroywindow.window);
      break;
    case ReparentNotify:
      if (E.xreparent.window != gWindow && E.xreparent.parent != gWindow) Undock(E.xreparent.window);
      break;
    case ConfigureRequest:
      KeepInSlot(E.xconfigurerequest);
      break;
    case MapRequest:
      XMapWindow(gDpy, E.xmaprequest.window);
      break;
    case PropertyNotify:
      if (E.xproperty.atom == gXembedInfo)
        for (TIcon& i : gIcons)
          if (i.W == E.xproperty.window) {
            const bool want = WantsMapping(i.W);
            if (want && !i.Mapped) XMapRaised(gDpy, i.W);
            if (!want && i.Mapped) XUnmapWindow(gDpy, i.W);
            i.Mapped = want;
          }
      break;
    case SelectionClear:
      std::exit(0);  // another tray manager took over
    default:
      break;
  }
}

int RunTray() {
  gXembed = A("_XEMBED");
  gXembedInfo = A("_XEMBED_INFO");
  gIconSize = Arg("icon", 24);
  gVertical = Arg("vertical", 0) != 0;
  const Window parent = static_cast<Window>(std::strtoul(ArgText("parent", "0").c_str(), nullptr, 0));
  gTrayRect = {Arg("x", 0), Arg("y", 0), Arg("w", gVertical ? gIconSize : gIconSize * 4),
               Arg("h", gVertical ? gIconSize * 4 : gIconSize)};
  XSetWindowAttributes attrs{};
  attrs.background_pixel = Colour(ArgText("color", "505050"));
  // Substructure redirection: an icon's own attempts to resize itself come to the tray as requests.
  attrs.event_mask =
      StructureNotifyMask | PropertyChangeMask | SubstructureNotifyMask | SubstructureRedirectMask;
  attrs.override_redirect = parent ? False : True;
  gWindow =
      XCreateWindow(gDpy, parent ? parent : gRoot, gTrayRect.X, gTrayRect.Y,
                    static_cast<unsigned>(gTrayRect.W), static_cast<unsigned>(gTrayRect.H), 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWBackPixel | CWEventMask | CWOverrideRedirect, &attrs);
  XStoreName(gDpy, gWindow, "Fake tray");
  XClassHint cls{const_cast<char*>("pulsarin-fake-tray"), const_cast<char*>("PulsarinFakeTray")};
  XSetClassHint(gDpy, gWindow, &cls);
  const long orientation = gVertical ? 1 : 0;
  XChangeProperty(gDpy, gWindow, A("_NET_SYSTEM_TRAY_ORIENTATION"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&orientation), 1);
  const long visual = static_cast<long>(XVisualIDFromVisual(DefaultVisual(gDpy, DefaultScreen(gDpy))));
  XChangeProperty(gDpy, gWindow, A("_NET_SYSTEM_TRAY_VISUAL"), XA_VISUALID, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&visual), 1);
  const long iconSize = gIconSize;
  XChangeProperty(gDpy, gWindow, A("_NET_SYSTEM_TRAY_ICON_SIZE"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&iconSize), 1);
  XMapWindow(gDpy, gWindow);
  XSync(gDpy, False);
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(Arg("screen", 0));
  if (!OwnSelection(selection, ServerTime())) {
    Reply("error cannot own " + selection);
    return 1;
  }
  Reply("ready " + std::to_string(gWindow));

  return ServeCommands(
      [](XEvent& E) {
        HandleTrayEvent(E);
        return true;
      },
      [](const std::string& Verb, std::istringstream& Cmd) {
        if (Verb == "icons") {
          std::string line = "ok " + std::to_string(gIcons.size());
          for (const TIcon& i : gIcons)
            line += " " + std::to_string(i.W) + " " + RectText(RootRect(i.W)) + " " + (i.Mapped ? "1" : "0");
          Reply(line);
        } else if (Verb == "messages") {
          Reply("ok " + std::to_string(gMessages.size()));
          for (const std::string& m : gMessages) Reply(m);
        } else if (Verb == "move") {
          Cmd >> gTrayRect.X >> gTrayRect.Y >> gTrayRect.W >> gTrayRect.H;
          LayoutTray();
          Reply("ok");
        } else {
          return false;
        }
        return true;
      });
}

// ---- compositor

int RunCompositor() {
  XSetWindowAttributes attrs{};
  attrs.event_mask = PropertyChangeMask | StructureNotifyMask;
  attrs.override_redirect = True;
  gWindow = XCreateWindow(gDpy, gRoot, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                          CWEventMask | CWOverrideRedirect, &attrs);
  const std::string selection = "_NET_WM_CM_S" + std::to_string(Arg("screen", 0));
  if (!OwnSelection(selection, ServerTime())) {
    Reply("error cannot own " + selection);
    return 1;
  }
  Reply("ready " + std::to_string(gWindow));
  pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(gDpy), POLLIN, 0}};
  for (;;) {
    while (XPending(gDpy)) {
      XEvent e;
      XNextEvent(gDpy, &e);
      if (e.type == SelectionClear) return 0;
    }
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      char buf[256];
      const ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0) return 0;
      const std::string text(buf, static_cast<size_t>(n));
      if (text.find("info") != std::string::npos) Reply("ok " + std::to_string(gWindow) + " -10 -10 1 1");
      if (text.find("quit") != std::string::npos) {
        Reply("ok");
        return 0;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // End with the test that started us.
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) return 0;
  std::signal(SIGPIPE, SIG_IGN);
  if (argc < 2) {
    std::fprintf(stderr, "usage: pulsarin-x11-fake panel|tray|compositor [key=value]...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const size_t eq = a.find('=');
    if (eq != std::string::npos) gArgs[a.substr(0, eq)] = a.substr(eq + 1);
  }
  gDpy = XOpenDisplay(nullptr);
  if (!gDpy) {
    Reply("error cannot open the display");
    return 1;
  }
  XSetErrorHandler(IgnoreError);
  XSetIOErrorHandler(DisplayGone);
  gRoot = DefaultRootWindow(gDpy);
  const std::string role = argv[1];
  if (role == "panel") return RunPanel();
  if (role == "tray") return RunTray();
  if (role == "compositor") return RunCompositor();
  Reply("error unknown role " + role);
  return 2;
}
