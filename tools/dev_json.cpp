// pulsarin-dev json: checks a JSON file with the program's strict parser and writes it back, compact or
// pretty; a syntax error is reported with its line and column. With --checks the file is read as a host's
// EXTRA_CHECKS text and the probes are listed as the program understands them.
#include "core/host_check.h"
#include "core/json.h"
#include "core/unicode_text.h"
#include "tools/commands.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <string>

int DevJson(std::span<char*> Args) {
  bool pretty = false, checks = false, extra = false;
  std::string file;
  for (const char* a : Args) {
    const std::string arg = a;
    if (arg == "--pretty")
      pretty = true;
    else if (arg == "--checks")
      checks = true;
    else if (file.empty())
      file = arg;
    else
      extra = true;
  }
  if (file.empty() || extra) {
    std::fprintf(stderr, "usage: pulsarin-dev json [--pretty] [--checks] FILE\n");
    return 2;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (checks) {
    THostChecks list;
    list.LoadFromJson(text);
    std::printf("interval %d s, next id %d, %d probes, %zu kept entries of other kinds\n", list.Interval,
                list.NextID, list.Count(), list.Preserved.size());
    for (const auto& c : list.Items)
      std::printf("  #%d %s %s\n", c->ID, CheckKindText(c->Kind), c->TargetText("HOST").c_str());
    std::printf("%s\n", list.SaveToJson().c_str());
    return 0;
  }
  TJsonDocument doc;
  try {
    doc.ParseUtf8(text);
  } catch (const std::exception& e) {
    std::printf("%s: %s\n", file.c_str(), e.what());
    return 1;
  }
  doc.SaveToStream(&std::cout, pretty);
  std::cout << '\n';
  return 0;
}
