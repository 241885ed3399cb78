// The alert step of the main window's refresh tick: the alert settings read from the settings store, the
// rows the alert engine judges, and the actions it asks for (sound, desktop notification, alert program,
// e-mail), in that order.
//
// TAlertProcessor keeps the engine and the settings between ticks. Process reads the settings again (a change
// made anywhere counts from the next tick), forgets paused hosts and hosts without a result yet, evaluates
// the rest at the current time and runs the actions of the answer.
//
// When the program restarts itself (a language change), the copy that ends hands its alert state to the new
// one (HandOverText, TakeOver): the time of the last alert, so the cooldown goes on, and per host the rules
// that were active and the kinds pending. The new copy has no samples yet: a rule handed over as active is
// carried, counting as active at the previous evaluation, until the rule is active again (then nothing is
// raised: it never stopped) or until the host's own data can tell that it is not (its samples cover the
// rule's window; every probe has a result and none fails). Until then a carried rule that becomes active is
// no new event. A start by the user takes no hand-over: the alert state begins afresh. The actions are
// members so that a test can watch them; by default they play the sound file, show the notification window,
// start the alert program and send the e-mail on a thread of its own. GUI thread only.
#pragma once

#include "core/alert_engine.h"
#include "core/snapshot.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The alert settings as stored (ALERT_DESKTOP, ALERT_SOUND_FILE, ALERT_EMAIL, ALERT_EXEC, the rules, the
// cooldown and PING_INTERVAL); Email only while the stored e-mail settings are usable, Exec only while a
// program is set, Sound while a sound file name is set (SoundFile gets the name).
void LoadAlertSettings(TAlertSettings& Settings, std::string& SoundFile);

// The distinct host names of the changes in first-seen order.
std::vector<std::string> ChangeHostNames(const std::vector<TStatusChangeInfo>& Changes);
// Those names joined by ", ".
std::string JoinChangeHosts(const std::vector<TStatusChangeInfo>& Changes);
// Their number.
int32_t CountChangeHosts(const std::vector<TStatusChangeInfo>& Changes);
// "latency", "loss" or "check" when the changes are all of one kind, "mixed" for two or more kinds, empty
// for no change.
std::string AlertKindText(const std::vector<TStatusChangeInfo>& Changes);
// The alert e-mail's body: one line per change, "<host> - <what>", each ended by CR LF.
std::string AlertEmailBody(const std::vector<TStatusChangeInfo>& Changes);
// "Pulsarin: %d host" / "Pulsarin: %d hosts" for the number of hosts, translated.
std::string AlertEmailSubject(const std::vector<TStatusChangeInfo>& Changes);
// Builds the alert e-mail and hands it to the process-wide sender, which sends it on a thread of its own
// (within its hourly limit). Nothing when the stored e-mail settings are not usable. The outcome is not
// reported.
void SendAlertEmail(const std::vector<TStatusChangeInfo>& Changes);

// The samples of a history from the last one before From to the newest, oldest first (the alert rules look
// no further back than their window).
void AlertWindowSamples(const THistoryView& History, TDateTime From, std::vector<int32_t>& Latencies,
                        std::vector<TDateTime>& Times);

class TAlertProcessor {
 public:
  TAlertProcessor();

  TAlertEngine Engine;
  TAlertSettings Settings;
  std::string SoundFile;

  // The actions. PlaySound gets the sound file (it exists when called).
  std::function<void(const std::string& File)> PlaySound;
  std::function<void(const std::vector<TStatusChangeInfo>& Changes)> ShowNotification;
  std::function<void(const std::string& Program, const std::string& Args, const std::string& Hosts,
                     const std::string& Kind, int32_t Count)>
      RunProgram;
  std::function<void(const std::vector<TStatusChangeInfo>& Changes)> SendEmail;
  // The current time; Now() when empty.
  std::function<TDateTime()> Clock;

  // LoadAlertSettings into Settings and SoundFile.
  void LoadSettings();
  // One tick's alert step over every host's snapshot (the list stays the caller's). Returns the changes
  // raised, after the actions ran.
  std::vector<TStatusChangeInfo> Process(const THostSnapshotList& Snapshots);
  TDateTime CurrentTime() const;

  // The state to hand to the next copy of the program: one line of text.
  std::string HandOverText() const;
  // Takes the state the copy before handed over; false, taking nothing, when the text cannot be read.
  bool TakeOver(std::string_view Text);
  // Hosts whose handed-over rules are still carried.
  size_t CarriedHosts() const { return Carried_.size(); }

 private:
  std::unordered_map<int32_t, TAlertHostState> Carried_;
};
