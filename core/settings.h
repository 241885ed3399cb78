// The program's two settings stores: typed settings in the database and the local INI file beside it.
//
// TSettingsManager keeps every row of table SETTING in memory as name/value text, answers typed reads with
// the reader's default, collects writes and stores them in one transaction on Save (and when it is freed).
// TLocalSettings is the INI file next to the database for what must be known apart from its content: the
// user-interface language ([General] Language) and the recently used files ([MRU] Count, File1, File2 ...).
#pragma once

#include "base/ini_file.h"
#include "base/threads.h"
#include "core/setting_table.h"
#include "render/graphics/web_color.h"

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Writing the local INI file failed.
class EIniFileException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Settings rows held apart from the store (those of a configuration about to be imported), read as the
// store reads them.
class TSettingRows {
 public:
  using TRows = std::vector<std::pair<std::string, std::string>>;
  TSettingRows() = default;
  explicit TSettingRows(TRows Rows) : Rows_(std::move(Rows)) {}

  const TRows& Rows() const { return Rows_; }
  // The stored text of Name (ASCII case ignored; the last of equal names), empty when there is none.
  std::string Stored(std::string_view Name) const;
  std::string ReadString(std::string_view Name, std::string_view Default) const;
  int ReadInteger(TSettingKey Key) const {
    return SettingNumber(SettingDef(Key), Stored(SettingDef(Key).Name));
  }
  bool ReadBool(TSettingKey Key) const { return ReadInteger(Key) != 0; }
  std::string ReadString(TSettingKey Key) const { return Stored(SettingDef(Key).Name); }

 private:
  TRows Rows_;
};

// Settings are read by the ping threads and the probe scheduler while the GUI thread writes and saves them:
// every operation is safe from any thread, and a written value is seen by every later read at once.
// Names compare without regard to ASCII case; values are stored as decimal text (integers, colours) and
// "0"/"1" (Booleans). An empty value is stored as NULL and reads as absent, that is as the default.
class TSettingsManager {
 public:
  // Loads the settings (and applies the stored user-interface language). Raises ESQLiteException.
  TSettingsManager();
  // Saves what was modified; a failure is logged.
  ~TSettingsManager();
  TSettingsManager(const TSettingsManager&) = delete;
  TSettingsManager& operator=(const TSettingsManager&) = delete;

  // Replaces the values by the rows of SETTING, clears Modified, then selects the language stored in the
  // local settings (the system language by default).
  void Load();
  // Nothing when nothing was modified; otherwise INSERT OR REPLACE of every value in one transaction, rolled
  // back on any error (which propagates, Modified staying true). Rows are never deleted.
  void Save();
  bool Modified() const EXCLUDES(M_);
  // A copy of every value, in load and write order.
  TSettingRows Snapshot() const;
  // Counts loads and writes: a reader that keeps values it read may keep them while this stays the same.
  // (Read it before reading the values.)
  uint64_t Changes() const { return Changes_.load(std::memory_order_acquire); }

  std::string ReadString(std::string_view Name, std::string_view Default) const;
  // The default when the value is absent, empty or not a 32-bit integer.
  int ReadInteger(std::string_view Name, int Default) const;
  bool ReadBool(std::string_view Name, bool Default) const;
  // A colour ($000000..$FFFFFF or a system colour, also as eight hexadecimal digits), else as ReadInteger.
  TColor ReadColor(std::string_view Name, TColor Default) const;
  // A setting of the table with the table's default: numbers and colours held within the range the dialog
  // allows (whatever is stored; a colour may also be a system colour), Booleans true when not 0, texts as
  // stored.
  int ReadInteger(TSettingKey Key) const;
  bool ReadBool(TSettingKey Key) const;
  TColor ReadColor(TSettingKey Key) const { return ReadInteger(Key); }
  std::string ReadString(TSettingKey Key) const { return ReadString(SettingDef(Key).Name, ""); }

  void WriteString(std::string_view Name, std::string_view Value);
  void WriteInteger(std::string_view Name, int Value);
  void WriteBool(std::string_view Name, bool Value);
  void WriteColor(std::string_view Name, TColor Value);

 private:
  mutable TSharedMutex M_;
  std::vector<std::pair<std::string, std::string>> Values_ GUARDED_BY(M_);  // in load and write order
  bool Modified_ GUARDED_BY(M_) = false;
  // Counts writes, so that a save does not clear a write made during it.
  uint64_t Generation_ GUARDED_BY(M_) = 0;
  std::atomic<uint64_t> Changes_{0};
};

// The INI file named after the database with the extension ".ini". Every write reaches the disk at once.
class TLocalSettings {
 public:
  // The file beside the process-wide database.
  TLocalSettings();
  explicit TLocalSettings(std::string IniFileName);

  // (The name is fixed when the store is made, so it is read without the lock.)
  const std::string& FileName() const NO_THREAD_SAFETY_ANALYSIS { return Ini_.FileName(); }
  std::string ReadString(std::string_view Section, std::string_view Key, std::string_view Default) const;
  // Raises EIniFileException when the file cannot be written.
  void WriteString(std::string_view Section, std::string_view Key, std::string_view Value);
  // The recently used files in stored order; entries whose file no longer exists are dropped.
  std::vector<std::string> LoadMRU() const;
  // Replaces the whole [MRU] section by the list. Raises EIniFileException when the file cannot be written.
  void SaveMRU(const std::vector<std::string>& List);

 private:
  void Flush() REQUIRES(M_);

  mutable TMutex M_;
  TIniFile Ini_ GUARDED_BY(M_);
};

// The process-wide stores, made on first use. The database outlives both.
TSettingsManager& GetSettingsManager();
TLocalSettings& GetLocalSettings();
// Frees the stores (the settings manager saves first); the next accessor call makes them again. Called when
// the program ends, before the database is freed.
void FreeSettingsManager();
void FreeLocalSettings();
// Registers the program-end freeing of both stores and of the database, without making any of them. A
// process-wide object whose threads read the settings calls this before it is made, so that at program end it
// is freed (and its threads stopped) before the stores and the database go.
void EnsureSettingsFinalizers();
