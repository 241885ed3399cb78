// Fake D-Bus services on a GLib main loop of their own.
#include "tests/support/dbus_fake.h"

#include "tests/support/display.h"

#include <gio/gio.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

// Runs a fake D-Bus service on a thread with its own GLib context, answering calls from a table of
// canned replies and recording them. The constructor fills in the settings, starts Run and waits
// until the setup has succeeded or failed. Run connects, registers the objects, takes the bus name
// and then serves OnCall from its loop until the destructor asks it to quit. M guards what the two
// threads share after the start: the recorded calls and the outcome of the setup.
struct TFakeDBusService::TState {
  std::string BusName, ObjectPath, Xml;
  std::map<std::string, std::string> Replies;

  mutable std::mutex M;
  std::condition_variable Cv;
  bool Started = false;
  bool Ok = false;
  std::string Error;
  std::vector<TCall> Calls;

  GMainContext* Context = nullptr;
  GMainLoop* Loop = nullptr;
  std::thread Thread;

  // Runs on the service's thread for each incoming call, and every path answers the invocation
  // exactly once, so the caller is not left waiting.
  static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar* Interface,
                     const gchar* Method, GVariant* Parameters, GDBusMethodInvocation* Invocation,
                     gpointer Data) {
    auto* s = static_cast<TState*>(Data);
    gchar* args = g_variant_print(Parameters, FALSE);
    std::string reply;
    bool haveReply = false;
    {
      std::lock_guard<std::mutex> lock(s->M);
      // Recorded before the answer goes out, so a caller that has its reply can already find the
      // call in Calls().
      s->Calls.push_back({Interface, Method, args});
      // Replies are looked up by method name alone, so methods of the same name in two interfaces
      // share one.
      auto it = s->Replies.find(Method);
      if (it != s->Replies.end()) {
        reply = it->second;
        haveReply = true;
      }
    }
    g_free(args);
    const GDBusMethodInfo* info = g_dbus_method_invocation_get_method_info(Invocation);
    // out_args is a null-terminated array, so a first entry means that the method returns
    // something. A method that returns nothing needs no canned reply and gets an empty one.
    const bool hasOut = info && info->out_args && info->out_args[0];
    if (!haveReply && !hasOut) {
      g_dbus_method_invocation_return_value(Invocation, nullptr);
      return;
    }
    if (!haveReply) {
      g_dbus_method_invocation_return_dbus_error(Invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "the fake service has no answer for this method");
      return;
    }
    GError* error = nullptr;
    // The reply is GVariant text and must be a tuple, even for one value: "(true,)" or "('name',
    // uint32 3)". Text that does not parse goes back to the caller as a D-Bus error.
    GVariant* value = g_variant_parse(nullptr, reply.c_str(), nullptr, nullptr, &error);
    if (!value) {
      g_dbus_method_invocation_return_dbus_error(Invocation, "org.freedesktop.DBus.Error.Failed",
                                                 error ? error->message : "bad reply");
      if (error) g_error_free(error);
      return;
    }
    g_dbus_method_invocation_return_value(Invocation, value);
  }

  void Run() {
    // GDBus delivers calls to the context that was the thread's default when the object was
    // registered. Without this line they would go to the global context, which this thread does
    // not run.
    g_main_context_push_thread_default(Context);
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* node = nullptr;
    std::vector<guint> ids;
    std::string error;
    GError* gerror = nullptr;
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address) {
      error = "no session bus (make a TDBusSession first)";
    } else {
      // Opens a connection of its own instead of sharing the process's session bus connection, so
      // it can be closed below without affecting other users.
      bus = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &gerror);
      if (bus) node = g_dbus_node_info_new_for_xml(Xml.c_str(), &gerror);
      if (node) {
        static const GDBusInterfaceVTable vtable = {&TState::OnCall, nullptr, nullptr, {}};
        // Every interface in the XML is registered at the same object path. A failure sets gerror,
        // which also keeps the name from being requested.
        for (GDBusInterfaceInfo** i = node->interfaces; i && *i; ++i) {
          const guint id =
              g_dbus_connection_register_object(bus, ObjectPath.c_str(), *i, &vtable, this, nullptr, &gerror);
          if (!id) break;
          ids.push_back(id);
        }
      }
      if (bus && node && !gerror) {
        // The name is requested last, so a client that sees it on the bus finds the objects
        // already there.
        GVariant* r = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", BusName.c_str(), 4u /*DO_NOT_QUEUE*/), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &gerror);
        if (r) {
          guint32 result = 0;
          g_variant_get(r, "(u)", &result);
          g_variant_unref(r);
          // 1 means this connection now owns the name. Since the request does not queue, a name
          // held by someone else is reported at once as an error.
          if (result != 1) error = "the name " + BusName + " is taken";
        }
      }
      if (gerror) error = gerror->message;
    }
    if (gerror) g_error_free(gerror);
    {
      // Error and Ok are set under the same lock as Started, so the waiting constructor wakes to a
      // complete outcome.
      std::lock_guard<std::mutex> lock(M);
      Started = true;
      Ok = error.empty();
      Error = error;
    }
    Cv.notify_all();
    // After a failed setup the loop is skipped, and the cleanup below copes with whatever part was
    // made.
    if (error.empty()) g_main_loop_run(Loop);
    for (guint id : ids) g_dbus_connection_unregister_object(bus, id);
    if (node) g_dbus_node_info_unref(node);
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    // Let the last callbacks of the connection run before the context goes.
    while (g_main_context_iteration(Context, FALSE)) {
    }
    g_main_context_pop_thread_default(Context);
  }
};

TFakeDBusService::TFakeDBusService(std::string BusName, std::string ObjectPath, std::string InterfaceXml,
                                   std::map<std::string, std::string> Replies)
    : S_(std::make_unique<TState>()) {
  S_->BusName = std::move(BusName);
  S_->ObjectPath = std::move(ObjectPath);
  S_->Xml = std::move(InterfaceXml);
  S_->Replies = std::move(Replies);
  S_->Context = g_main_context_new();
  S_->Loop = g_main_loop_new(S_->Context, FALSE);
  // The thread holds a plain pointer to the state, which stays valid because the destructor joins
  // before S_ is freed.
  S_->Thread = std::thread([s = S_.get()] { s->Run(); });
  std::unique_lock<std::mutex> lock(S_->M);
  // The predicate covers a thread that finishes its setup before this wait begins, as well as
  // spurious wakeups.
  S_->Cv.wait(lock, [&] { return S_->Started; });
}

TFakeDBusService::~TFakeDBusService() {
  // The quit is sent through the context so that the loop itself runs it. Called directly, it
  // could come before g_main_loop_run and be lost, leaving join waiting forever.
  g_main_context_invoke(
      S_->Context,
      [](gpointer Loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(Loop));
        return G_SOURCE_REMOVE;
      },
      S_->Loop);
  S_->Thread.join();
  // Released only after the join, as Run uses both until it returns.
  g_main_loop_unref(S_->Loop);
  g_main_context_unref(S_->Context);
}

bool TFakeDBusService::Ok() const {
  std::lock_guard<std::mutex> lock(S_->M);
  return S_->Ok;
}

// Returns a reference without locking: Error is written once, before the constructor returns. The
// reference is valid as long as the service.
const std::string& TFakeDBusService::Error() const { return S_->Error; }

std::vector<TFakeDBusService::TCall> TFakeDBusService::Calls() const {
  std::lock_guard<std::mutex> lock(S_->M);
  return S_->Calls;
}

// Counts all calls since the service started, to any method, not just those made after this one
// began.
bool TFakeDBusService::WaitForCalls(size_t Count, int TimeoutMs) const {
  return WaitUntil([&] { return Calls().size() >= Count; }, TimeoutMs);
}
