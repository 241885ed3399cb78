// The host dialog: add a host, duplicate one, or edit one (target, display name, tags, custom latency
// thresholds and, through the probes dialog, its probes). On OK the values are written into the host under
// the host manager's lock and stored through the host manager.
#pragma once

class THost;
class wxWindow;

// A new host made from the dialog's values, or null when the user cancelled (or the database refused it,
// which is shown).
THost* AddHostDialog(wxWindow* Owner);
// The same, starting from a copy of Source's values (target, name, thresholds, probes, tags); null without a
// source.
THost* DuplicateHostDialog(wxWindow* Owner, THost* Source);
// Edits Host; true when OK stored the values. False without a host or on cancel. The host's ping thread is
// not restarted here.
bool EditHostDialog(wxWindow* Owner, THost* Host);

// The longest list of tags a host carries.
constexpr int kHostTagLimit = 8;
