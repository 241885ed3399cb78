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
#include <charconv>
#include <memory>
#include <unordered_set>

// Turns each refresh tick's host snapshots into alerts and carries them out. Process reloads the
// settings through this function, cuts each host's history down to the rules' window, lets the
// engine judge the rows and runs the actions it asks for, with the small text functions wording
// the changes. The engine's state and Carried_, the rules inherited from a previous copy of the
// program, last between ticks. TakeOver fills Carried_, Process merges it into the engine before
// each evaluation and drops what is settled, and HandOverText writes both out again.
void LoadAlertSettings(TAlertSettings& Settings, std::string& SoundFile) {
  TSettingsManager& s = GetSettingsManager();
  Settings.Desktop = s.ReadBool(ksAlertDesktop);
  SoundFile = s.ReadString(ksAlertSoundFile);
  Settings.Sound = !SoundFile.empty();
  Settings.Email = s.ReadBool(ksAlertEmail) && EmailConfigured();
  Settings.Exec = s.ReadBool(ksAlertExec) && ExecConfigured();
  Settings.LatEnabled = s.ReadBool(ksAlertLatEnabled);
  Settings.LatMs = s.ReadInteger(ksAlertLatMs);
  Settings.LatPct = s.ReadInteger(ksAlertLatPct);
  Settings.LatSecs = s.ReadInteger(ksAlertLatSecs);
  Settings.LossEnabled = s.ReadBool(ksAlertLossEnabled);
  Settings.LossPct = s.ReadInteger(ksAlertLossPct);
  Settings.LossSecs = s.ReadInteger(ksAlertLossSecs);
  Settings.CheckEnabled = s.ReadBool(ksAlertCheckEnabled);
  Settings.CooldownMins = s.ReadInteger(ksAlertCooldownMins);
  // Integer division drops the remainder: a stored 2500 gives 2, and anything from 0 to 999 gives
  // 0.
  Settings.IntervalSecs = s.ReadInteger(ksPingInterval) / 1000;
}

std::vector<std::string> ChangeHostNames(const std::vector<TStatusChangeInfo>& Changes) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  // The set tells whether a name is new, the vector keeps the order. Changes for A, B and A again
  // give A, B. Names are compared, not IDs.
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

// Collects the kinds in a set first, so ten latency changes still count as one kind. Once none and
// several are ruled out, exactly one kind is left, and "check" is what remains after the two
// tests.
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

// Writes a line per change, not per host, so a host with high latency and a failed probe appears
// twice. A failed probe shows its own detail when there is one.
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
  // Counts distinct names: three changes on two hosts give "2 hosts", although the body has three
  // lines.
  return GetLanguage().FormatPlural("Pulsarin: %d host", "Pulsarin: %d hosts", CountChangeHosts(Changes));
}

void SendAlertEmail(const std::vector<TStatusChangeInfo>& Changes) {
  TEmailSettings settings;
  std::string recipients;
  LoadEmailSettings(settings, recipients);
  // Checked on the settings loaded just above, so a direct call without usable settings also ends
  // here, before a message is built.
  if (!IsEmailConfigured(settings, recipients)) return;
  auto message = std::make_unique<TEmailMessage>();
  message->Subject = AlertEmailSubject(Changes);
  message->Body = AlertEmailBody(Changes);
  message->Recipients = recipients;
  // The message is moved into the sender and must not be used after this call.
  GetEmailSender().SendAsync(settings, std::move(message), {}, nullptr);
}

void AlertWindowSamples(const THistoryView& History, TDateTime From, std::vector<int32_t>& Latencies,
                        std::vector<TDateTime>& Times) {
  // The first sample at or after From, by bisection over the times (oldest first).
  int32_t lo = 0, hi = History.Count();
  // Throughout the loop, samples before lo are older than From and those from hi on are not. It
  // ends with lo equal to hi, which is Count() when all samples are older.
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (History.At(mid).Time < From)
      lo = mid + 1;
    else
      hi = mid;
  }
  // Steps back one sample so that the value in force at From is included. Times 10, 20, 30, 40
  // with From 25 give lo 2 and first 1, so 20, 30 and 40 are copied. The max keeps the index at 0
  // when no older sample exists or the history is empty.
  const int32_t first = std::max(0, lo - 1);
  History.Copy(first, History.Count() - first, &Latencies, &Times);
}

namespace {

// Each kind's enum value is its bit in the hand-over text. TakeOver's upper limit of 7 relies on
// these values being 0, 1 and 2, and renumbering them would change the meaning of text written by
// another copy.
constexpr TStatusChangeKind kKinds[] = {sckHighLatency, sckPacketLoss, sckCheckFailed};

// Kinds with the values 0 and 2 give 1 + 4 = 5. TakeOver does the reverse.
unsigned KindBits(TStatusChangeKinds Kinds) {
  unsigned bits = 0;
  for (TStatusChangeKind k : kKinds)
    if (Kinds.Contains(k)) bits |= 1u << k;
  return bits;
}

// Whether the host's own data can tell that a carried rule of this kind is not active: its samples reach
// back over the rule's whole window, or (probes) every probe has a result and none fails.
bool RuleSettled(TStatusChangeKind Kind, const THostSnapshot& Host, const TAlertSettings& Settings,
                 TDateTime Now) {
  if (Kind == sckCheckFailed) {
    const TCheckSummary& c = Host.CheckSummary;
    // Three probes with two good and none failing are not settled, as the third has no result yet.
    // A host without probes is settled at once (0 >= 0).
    return c.FailingCount == 0 && c.OkCount >= c.Count;
  }
  const int32_t window = Kind == sckHighLatency ? Settings.LatSecs : Settings.LossSecs;
  // TDateTime counts days, hence the division by 86400. For a window of 300 seconds the oldest
  // sample must be at least 300 seconds old; an empty history settles nothing.
  return Host.History.Count() > 0 && Host.History.At(0).Time <= Now - window / 86400.0;
}

}  // namespace

std::string TAlertProcessor::HandOverText() const {
  // "1 <last alert time> <host>:<active>:<pending> ...", kinds as bit masks.
  char number[64];
  // to_chars without a precision writes the shortest text that reads back as the same value,
  // whatever the locale. TakeOver reads it with the matching from_chars.
  const auto end = std::to_chars(number, number + sizeof number, Engine.LastAlertTime()).ptr;
  std::string text = "1 " + std::string(number, end);
  std::vector<TAlertHostState> states = Engine.HostStates();
  // What this copy still carries from the one before is handed on.
  for (const auto& [id, carried] : Carried_) {
    const auto hostID = id;  // older clang cannot capture a structured binding
    auto it = std::find_if(states.begin(), states.end(),
                           [hostID](const TAlertHostState& S) { return S.HostID == hostID; });
    // A carried host the engine does not know gets an empty entry, so its rules are still written.
    // The iterator is taken from insert because the vector may have moved its elements.
    if (it == states.end()) it = states.insert(states.end(), TAlertHostState{hostID, {}, {}});
    it->Active += carried.Active;
    it->Pending += carried.Pending;
  }
  for (const TAlertHostState& s : states)
    text += " " + std::to_string(s.HostID) + ":" + std::to_string(KindBits(s.Active)) + ":" +
            std::to_string(KindBits(s.Pending));
  return text;
}

// Reads everything into local variables and commits at the end, so unreadable text leaves the
// engine and Carried_ untouched. "1 45000.5 7:3:1" gives the last alert time 45000.5 and host 7
// with bits 0 and 1 active and bit 0 pending.
bool TAlertProcessor::TakeOver(std::string_view Text) {
  // Skips blanks itself because from_chars does not. A number too large for its type is an error
  // as well and returns false.
  auto number = [&Text](auto& Value) {
    while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
    const auto [ptr, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    if (ec != std::errc()) return false;
    Text.remove_prefix(static_cast<size_t>(ptr - Text.data()));
    return true;
  };
  auto separator = [&Text] {
    if (Text.empty() || Text.front() != ':') return false;
    Text.remove_prefix(1);
    return true;
  };
  int version = 0;
  TDateTime last = 0;
  // Written as !(last >= 0) so that NaN, which from_chars can read, is refused too: last < 0 would
  // be false for it.
  if (!number(version) || version != 1 || !number(last) || !(last >= 0)) return false;
  std::unordered_map<int32_t, TAlertHostState> carried;
  while (!Text.empty()) {
    if (Text.front() != ' ') return false;
    TAlertHostState state;
    unsigned active = 0, pending = 0;
    if (!number(state.HostID) || !separator() || !number(active) || !separator() || !number(pending) ||
        active > 7 || pending > 7)
      return false;
    for (TStatusChangeKind k : kKinds) {
      if (active & (1u << k)) state.Active.Include(k);
      if (pending & (1u << k)) state.Pending.Include(k);
    }
    // A kind waits for the cooldown's end only while its rule is active.
    state.Pending *= state.Active;
    // Hosts without an active rule are left out, so an entry in Carried_ starts with at least one
    // active kind.
    if (!state.Active.Empty()) carried[state.HostID] = state;
  }
  Engine.SetLastAlertTime(last);
  Carried_ = std::move(carried);
  return true;
}

// Sets the default actions. Process tests each one before calling it, so an emptied member simply
// switches that action off.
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
  // Windows of 60 and 300 seconds give a start 302 seconds back. The 0 in the max keeps negative
  // settings from moving the start past now.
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
    // A host left out here gets no row and loses its engine state, so it starts afresh when it
    // returns. Its entry in Carried_ is not touched.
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
  // Rules handed over by the copy before count as active at the previous evaluation while they are carried.
  std::vector<const THostSnapshot*> carriedHosts;
  if (!Carried_.empty()) {
    std::unordered_set<int32_t> present;
    for (const THostSnapshot& s : Snapshots) {
      // Paused hosts and those without a result count as present too. Otherwise the erase below
      // would drop their carried rules before they had any data to be judged by.
      present.insert(s.ID);
      const auto it = Carried_.find(s.ID);
      if (it == Carried_.end() || s.Paused || s.Status == hsUnknown) continue;
      // Adds the carried kinds to the engine's own state instead of replacing it. This must happen
      // before Evaluate, which compares against the previous state, and is repeated each tick
      // while the entry lasts.
      TAlertHostState state = Engine.HostState(s.ID);
      state.Active += it->second.Active;
      state.Pending += it->second.Pending;
      Engine.SetHostState(state);
      carriedHosts.push_back(&s);
    }
    std::erase_if(Carried_, [&present](const auto& Entry) { return !present.contains(Entry.first); });
  }
  std::vector<TStatusChangeInfo> changes;
  const TAlertActions actions = Engine.Evaluate(rows, now, Settings, changes);
  // A carried rule ends when it is active again (the engine goes on from there) or when the host's data
  // shows it is not.
  for (const THostSnapshot* s : carriedHosts) {
    // The entry is sure to exist: these hosts were found in Carried_ and the erase above removed
    // just those missing from the snapshots.
    TAlertHostState& carried = Carried_[s->ID];
    const TStatusChangeKinds active = Engine.HostState(s->ID).Active;
    // Kinds end one by one: with latency and loss carried, latency may become active again and be
    // dropped while loss waits for its window to fill. Pending is cleared along with Active, so no
    // kind stays pending without its rule.
    for (TStatusChangeKind k : kKinds)
      if (carried.Active.Contains(k) && (active.Contains(k) || RuleSettled(k, *s, Settings, now))) {
        carried.Active.Exclude(k);
        carried.Pending.Exclude(k);
      }
    // The reference carried is invalid after this erase, so it has to be the last step for the
    // host.
    if (carried.Active.Empty()) Carried_.erase(s->ID);
  }
  // The file is looked for at the moment of playing, because the setting says just that a name is
  // stored.
  if (actions.Sound && SoundFileExists(SoundFile) && PlaySound) PlaySound(SoundFile);
  if (actions.Desktop && ShowNotification) ShowNotification(changes);
  if (actions.Exec && RunProgram) {
    TSettingsManager& s = GetSettingsManager();
    RunProgram(s.ReadString(ksExecProgram), s.ReadString(ksExecArgs), JoinChangeHosts(changes),
               AlertKindText(changes), CountChangeHosts(changes));
  }
  if (actions.Email && SendEmail) SendEmail(changes);
  return changes;
}
