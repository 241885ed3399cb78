// The dialog "Probes": the extra TCP-connect and HTTP/HTTPS probes of one host and the interval they run at.
//
// The dialog works on a copy of its own and hands it back only on OK; a probe whose configuration did not
// change keeps its run-time state (THostChecks::AssignKeepingState).
#pragma once

#include <string>

class THostChecks;
class wxWindow;

// Edits Checks for the host at HostAddress (shown in the caption and the targets; may be empty). True on OK,
// Checks then hold the edited probes.
bool HostChecksDialog(wxWindow* Owner, THostChecks& Checks, const std::string& HostAddress);
