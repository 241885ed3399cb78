// pulsarin-dev fetch: one GET (or HEAD) over plain HTTP through the asynchronous client, pumped the way the
// probe scheduler pumps it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "base/date_time.h"
#include "base/strings.h"
#include "netlib/async.h"
#include "netlib/http_async.h"
#include "tools/commands.h"

int DevFetch(std::span<char*> Args) {
  std::string url;
  bool head = false;
  int timeoutMs = 10000;
  bool bad = false;
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string a = Args[i];
    if (a == "--head") {
      head = true;
    } else if (a == "--timeout" && i + 1 < Args.size()) {
      timeoutMs = StrToIntDef(Args[++i], -1);
    } else if (url.empty() && !a.starts_with("--")) {
      url = a;
    } else {
      bad = true;
    }
  }
  if (bad || url.empty() || timeoutMs < 1) {
    std::fprintf(stderr, "usage: pulsarin-dev fetch URL [--head] [--timeout MS]\n");
    return 2;
  }

  TVantroAsyncEngine engine;
  TVantroHttpAsync http(&engine);
  http.Timeout = timeoutMs;
  http.ConnectTimeout = std::min(timeoutMs, 5000);
  http.TotalTimeout = timeoutMs;
  bool finished = false;
  int rc = 1;
  TVantroHttpAsyncRequest* request = head ? http.Head(url) : http.Get(url);
  request->OnDone = [&](TVantroHttpAsyncRequest* R) {
    finished = true;
    rc = 0;
    std::printf("HTTP %d %s\n", R->StatusCode(), R->ReasonPhrase().c_str());
    const TVantroHttpHeaders& h = R->ResponseHeaders();
    for (int i = 0; i < h.Count(); ++i) std::printf("%s: %s\n", h.NameAt(i).c_str(), h.ValueAt(i).c_str());
    std::printf("body: %zu bytes\n", R->Body().size());
  };
  request->OnError = [&](TVantroHttpAsyncRequest* R) {
    finished = true;
    std::printf("error: %s\n", R->ErrorText().c_str());
  };
  // The request's own time-outs end it; this bound only guards against a fault in them.
  const uint64_t until = GetTickCount64() + static_cast<uint64_t>(timeoutMs) + 5000;
  while (!finished && GetTickCount64() < until) {
    const int32_t wait = std::min(http.Service(GetTickCount64()), 50);
    if (finished) break;
    if (engine.HandleCount() > 0)
      engine.Poll(wait);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(std::max(wait, 1)));
  }
  if (!finished) std::printf("error: no result in time\n");
  return rc;
}
