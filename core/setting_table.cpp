// The table of settings, the readers' range and the import check of one value.
#include "core/setting_table.h"

#include "base/format.h"
#include "base/strings.h"
#include "core/lang.h"
#include "core/unicode_text.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <optional>
#include <utility>

namespace {

// The longest text of a setting that holds a path, an argument line or a list of addresses; of one that
// holds a name.
constexpr uint32_t kLongText = 4096;
constexpr uint32_t kNameText = 255;
// The largest window or panel-widget size stored, in pixels.
constexpr int32_t kMaxWindowPixels = 32767;
// The day number of 9999-12-31, the last date a day number stands for.
constexpr int32_t kLastDay = 2958465;

constexpr TSettingDef SettingFlag(const char* Name, bool Default) {
  return {Name, stpBool, Default ? 1 : 0, 0, 1, 1, 1, 0};
}
constexpr TSettingDef SettingInt(const char* Name, int32_t Default, int32_t Min, int32_t Max,
                                 int32_t Step = 1, int32_t Unit = 1) {
  return {Name, stpInteger, Default, Min, Max, Unit, Step, 0};
}
constexpr TSettingDef SettingColour(const char* Name, int32_t Default) {
  return {Name, stpColor, Default, 0, 0xFFFFFF, 1, 1, 0};
}
constexpr TSettingDef SettingText(const char* Name, uint32_t MaxChars) {
  return {Name, stpText, 0, 0, 0, 1, 1, MaxChars};
}

// In TSettingKey order (checked below).
constexpr std::array<TSettingDef, kSettingCount> kSettings = {{
    SettingFlag("START_MINIMISED", false),
    SettingFlag("MINIMISE_TO_TRAY", false),
    SettingInt("PING_INTERVAL", 1000, 1000, 300000, 1, 1000),
    SettingInt("TIMEOUT", 1000, 1000, 60000, 1, 1000),
    // The dialog offers 1, 7 and 30 days and 0 (forever); any other count of days is kept as stored.
    SettingInt("DATA_RETENTION_DAYS", 7, 0, 36500),
    SettingInt("THRESHOLD_GOOD", 50, 1, 10000, 10),
    SettingInt("THRESHOLD_DEGRADED", 200, 1, 10000, 10),
    SettingInt("THRESHOLD_CRITICAL", 500, 1, 10000, 10),
    SettingFlag("ALERT_DESKTOP", true),
    SettingText("ALERT_SOUND_FILE", kLongText),
    SettingFlag("ALERT_EMAIL", false),
    SettingFlag("ALERT_EXEC", false),
    SettingFlag("ALERT_LAT_ENABLED", false),
    SettingInt("ALERT_LAT_MS", 200, 10, 5000, 10),
    SettingInt("ALERT_LAT_PCT", 50, 1, 100),
    SettingInt("ALERT_LAT_SECS", 60, 10, 3600, 10),
    SettingFlag("ALERT_LOSS_ENABLED", false),
    SettingInt("ALERT_LOSS_PCT", 10, 1, 100),
    SettingInt("ALERT_LOSS_SECS", 60, 10, 3600, 10),
    SettingFlag("ALERT_CHECK_ENABLED", false),
    SettingInt("ALERT_COOLDOWN_MINS", 15, 1, 1440),
    SettingText("EXEC_PROGRAM", kLongText),
    SettingText("EXEC_ARGS", kLongText),
    SettingFlag("EMAIL_USE_CLOUD", true),
    SettingText("EMAIL_SMTP_HOST", kNameText),
    // 0 stands for the encryption's own port (25, 587 or 465).
    SettingInt("EMAIL_SMTP_PORT", 587, 0, 65535),
    SettingInt("EMAIL_SMTP_TYPE", 1, 0, 2),
    SettingText("EMAIL_USER", kNameText),
    SettingText("EMAIL_PASS", kLongText),
    SettingText("EMAIL_TO", kLongText),
    SettingInt("TILE_SIZE", 1, 0, 2),
    SettingText("GRAPH_FONT_NAME", kNameText),
    SettingInt("GRAPH_FONT_SCALE", 100, 50, 300, 10),
    SettingText("COLOR_SCHEME", kNameText),
    SettingColour("LATENCY_COLOR", 0x00A5FF),
    SettingColour("JITTER_COLOR", 0x32CD9A),
    SettingColour("LOSS_COLOR", 0x4444EF),
    SettingColour("BACK_COLOR", 0x808080),
    SettingColour("GRID_COLOR", 0x666666),
    SettingColour("TEXT_COLOR", 0xFFFFFF),
    SettingFlag("AUTO_UPDATE", true),
    SettingInt("UPDATE_CHECKED", 0, 0, kLastDay),
    SettingFlag("DETAIL_PANEL_VISIBLE", true),
    SettingInt("WINDOW_WIDTH", 1000, 0, kMaxWindowPixels),
    SettingInt("WINDOW_HEIGHT", 680, 0, kMaxWindowPixels),
    SettingFlag("WINDOW_MAXIMIZED", false),
    SettingFlag("TASKBAR_ENABLED", true),
    SettingInt("TASKBAR_ANCHOR", 1, 0, 1),
    SettingText("TASKBAR_MONITOR", kNameText),
    SettingInt("TASKBAR_WIDTH", 100, 0, kMaxWindowPixels),
    SettingInt("TASKBAR_HEIGHT", 100, 0, kMaxWindowPixels),
}};

// A few landmarks of the order (a key added to one list and not the other moves them).
constexpr bool NamesInKeyOrder() {
  auto same = [](const char* A, const char* B) {
    while (*A && *A == *B) ++A, ++B;
    return *A == *B;
  };
  return same(kSettings[ksPingInterval].Name, "PING_INTERVAL") &&
         same(kSettings[ksAlertCooldownMins].Name, "ALERT_COOLDOWN_MINS") &&
         same(kSettings[ksEmailTo].Name, "EMAIL_TO") && same(kSettings[ksTextColor].Name, "TEXT_COLOR") &&
         same(kSettings[ksTaskbarHeight].Name, "TASKBAR_HEIGHT");
}
static_assert(NamesInKeyOrder(), "kSettings must follow the order of TSettingKey");

// The highest system colour index (the menu bar's).
constexpr uint32_t kLastSystemColour = 30;

// The ranges tests set; Min in the low and Max in the high 32 bits, 0 when none (no range ends at 0).
std::atomic<uint64_t> gTestRanges[kSettingCount] = {};

uint64_t PackRange(int32_t Min, int32_t Max) {
  return static_cast<uint64_t>(static_cast<uint32_t>(Max)) << 32 | static_cast<uint32_t>(Min);
}

// A stored text as a message shows it: one line, at most 40 characters.
std::string ShownValue(std::string_view Stored) {
  std::string r;
  size_t chars = 0;
  for (size_t i = 0; i < Stored.size(); ++i) {
    const auto c = static_cast<unsigned char>(Stored[i]);
    if ((c & 0xC0) != 0x80 && ++chars > 40) {
      r += "...";
      break;
    }
    r.push_back(c < 32 || c == 127 ? '?' : static_cast<char>(c));
  }
  return r;
}

// The range in force: the table's, or a test's.
std::pair<int32_t, int32_t> RangeOf(const TSettingDef& Def) {
  const size_t index = static_cast<size_t>(&Def - kSettings.data());
  if (index < kSettingCount)
    if (const uint64_t range = gTestRanges[index].load(std::memory_order_relaxed); range != 0)
      return {static_cast<int32_t>(static_cast<uint32_t>(range)),
              static_cast<int32_t>(static_cast<uint32_t>(range >> 32))};
  return {Def.Min, Def.Max};
}

}  // namespace

const TSettingDef& SettingDef(TSettingKey Key) { return kSettings[Key]; }

std::span<const TSettingDef> SettingDefs() { return kSettings; }

const TSettingDef* FindSettingDef(std::string_view Name) {
  for (const TSettingDef& d : kSettings)
    if (SameText(d.Name, Name)) return &d;
  return nullptr;
}

bool IsSettingColour(int32_t Value) {
  const auto v = static_cast<uint32_t>(Value);
  return v <= 0xFFFFFFu || (v >= 0xFF000000u && v <= 0xFF000000u + kLastSystemColour);
}

std::optional<int32_t> StoredColour(std::string_view Stored) {
  std::optional<int64_t> value = TryStrToInt64(Stored);
  const bool hex = Stored.starts_with('$') || Stored.starts_with("0x") || Stored.starts_with("0X");
  if (value && hex && *value > std::numeric_limits<int32_t>::max() &&
      *value <= std::numeric_limits<uint32_t>::max())
    value = static_cast<int32_t>(static_cast<uint32_t>(*value));
  if (!value || *value != static_cast<int32_t>(*value) || !IsSettingColour(static_cast<int32_t>(*value)))
    return std::nullopt;
  return static_cast<int32_t>(*value);
}

int32_t SettingNumber(const TSettingDef& Def, std::string_view Stored) {
  if (Def.Type == stpColor)
    if (const std::optional<int32_t> colour = StoredColour(Stored)) return *colour;
  const int32_t value = Stored.empty() ? Def.Default : StrToIntDef(Stored, Def.Default);
  if (Def.Type == stpBool || Def.Type == stpText) return value;
  const auto [min, max] = RangeOf(Def);
  return std::clamp(value, min, max);
}

std::string SettingValueFault(const TSettingDef& Def, std::string_view Stored) {
  if (Stored.empty()) return {};
  TLanguage& lang = GetLanguage();
  if (Def.Type == stpText) {
    if (Utf8CharCount(Stored) <= Def.MaxChars) return {};
    return Format(lang.Translate("The setting %s is longer than %d characters."),
                  {Def.Name, static_cast<int>(Def.MaxChars)});
  }
  const auto [min, max] = RangeOf(Def);
  if (Def.Type == stpColor && StoredColour(Stored)) return {};
  const std::optional<int64_t> value = TryStrToInt64(Stored);
  if (value && *value >= min && *value <= max) return {};
  return Format(lang.Translate("The setting %s is \"%s\"; it must be a whole number from %d to %d."),
                {Def.Name, ShownValue(Stored), min, max});
}

TScopedSettingRange::TScopedSettingRange(TSettingKey Key, int32_t Min, int32_t Max)
    : Key_(Key), Previous_(gTestRanges[Key].exchange(PackRange(Min, Max))) {}

TScopedSettingRange::~TScopedSettingRange() { gTestRanges[Key_].store(Previous_); }
