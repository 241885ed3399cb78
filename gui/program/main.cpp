// pulsarin: the program a person starts.
#include "gui/program.h"

int main(int argc, char** argv) { return PulsarinMain(argc, argv); }
