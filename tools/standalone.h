// The main of a program that is one subcommand of pulsarin-dev on its own (pulsarin-svg2png and the like).
#pragma once

#include "tools/commands.h"

#include <cstdio>
#include <exception>
#include <span>

// Runs Command with the arguments after the program's name and returns its exit code; an exception that
// escapes it is written to standard error after Name, and the program exits with 1.
inline int RunStandaloneCommand(const char* Name, TDevCommandFn Command, int argc, char** argv) {
  try {
    return Command(std::span<char*>(argv + 1, argc > 1 ? static_cast<size_t>(argc - 1) : 0));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", Name, e.what());
    return 1;
  }
}
