// The waitable thread's guarded loop.
#include "core/thread.h"

#include "base/log.h"

#include <exception>

// Runs the derived class's loop and logs any exception that escapes it, which then ends the thread
// normally.
void TWaitableThread::Execute() {
  try {
    Run();
  } catch (const std::exception& e) {
    LogError("thread", e.what());
  } catch (...) {
    LogError("thread", "unknown exception");
  }
}
