// Calls to services on the user's D-Bus session bus (the file manager, the desktop portal).
//
// Each TSessionBus is a private connection of its own, opened for a few calls and closed again, so that
// callers on any thread keep no shared state and a bus that went away is never reused. There is no bus when
// DBUS_SESSION_BUS_ADDRESS is unset and $XDG_RUNTIME_DIR/bus does not exist: no bus daemon is started here.
#pragma once

#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;
typedef struct _GVariantType GVariantType;

class TSessionBus {
 public:
  // Connects within TimeoutMs at most; Ok() false with the reason in Error() otherwise.
  TSessionBus();
  ~TSessionBus();
  TSessionBus(const TSessionBus&) = delete;
  TSessionBus& operator=(const TSessionBus&) = delete;

  bool Ok() const { return Connection_ != nullptr; }
  const std::string& Error() const { return Error_; }

  // One method call; the reply (owned by the caller, g_variant_unref) or null with the reason in Error().
  // Parameters (floating references are taken) may be null. ReplyType null accepts any reply.
  GVariant* Call(const char* Destination, const char* Path, const char* Interface, const char* Method,
                 GVariant* Parameters, const GVariantType* ReplyType, int TimeoutMs);

  // The address a connection would use; empty when there is no bus.
  static std::string Address();

 private:
  GDBusConnection* Connection_ = nullptr;
  std::string Error_;
};
