// pulsarin-dev fetch: one GET (or HEAD) over HTTP or HTTPS.
//
// http URLs, and https URLs with --insecure, go through the asynchronous client pumped the way the probe
// scheduler pumps it (probes do not verify certificates). https URLs without --insecure, and any URL with
// --blocking, go through the blocking client, which verifies the server's certificate against the system
// trust store (SSL_CERT_FILE / SSL_CERT_DIR name another) unless --insecure is given.
#include "base/date_time.h"
#include "base/strings.h"
#include "netlib/http/async.h"
#include "netlib/http/tls.h"
#include "netlib/http/tls_async.h"
#include "netlib/net/async.h"
#include "tools/commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

void PrintResponse(int Status, const std::string& Reason, const TVantroHttpHeaders& Headers,
                   size_t BodySize) {
  std::printf("HTTP %d %s\n", Status, Reason.c_str());
  for (int i = 0; i < Headers.Count(); ++i)
    std::printf("%s: %s\n", Headers.NameAt(i).c_str(), Headers.ValueAt(i).c_str());
  std::printf("body: %zu bytes\n", BodySize);
}

int FetchBlocking(const std::string& Url, bool Head, int TimeoutMs, bool Insecure) {
  TVantroHttpsClient client;
  client.VerifyPeer = !Insecure;
  client.Timeout = TimeoutMs;
  client.ConnectTimeout = std::min(TimeoutMs, 5000);
  client.TotalTimeout = TimeoutMs;
  if (!client.Request(Head ? "HEAD" : "GET", Url)) {
    std::printf("error: %s\n", client.LastError().c_str());
    return 1;
  }
  PrintResponse(client.StatusCode(), client.ReasonPhrase(), client.ResponseHeaders(), client.Body().size());
  return 0;
}

}  // namespace

int DevFetch(std::span<char*> Args) {
  std::string url;
  bool head = false;
  bool insecure = false;
  bool blocking = false;
  int timeoutMs = 10000;
  bool bad = false;
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string a = Args[i];
    if (a == "--head") {
      head = true;
    } else if (a == "--insecure") {
      insecure = true;
    } else if (a == "--blocking") {
      blocking = true;
    } else if (a == "--timeout" && i + 1 < Args.size()) {
      timeoutMs = StrToIntDef(Args[++i], -1);
    } else if (url.empty() && !a.starts_with("--")) {
      url = a;
    } else {
      bad = true;
    }
  }
  if (bad || url.empty() || timeoutMs < 1) {
    std::fprintf(stderr, "usage: pulsarin-dev fetch URL [--head] [--timeout MS] [--insecure] [--blocking]\n");
    return 2;
  }
  if (blocking || (!insecure && StartsText("https:", url)))
    return FetchBlocking(url, head, timeoutMs, insecure);

  TVantroAsyncEngine engine;
  TVantroHttpsAsync http(&engine);
  http.Timeout = timeoutMs;
  http.ConnectTimeout = std::min(timeoutMs, 5000);
  http.TotalTimeout = timeoutMs;
  bool finished = false;
  int rc = 1;
  TVantroHttpAsyncRequest* request = head ? http.Head(url) : http.Get(url);
  request->OnDone = [&](TVantroHttpAsyncRequest* R) {
    finished = true;
    rc = 0;
    PrintResponse(R->StatusCode(), R->ReasonPhrase(), R->ResponseHeaders(), R->Body().size());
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
