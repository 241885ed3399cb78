// The table of every setting the program reads: its stored form, its default and the range the settings
// dialog allows.
//
// One source for three users: the settings dialog builds its controls from it, a configuration import
// refuses a file whose value lies outside it, and the typed readers of TSettingsManager hold every value they
// return within it. So no stored value (an old database, a hand-edited or an imported one) makes the program
// do what the dialog would not let the user choose, such as a ping cycle shorter than a second.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// How a setting is stored: Booleans as "0"/"1" (read as true when not 0), integers and colours as decimal
// text, texts as they are.
enum TSettingType : uint8_t { stpBool, stpInteger, stpColor, stpText };

// The settings, in table order.
enum TSettingKey : uint8_t {
  ksStartMinimised,
  ksMinimiseToTray,
  ksPingInterval,
  ksTimeout,
  ksDataRetentionDays,
  ksThresholdGood,
  ksThresholdDegraded,
  ksThresholdCritical,
  ksAlertDesktop,
  ksAlertSoundFile,
  ksAlertEmail,
  ksAlertExec,
  ksAlertLatEnabled,
  ksAlertLatMs,
  ksAlertLatPct,
  ksAlertLatSecs,
  ksAlertLossEnabled,
  ksAlertLossPct,
  ksAlertLossSecs,
  ksAlertCheckEnabled,
  ksAlertCooldownMins,
  ksExecProgram,
  ksExecArgs,
  ksEmailUseCloud,
  ksEmailSmtpHost,
  ksEmailSmtpPort,
  ksEmailSmtpType,
  ksEmailUser,
  ksEmailPass,
  ksEmailTo,
  ksTileSize,
  ksGraphFontName,
  ksGraphFontScale,
  ksColorScheme,
  ksLatencyColor,
  ksJitterColor,
  ksLossColor,
  ksBackColor,
  ksGridColor,
  ksTextColor,
  ksAutoUpdate,
  ksUpdateChecked,
  ksDetailPanelVisible,
  ksWindowWidth,
  ksWindowHeight,
  ksWindowMaximized,
  ksTaskbarEnabled,
  ksTaskbarAnchor,
  ksTaskbarMonitor,
  ksTaskbarWidth,
  ksTaskbarHeight,
};
constexpr size_t kSettingCount = ksTaskbarHeight + 1;

struct TSettingDef {
  const char* Name;  // the key in table SETTING
  TSettingType Type;
  int32_t Default;    // Booleans (0/1), integers and colours
  int32_t Min, Max;   // the values the dialog allows, as stored (Booleans 0..1)
  int32_t Unit;       // the stored value of one unit the dialog shows (1000: milliseconds shown as seconds)
  int32_t Step;       // the dialog's step, in shown units
  uint32_t MaxChars;  // texts: the longest value, in characters
};

const TSettingDef& SettingDef(TSettingKey Key);
std::span<const TSettingDef> SettingDefs();
// The setting of that name (ASCII case ignored), or null for a name the program does not read.
const TSettingDef* FindSettingDef(std::string_view Name);

// Whether Value is a colour a colour setting may hold: a plain colour $000000..$FFFFFF, or a system colour
// ($FF000000 plus the system colour's index 0..30), which whoever paints resolves to the desktop's colour.
bool IsSettingColour(int32_t Value);
// The colour a colour setting's stored text holds, or nothing when it holds none. A hexadecimal text above
// $7FFFFFFF spells the 32-bit pattern, as colours are written elsewhere: "$FF00000F" is the system colour
// -16777201.
std::optional<int32_t> StoredColour(std::string_view Stored);
// What a reader takes from Stored, the stored text of a number setting: the default when it is empty or not
// a whole number of 32 bits; else the number, held within the range (a colour setting also keeps a system
// colour). Booleans are not held: any number but 0 reads as true, as they always have.
int32_t SettingNumber(const TSettingDef& Def, std::string_view Stored);
// Why Stored cannot be taken as the setting's value from a configuration file, as a sentence in the current
// language naming the setting and what it allows; empty when it can. An empty text always can (the default
// applies).
std::string SettingValueFault(const TSettingDef& Def, std::string_view Stored);

// For tests that need values the dialog does not allow (ping cycles of milliseconds, alerts without a
// cooldown): while the object lives, Min..Max stands for the table's range of the setting, for the readers
// and the import check alike.
class TScopedSettingRange {
 public:
  TScopedSettingRange(TSettingKey Key, int32_t Min, int32_t Max);
  ~TScopedSettingRange();
  TScopedSettingRange(const TScopedSettingRange&) = delete;
  TScopedSettingRange& operator=(const TScopedSettingRange&) = delete;

 private:
  TSettingKey Key_;
  uint64_t Previous_;
};
