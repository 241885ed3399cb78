// Error lines on standard error.
#include "base/log.h"

#include <pthread.h>

#include <cstdio>
#include <ctime>

// Builds a time-stamped line in small stack buffers and writes it to standard error with one
// fprintf call.
void LogError(std::string_view Context, std::string_view Message) noexcept {
  char when[32] = "";
  time_t now = time(nullptr);
  struct tm tm {};
  if (localtime_r(&now, &tm)) strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  char thread[16] = "";
  pthread_getname_np(pthread_self(), thread, sizeof thread);
  // A string_view need not end in a NUL, so both texts are printed by length.
  std::fprintf(stderr, "%s [%s] %.*s: %.*s\n", when, thread, static_cast<int>(Context.size()), Context.data(),
               static_cast<int>(Message.size()), Message.data());
}
