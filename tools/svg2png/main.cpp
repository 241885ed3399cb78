// pulsarin-svg2png: the svg2png subcommand of pulsarin-dev as a program of its own, linked with the SVG
// renderer, the canvas and the resources only (no widget library), so that it starts as quickly as a
// converter should: pulsarin-svg2png FILE|@RESOURCE OUT.png [--size N] [--time T].
#include "tools/commands.h"

#include <cstdio>
#include <exception>
#include <span>

int main(int argc, char** argv) {
  try {
    return DevSvg2Png(std::span<char*>(argv + 1, argc > 1 ? static_cast<size_t>(argc - 1) : 0));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pulsarin-svg2png: %s\n", e.what());
    return 1;
  }
}
