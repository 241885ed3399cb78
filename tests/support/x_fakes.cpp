// Fake panel, tray manager and compositor processes.
#include "tests/support/x_fakes.h"

#include "tests/support/display.h"
#include "tests/support/net_support.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace {

// Masks to the low 24 bits, so six digits and the terminator always fit in buf: 0x303030 gives
// "303030" and 0xFF000001 gives "000001".
std::string Hex(uint32_t Rgb) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06x", Rgb & 0xFFFFFF);
  return buf;
}

std::string Kv(const char* Key, long Value) { return std::string(Key) + "=" + std::to_string(Value); }

const char* EdgeName(TPanelEdge E) {
  switch (E) {
    case peTop:
      return "top";
    case peLeft:
      return "left";
    case peRight:
      return "right";
    default:
      return "bottom";
  }
}

std::vector<std::string> RectArgs(const TXRect& R) {
  return {Kv("x", R.X), Kv("y", R.Y), Kv("w", R.W), Kv("h", R.H)};
}

}  // namespace

// Only stores the role and arguments. The process starts when a derived constructor calls
// Restart(), after its argument list is complete.
TFakeXPeer::TFakeXPeer(std::string Role, std::vector<std::string> Args)
    : Role_(std::move(Role)), Args_(std::move(Args)) {}

TFakeXPeer::~TFakeXPeer() { Kill(); }

// Launches the fake and takes its first output line as the handshake: "ready " followed by the
// window id. On failure Window_ stays 0, which is what makes Ok() false.
bool TFakeXPeer::Start() {
  Window_ = 0;
  Error_.clear();
  std::vector<std::string> argv{PULSARIN_X11_FAKE, Role_};
  argv.insert(argv.end(), Args_.begin(), Args_.end());
  try {
    Process_ = std::make_unique<TPeerProcess>(argv, std::map<std::string, std::string>{}, /*KeepStdin=*/true,
                                              /*PipeStdout=*/true);
  } catch (const std::exception& e) {
    Error_ = e.what();
    return false;
  }
  std::string line;
  if (!Process_->ReadLine(line, 10000) || line.rfind("ready ", 0) != 0) {
    // The message takes the process's output before the reset below destroys the object that holds
    // it.
    Error_ = "the fake " + Role_ + " did not start: " + line + " " + Process_->Output();
    Process_.reset();
    return false;
  }
  // Skips the six characters of "ready ", so "ready 4194305" gives 4194305.
  Window_ = std::stoul(line.substr(6));
  return true;
}

bool TFakeXPeer::Running() { return Process_ && Process_->Running(); }

// Sends one line and reads one reply. A bare "ok" gives an engaged but empty string, so callers
// must test the optional and not the text. Error_ keeps the last failure after a later success,
// until Start() clears it.
std::optional<std::string> TFakeXPeer::Command(const std::string& Line) {
  if (!Process_ || !Process_->WriteStdin(Line + "\n")) {
    Error_ = "the fake " + Role_ + " is not running";
    return std::nullopt;
  }
  std::string reply;
  if (!Process_->ReadLine(reply, 10000)) {
    Error_ = "no answer from the fake " + Role_ + " to " + Line;
    return std::nullopt;
  }
  if (reply == "ok") return std::string();
  if (reply.rfind("ok ", 0) == 0) return reply.substr(3);
  Error_ = reply;
  return std::nullopt;
}

std::optional<std::string> TFakeXPeer::NextLine() {
  std::string line;
  if (!Process_ || !Process_->ReadLine(line, 10000)) return std::nullopt;
  return line;
}

// The reply to "info" is the window id and then x, y, width and height; the id is read only to
// step over it.
std::optional<TXRect> TFakeXPeer::Rect() {
  const std::optional<std::string> r = Command("info");
  if (!r) return std::nullopt;
  std::istringstream in(*r);
  unsigned long w = 0;
  TXRect rect;
  if (!(in >> w >> rect.X >> rect.Y >> rect.W >> rect.H)) return std::nullopt;
  return rect;
}

void TFakeXPeer::Kill() {
  // With no process there is nothing to wait for, so the destructor may follow an explicit Kill(),
  // and a first Restart() goes straight to Start().
  if (!Process_) return;
  kill(Process_->Pid(), SIGKILL);
  Process_->Stop();
  Process_.reset();
  // The server destroys the windows once it sees the connection close; the window manager lets them go a
  // moment later. A fake started after that may get the same window ids, so wait for both.
  if (Window_) {
    TXClient x;
    // The result is not checked: after 5000 ms Kill() returns even if the window is still listed.
    WaitUntil(
        [&] {
          // Without a display connection neither condition can be checked, so the wait ends at
          // once.
          if (!x.Ok()) return true;
          if (x.Exists(Window_)) return false;
          const std::vector<TXWindow> clients = x.ClientList();
          return std::find(clients.begin(), clients.end(), Window_) == clients.end();
        },
        5000);
  }
  Window_ = 0;
}

bool TFakeXPeer::Restart() {
  Kill();
  return Start();
}

TXRect TFakePanel::EdgeRect(TPanelEdge Edge, int Thickness) {
  const int w = TXvfb::kWidth, h = TXvfb::kHeight;
  switch (Edge) {
    case peTop:
      return {0, 0, w, Thickness};
    case peLeft:
      return {0, 0, Thickness, h};
    case peRight:
      return {w - Thickness, 0, Thickness, h};
    default:
      return {0, h - Thickness, w, Thickness};
  }
}

// The base gets no arguments because the rectangle has to be worked out first. RectArgs() replaces
// the whole list, so it comes before the other entries are appended.
TFakePanel::TFakePanel(const TOptions& O) : TFakeXPeer("panel", {}), Edge_(O.Edge) {
  const TXRect r = O.Rect.Empty() ? EdgeRect(O.Edge, O.Thickness) : O.Rect;
  Args_ = RectArgs(r);
  Args_.push_back(std::string("edge=") + EdgeName(O.Edge));
  Args_.push_back(Kv("struts", O.Struts ? 1 : 0));
  Args_.push_back("color=" + Hex(O.Color));
  Args_.push_back("title=" + O.Title);
  Restart();
}

// Edge_ and Args_ change only after the fake has accepted the move, so a refused move leaves both
// describing the old place.
bool TFakePanel::MoveTo(const TXRect& R, TPanelEdge Edge) {
  const std::string line = "move " + std::to_string(R.X) + " " + std::to_string(R.Y) + " " +
                           std::to_string(R.W) + " " + std::to_string(R.H) + " " + EdgeName(Edge);
  if (!Command(line)) return false;
  Edge_ = Edge;
  // A restart puts the panel where it is now.
  for (std::string& a : Args_) {
    // These tests match only at the start of an entry, so a title such as "w=5", stored as
    // "title=w=5", is left alone.
    if (a.rfind("x=", 0) == 0) a = Kv("x", R.X);
    if (a.rfind("y=", 0) == 0) a = Kv("y", R.Y);
    if (a.rfind("w=", 0) == 0) a = Kv("w", R.W);
    if (a.rfind("h=", 0) == 0) a = Kv("h", R.H);
    if (a.rfind("edge=", 0) == 0) a = std::string("edge=") + EdgeName(Edge);
  }
  return true;
}

TFakeTray::TOptions TFakeTray::InPanel(TFakePanel& Panel, int Length) {
  TOptions o;
  o.Parent = Panel.Window();
  const std::optional<TXRect> r = Panel.Rect();
  const int w = r ? r->W : 0, h = r ? r->H : 0;
  o.Vertical = Panel.Vertical();
  // Coordinates are relative to the panel's window. With Length 96, a horizontal panel of 1000 by
  // 32 gives {904, 0, 96, 32}, and a vertical one of 32 by 700 gives {0, 604, 32, 96}.
  o.Rect = o.Vertical ? TXRect{0, h - Length, w, Length} : TXRect{w - Length, 0, Length, h};
  return o;
}

TFakeTray::TFakeTray(const TOptions& O) : TFakeXPeer("tray", {}) {
  const TXRect r = O.Rect.Empty() ? TXRect{TXvfb::kWidth - 96, 0, 96, 24} : O.Rect;
  Args_ = RectArgs(r);
  Args_.push_back("parent=" + std::to_string(O.Parent));
  Args_.push_back(Kv("icon", O.IconSize));
  Args_.push_back(Kv("vertical", O.Vertical ? 1 : 0));
  Args_.push_back(Kv("grow", O.Grow ? 1 : 0));
  Args_.push_back(Kv("screen", O.Screen));
  Args_.push_back("color=" + Hex(O.Color));
  Restart();
}

// The reply is a count and then six numbers for each icon: window, x, y, width, height and mapped.
// A reply cut short yields the icons read whole. An empty result can mean no icons or a failed
// command.
std::vector<TFakeTray::TIcon> TFakeTray::Icons() {
  std::vector<TIcon> icons;
  const std::optional<std::string> r = Command("icons");
  if (!r) return icons;
  std::istringstream in(*r);
  size_t n = 0;
  in >> n;
  for (size_t i = 0; i < n; ++i) {
    TIcon icon;
    int mapped = 0;
    if (!(in >> icon.Window >> icon.Rect.X >> icon.Rect.Y >> icon.Rect.W >> icon.Rect.H >> mapped)) break;
    icon.Mapped = mapped != 0;
    icons.push_back(icon);
  }
  return icons;
}

// Asks the fake again on each check. The count must match exactly, so extra icons keep it waiting
// too.
bool TFakeTray::WaitForIcons(size_t Count, int TimeoutMs) {
  return WaitUntil(
      [&] {
        const std::vector<TIcon> icons = Icons();
        if (icons.size() != Count) return false;
        for (const TIcon& i : icons)
          if (!i.Mapped) return false;
        return true;
      },
      TimeoutMs);
}

std::vector<TFakeTray::TMessage> TFakeTray::Messages() {
  std::vector<TMessage> out;
  const std::optional<std::string> r = Command("messages");
  if (!r) return out;
  const size_t n = std::stoul(*r);
  // The first reply carries only the count, and each message follows on its own line. All of them
  // have to be read here, or the next Command() would take a leftover line for its reply.
  for (size_t i = 0; i < n; ++i) {
    const std::optional<std::string> line = NextLine();
    if (!line) break;
    std::istringstream in(*line);
    TMessage m;
    in >> m.Icon >> m.Id >> m.Timeout;
    // Drops the single separator after the timeout, so blanks at the start of the message text
    // survive.
    in.get();
    std::string text;
    std::getline(in, text);
    for (size_t k = 0; k < text.size(); ++k) {
      // Undoes the escaping that keeps a message on one line: backslash and n become a newline,
      // and a backslash before another character yields that character. A lone backslash at the
      // end is kept.
      if (text[k] == '\\' && k + 1 < text.size()) {
        m.Text += text[k + 1] == 'n' ? '\n' : text[k + 1];
        ++k;
      } else {
        m.Text += text[k];
      }
    }
    out.push_back(m);
  }
  return out;
}

TFakeCompositor::TFakeCompositor(int Screen) : TFakeXPeer("compositor", {Kv("screen", Screen)}) { Restart(); }
