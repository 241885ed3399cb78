// The desktop's layout read over XCB.
#include "desktop/internal/x11_screen.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <utility>

namespace {

// Reads windows, properties, monitors and events from the X server over one private connection.
// Each query sends a request and blocks for its reply; TReply frees the reply and TError the
// error, so a window that vanishes midway yields an empty result. The queries use Connection_
// without testing it, so Ok() must hold before them. Requests without a reply are flushed at once.
// Events arrive on the same connection and are handed out by PollEvent, with Queued_ holding one
// that HasQueuedEvent has already taken.
struct TFree {
  void operator()(void* P) const { std::free(P); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFree>;

// Takes the error of a request that failed (a window that went away), so that it does not wait in the event
// queue.
class TError {
 public:
  ~TError() { std::free(E_); }
  // Lets &rError be passed where XCB expects a place to store the error it allocates; the
  // destructor frees it, and freeing null when no error came does nothing.
  xcb_generic_error_t** operator&() { return &E_; }

 private:
  xcb_generic_error_t* E_ = nullptr;
};

}  // namespace

TX11Screen::TX11Screen() {
  xcb_connection_t* c = xcb_connect(nullptr, &ScreenNumber_);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // The roots come as a list that can only be stepped through. For a display of ":0.1"
  // ScreenNumber_ is 1, so one step reaches the second screen.
  for (int i = 0; i < ScreenNumber_ && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return;
  }
  Root_ = it.data->root;
  // Set last, so that Ok() is true only once Root_ is known.
  Connection_ = c;
}

TX11Screen::~TX11Screen() {
  // An event held here has left XCB's queue and belongs to this object, so disconnecting would not
  // free it.
  std::free(Queued_);
  if (Connection_) xcb_disconnect(Connection_);
}

int TX11Screen::Fd() const { return Connection_ ? xcb_get_file_descriptor(Connection_) : -1; }

// Costs a round trip on each call, as nothing is cached. The 0 for only_if_exists creates a
// missing atom, so a result of 0 means that the request failed, not that the name is unknown.
uint32_t TX11Screen::Atom(const char* Name) {
  TError rError;
  TReply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
      Connection_,
      xcb_intern_atom(Connection_, 0, static_cast<uint16_t>(std::char_traits<char>::length(Name)), Name),
      &rError));
  return r ? r->atom : 0;
}

std::vector<uint32_t> TX11Screen::WindowList(const char* Property) {
  std::vector<uint32_t> out;
  TError rError;
  // The length counts 32-bit units, so at most 65536 windows are read.
  TReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      Connection_, xcb_get_property(Connection_, 0, Root_, Atom(Property), XCB_ATOM_WINDOW, 0, 65536),
      &rError));
  if (r && r->format == 32) {
    const auto* w = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
    // The value's length is in bytes: 12 bytes make 3 window ids.
    out.assign(w, w + xcb_get_property_value_length(r.get()) / 4);
  }
  return out;
}

std::vector<uint32_t> TX11Screen::ClientList() { return WindowList("_NET_CLIENT_LIST"); }

std::vector<uint32_t> TX11Screen::StackingList() { return WindowList("_NET_CLIENT_LIST_STACKING"); }

void TX11Screen::RestackAbove(uint32_t Window, uint32_t Sibling) {
  if (!Connection_ || !Window || !Sibling) return;
  // An empty client list is taken as the sign that no window manager runs; the window can then be
  // restacked directly.
  if (ClientList().empty()) {
    const uint32_t values[] = {Sibling, XCB_STACK_MODE_ABOVE};
    xcb_configure_window(Connection_, Window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                         values);
  } else {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = Window;
    m.type = Atom("_NET_RESTACK_WINDOW");
    m.data.data32[0] = 2;  // source: a pager, which the window manager obeys
    m.data.data32[1] = Sibling;
    m.data.data32[2] = XCB_STACK_MODE_ABOVE;
    // Sent to the root with the substructure masks, because a window manager selects for those
    // events there. The message only asks; the manager does the restacking later.
    xcb_send_event(Connection_, 0, Root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&m));
  }
  xcb_flush(Connection_);
}

std::vector<uint32_t> TX11Screen::TopLevelWindows() {
  std::vector<uint32_t> out;
  TError rError;
  TReply<xcb_query_tree_reply_t> r(
      xcb_query_tree_reply(Connection_, xcb_query_tree(Connection_, Root_), &rError));
  if (!r) return out;
  const xcb_window_t* kids = xcb_query_tree_children(r.get());
  const int n = xcb_query_tree_children_length(r.get());
  for (int i = 0; i < n; ++i) {
    // The child is listed before its own children are queried, so one that goes away in between
    // still appears, without its children.
    out.push_back(kids[i]);
    TError innerError;
    TReply<xcb_query_tree_reply_t> inner(
        xcb_query_tree_reply(Connection_, xcb_query_tree(Connection_, kids[i]), &innerError));
    if (!inner) continue;
    const xcb_window_t* grand = xcb_query_tree_children(inner.get());
    out.insert(out.end(), grand, grand + xcb_query_tree_children_length(inner.get()));
  }
  return out;
}

bool TX11Screen::HasWindowType(uint32_t Window, const char* Type) {
  const uint32_t wanted = Atom(Type);
  TError rError;
  TReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      Connection_,
      xcb_get_property(Connection_, 0, Window, Atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 0, 64), &rError));
  if (!r || r->format != 32) return false;
  const auto* a = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
  for (int i = 0, n = xcb_get_property_value_length(r.get()) / 4; i < n; ++i)
    if (a[i] == wanted) return true;
  return false;
}

uint32_t TX11Screen::Pid(uint32_t Window) {
  TError rError;
  TReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      Connection_, xcb_get_property(Connection_, 0, Window, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1),
      &rError));
  // A missing property comes back as a valid reply with format 0, so the format must be tested
  // before the value is read.
  if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) return 0;
  return *static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
}

std::optional<TScreenRect> TX11Screen::Rect(uint32_t Window) {
  TError gError;
  TReply<xcb_get_geometry_reply_t> g(
      xcb_get_geometry_reply(Connection_, xcb_get_geometry(Connection_, Window), &gError));
  if (!g) return std::nullopt;
  TError tError;
  // The geometry's own x and y are relative to the parent, which may be a manager's frame, so the
  // window's origin is translated to the root instead. With a frame at 100,50 and the client at
  // 4,24 inside it, Left is 104 and Top 74; a width of 800 then makes Right 904.
  TReply<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(
      Connection_, xcb_translate_coordinates(Connection_, Window, Root_, 0, 0), &tError));
  if (!t) return std::nullopt;
  return TScreenRect{t->dst_x, t->dst_y, t->dst_x + g->width, t->dst_y + g->height};
}

std::optional<TScreenRect> TX11Screen::ViewableRect(uint32_t Window) {
  TError aError;
  TReply<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(Connection_, xcb_get_window_attributes(Connection_, Window), &aError));
  // Viewable means that the window and all its ancestors are mapped; a mapped window inside an
  // unmapped parent gives nothing.
  if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE) return std::nullopt;
  return Rect(Window);
}

bool TX11Screen::IsAncestor(uint32_t Ancestor, uint32_t Window) {
  // Climbs parent by parent and stops at the root before comparing it, so the root itself never
  // counts as an ancestor.
  for (uint32_t w = Window; w && w != Root_;) {
    if (w == Ancestor) return true;
    TError rError;
    TReply<xcb_query_tree_reply_t> r(
        xcb_query_tree_reply(Connection_, xcb_query_tree(Connection_, w), &rError));
    if (!r) return false;
    w = r->parent;
  }
  return false;
}

uint32_t TX11Screen::SelectionOwner(const std::string& Selection) {
  TError rError;
  TReply<xcb_get_selection_owner_reply_t> r(xcb_get_selection_owner_reply(
      Connection_, xcb_get_selection_owner(Connection_, Atom(Selection.c_str())), &rError));
  return r ? r->owner : 0;
}

uint32_t TX11Screen::TrayOwner() {
  return SelectionOwner("_NET_SYSTEM_TRAY_S" + std::to_string(ScreenNumber_));
}

bool TX11Screen::Composited() { return SelectionOwner("_NET_WM_CM_S" + std::to_string(ScreenNumber_)) != 0; }

std::vector<TMonitorInfo> TX11Screen::Monitors() {
  std::vector<TMonitorInfo> out;
  TError rError;
  // The final 1 asks for active monitors only.
  TReply<xcb_randr_get_monitors_reply_t> r(
      xcb_randr_get_monitors_reply(Connection_, xcb_randr_get_monitors(Connection_, Root_, 1), &rError));
  if (!r) return out;
  for (xcb_randr_monitor_info_iterator_t it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
       xcb_randr_monitor_info_next(&it)) {
    TMonitorInfo m;
    m.Primary = it.data->primary;
    // Right and Bottom are exclusive: a 1920 pixel wide monitor at x 1920 ends at 3840, where a
    // third would begin.
    m.Rect = {it.data->x, it.data->y, it.data->x + it.data->width, it.data->y + it.data->height};
    TError nameError;
    TReply<xcb_get_atom_name_reply_t> name(
        xcb_get_atom_name_reply(Connection_, xcb_get_atom_name(Connection_, it.data->name), &nameError));
    if (name) m.Name.assign(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
    out.push_back(m);
  }
  return out;
}

void TX11Screen::WatchWindow(uint32_t Window) {
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  // The mask replaces whatever this connection selected on the window before, while other clients'
  // selections stay. Calling this for the root would therefore drop the events WatchRoot asked
  // for.
  xcb_change_window_attributes(Connection_, Window, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(Connection_);
}

void TX11Screen::WatchRoot() {
  const uint32_t mask =
      XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(Connection_, Root_, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(Connection_);
}

xcb_generic_event_t* TX11Screen::PollEvent() {
  // The held event is older than anything still in XCB's queue, so it goes out first to keep the
  // order.
  if (Queued_) return std::exchange(Queued_, nullptr);
  return Connection_ ? xcb_poll_for_event(Connection_) : nullptr;
}

bool TX11Screen::HasQueuedEvent() {
  // Looks only at events already read, never at the socket. XCB has no way to peek, so the event
  // is taken out and kept for the next PollEvent; while one is held, no second one is taken.
  if (!Queued_ && Connection_) Queued_ = xcb_poll_for_queued_event(Connection_);
  return Queued_ != nullptr;
}

void TX11Screen::Flush() {
  if (Connection_) xcb_flush(Connection_);
}
