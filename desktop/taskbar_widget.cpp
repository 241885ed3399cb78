// Placing the panel widget beside the system tray and following the panel.
#include "desktop/taskbar_widget.h"

#include "base/log.h"
#include "core/settings.h"
#include "desktop/taskbar.h"
#include "desktop/taskbar_form.h"

#include <gdk/gdk.h>
#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The deleter of Form_. Destroy may put off the real deletion of a top-level window, so the
// callbacks into the element are cut first: the form can outlive the element.
void DestroyForm(TfmTaskbar* Form) {
  if (!Form) return;
  Form->OnClick = nullptr;
  Form->OnResized = nullptr;
  Form->PopupMenu = nullptr;
  Form->Hide();
  Form->Destroy();
}

// Also serves as an error code: Initialise and HandleXEvents compare the exception's text with it
// to tell a missing panel from a real failure.
constexpr const char* kNotFound = "Taskbar not found";

}  // namespace

// Starts the automation only; the window is made later, when its callback runs Initialise.
// Callbacks hold a weak reference to Self_, so one that arrives after destruction does nothing.
TTaskbarElement::TTaskbarElement(TReadyEvent OnReady)
    : OnReady_(std::move(OnReady)),
      Form_(nullptr, &DestroyForm),
      Self_(std::make_shared<TTaskbarElement*>(this)) {
  std::weak_ptr<TTaskbarElement*> weak = Self_;
  Automation_ = std::make_unique<TAutomation>([weak] {
    if (auto self = weak.lock()) (*self)->Initialise();
  });
  Automation_->MonitorName = GetSettingsManager().ReadString("TASKBAR_MONITOR", "");
  Automation_->OnChange = [weak](TAutomation&) {
    // The form may be touched on the GUI thread only, so the change is queued there, and the
    // element is looked up when the call runs, not when it is queued.
    QueueToGuiThread([weak] {
      if (auto self = weak.lock()) {
        try {
          (*self)->UpdateLayout();
        } catch (const std::exception& e) {
          LogError("TTaskbarElement", e.what());
        }
      }
    });
  };
  Automation_->Start();
}

TTaskbarElement::~TTaskbarElement() {
  Self_.reset();  // queued calls find nothing from here on
  // The source's callbacks use Watch_ through a plain pointer to this element, so it must go while
  // both still exist. The same holds for the screen signal below.
  if (WatchSource_) g_source_remove(WatchSource_);
  if (CompositedHandler_) g_signal_handler_disconnect(gdk_screen_get_default(), CompositedHandler_);
  try {
    DestroyWidgetForm();
  } catch (const std::exception& e) {
    LogError("TTaskbarElement", e.what());
  }
  Automation_.reset();
}

void TTaskbarElement::Initialise() {
  if (Initialised_) return;
  // Set before the work, so a failed start is not repeated by a second call.
  Initialised_ = true;
  try {
    // Comes before Rebuild, because FindTaskbar registers the panel's windows with Watch_, and
    // because a panel that appears later is noticed through it.
    WatchX();
    try {
      Rebuild();
    } catch (const ETaskbarException& e) {
      // No panel yet: the widget comes when one appears (watched above), it is not switched off.
      if (std::string(e.what()) != kNotFound) throw;
    }
    if (OnReady_) OnReady_(*this);
    // Handles events that came in during the set-up.
    HandleXEvents();
  } catch (const std::exception& e) {
    LogError("TTaskbarElement", e.what());
    std::weak_ptr<TTaskbarElement*> weak = Self_;
    // Queued so that the handler runs after Initialise has returned; the weak reference covers an
    // element destroyed in between.
    QueueToGuiThread([weak] {
      if (auto self = weak.lock())
        if ((*self)->OnFailure) (*self)->OnFailure(*self);
    });
  }
}

// The order matters: FindTaskbar sets the orientation the form is built with. If it finds no panel
// it throws before the existing form is touched.
void TTaskbarElement::Rebuild() {
  FindTaskbar();
  CreateWidgetForm();
  UpdateLayout();
}

void TTaskbarElement::FindTaskbar() {
  TMultimonTray& tray = MultimonTray();
  tray.Refresh();
  {
    // The item belongs to the tray object, so what is needed from it is copied while the lock is
    // held.
    TMultimonTrayReadLock lock(tray);
    const TTaskbarLayoutItem* item = tray.FindByName(GetSettingsManager().ReadString("TASKBAR_MONITOR", ""));
    if (!item) throw ETaskbarException(kNotFound);
    TaskbarWnd_ = item->Window;
    IsPrimary_ = item->Primary;
    TaskbarRect_ = item->Rect;
    TrayWnd_ = item->TrayWindow;
    TrayRect_ = item->TrayRect;
  }
  // A panel wider than high, or square, counts as horizontal.
  Vertical_ = TaskbarRect_.Width() < TaskbarRect_.Height();
  Rewatch();
}

void TTaskbarElement::CreateWidgetForm() {
  DestroyWidgetForm();
  TSettingsManager& settings = GetSettingsManager();
  // Both sizes are read, but UpdateLayout uses only the one along the panel: the height on a
  // vertical panel, the width otherwise.
  WidgetWidth_ = settings.ReadInteger("TASKBAR_WIDTH", 100);
  WidgetHeight_ = settings.ReadInteger("TASKBAR_HEIGHT", 100);
  Form_.reset(new TfmTaskbar(Vertical_));
  Form_->PopupMenu = PopupMenu;
  Form_->OnClick = [this] {
    if (OnShowMainWindow) OnShowMainWindow();
  };
  Form_->OnResized = [this](bool UserDrag) { FormResized(UserDrag); };
  // A remade form gets the last list at once instead of waiting for the next update; before the
  // first update this is nullptr.
  Form_->SetSnapshots(Snapshots_.get());
  // Placed before Show, so the window does not first appear somewhere else.
  UpdateLayout();
  Form_->Show();
}

void TTaskbarElement::DestroyWidgetForm() {
  Form_.reset();
  Placed_ = {};
}

TScreenRect TTaskbarElement::FitBesideTray(int Size) {
  // The tray's place in the panel; a panel without the tray: its far end.
  TScreenRect t = TrayRect_;
  if (!TrayWnd_ || t.Empty())
    t = Vertical_
            ? TScreenRect{TaskbarRect_.Left, TaskbarRect_.Bottom, TaskbarRect_.Right, TaskbarRect_.Bottom}
            : TScreenRect{TaskbarRect_.Right, TaskbarRect_.Top, TaskbarRect_.Right, TaskbarRect_.Bottom};
  TScreenRect r;
  int room = 0;
  if (Vertical_) {
    r = {t.Left, t.Top - Size, t.Right, t.Top};
    room = t.Top - Size - TaskbarRect_.Top;
  } else {
    // The widget ends where the tray begins. With the tray at 1700, a panel starting at 0 and Size
    // 100 it covers 1600 to 1700, with a room of 1600 before it.
    r = {t.Left - Size, t.Top, t.Left, t.Bottom};
    room = t.Left - Size - TaskbarRect_.Left;
  }
  // Some of the panel must stay free before the widget: a tray at 100 with Size 100 leaves a room
  // of 0 and is refused.
  if (room <= 0 && Size > 0) throw ETaskbarException("Taskbar layout produced invalid dimensions");
  return r;
}

void TTaskbarElement::UpdateLayout() {
  if (!Form_) return;
  // The panel and the tray as they are now.
  if (Watch_ && Watch_->Ok()) {
    // A window that gives no rectangle now keeps its last known one.
    if (const std::optional<TScreenRect> r = Watch_->ViewableRect(TaskbarWnd_)) TaskbarRect_ = *r;
    if (TrayWnd_)
      if (const std::optional<TScreenRect> r = Watch_->ViewableRect(TrayWnd_)) TrayRect_ = *r;
  }
  TScreenRect bounds;
  if (Vertical_) {
    const TScreenRect r = FitBesideTray(WidgetHeight_);
    bounds = {TaskbarRect_.Left + 2, r.Top, TaskbarRect_.Left + 2 + (r.Width() - 4), r.Bottom};
  } else {
    const TScreenRect r = FitBesideTray(WidgetWidth_);
    // Two pixels are left free at the panel's top and the height is 4 less than the tray's: a
    // panel at 1040 with a tray 40 high gives 1042 to 1078.
    bounds = {r.Left, TaskbarRect_.Top + 2, r.Right, TaskbarRect_.Top + 2 + (r.Height() - 4)};
  }
  Placed_ = bounds;
  Form_->SetSize(bounds.Left, bounds.Top, std::max(1, bounds.Width()), std::max(1, bounds.Height()));
}

void TTaskbarElement::FormResized(bool UserDrag) {
  if (!Form_) return;
  try {
    const wxSize size = Form_->GetSize();
    WidgetWidth_ = size.x;
    WidgetHeight_ = size.y;
    // Only a size the user dragged is saved, and only the one along the panel, since the other
    // follows from the panel.
    if (UserDrag) {
      TSettingsManager& settings = GetSettingsManager();
      if (Vertical_)
        settings.WriteInteger("TASKBAR_HEIGHT", WidgetHeight_);
      else
        settings.WriteInteger("TASKBAR_WIDTH", WidgetWidth_);
      settings.Save();
    }
    // Puts the window back against the tray with its new size.
    UpdateLayout();
  } catch (const std::exception& e) {
    LogError("TTaskbarElement", e.what());
  }
}

void TTaskbarElement::UpdateSnapshots(THostSnapshotList List) {
  if (!Form_) return;  // dropped without a window
  // This frees the list the form still points to, so the form must get the new one before anything
  // can paint.
  Snapshots_ = std::make_unique<THostSnapshotList>(std::move(List));
  Form_->SetSnapshots(Snapshots_.get());
}

bool TTaskbarElement::AutomationReady() const { return Automation_ && Automation_->Ready(); }
bool TTaskbarElement::CanAnchorLeft() const { return Automation_ && Automation_->CanLeft(); }
bool TTaskbarElement::CanAnchorRight() const { return Automation_ && Automation_->CanRight(); }

void TTaskbarElement::WatchX() {
  Watch_ = std::make_unique<TX11Screen>();
  // Without a usable connection Watch_ stays null, which the other methods check: the widget still
  // works but gets no events from the panel.
  if (!Watch_->Ok()) {
    Watch_.reset();
    return;
  }
  Watch_->WatchRoot();
  // A main-loop source that runs HandleXEvents when the connection's descriptor is readable, and also when
  // events already wait in its queue (read in while a reply was awaited), which the descriptor does not show.
  struct TSource {
    // Must be the first member: GLib allocates the whole structure but hands out a GSource
    // pointer, which is cast back.
    GSource Base;
    TTaskbarElement* Element;
    gpointer Tag;
  };
  // Static, because GLib keeps the pointer to this table for as long as the source lives.
  static GSourceFuncs funcs = {[](GSource* S, gint* Timeout) -> gboolean {
                                 *Timeout = -1;
                                 // True skips the wait and dispatches at once; otherwise the loop
                                 // waits for the descriptor, with no time limit from this source.
                                 return reinterpret_cast<TSource*>(S)->Element->Watch_->HasQueuedEvent();
                               },
                               [](GSource* S) -> gboolean {
                                 auto* s = reinterpret_cast<TSource*>(S);
                                 return (g_source_query_unix_fd(S, s->Tag) & G_IO_IN) ||
                                        s->Element->Watch_->HasQueuedEvent();
                               },
                               [](GSource* S, GSourceFunc, gpointer) -> gboolean {
                                 reinterpret_cast<TSource*>(S)->Element->HandleXEvents();
                                 return G_SOURCE_CONTINUE;
                               },
                               nullptr,
                               nullptr,
                               nullptr};
  // Per-pixel alpha needs a window made for it: a compositing manager that comes or goes means a new one.
  if (GdkScreen* screen = gdk_screen_get_default())
    CompositedHandler_ =
        g_signal_connect(screen, "composited-changed", G_CALLBACK(+[](GdkScreen*, gpointer Data) {
                           auto* self = static_cast<TTaskbarElement*>(Data);
                           // Without a form there is nothing to remake; one made later reads the
                           // compositing state itself.
                           if (!self->Form_) return;
                           try {
                             self->Rebuild();
                           } catch (const std::exception& e) {
                             LogError("TTaskbarElement", e.what());
                           }
                         }),
                         this);
  GSource* source = g_source_new(&funcs, sizeof(TSource));
  auto* s = reinterpret_cast<TSource*>(source);
  // Both fields must be filled before the source is attached, since its functions read them.
  s->Element = this;
  s->Tag = g_source_add_unix_fd(source, Watch_->Fd(), G_IO_IN);
  WatchSource_ = g_source_attach(source, nullptr);
  // The main context holds its own reference now; the destructor removes the source by its id.
  g_source_unref(source);
}

void TTaskbarElement::KeepAbovePanel() {
  const uint32_t widget = Form_ ? Form_->XWindow() : 0;
  if (!Watch_ || !widget || !TaskbarWnd_) return;
  // Ordered from bottom to top, so a smaller position means further down: with the widget at 0 and
  // the panel at 1 the widget is covered.
  const std::vector<uint32_t> order = Watch_->StackingList();
  const auto panel = std::find(order.begin(), order.end(), TaskbarWnd_);
  const auto self = std::find(order.begin(), order.end(), widget);
  if (order.empty()) {
    // No window manager: the panel's configure event says it moved in the stack; go above it again.
    Watch_->RestackAbove(widget, TaskbarWnd_);
  } else if (panel != order.end() && self != order.end() && self < panel) {
    // Done only when the widget is really below. The change this makes to the stacking list comes
    // back as an event, which then finds the order right and ends there.
    Watch_->RestackAbove(widget, TaskbarWnd_);
    ++Restacks_;
  }
}

// Called after each search, as a restarted panel or tray has a new window id.
void TTaskbarElement::Rewatch() {
  if (!Watch_) return;
  if (TaskbarWnd_) Watch_->WatchWindow(TaskbarWnd_);
  if (TrayWnd_) Watch_->WatchWindow(TrayWnd_);
}

void TTaskbarElement::HandleXEvents() {
  if (!Watch_) return;
  try {
    const uint32_t clientList = Watch_->Atom("_NET_CLIENT_LIST");
    const uint32_t stacking = Watch_->Atom("_NET_CLIENT_LIST_STACKING");
    const uint32_t manager = Watch_->Atom("MANAGER");
    // The tray's selection is named after the screen: _NET_SYSTEM_TRAY_S0 on screen 0.
    const uint32_t traySelection =
        Watch_->Atom(("_NET_SYSTEM_TRAY_S" + std::to_string(Watch_->ScreenNumber())).c_str());
    // The loop only collects what happened; the work is done once after the queue is empty, so a
    // burst of events causes one rebuild or layout.
    bool panelGone = false, windowsChanged = false, trayRestarted = false, moved = false, restacked = false;
    while (xcb_generic_event_t* e = Watch_->PollEvent()) {
      // The top bit marks events sent by another client, as the tray's MANAGER message is; without
      // the mask those would match no case.
      switch (e->response_type & 0x7F) {
        case XCB_CONFIGURE_NOTIFY: {
          const auto* c = reinterpret_cast<xcb_configure_notify_event_t*>(e);
          if (c->window == TaskbarWnd_ || c->window == TrayWnd_) moved = true;
          if (c->window == TaskbarWnd_) restacked = true;  // without a window manager: raised itself
          break;
        }
        case XCB_DESTROY_NOTIFY: {
          const auto* d = reinterpret_cast<xcb_destroy_notify_event_t*>(e);
          if (d->window == TaskbarWnd_) panelGone = true;
          if (d->window == TrayWnd_) trayRestarted = true;
          break;
        }
        case XCB_UNMAP_NOTIFY: {
          const auto* u = reinterpret_cast<xcb_unmap_notify_event_t*>(e);
          // An unmapping can be reported through the parent as well; only the report made on the
          // panel's own window counts.
          if (u->window == TaskbarWnd_ && u->event == TaskbarWnd_) panelGone = true;
          break;
        }
        case XCB_MAP_NOTIFY:
          windowsChanged = true;
          break;
        case XCB_PROPERTY_NOTIFY:
          if (reinterpret_cast<xcb_property_notify_event_t*>(e)->atom == clientList) windowsChanged = true;
          if (reinterpret_cast<xcb_property_notify_event_t*>(e)->atom == stacking) restacked = true;
          break;
        case XCB_CLIENT_MESSAGE: {
          const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
          // The second data word of a MANAGER message names the selection that got a new owner.
          if (m->type == manager && m->format == 32 && m->data.data32[1] == traySelection)
            trayRestarted = true;
          break;
        }
        default:
          break;
      }
      // XCB hands over each event as allocated memory that the caller must free.
      std::free(e);
    }
    // Handled first: with the form gone, a window change noted in the same batch can lead straight
    // to a rebuild below.
    if (panelGone) {
      DestroyWidgetForm();
      TaskbarWnd_ = TrayWnd_ = 0;
    }
    // New windows matter only while there is no widget; a new tray matters in either case, as its
    // window id has changed.
    if (trayRestarted || (windowsChanged && !Form_)) {
      try {
        Rebuild();
      } catch (const ETaskbarException& e) {
        if (std::string(e.what()) != kNotFound) throw;
      }
    } else if (moved && Form_) {
      const std::optional<TScreenRect> r = Watch_->ViewableRect(TaskbarWnd_);
      // The form's orientation is fixed when it is made, so a panel going from 1920 by 40 to 40 by
      // 1080 needs a new form, not just a new place.
      if (r && (r->Width() < r->Height()) != Vertical_)
        Rebuild();  // the panel turned
      else
        UpdateLayout();
    }
    // Comes last, so that it checks the window that is there after a possible rebuild.
    if (restacked && Form_) KeepAbovePanel();
  } catch (const std::exception& e) {
    // What a failed rebuild or layout had done stays; the next event tries again.
    LogError("TTaskbarElement", e.what());
  }
}
