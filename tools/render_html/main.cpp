// pulsarin-render-html: the render-html subcommand of pulsarin-dev as a program of its own, linked with the
// engine's documents, the native host, the canvas and the HTTP client only (no widget library), so that it
// starts as quickly as a converter should: pulsarin-render-html FILE OUT.png [options of render-html].
#include "tools/standalone.h"

int main(int argc, char** argv) {
  return RunStandaloneCommand("pulsarin-render-html", DevRenderHtml, argc, argv);
}
