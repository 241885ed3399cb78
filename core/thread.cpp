// The waitable thread's guarded loop.
#include "core/thread.h"

#include <exception>

#include "base/log.h"

void TWaitableThread::Execute() {
  try {
    Run();
  } catch (const std::exception& e) {
    LogError("thread", e.what());
  } catch (...) {
    LogError("thread", "unknown exception");
  }
}
