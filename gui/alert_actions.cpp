// The alert step of the refresh tick and the texts of its actions.
#include "gui/alert_actions.h"

#include "core/lang.h"
#include "core/settings.h"
#include "desktop/email.h"
#include "desktop/os_util.h"
#include "gui/email_settings.h"
#include "gui/exec_settings.h"
#include "gui/notification.h"
#include "gui/sound_settings.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

void LoadAlertSettings(TAlertSettings& Settings, std::string& SoundFile) {
  TSettingsManager& s = GetSettingsManager();
  Settings.Desktop = s.ReadBool("ALERT_DESKTOP", true);
  SoundFile = s.ReadString("ALERT_SOUND_FILE", "");
  Settings.Sound = !SoundFile.empty();
  Settings.Email = s.ReadBool("ALERT_EMAIL", false) && EmailConfigured();
  Settings.Exec = s.ReadBool("ALERT_EXEC", false) && ExecConfigured();
  Settings.LatEnabled = s.ReadBool("ALERT_LAT_ENABLED", false);
  Settings.LatMs = s.ReadInteger("ALERT_LAT_MS", 200);
  Settings.LatPct = s.ReadInteger("ALERT_LAT_PCT", 50);
  Settings.LatSecs = s.ReadInteger("ALERT_LAT_SECS", 60);
  Settings.LossEnabled = s.ReadBool("ALERT_LOSS_ENABLED", false);
  Settings.LossPct = s.ReadInteger("ALERT_LOSS_PCT", 10);
  Settings.LossSecs = s.ReadInteger("ALERT_LOSS_SECS", 60);
  Settings.CheckEnabled = s.ReadBool("ALERT_CHECK_ENABLED", false);
  Settings.CooldownMins = s.ReadInteger("ALERT_COOLDOWN_MINS", 15);
  Settings.IntervalSecs = s.ReadInteger("PING_INTERVAL", 1000) / 1000;
}

std::vector<std::string> ChangeHostNames(const std::vector<TStatusChangeInfo>& Changes) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (const TStatusChangeInfo& c : Changes)
    if (seen.insert(c.HostName).second) names.push_back(c.HostName);
  return names;
}

std::string JoinChangeHosts(const std::vector<TStatusChangeInfo>& Changes) {
  std::string text;
  for (const std::string& name : ChangeHostNames(Changes)) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

int32_t CountChangeHosts(const std::vector<TStatusChangeInfo>& Changes) {
  return static_cast<int32_t>(ChangeHostNames(Changes).size());
}

std::string AlertKindText(const std::vector<TStatusChangeInfo>& Changes) {
  TStatusChangeKinds kinds;
  for (const TStatusChangeInfo& c : Changes) kinds.Include(c.Kind);
  int count = 0;
  for (TStatusChangeKind k : {sckHighLatency, sckPacketLoss, sckCheckFailed})
    count += kinds.Contains(k) ? 1 : 0;
  if (count == 0) return "";
  if (count > 1) return "mixed";
  if (kinds.Contains(sckHighLatency)) return "latency";
  if (kinds.Contains(sckPacketLoss)) return "loss";
  return "check";
}

std::string AlertEmailBody(const std::vector<TStatusChangeInfo>& Changes) {
  std::string body;
  for (const TStatusChangeInfo& c : Changes) {
    body += c.HostName + " - ";
    switch (c.Kind) {
      case sckHighLatency:
        body += GetLanguage().Translate("High latency");
        break;
      case sckCheckFailed:
        body += !c.Detail.empty() ? c.Detail : GetLanguage().Translate("Probe failed");
        break;
      default:
        body += GetLanguage().Translate("Packet loss");
    }
    body += "\r\n";
  }
  return body;
}

std::string AlertEmailSubject(const std::vector<TStatusChangeInfo>& Changes) {
  return GetLanguage().FormatPlural("Pulsarin: %d host", "Pulsarin: %d hosts", CountChangeHosts(Changes));
}

void SendAlertEmail(const std::vector<TStatusChangeInfo>& Changes) {
  TEmailSettings settings;
  std::string recipients;
  LoadEmailSettings(settings, recipients);
  if (!IsEmailConfigured(settings, recipients)) return;
  auto message = std::make_unique<TEmailMessage>();
  message->Subject = AlertEmailSubject(Changes);
  message->Body = AlertEmailBody(Changes);
  message->Recipients = recipients;
  GetEmailSender().SendAsync(settings, std::move(message), {}, nullptr);
}

void AlertWindowSamples(const THistoryView& History, TDateTime From, std::vector<int32_t>& Latencies,
                        std::vector<TDateTime>& Times) {
  // The first sample at or after From, by bisection over the times (oldest first).
  int32_t lo = 0, hi = History.Count();
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (History.At(mid).Time < From)
      lo = mid + 1;
    else
      hi = mid;
  }
  const int32_t first = std::max(0, lo - 1);
  History.Copy(first, History.Count() - first, &Latencies, &Times);
}

TAlertProcessor::TAlertProcessor() {
  PlaySound = [](const std::string& File) { GetOSUtil().PlaySoundFile(File); };
  ShowNotification = [](const std::vector<TStatusChangeInfo>& Changes) {
    TfmNotification::ShowNotification(Changes);
  };
  RunProgram = [](const std::string& Program, const std::string& Args, const std::string& Hosts,
                  const std::string& Kind,
                  int32_t Count) { RunAlertProgram(Program, Args, Hosts, Kind, Count); };
  SendEmail = [](const std::vector<TStatusChangeInfo>& Changes) { SendAlertEmail(Changes); };
}

TDateTime TAlertProcessor::CurrentTime() const { return Clock ? Clock() : Now(); }

void TAlertProcessor::LoadSettings() { LoadAlertSettings(Settings, SoundFile); }

std::vector<TStatusChangeInfo> TAlertProcessor::Process(const THostSnapshotList& Snapshots) {
  LoadSettings();
  const TDateTime now = CurrentTime();
  // The rows own copies of the samples inside the rules' windows (a second more, against rounding); the
  // engine walks no further back.
  const int32_t window = std::max({Settings.LatSecs, Settings.LossSecs, 0}) + 2;
  const TDateTime from = now - window / 86400.0;
  struct TSamples {
    std::vector<int32_t> Latencies;
    std::vector<TDateTime> Times;
  };
  std::vector<TSamples> samples;
  samples.reserve(Snapshots.size());
  std::vector<TAlertHost> rows;
  rows.reserve(Snapshots.size());
  for (const THostSnapshot& s : Snapshots) {
    if (s.Paused || s.Status == hsUnknown) {
      Engine.RemoveHost(s.ID);
      continue;
    }
    TSamples& own = samples.emplace_back();
    AlertWindowSamples(s.History, from, own.Latencies, own.Times);
    TAlertHost row;
    row.HostID = s.ID;
    row.Name = s.DisplayText();
    row.Latencies = own.Latencies;
    row.Times = own.Times;
    row.CheckFailing = s.CheckSummary.ConfirmedFailing;
    if (row.CheckFailing) row.CheckText = CheckSummaryText(s.CheckSummary);
    rows.push_back(std::move(row));
  }
  std::vector<TStatusChangeInfo> changes;
  const TAlertActions actions = Engine.Evaluate(rows, now, Settings, changes);
  if (actions.Sound && SoundFileExists(SoundFile) && PlaySound) PlaySound(SoundFile);
  if (actions.Desktop && ShowNotification) ShowNotification(changes);
  if (actions.Exec && RunProgram) {
    TSettingsManager& s = GetSettingsManager();
    RunProgram(s.ReadString("EXEC_PROGRAM", ""), s.ReadString("EXEC_ARGS", ""), JoinChangeHosts(changes),
               AlertKindText(changes), CountChangeHosts(changes));
  }
  if (actions.Email && SendEmail) SendEmail(changes);
  return changes;
}
