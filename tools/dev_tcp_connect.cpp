// pulsarin-dev tcp-connect: one TCP connect through the asynchronous engine, as a TCP probe makes it.
#include "base/date_time.h"
#include "base/strings.h"
#include "netlib/net/async.h"
#include "netlib/net/resolver_async.h"
#include "netlib/net/sys.h"
#include "tools/commands.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

// Resolves a host and tries its endpoints one after another until one accepts a TCP connection.
// DevTcpConnect polls the resolver, takes the endpoints and calls TryEndpoint for each, which runs
// an engine of its own and returns a TConnectOutcome; the first success ends the command with 0,
// and 1 means that none connected. The time limit starts afresh for the look-up and for each
// endpoint, so 5000 ms and three endpoints can add up to about 20 seconds.
enum TConnectOutcome { tcConnected, tcRefused, tcTimedOut, tcFailed };

// Connects to one endpoint, pumping the engine until OnConnect, OnError or the deadline.
TConnectOutcome TryEndpoint(const TEndpoint& Ep, int TimeoutMs, int32_t& Code) {
  TVantroAsyncEngine engine;
  TVantroAsyncTcp* h = engine.NewTcp();
  bool connected = false, failed = false;
  Code = 0;
  // Both handlers are set before Connect, so that a result reported during that call is not
  // missed.
  h->OnConnect = [&](TVantroAsyncHandle*) { connected = true; };
  h->OnError = [&](TVantroAsyncHandle*, int32_t C) {
    failed = true;
    Code = C;
  };
  h->Connect(Ep);
  const uint64_t deadline = GetTickCount64() + static_cast<uint64_t>(TimeoutMs);
  while (!connected && !failed) {
    const uint64_t now = GetTickCount64();
    // Leaves Code at 0, as no system error is involved. The test also keeps the unsigned
    // subtraction below from wrapping round.
    if (now >= deadline) return tcTimedOut;
    // Waits for what is left, but at most 250 ms a turn: with 1000 ms left it passes 250, with 100
    // ms left it passes 100.
    engine.Poll(static_cast<int32_t>(std::min<uint64_t>(deadline - now, 250)));
  }
  if (connected) return tcConnected;
  if (Code == ECONNREFUSED) return tcRefused;
  // The system's own timeout gives the same outcome as the deadline above.
  if (Code == ETIMEDOUT) return tcTimedOut;
  return tcFailed;
}

std::string Show(const TEndpoint& Ep) {
  // The brackets keep the colons of an IPv6 address apart from the one before the port: [::1]:443.
  return Ep.IsIPv6 ? "[" + Ep.Address + "]:" + std::to_string(Ep.Port)
                   : Ep.Address + ":" + std::to_string(Ep.Port);
}

}  // namespace

int DevTcpConnect(std::span<char*> Args) {
  int timeoutMs = 5000;
  std::string host, portText;
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string a = Args[i];
    if (a == "--timeout" && i + 1 < Args.size()) {
      // Text that is not a number becomes -1, which the timeoutMs < 1 check below turns into the
      // usage message.
      timeoutMs = StrToIntDef(Args[++i], -1);
    } else if (host.empty()) {
      host = a;
    } else if (portText.empty()) {
      portText = a;
    } else {
      // One positional argument too many: emptying host makes the check after the loop print the
      // usage message.
      host.clear();
      break;
    }
  }
  const int port = StrToIntDef(portText, -1);
  if (host.empty() || port < 1 || port > 65535 || timeoutMs < 1) {
    std::fprintf(stderr, "usage: pulsarin-dev tcp-connect HOST PORT [--timeout MS]\n");
    return 2;
  }
  // A bracketed IPv6 literal is accepted as it is written in URLs.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

  TVantroAsyncResolver resolver(1);
  TVantroResolveHandle* rh = resolver.Resolve(host, static_cast<uint16_t>(port), false);
  const uint64_t resolveDeadline = GetTickCount64() + static_cast<uint64_t>(timeoutMs);
  while (resolver.Status(rh) == kResolvePending && GetTickCount64() < resolveDeadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Read again after the loop, so an answer that came during the last sleep still counts. Status
  // and endpoints are both taken before Release, after which the handle is not used.
  const uint8_t status = resolver.Status(rh);
  const TEndpointArray endpoints = resolver.TakeEndpoints(rh);
  resolver.Release(rh);
  if (status != kResolveResolved) {
    // Still pending at this point means that the deadline ended the wait, not that the look-up
    // failed.
    std::printf("unresolved: cannot resolve \"%s\"%s\n", host.c_str(),
                status == kResolvePending ? " in time" : "");
    return 1;
  }
  for (const TEndpoint& ep : endpoints) {
    int32_t code = 0;
    switch (TryEndpoint(ep, timeoutMs, code)) {
      case tcConnected:
        std::printf("connected: %s\n", Show(ep).c_str());
        return 0;
      case tcRefused:
        std::printf("refused: %s [%d]: %s\n", Show(ep).c_str(), code, SysErrorText(code).c_str());
        break;
      case tcTimedOut:
        std::printf("timed out: %s after %d ms\n", Show(ep).c_str(), timeoutMs);
        break;
      case tcFailed:
        std::printf("failed: %s [%d]: %s\n", Show(ep).c_str(), code, SysErrorText(code).c_str());
        break;
    }
  }
  return 1;
}
