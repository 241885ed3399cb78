// Private connections to the session bus.
#include "desktop/internal/session_bus.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>

// Opens one private connection to the session bus and makes blocking method calls on it. The
// constructor asks Address for the bus and connects; Call then sends one request and waits for its
// reply. Nothing is thrown: a failure leaves a null connection or a null reply, with the reason in
// Error_. A later successful call does not clear Error_, so the result decides, not the text.
std::string TSessionBus::Address() {
  const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (env && *env) return env;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') {
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    if (stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + socket;
  }
  return {};
}

TSessionBus::TSessionBus() {
  const std::string address = Address();
  if (address.empty()) {
    Error_ = "no session bus";
    return;
  }
  GError* error = nullptr;
  // The first flag makes this end the client of the authentication handshake; the second makes GIO
  // register with the bus daemon, without which calls to named services are not routed.
  Connection_ = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!Connection_) {
    Error_ = error ? error->message : "cannot connect to the session bus";
    if (error) g_error_free(error);
  }
}

TSessionBus::~TSessionBus() {
  if (!Connection_) return;
  g_dbus_connection_close_sync(Connection_, nullptr, nullptr);
  g_object_unref(Connection_);
}

GVariant* TSessionBus::Call(const char* Destination, const char* Path, const char* Interface,
                            const char* Method, GVariant* Parameters, const GVariantType* ReplyType,
                            int TimeoutMs) {
  if (!Connection_) {
    // Sinking and then releasing frees a floating Parameters, so the caller hands it over here
    // just as in a real call.
    if (Parameters) g_variant_unref(g_variant_ref_sink(Parameters));
    return nullptr;
  }
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(Connection_, Destination, Path, Interface, Method, Parameters, ReplyType,
                                  G_DBUS_CALL_FLAGS_NONE, TimeoutMs, nullptr, &error);
  if (!reply) {
    Error_ = error ? error->message : "the call failed";
    if (error) g_error_free(error);
  }
  return reply;
}
