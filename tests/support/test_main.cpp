// The main of every test binary: the whole process runs with HOME and the XDG folders in a temporary folder,
// away from the developer's display and session bus.
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
  // Number formatting must not depend on the environment's locale.
  std::setlocale(LC_ALL, "C");
  // Texts are compared in English whatever the developer's own language is.
  setenv("LC_ALL", "C.UTF-8", 1);
  unsetenv("LANGUAGE");
  // No test reaches the developer's desktop: windows go to a test display (tests/support/display.h), bus
  // calls to a private bus (TDBusSession).
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) unsetenv(name);
  testing::InitGoogleTest(&argc, argv);
  auto home = std::make_unique<TTempXdgHome>();
  const int rc = RUN_ALL_TESTS();
  home.reset();
  return rc;
}
