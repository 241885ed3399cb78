// The settings dialog: start-up behaviour, ping interval and time-out, data retention, the latency
// thresholds, the alert rules and actions, the tile size, the graph font and colours, and the tags.
//
// Settings are written only on OK, and only those whose control the user changed: a stored value a control
// cannot show (a ping interval of 1500 ms, 14 days of history, a font not installed here) survives an OK that
// left its control alone. Tag edits go to the tag manager (and the database) at once.
#pragma once

class wxWindow;

// The pages by index.
enum TSettingsPage : int { spGeneral, spThresholds, spAlerts, spAppearance, spTags };

// Opens the dialog on page PageIndex (0 to 4). True when it was closed with OK (the settings were saved; the
// caller applies them). TagsEdited, when given, tells whether a tag was added, renamed, recoloured or
// deleted, whatever button closed the dialog, so that the caller refreshes what shows tags.
bool ShowSettingsDialog(wxWindow* Owner, int PageIndex = spGeneral, bool* TagsEdited = nullptr);
