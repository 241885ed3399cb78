// The program's entry: the single-instance gate, the widget library, the main window and the orderly end.
#pragma once

#include <cstdint>
#include <optional>

// Runs the program with the process's arguments and returns its exit code: 0 after a normal end and when a
// running copy took over this start's command line; 1 when the display cannot be opened or the database
// cannot be used (shown in an error box that names the file and the reason).
int PulsarinMain(int Argc, char** Argv);

// The least alert cooldown the test variable PULSARIN_TEST_LEAST_ALERT_COOLDOWN asks for, given its text: a
// whole number of minutes from 0 to below the settings' own least. Nothing for any other text or none: it
// can only lower the least value.
std::optional<int32_t> TestLeastAlertCooldown(const char* Text);
