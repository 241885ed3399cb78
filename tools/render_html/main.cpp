// pulsarin-render-html: the render-html subcommand of pulsarin-dev as a program of its own, linked with the
// engine's documents, the native host, the canvas and the HTTP client only (no widget library), so that it
// starts as quickly as a converter should: pulsarin-render-html FILE OUT.png [options of render-html].
#include "tools/commands.h"

#include <cstdio>
#include <exception>
#include <span>

int main(int argc, char** argv) {
  try {
    return DevRenderHtml(std::span<char*>(argv + 1, argc > 1 ? static_cast<size_t>(argc - 1) : 0));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pulsarin-render-html: %s\n", e.what());
    return 1;
  }
}
