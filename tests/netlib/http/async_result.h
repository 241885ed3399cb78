// The outcome of an asynchronous HTTP request copied out of its callbacks, and the loop that pumps the
// manager and its engine as the probe scheduler does, for the tests against real web servers.
#pragma once

#include "base/date_time.h"
#include "netlib/http/async.h"
#include "netlib/net/async.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

struct THttpResult {
  bool Finished = false;
  bool Ok = false;
  int Status = 0;
  std::string Body;
  std::string Error;
  TVantroHttpHeaders Headers;
};

// Sets R's callbacks to fill Out: the status, body and header fields when it is done, the error text when
// it fails.
inline void WatchResult(TVantroHttpAsyncRequest* R, THttpResult& Out) {
  R->OnDone = [&Out](TVantroHttpAsyncRequest* S) {
    Out.Finished = Out.Ok = true;
    Out.Status = S->StatusCode();
    Out.Body = S->ResponseText();
    for (int i = 0; i < S->ResponseHeaders().Count(); ++i)
      Out.Headers.Add(S->ResponseHeaders().NameAt(i), S->ResponseHeaders().ValueAt(i));
  };
  R->OnError = [&Out](TVantroHttpAsyncRequest* S) {
    Out.Finished = true;
    Out.Error = S->ErrorText();
  };
}

// Services Http and polls Engine in slices of at most 20 ms until Finished holds or TimeoutMs has passed.
inline void PumpHttpUntil(TVantroAsyncEngine& Engine, TVantroHttpAsync& Http,
                          const std::function<bool()>& Finished, uint64_t TimeoutMs) {
  const uint64_t until = GetTickCount64() + TimeoutMs;
  while (!Finished() && GetTickCount64() < until) {
    const int32_t wait = std::min(Http.Service(GetTickCount64()), 20);
    if (Finished()) break;
    if (Engine.HandleCount() > 0)
      Engine.Poll(wait);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
