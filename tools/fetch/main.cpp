// pulsarin-fetch: the fetch subcommand of pulsarin-dev as a program of its own, linked with the network
// library and base only (no widget library, no GUI layers), so that a download is not preceded by loading
// the libraries of every other subcommand: pulsarin-fetch URL [options of fetch].
#include "tools/commands.h"

#include <cstdio>
#include <exception>
#include <span>

int main(int argc, char** argv) {
  try {
    return DevFetch(std::span<char*>(argv + 1, argc > 1 ? static_cast<size_t>(argc - 1) : 0));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pulsarin-fetch: %s\n", e.what());
    return 1;
  }
}
