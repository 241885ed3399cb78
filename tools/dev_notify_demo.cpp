// pulsarin-dev notify-demo: alert notifications on the desktop, for a person to watch them appear beside the
// panel, keep away from the keyboard focus and close themselves.
#include "core/alert_engine.h"
#include "core/lang.h"
#include "core/settings.h"
#include "gui/notification.h"
#include "tools/commands.h"
#include "tools/dev_gui.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <string>
#include <vector>

namespace {

struct TSample {
  const char* Caption;
  std::vector<TStatusChangeInfo> Changes;
};

std::vector<TSample> Samples() {
  return {
      {"Latency on three hosts (the test notification)",
       {{"router-1", sckHighLatency, ""}, {"switch-2", sckPacketLoss, ""}, {"server-3", sckHighLatency, ""}}},
      {"A failed probe", {{"web.example.org", sckCheckFailed, "HTTP 503"}}},
      {"Five hosts with high latency",
       {{"alpha", sckHighLatency, ""},
        {"bravo", sckHighLatency, ""},
        {"charlie", sckHighLatency, ""},
        {"delta", sckHighLatency, ""},
        {"echo", sckHighLatency, ""}}},
      {"Every kind, long names",
       {{"R&D router in the basement", sckHighLatency, ""},
        {"backup-storage.long-domain-name.example.org", sckPacketLoss, ""},
        {"mail gateway", sckCheckFailed, "TCP 25 refused"},
        {"intranet", sckCheckFailed, ""}}},
  };
}

}  // namespace

int DevNotifyDemo(std::span<char*> Args) {
  TDevTempHome home;
  GetSettingsManager();  // made first: it selects the stored language, which --language then replaces
  // --language NAME is ours; the rest goes to the window runner.
  std::vector<char*> rest;
  for (size_t i = 0; i < Args.size(); ++i) {
    if (std::string(Args[i]) == "--language" && i + 1 < Args.size())
      GetLanguage().SetLanguage(Args[++i]);
    else
      rest.push_back(Args[i]);
  }
  return RunGuiDemo(rest, "pulsarin-dev notify-demo [--language NAME] [--quit-after MS]", [] {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Notification demo", wxDefaultPosition, wxSize(420, 260));
    auto* panel = new wxPanel(frame);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(
        new wxStaticText(panel, wxID_ANY,
                         "Each button shows a notification beside the panel. It closes itself after five "
                         "seconds or on a click, and this window keeps the keyboard focus."),
        0, wxALL | wxEXPAND, 10);
    for (const TSample& s : Samples()) {
      auto* b = new wxButton(panel, wxID_ANY, s.Caption);
      const std::vector<TStatusChangeInfo> changes = s.Changes;
      b->Bind(wxEVT_BUTTON, [changes](wxCommandEvent&) { TfmNotification::ShowNotification(changes); });
      sizer->Add(b, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 6);
    }
    panel->SetSizer(sizer);
    // The first one at once.
    const std::vector<TStatusChangeInfo> first = Samples().front().Changes;
    wxTheApp->CallAfter([first] { TfmNotification::ShowNotification(first); });
    return frame;
  });
}
