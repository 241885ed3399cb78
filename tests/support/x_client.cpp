// The test's own X connection.
#include "tests/support/x_client.h"

#include "tests/support/display.h"
#include "tests/support/temp_dir.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

// Catches the X errors of the calls made while it lives (the toolkit's own handler would end the process
// for an error on a connection it does not know). One at a time, on the test's thread.
class TErrorTrap {
 public:
  explicit TErrorTrap(Display* D) : D_(D) {
    // Errors of earlier requests are delivered to the previous handler first, so they are not
    // charged to this trap.
    XSync(D_, False);
    Code() = 0;
    Old_ = XSetErrorHandler(&Handler);
  }
  ~TErrorTrap() {
    // Errors still on their way must arrive while Handler is installed, so the round trip comes
    // before the old handler returns.
    XSync(D_, False);
    XSetErrorHandler(Old_);
  }
  TErrorTrap(const TErrorTrap&) = delete;
  TErrorTrap& operator=(const TErrorTrap&) = delete;

  // True when a request so far failed.
  bool Failed() {
    // Xlib reports errors asynchronously; only after a round trip is the recorded code final for
    // the requests sent so far.
    XSync(D_, False);
    return Code() != 0;
  }

 private:
  // Xlib passes an error handler no user data, so the code lives in a static. Traps on one thread
  // share it: a nested trap would reset what the outer one had recorded.
  static int& Code() {
    thread_local int code = 0;
    return code;
  }
  static int Handler(Display*, XErrorEvent* E) {
    Code() = E->error_code;
    return 0;
  }
  Display* D_;
  XErrorHandler Old_ = nullptr;
};

// Memory handed out by Xlib must go back through XFree, not delete.
struct TXFree {
  void operator()(void* P) const {
    if (P) XFree(P);
  }
};

// One property read whole; Data is null when the property is missing or the window is gone.
struct TProperty {
  Atom Type = None;
  // Bits per item: 8, 16 or 32. Count is in items of this size, not in bytes.
  int Format = 0;
  unsigned long Count = 0;
  std::unique_ptr<unsigned char, TXFree> Data;
};

TProperty ReadProperty(Display* D, Window W, Atom Name) {
  TProperty p;
  TErrorTrap trap(D);
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length limit counts 32-bit units, so 1 << 20 allows 4 MiB. A missing property also returns
  // Success, but with no data.
  if (XGetWindowProperty(D, W, Name, 0, 1 << 20, False, AnyPropertyType, &p.Type, &p.Format, &p.Count, &after,
                         &data) == Success)
    p.Data.reset(data);
  else if (data)
    XFree(data);
  if (trap.Failed()) p = TProperty{};
  return p;
}

// Counts the zero bits below a colour mask: 0xFF0000 gives 16, 0xFF00 gives 8. A zero mask ends
// the loop at once and gives 0.
int MaskShift(unsigned long Mask) {
  int s = 0;
  while (Mask && !(Mask & 1)) {
    Mask >>= 1;
    ++s;
  }
  return s;
}

// Taken during static initialisation, which runs on the thread that goes on to main.
const std::thread::id gMainThread = std::this_thread::get_id();

// A short wait between input steps: the test's events pumped on its own thread, a plain sleep elsewhere.
void Pause(int Ms) {
  if (std::this_thread::get_id() == gMainThread)
    PumpFor(Ms);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

}  // namespace

std::ostream& operator<<(std::ostream& Out, const TXRect& R) {
  return Out << "(" << R.X << "," << R.Y << " " << R.W << "x" << R.H << ")";
}

// Borrows the desktop's connection only while DISPLAY still names that desktop; otherwise, or when
// OwnConnection is set, it opens one. Owned_ tells the destructor whether to close it. When no
// display can be opened, Dpy_ is null and Root_ is not assigned.
TXClient::TXClient(bool OwnConnection) {
  const char* display = std::getenv("DISPLAY");
  const TTestDesktop* desktop = TTestDesktop::Current();
  if (!OwnConnection && desktop && desktop->Connection() && display && desktop->Display() == display) {
    Dpy_ = desktop->Connection();
  } else {
    Dpy_ = XOpenDisplay(nullptr);
    Owned_ = Dpy_ != nullptr;
  }
  if (Dpy_) Root_ = DefaultRootWindow(Dpy_);
}

TXClient::~TXClient() {
  // KeyDpy_ is opened by this object alone, so it is closed even when Dpy_ is borrowed.
  if (KeyDpy_) XCloseDisplay(KeyDpy_);
  if (Owned_) XCloseDisplay(Dpy_);
}

int TXClient::ScreenWidth() const { return DisplayWidth(Dpy_, DefaultScreen(Dpy_)); }
int TXClient::ScreenHeight() const { return DisplayHeight(Dpy_, DefaultScreen(Dpy_)); }

// False makes the server create an unknown name, so reading a property nobody has set starts from
// a valid atom and simply finds nothing.
unsigned long TXClient::InternAtom(const std::string& Name) { return XInternAtom(Dpy_, Name.c_str(), False); }

std::string TXClient::AtomName(unsigned long A) {
  TErrorTrap trap(Dpy_);
  std::unique_ptr<char, TXFree> name(XGetAtomName(Dpy_, A));
  return name && !trap.Failed() ? std::string(name.get()) : std::string();
}

void TXClient::Sync() { XSync(Dpy_, False); }
// A full round trip, not just XFlush: the server has processed the injected input by the time this
// returns.
void TXClient::Flush() { XSync(Dpy_, False); }

bool TXClient::Exists(TXWindow W) {
  TErrorTrap trap(Dpy_);
  XWindowAttributes a;
  // A destroyed window raises BadWindow, which the trap absorbs so that the answer is false.
  const bool ok = XGetWindowAttributes(Dpy_, W, &a) != 0;
  return ok && !trap.Failed();
}

bool TXClient::Viewable(TXWindow W) {
  TErrorTrap trap(Dpy_);
  XWindowAttributes a;
  const bool ok = XGetWindowAttributes(Dpy_, W, &a) != 0;
  // IsViewable requires all ancestors to be mapped too; a mapped window inside an unmapped parent
  // does not count.
  return ok && !trap.Failed() && a.map_state == IsViewable;
}

int TXClient::Depth(TXWindow W) {
  TErrorTrap trap(Dpy_);
  XWindowAttributes a;
  if (!XGetWindowAttributes(Dpy_, W, &a) || trap.Failed()) return 0;
  return a.depth;
}

std::optional<TXRect> TXClient::Rect(TXWindow W) {
  TErrorTrap trap(Dpy_);
  XWindowAttributes a;
  if (!XGetWindowAttributes(Dpy_, W, &a) || trap.Failed()) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  // The attributes give a position relative to the parent, often a window manager's frame.
  // Translating the window's own origin gives root coordinates instead. The size leaves out the
  // border.
  if (!XTranslateCoordinates(Dpy_, W, Root_, 0, 0, &x, &y, &child) || trap.Failed()) return std::nullopt;
  return TXRect{x, y, a.width, a.height};
}

// The result 0 stands for a window that is gone and also for the root, which has no parent.
TXWindow TXClient::Parent(TXWindow W) {
  TErrorTrap trap(Dpy_);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned n = 0;
  const bool ok = XQueryTree(Dpy_, W, &root, &parent, &children, &n) != 0;
  if (children) XFree(children);
  return ok && !trap.Failed() ? parent : 0;
}

std::vector<TXWindow> TXClient::Children(TXWindow W) {
  TErrorTrap trap(Dpy_);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned n = 0;
  std::vector<TXWindow> v;
  if (XQueryTree(Dpy_, W, &root, &parent, &children, &n) && !trap.Failed()) v.assign(children, children + n);
  if (children) XFree(children);
  return v;
}

// Climbs until the parent is the root. The root itself, or a window that vanishes on the way,
// gives 0. Other clients can change the tree between the queries, so the climb is capped at 64
// steps.
TXWindow TXClient::TopLevelOf(TXWindow W) {
  TXWindow w = W;
  for (int depth = 0; w && depth < 64; ++depth) {
    const TXWindow p = Parent(w);
    if (p == Root_) return w;
    if (!p) return 0;
    w = p;
  }
  return 0;
}

// WM_STATE sits on the client's window, not on the frame around it. The search therefore goes up
// first, for a W inside the client, and then breadth-first down, for a W that is the frame.
TXWindow TXClient::ClientOf(TXWindow W) {
  const unsigned long wmState = InternAtom("WM_STATE");
  for (TXWindow w = W; w && w != Root_; w = Parent(w))
    if (ReadProperty(Dpy_, w, wmState).Data) return w;
  std::vector<TXWindow> queue = Children(W);
  // The queue grows during the walk, so it is indexed; push_back would invalidate iterators.
  for (size_t i = 0; i < queue.size(); ++i) {
    if (ReadProperty(Dpy_, queue[i], wmState).Data) return queue[i];
    for (TXWindow c : Children(queue[i])) queue.push_back(c);
  }
  return 0;
}

std::string TXClient::Text(TXWindow W, const std::string& Property) {
  TProperty p = ReadProperty(Dpy_, W, InternAtom(Property));
  if (!p.Data || p.Format != 8) return {};
  // Built with an explicit length, which keeps embedded NUL bytes; ClassName and InstanceName
  // split on them.
  std::string s(reinterpret_cast<const char*>(p.Data.get()), p.Count);
  return s;
}

std::string TXClient::Title(TXWindow W) {
  std::string t = Text(W, "_NET_WM_NAME");
  return t.empty() ? Text(W, "WM_NAME") : t;
}

// WM_CLASS holds the instance and then the class, each ended by a NUL: "xterm\0XTerm\0" gives
// "XTerm" here and "xterm" from InstanceName. Without a NUL there is no class part and the result
// is empty.
std::string TXClient::ClassName(TXWindow W) {
  const std::string c = Text(W, "WM_CLASS");
  const size_t z = c.find('\0');
  if (z == std::string::npos) return {};
  std::string cls = c.substr(z + 1);
  if (!cls.empty() && cls.back() == '\0') cls.pop_back();
  return cls;
}

std::string TXClient::InstanceName(TXWindow W) {
  const std::string c = Text(W, "WM_CLASS");
  return c.substr(0, c.find('\0'));
}

std::vector<long> TXClient::Longs(TXWindow W, const std::string& Property) {
  TProperty p = ReadProperty(Dpy_, W, InternAtom(Property));
  if (!p.Data || p.Format != 32) return {};
  // Xlib stores format 32 items as C longs, 8 bytes each on 64-bit Linux, so reading them as
  // 32-bit integers would split them.
  const long* items = reinterpret_cast<const long*>(p.Data.get());
  return std::vector<long>(items, items + p.Count);
}

int TXClient::Pid(TXWindow W) {
  const std::vector<long> v = Longs(W, "_NET_WM_PID");
  return v.empty() ? 0 : static_cast<int>(v[0]);
}

std::vector<std::string> TXClient::AtomNames(TXWindow W, const std::string& Property) {
  std::vector<std::string> names;
  for (long a : Longs(W, Property)) names.push_back(AtomName(static_cast<unsigned long>(a)));
  return names;
}

std::vector<TXWindow> TXClient::ClientList() {
  std::vector<TXWindow> v;
  // The window manager maintains this list on the root window; when the property is absent the
  // result is empty.
  for (long w : Longs(Root_, "_NET_CLIENT_LIST")) v.push_back(static_cast<TXWindow>(w));
  return v;
}

// Walks breadth-first with the vector as its own queue, so parents come before their children and
// FindWindow prefers outer windows. The root only seeds the walk and is removed at the end.
std::vector<TXWindow> TXClient::AllWindows() {
  std::vector<TXWindow> all{Root_};
  for (size_t i = 0; i < all.size(); ++i)
    for (TXWindow c : Children(all[i])) all.push_back(c);
  all.erase(all.begin());
  return all;
}

TXWindow TXClient::FindWindow(const std::function<bool(TXWindow)>& Match) {
  for (TXWindow w : AllWindows())
    if (Match(w)) return w;
  return 0;
}

TXWindow TXClient::FindByTitle(const std::string& T) {
  return FindWindow([&](TXWindow w) { return Title(w) == T; });
}

TXWindow TXClient::WaitForWindow(const std::function<bool(TXWindow)>& Match, int TimeoutMs) {
  TXWindow found = 0;
  // Each poll overwrites found, so a timeout leaves 0 and not a window from an earlier round.
  auto condition = [&] { return (found = FindWindow(Match)) != 0; };
  // WaitUntil runs the test's event pump, which belongs to the main thread; a client with its own
  // connection on another thread uses PollUntil.
  if (Owned_ && std::this_thread::get_id() != gMainThread)
    PollUntil(condition, TimeoutMs);
  else
    WaitUntil(condition, TimeoutMs);
  return found;
}

TXWindow TXClient::SelectionOwner(const std::string& Selection) {
  return XGetSelectionOwner(Dpy_, InternAtom(Selection));
}

void TXClient::Activate(TXWindow W) {
  TErrorTrap trap(Dpy_);
  // A window manager owns WM_S0 on screen 0. Without an owner nobody would act on the message
  // below, so the focus is set directly; the trap absorbs the error for a window that cannot take
  // it.
  if (SelectionOwner("WM_S0") == 0) {
    XSetInputFocus(Dpy_, W, RevertToParent, CurrentTime);
    Flush();
    return;
  }
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = W;
  e.xclient.message_type = XInternAtom(Dpy_, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // a pager's request
  e.xclient.data.l[1] = CurrentTime;
  // Such requests are sent to the root with these two masks so that the window manager receives
  // them; the window meant travels inside the event.
  XSendEvent(Dpy_, Root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  Flush();
}

void TXClient::MoveResize(TXWindow W, const TXRect& R) {
  TErrorTrap trap(Dpy_);
  // No Flush is needed, since the trap's destructor syncs.
  XMoveResizeWindow(Dpy_, W, R.X, R.Y, static_cast<unsigned>(R.W), static_cast<unsigned>(R.H));
}

void TXClient::MoveMouse(int X, int Y) {
  // XTest input reaches programs as if it came from a device, whereas XSendEvent would mark it as
  // synthetic.
  XTestFakeMotionEvent(Dpy_, DefaultScreen(Dpy_), X, Y, CurrentTime);
  Flush();
}

void TXClient::ButtonDown(int Button) {
  XTestFakeButtonEvent(Dpy_, static_cast<unsigned>(Button), True, CurrentTime);
  Flush();
}

void TXClient::ButtonUp(int Button) {
  XTestFakeButtonEvent(Dpy_, static_cast<unsigned>(Button), False, CurrentTime);
  Flush();
}

void TXClient::Click(int X, int Y, int Button) {
  MoveMouse(X, Y);
  ButtonDown(Button);
  ButtonUp(Button);
}

void TXClient::Drag(int FromX, int FromY, int ToX, int ToY, int Button, int Steps) {
  MoveMouse(FromX, FromY);
  // The pauses give the program under test time to handle press and motion as separate steps.
  Pause(20);
  ButtonDown(Button);
  Pause(20);
  // Steps is a divisor below, and at least one motion has to reach the target.
  if (Steps < 1) Steps = 1;
  for (int i = 1; i <= Steps; ++i) {
    // Multiplying before dividing keeps rounding from adding up and lands the last step exactly on
    // the target: 0 to 100 in 3 steps gives 33, 66, 100.
    MoveMouse(FromX + (ToX - FromX) * i / Steps, FromY + (ToY - FromY) * i / Steps);
    Pause(10);
  }
  ButtonUp(Button);
}

// Takes keysym names such as "Control_L". Modifiers go down in order and come up in reverse around
// the tap. One without a key code is left out; a main key without one sends nothing, and as it is
// looked up before the first press, no modifier stays held.
void TXClient::KeyTap(const std::string& Key, const std::vector<std::string>& Modifiers) {
  Display* kd = KeyDpy();
  if (!kd) return;
  std::vector<KeyCode> mods;
  for (const std::string& m : Modifiers) {
    const KeyCode c = XKeysymToKeycode(kd, XStringToKeysym(m.c_str()));
    if (c) mods.push_back(c);
  }
  const KeyCode code = XKeysymToKeycode(kd, XStringToKeysym(Key.c_str()));
  if (!code) return;
  for (KeyCode m : mods) XTestFakeKeyEvent(kd, m, True, CurrentTime);
  XTestFakeKeyEvent(kd, code, True, CurrentTime);
  XTestFakeKeyEvent(kd, code, False, CurrentTime);
  for (auto it = mods.rbegin(); it != mods.rend(); ++it) XTestFakeKeyEvent(kd, *it, False, CurrentTime);
  XSync(kd, False);
}

// The key stays down on the server until KeyUp is called with the same symbol.
void TXClient::KeyDown(unsigned long KeySym) {
  Display* kd = KeyDpy();
  if (!kd) return;
  const KeyCode code = XKeysymToKeycode(kd, KeySym);
  if (code) XTestFakeKeyEvent(kd, code, True, CurrentTime);
  XSync(kd, False);
}

void TXClient::KeyUp(unsigned long KeySym) {
  Display* kd = KeyDpy();
  if (!kd) return;
  const KeyCode code = XKeysymToKeycode(kd, KeySym);
  if (code) XTestFakeKeyEvent(kd, code, False, CurrentTime);
  XSync(kd, False);
}

namespace {

// The key code of KeySym on the first or shifted level of the first group; 0 when it is not there.
unsigned KeyCodeFor(Display* Dpy, unsigned long KeySym, bool& NeedsShift) {
  NeedsShift = false;
  // The key found may carry the symbol only in another group or on a deeper level, where a tap
  // would type something else. Hence the checks of levels 0 and 1; on a US layout 'a' matches
  // level 0 and 'A' level 1, which needs shift.
  const KeyCode code = XKeysymToKeycode(Dpy, KeySym);
  if (code == 0) return 0;
  if (XkbKeycodeToKeysym(Dpy, code, 0, 0) == KeySym) return code;
  if (XkbKeycodeToKeysym(Dpy, code, 0, 1) == KeySym) {
    NeedsShift = true;
    return code;
  }
  return 0;
}

// The highest key code without any symbol; 0 when every key code has one.
unsigned ScratchKeyCode(Display* Dpy) {
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(Dpy, &min, &max);
  KeySym* map = XGetKeyboardMapping(Dpy, static_cast<KeyCode>(min), max - min + 1, &per);
  unsigned scratch = 0;
  for (int c = max; c >= min && scratch == 0; --c) {
    bool empty = true;
    // The map holds per symbols for each key code, beginning at min; a code is free only when its
    // whole row is NoSymbol.
    for (int j = 0; j < per; ++j) empty = empty && map[(c - min) * per + j] == NoSymbol;
    if (empty) scratch = static_cast<unsigned>(c);
  }
  XFree(map);
  return scratch;
}

}  // namespace

// Decodes each character, turns it into a keysym and taps its key. A character the layout lacks is
// bound to a spare key code, which is rebound as needed and cleared at the end. Pump runs after
// each mapping change and each tap, so a program in this process can handle a key before its code
// gets another meaning.
void TXClient::TypeText(std::string_view Utf8, const std::function<void()>& Pump) {
  Display* kd = KeyDpy();
  if (!kd) return;
  unsigned scratch = 0;
  const KeyCode shiftKey = XKeysymToKeycode(kd, XK_Shift_L);
  for (size_t i = 0; i < Utf8.size();) {
    const auto b = static_cast<unsigned char>(Utf8[i]);
    // The lead byte alone decides the length, so the text must be valid UTF-8.
    const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The mask keeps the payload bits of the lead byte. For C3 A9 (é), len is 2, 0xC3 & 0x1F is 3,
    // and (3 << 6) | 0x29 gives 0xE9.
    uint32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len && i + k < Utf8.size(); ++k) cp = (cp << 6) | (Utf8[i + k] & 0x3F);
    i += len;
    // Printable Latin-1 code points are their own keysyms. Others use the Unicode range at
    // 0x01000000, so U+20AC becomes 0x010020AC.
    const unsigned long sym = cp == '\n' ? XK_Return : (cp >= 0x20 && cp < 0x100) ? cp : 0x01000000UL | cp;
    bool shift = false;
    unsigned code = KeyCodeFor(kd, sym, shift);
    if (code == 0) {
      // Looked up once and reused for the rest of the text; with no free key code the character is
      // skipped.
      if (scratch == 0) scratch = ScratchKeyCode(kd);
      if (scratch == 0) continue;
      // The same symbol on both levels makes the result independent of shift.
      KeySym syms[2] = {sym, sym};
      XChangeKeyboardMapping(kd, static_cast<int>(scratch), 2, syms, 1);
      XSync(kd, False);
      if (Pump) Pump();
      code = scratch;
    }
    if (shift) XTestFakeKeyEvent(kd, shiftKey, True, CurrentTime);
    XTestFakeKeyEvent(kd, code, True, CurrentTime);
    XTestFakeKeyEvent(kd, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(kd, shiftKey, False, CurrentTime);
    XSync(kd, False);
    if (Pump) Pump();
  }
  if (scratch != 0) {
    // The mapping belongs to the server and outlives this client, so the key code is emptied
    // again; a later ScratchKeyCode can then find it free.
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(kd, static_cast<int>(scratch), 2, none, 1);
    XSync(kd, False);
    if (Pump) Pump();
  }
}

// Xlib caches the keyboard mapping per connection. Dropping the connection makes the next KeyDpy
// call open a new one, which reads the current layout.
void TXClient::ReloadKeyboard() {
  if (KeyDpy_) XCloseDisplay(KeyDpy_);
  KeyDpy_ = nullptr;
}

Display* TXClient::KeyDpy() {
  // Opened on first use, on the same display as Dpy_. When that fails the result is null and the
  // key methods return without sending anything.
  if (!KeyDpy_ && Dpy_) KeyDpy_ = XOpenDisplay(DisplayString(Dpy_));
  return KeyDpy_;
}

void TXClient::MousePosition(int& X, int& Y) {
  Window root = 0, child = 0;
  int wx = 0, wy = 0;
  unsigned mask = 0;
  X = Y = -1;
  XQueryPointer(Dpy_, Root_, &root, &child, &X, &Y, &wx, &wy, &mask);
}

std::optional<TTestImage> TXClient::Capture(const TXRect& R) {
  TXRect r = R;
  // XGetImage fails for a rectangle that leaves the screen, so it is clipped first. The size must
  // shrink before the origin is zeroed: X = -10, W = 50 becomes X = 0, W = 40.
  if (r.X < 0) r.W += r.X, r.X = 0;
  if (r.Y < 0) r.H += r.Y, r.Y = 0;
  if (r.Right() > ScreenWidth()) r.W = ScreenWidth() - r.X;
  if (r.Bottom() > ScreenHeight()) r.H = ScreenHeight() - r.Y;
  if (r.Empty()) return std::nullopt;
  TErrorTrap trap(Dpy_);
  XImage* img = XGetImage(Dpy_, Root_, r.X, r.Y, static_cast<unsigned>(r.W), static_cast<unsigned>(r.H),
                          AllPlanes, ZPixmap);
  if (!img || trap.Failed()) {
    if (img) XDestroyImage(img);
    return std::nullopt;
  }
  TTestImage out;
  out.Width = r.W;
  out.Height = r.H;
  out.Rgba.resize(static_cast<size_t>(r.W) * r.H * 4);
  const int rs = MaskShift(img->red_mask), gs = MaskShift(img->green_mask), bs = MaskShift(img->blue_mask);
  // A shifted mask equals the channel's highest value, so * 255 / mask scales any depth to 8 bits:
  // in a 5-bit channel 31 becomes 255 and 16 becomes 131. An empty mask divides by 1 and gives 0.
  const unsigned long rm = img->red_mask >> rs, gm = img->green_mask >> gs, bm = img->blue_mask >> bs;
  for (int y = 0; y < r.H; ++y)
    for (int x = 0; x < r.W; ++x) {
      const unsigned long p = XGetPixel(img, x, y);
      uint8_t* o = &out.Rgba[(static_cast<size_t>(y) * r.W + x) * 4];
      o[0] = static_cast<uint8_t>(((p >> rs) & rm) * 255 / (rm ? rm : 1));
      o[1] = static_cast<uint8_t>(((p >> gs) & gm) * 255 / (gm ? gm : 1));
      o[2] = static_cast<uint8_t>(((p >> bs) & bm) * 255 / (bm ? bm : 1));
      o[3] = 255;
    }
  XDestroyImage(img);
  return out;
}

std::optional<TTestImage> TXClient::CaptureWindow(TXWindow W) {
  const std::optional<TXRect> r = Rect(W);
  if (!r) return std::nullopt;
  // Reads the screen at the window's place, so windows lying above it are captured too, and parts
  // off the screen are missing from the image.
  return Capture(*r);
}

// Returns 0xRRGGBB. A failed capture gives 0, the same value as a black pixel.
uint32_t TXClient::PixelAt(int X, int Y) {
  const std::optional<TTestImage> img = Capture({X, Y, 1, 1});
  if (!img) return 0;
  const uint8_t* p = img->Pixel(0, 0);
  return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

std::string TXClient::SaveScreenshot(const std::string& Name) {
  const std::optional<TTestImage> img = Capture({0, 0, ScreenWidth(), ScreenHeight()});
  if (!img) return {};
  const std::string dir = BinaryDir() + "/test-artefacts";
  std::error_code ec;
  // With an error code this does not throw; the outcome is judged by WritePng alone.
  std::filesystem::create_directories(dir, ec);
  const std::string path = dir + "/" + Name + ".png";
  return WritePng(path, *img) ? path : std::string();
}

std::vector<TXRect> TXClient::Monitors() {
  std::vector<TXRect> v;
  int n = 0;
  XRRMonitorInfo* m = XRRGetMonitors(Dpy_, Root_, True, &n);
  for (int i = 0; i < n; ++i) v.push_back({m[i].x, m[i].y, m[i].width, m[i].height});
  if (m) XRRFreeMonitors(m);
  return v;
}

bool TXClient::ResetMonitors() {
  TErrorTrap trap(Dpy_);
  int n = 0;
  XRRMonitorInfo* m = XRRGetMonitors(Dpy_, Root_, False, &n);
  for (int i = 0; i < n; ++i)
    if (!m[i].automatic) XRRDeleteMonitor(Dpy_, Root_, m[i].name);
  if (m) XRRFreeMonitors(m);
  return !trap.Failed();
}

bool TXClient::SetMonitors(const std::vector<TXRect>& Wanted) {
  // An empty list still clears the monitors defined earlier, and returns false.
  if (!ResetMonitors() || Wanted.empty()) return false;
  TErrorTrap trap(Dpy_);
  // The first monitor takes the screen's outputs, which removes the automatic monitor they made.
  std::vector<RROutput> outputs;
  if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(Dpy_, Root_)) {
    outputs.assign(res->outputs, res->outputs + res->noutput);
    XRRFreeScreenResources(res);
  }
  // Physical size at 96 DPI, cut to whole millimetres: 1000 pixels become 264 mm.
  const double mmPerPixel = 25.4 / 96;
  for (size_t i = 0; i < Wanted.size(); ++i) {
    XRRMonitorInfo info{};
    info.name = InternAtom("PULSARIN-" + std::to_string(i + 1));
    info.primary = i == 0;
    info.x = Wanted[i].X;
    info.y = Wanted[i].Y;
    info.width = Wanted[i].W;
    info.height = Wanted[i].H;
    info.mwidth = static_cast<int>(Wanted[i].W * mmPerPixel);
    info.mheight = static_cast<int>(Wanted[i].H * mmPerPixel);
    // A copy that lives to the end of the iteration, so info.outputs stays valid through
    // XRRSetMonitor.
    std::vector<RROutput> mine = i == 0 ? outputs : std::vector<RROutput>{};
    info.noutput = static_cast<int>(mine.size());
    info.outputs = mine.empty() ? nullptr : mine.data();
    XRRSetMonitor(Dpy_, Root_, &info);
    // A refused monitor stops the loop; those set before it stay until the next ResetMonitors.
    if (trap.Failed()) return false;
  }
  // The count also catches an automatic monitor that is still there beside the wanted ones.
  return !trap.Failed() && Monitors().size() == Wanted.size();
}

// Lives on the heap, so the raw pointer used by the thread stays valid until the destructor has
// joined it.
struct TXBackground::TState {
  std::function<void(TXClient&)> Action;
  std::atomic<bool> Done{false};
  std::thread Thread;
};

TXBackground::TXBackground(std::function<void(TXClient& X)> Action) : S_(std::make_unique<TState>()) {
  // Stored before the thread starts, so the thread can read it without a lock.
  S_->Action = std::move(Action);
  S_->Thread = std::thread([s = S_.get()] {
    {
      // The inner block closes the connection before Done is set. If no connection can be opened,
      // the action is skipped and Done still becomes true.
      TXClient x(/*OwnConnection=*/true);
      if (x.Ok()) s->Action(x);
    }
    s->Done = true;
  });
}

// The thread uses S_ until it ends, and destroying a joinable std::thread would terminate the
// process.
TXBackground::~TXBackground() { Join(); }

bool TXBackground::Done() const { return S_->Done; }

void TXBackground::Join() {
  // The check allows repeated calls, such as the destructor's after an explicit Join.
  if (S_->Thread.joinable()) S_->Thread.join();
}
