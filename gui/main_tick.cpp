// The main window's heartbeat: the once-a-second refresh with its alert step, the once-a-minute statistics,
// and the status line rebuilt from both.
#include "base/format.h"
#include "base/log.h"
#include "core/host_manager.h"
#include "core/lang.h"
#include "core/settings.h"
#include "core/storage.h"
#include "desktop/taskbar_widget.h"
#include "gui/form_html_view.h"
#include "gui/main_form.h"
#include "gui/message_box.h"

#include <exception>

void TfmMain::tmRefreshTimer() {
  THostSnapshotList snapshots = GetHostManager().GetSnapshots(/*FilterByTags=*/false, sgAll);
  ProcessAlerts(snapshots);
  RefreshHostViews();
  UpdateDetailPanel();
  UpdateStatusBar();
  if (!StorageWarned_ && !GetDatabase().WriteProblem().empty()) Calls_.Queue([this] { CheckStorage(); });
  UpdateTrayPauseAllCaption();
  if (TaskbarWidget_) TaskbarWidget_->UpdateSnapshots(std::move(snapshots));
}

void TfmMain::StatsTimerTimer() {
  // Written on the core's writer thread: a database another process holds never stops this window.
  GetHostManager().FlushInBackground();
}

void TfmMain::LoadAlertSettings() { Alerts_.LoadSettings(); }

void TfmMain::ProcessAlerts(const THostSnapshotList& Snapshots) {
  try {
    Alerts_.Process(Snapshots);
  } catch (const std::exception& e) {
    // An action that fails never stops the tick.
    LogError("alerts", e.what());
  }
}

void TfmMain::UpdateStatusBar() {
  if (!IsShown() || !hvStatus) return;
  TStatusLineState state;
  GetHostManager().CountByGroup(state.Counts);
  state.Filter = StatusFilter_;
  state.Now = Alerts_.CurrentTime();
  state.AlertsActive = Alerts_.Settings.IsActive();
  state.CooldownEnd = Alerts_.Engine.CooldownEnd(state.Now, Alerts_.Settings);
  state.LastAlert = Alerts_.Engine.LastAlertTime();
  state.Unsaved = !GetDatabase().WriteProblem().empty();
  const std::string html = BuildStatusLineHtml(state, StatusIcons_);
  // The body rule follows the font and the system colours: a change of either needs a new document too.
  const std::string key = html + hvStatus->BodyCss();
  if (key == LastStatusText_) return;
  LastStatusText_ = key;
  ++StatusUpdates_;
  StatusHtml_ = html;
  // The line is fitted at the view's width: before the first layout that is not yet the window's, and a
  // line wrapped at a narrow width would ask for a taller window.
  if (hvStatus->GetSize().x != GetClientSize().x) Layout();
  hvStatus->SetHtml(html, StatusLineCss());
}

void TfmMain::CheckStorage() {
  const std::string problem = GetDatabase().WriteProblem();
  if (StorageWarned_ || problem.empty()) return;
  StorageWarned_ = true;
  ShowWarningBox(Format(GetLanguage().Translate("Pulsarin cannot save changes to its database %s:"),
                        {GetDatabase().FileName()}) +
                 "\n\n" + problem);
}

void TfmMain::hvStatusAnchorClick(const std::string& Url) {
  TStatusGroup group = sgAll;
  bool alerts = false;
  if (!ParseStatusLink(Url, group, alerts)) return;
  // After the click has been handled: the handler may replace the line's document.
  if (alerts)
    Calls_.Queue([this] { ShowAlertSettings(); });
  else
    Calls_.Queue([this, group] { ToggleStatusFilter(group); });
}

void TfmMain::ToggleStatusFilter(TStatusGroup Group) {
  StatusFilter_ = Group == StatusFilter_ ? sgAll : Group;
  RefreshHostViews();
  UpdateDetailPanel();
  UpdateStatusBar();
}

void TfmMain::ShowAlertSettings() { ShowSettings(2); }
