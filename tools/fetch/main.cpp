// pulsarin-fetch: the fetch subcommand of pulsarin-dev as a program of its own, linked with the network
// library and base only (no widget library, no GUI layers), so that a download is not preceded by loading
// the libraries of every other subcommand: pulsarin-fetch URL [options of fetch].
#include "tools/standalone.h"

int main(int argc, char** argv) { return RunStandaloneCommand("pulsarin-fetch", DevFetch, argc, argv); }
