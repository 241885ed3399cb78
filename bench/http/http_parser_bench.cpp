// Throughput of the HTTP/1.x response parser and the URL parser.
#include "netlib/http/protocol.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

std::string LengthResponse(size_t BodySize) {
  return "HTTP/1.1 200 OK\r\nServer: bench\r\nContent-Type: text/html\r\nContent-Length: " +
         std::to_string(BodySize) + "\r\nConnection: close\r\n\r\n" + std::string(BodySize, 'x');
}

std::string ChunkedResponse(size_t BodySize, size_t ChunkSize) {
  std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  char hex[32];
  for (size_t done = 0; done < BodySize; done += ChunkSize) {
    const size_t n = std::min(ChunkSize, BodySize - done);
    std::snprintf(hex, sizeof hex, "%zx\r\n", n);
    out += hex;
    out.append(n, 'y');
    out += "\r\n";
  }
  return out + "0\r\n\r\n";
}

// Feeds Input in slices of Slice bytes (as a socket would deliver it) until the response is complete.
void ParseAll(TVantroHttpResponseParser& P, const std::string& Input, size_t Slice, benchmark::State& State) {
  P.Reset("GET");
  size_t given = 0, body = 0;
  std::string pending;
  for (;;) {
    if (given < Input.size()) {
      const size_t n = std::min(Slice, Input.size() - given);
      pending.append(Input, given, n);
      given += n;
    }
    size_t pos = 0;
    uint8_t r;
    do {
      size_t consumed = 0;
      r = P.Feed(reinterpret_cast<const uint8_t*>(pending.data()) + pos, pending.size() - pos, consumed);
      pos += consumed;
      if (r == kHttpBodyData) body += P.BodyLength();
    } while (r == kHttpHeadersDone || r == kHttpBodyData);
    pending.erase(0, pos);
    if (r == kHttpComplete) break;
    if (r == kHttpFailed || given >= Input.size()) {
      State.SkipWithError("the response did not parse");
      return;
    }
  }
  benchmark::DoNotOptimize(body);
}

void BM_ParseContentLength(benchmark::State& State) {
  const std::string input = LengthResponse(static_cast<size_t>(State.range(0)));
  TVantroHttpResponseParser p;
  p.MaxBodySize = 0;
  for (auto _ : State) ParseAll(p, input, 8192, State);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * input.size()));
}
BENCHMARK(BM_ParseContentLength)->Range(64, 1 << 22);

void BM_ParseChunked(benchmark::State& State) {
  const std::string input = ChunkedResponse(1 << 20, static_cast<size_t>(State.range(0)));
  TVantroHttpResponseParser p;
  p.MaxBodySize = 0;
  for (auto _ : State) ParseAll(p, input, 8192, State);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * input.size()));
}
BENCHMARK(BM_ParseChunked)->Range(16, 1 << 16);

void BM_ParseHeadersByteByByte(benchmark::State& State) {
  std::string input = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 30; ++i) input += "X-Header-" + std::to_string(i) + ": some value here\r\n";
  input += "Content-Length: 0\r\n\r\n";
  TVantroHttpResponseParser p;
  for (auto _ : State) ParseAll(p, input, 1, State);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * input.size()));
}
BENCHMARK(BM_ParseHeadersByteByByte);

void BM_TryParseUrl(benchmark::State& State) {
  const std::string url = "https://user:secret@probe.example.org:8443/status/check?full=1&fmt=json#top";
  TVantroUrl u;
  for (auto _ : State) benchmark::DoNotOptimize(TryParseUrl(url, u));
}
BENCHMARK(BM_TryParseUrl);

}  // namespace

BENCHMARK_MAIN();
