// JSON parsing and writing, UTF-8 conversion, and the EXTRA_CHECKS load/save round of one host.
#include "core/host_check.h"
#include "core/json.h"
#include "core/unicode_text.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {
// An array of N objects shaped like probe entries, with some non-ASCII text and escapes.
std::string MakeDocument(int64_t N) {
  std::string s = "[";
  for (int64_t i = 0; i < N; ++i) {
    if (i) s += ',';
    s +=
        "{\"id\":" + std::to_string(i) +
        ",\"kind\":\"http\",\"port\":8443,\"scheme\":\"https\",\"path\":\"/status?x=" + std::to_string(i) +
        "\",\"status\":200,\"contains\":\"caf\xC3\xA9 \\\"ok\\\"\",\"ratio\":1.25e-3,\"on\":true,\"x\":null}";
  }
  return s + "]";
}

void BM_ParseUtf8(benchmark::State& State) {
  const std::string text = MakeDocument(State.range(0));
  for (auto _ : State) {
    TJsonDocument d;
    d.ParseUtf8(text);
    benchmark::DoNotOptimize(d.Root());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseUtf8)->Range(1, 1 << 12);

void BM_WriteCompact(benchmark::State& State) {
  TJsonDocument d;
  d.ParseUtf8(MakeDocument(State.range(0)));
  std::u16string out;
  for (auto _ : State) {
    d.ToText(out);
    benchmark::DoNotOptimize(out.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(out.size() * 2));
}
BENCHMARK(BM_WriteCompact)->Range(1, 1 << 12);

void BM_DecodeUtf8(benchmark::State& State) {
  const std::string text = MakeDocument(State.range(0));
  std::u16string out;
  for (auto _ : State) {
    DecodeUtf8(out, text, true);
    benchmark::DoNotOptimize(out.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DecodeUtf8)->Range(1, 1 << 12);

// What loading and saving one host with a handful of probes costs.
void BM_HostChecksRound(benchmark::State& State) {
  THostChecks c;
  for (int i = 0; i < State.range(0); ++i) c.Add(i % 2 ? ckHttp : ckTcp);
  const std::string text = c.SaveToJson();
  for (auto _ : State) {
    THostChecks l;
    l.LoadFromJson(text);
    benchmark::DoNotOptimize(l.SaveToJson());
  }
}
BENCHMARK(BM_HostChecksRound)->Arg(1)->Arg(4)->Arg(16);
}  // namespace

BENCHMARK_MAIN();
