// The alert action "Execute program": the runner that starts the user's program when an alert fires, and the
// dialog in which the user picks the program and its arguments and tries them.
//
// The program gets its arguments as separate words (never through a shell) and the alert in three
// environment variables: PULSAR_HOSTS (the hosts' names), PULSAR_KIND ("latency", "loss", "check" or
// "mixed") and PULSAR_COUNT (the number of hosts). It runs on its own: nothing waits for it, and its exit is
// collected in the background so that it leaves no zombie behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class wxWindow;

// Starts Name (a path, or a bare name found on PATH as FindAlertProgram finds it) with the words of Args and
// the alert's variables; true when it was started. False when the name is empty, names no regular file, or
// the program cannot be started (not executable, no such interpreter); never raises.
bool RunAlertProgram(const std::string& Name, const std::string& Args, const std::string& Hosts,
                     const std::string& Kind, int32_t Count);
// The program a name stands for: a text with a "/" (a path) as it is; a bare name as FindProgram finds it
// (the first executable regular file of that name in an absolute folder of PATH); empty when there is none
// (or for an empty text).
std::string FindAlertProgram(const std::string& Program);
// EXEC_PROGRAM is not empty.
bool ExecConfigured();
// The words of an argument text: separated by blanks, tabs, CR or LF; a double or single quote opens a part
// that runs to the same quote character, in which separators do not split; a word that begins and ends with
// the same quote character loses those two quotes.
std::vector<std::string> SplitArguments(const std::string& Text);
// The environment a started program gets: Base (NAME=VALUE entries) in order without any PULSAR_HOSTS,
// PULSAR_KIND or PULSAR_COUNT of its own, then the three with the alert's values.
std::vector<std::string> AlertEnvironment(const std::vector<std::string>& Base, const std::string& Hosts,
                                          const std::string& Kind, int32_t Count);

// The dialog "Execute Settings" on the caller's program path and argument text; true on OK, both then hold
// the dialog's values.
bool ExecSettingsDialog(wxWindow* Owner, std::string& Program, std::string& Args);
