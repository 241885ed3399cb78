// pulsarin-svg2png: the svg2png subcommand of pulsarin-dev as a program of its own, linked with the SVG
// renderer, the canvas and the resources only (no widget library), so that it starts as quickly as a
// converter should: pulsarin-svg2png FILE|@RESOURCE OUT.png [--size N] [--time T].
#include "tools/standalone.h"

int main(int argc, char** argv) { return RunStandaloneCommand("pulsarin-svg2png", DevSvg2Png, argc, argv); }
