// Benchmarks of the translator: loading the shipped LANGUAGES resource (the program does it once at start
// and should not notice), parsing a resource above the finished program's size (26 languages of 300 long
// texts, the "bytes" counter; the finished program's is about 330 KB), and the lookups every drawn text
// costs.
#include "core/lang.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// 26 sections of Texts entries each, with the plural forms of every tenth text.
std::string SyntheticResource(int Texts) {
  std::string s;
  for (const TLanguageRule& r : LanguageRules) {
    s += '[';
    s += r.Language;
    s += "]\n; translator notes for the main window\n";
    for (int i = 0; i < Texts; ++i) {
      const std::string key = "The English text number " + std::to_string(i) + " with %d in it";
      if (i % 10 == 0) s += key + "{one} = Une traduction au singulier " + std::to_string(i) + " : %d\n";
      s += key + " = Une traduction assez longue du texte " + std::to_string(i) + " : %d\n";
    }
  }
  return s;
}

void BM_LoadShippedResource(benchmark::State& State) {
  for (auto _ : State) {
    TLanguage lang;
    benchmark::DoNotOptimize(lang.CurrentLanguage());
  }
}
BENCHMARK(BM_LoadShippedResource)->Unit(benchmark::kMillisecond);

void BM_ParseFullSizeResource(benchmark::State& State) {
  const std::string text = SyntheticResource(300);
  TLanguage lang;
  for (auto _ : State) lang.Parse(text);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * text.size()));
  State.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseFullSizeResource)->Unit(benchmark::kMillisecond);

void BM_Translate(benchmark::State& State) {
  TLanguage lang;
  lang.Parse(SyntheticResource(300));
  lang.SetLanguage("German");
  for (auto _ : State)
    benchmark::DoNotOptimize(lang.Translate("The English text number 150 with %d in it..."));
}
BENCHMARK(BM_Translate);

void BM_PluralTextByCategory(benchmark::State& State) {
  TLanguage lang;
  lang.Parse(SyntheticResource(300));
  lang.SetLanguage("Russian");
  for (auto _ : State)
    benchmark::DoNotOptimize(lang.PluralText("one", "The English text number 150 with %d in it", 21));
}
BENCHMARK(BM_PluralTextByCategory);

}  // namespace

BENCHMARK_MAIN();
