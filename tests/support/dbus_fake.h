// A fake D-Bus service on the test's private session bus (TDBusSession, tests/support/display.h): a desktop
// service such as a file manager, a notification server or the desktop portal, as far as the program calls
// it.
//
//   TDBusSession bus;
//   TFakeDBusService files("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
//       R"(<node><interface name="org.freedesktop.FileManager1">
//            <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
//          </interface></node>)");
//   ... the code under test calls it ...
//   ASSERT_TRUE(files.WaitForCalls(1));
//   EXPECT_EQ(files.Calls()[0].Args, "(['file:///tmp/a%20b'], '')");
#pragma once

#include "tests/support/display.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class TFakeDBusService {
 public:
  struct TCall {
    std::string Interface;
    std::string Method;
    // The call's arguments in GVariant text form, such as "(['file:///a'], '')".
    std::string Args;
  };

  // Owns BusName on the session bus that DBUS_SESSION_BUS_ADDRESS names and serves one object at
  // ObjectPath with the interfaces of InterfaceXml (D-Bus introspection XML). Every method call is recorded
  // and answered from Replies: method name -> the out arguments in GVariant text form ("(uint32 7,)"); a
  // method without out arguments needs no reply; a method with out arguments and no reply gets the error
  // org.freedesktop.DBus.Error.Failed. The service runs on a thread of its own until the object goes.
  TFakeDBusService(std::string BusName, std::string ObjectPath, std::string InterfaceXml,
                   std::map<std::string, std::string> Replies = {});
  ~TFakeDBusService();
  TFakeDBusService(const TFakeDBusService&) = delete;
  TFakeDBusService& operator=(const TFakeDBusService&) = delete;

  bool Ok() const;
  const std::string& Error() const;
  std::vector<TCall> Calls() const;
  // Waits (pumping the test's events) until at least Count calls came.
  bool WaitForCalls(size_t Count, int TimeoutMs = kWaitMs) const;

 private:
  struct TState;
  std::unique_ptr<TState> S_;
};
