// Settings in table SETTING and the local INI file.
#include "core/settings.h"

#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "core/lang.h"
#include "core/storage.h"

#include <sys/stat.h>

#include <atomic>
#include <memory>

namespace {
// Change numbers are unique across stores, so that a store made anew never repeats its predecessor's.
std::atomic<uint64_t> gChanges{0};
// fetch_add returns the value before the addition, so the first number handed out is 1 and the
// initial 0 stands for no change. Relaxed order is enough for uniqueness; the release stores into
// Changes_ do the publishing.
uint64_t NextChange() { return gChanges.fetch_add(1, std::memory_order_relaxed) + 1; }
// Creation and freeing take the mutexes; the common path only reads the pointers (a reader may hold the
// database lock, which creation takes).
TMutex gSettingsMutex;
std::unique_ptr<TSettingsManager> gSettings GUARDED_BY(gSettingsMutex);
std::atomic<TSettingsManager*> gSettingsPtr{nullptr};
TMutex gLocalMutex;
std::unique_ptr<TLocalSettings> gLocal GUARDED_BY(gLocalMutex);
std::atomic<TLocalSettings*> gLocalPtr{nullptr};

// Frees the stores when the program ends; made after the database's own finalizer, so it runs before it.
struct TSettingsFinalizer {
  ~TSettingsFinalizer() {
    // Freeing the settings store saves unsaved changes, so the database must still be usable here.
    FreeSettingsManager();
    FreeLocalSettings();
  }
};

void EnsureFinalizer() {
  EnsureDatabaseFinalizer();
  static TSettingsFinalizer finalizer;
}

// The path with the extension of its last component replaced (or added).
std::string ChangeFileExt(const std::string& Path, std::string_view Ext) {
  const size_t slash = Path.rfind('/');
  const size_t dot = Path.rfind('.');
  // A dot counts only after the last slash: "/a/data.db" becomes "/a/data.ini", while "/a.b/data"
  // has no extension of its own and becomes "/a.b/data.ini".
  const size_t stem =
      dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : Path.size();
  return Path.substr(0, stem) + std::string(Ext);
}

bool FileExists(const std::string& Path) {
  struct stat st {};
  return !Path.empty() && stat(Path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}
}  // namespace

// ---- TSettingRows ----

std::string TSettingRows::Stored(std::string_view Name) const {
  // Searched from the end, so of several rows with the same name the last one wins, as in Load.
  for (auto it = Rows_.rbegin(); it != Rows_.rend(); ++it)
    if (SameText(it->first, Name)) return it->second;
  return {};
}

std::string TSettingRows::ReadString(std::string_view Name, std::string_view Default) const {
  std::string value = Stored(Name);
  return value.empty() ? std::string(Default) : value;
}

// ---- TSettingsManager ----

TSettingsManager::TSettingsManager() { Load(); }

// An exception leaving a destructor would end the program, so a failed save is only logged and its
// changes are lost.
TSettingsManager::~TSettingsManager() {
  try {
    Save();
  } catch (const std::exception& e) {
    LogError("settings", e.what());
  }
}

// Reads the table into a local list under the database lock and takes M_ only afterwards, so the
// two locks are never held together here. Replacing Values_ also drops any writes not saved yet.
void TSettingsManager::Load() {
  std::vector<std::pair<std::string, std::string>> rows;
  {
    TPulsarinDB& db = GetDatabase();
    TSQLiteLockGuard lock(db);
    db.Prepare("SELECT NAME, VALUE FROM SETTING");
    TSQLiteQueryGuard query(db);
    while (db.Step()) {
      std::string name = db.GetString(0);
      std::string value = db.GetString(1);
      bool found = false;
      // Names that differ only in case become one entry with the first spelling and the last
      // value: rows "Timeout" = 5 and "TIMEOUT" = 7 leave "Timeout" = 7.
      for (auto& row : rows)
        if (SameText(row.first, name)) {
          row.second = std::move(value);
          found = true;
          break;
        }
      if (!found) rows.emplace_back(std::move(name), std::move(value));
    }
  }
  {
    TLockGuard lock(M_);
    Values_ = std::move(rows);
    Modified_ = false;
    ++Generation_;
    Changes_.store(NextChange(), std::memory_order_release);
  }
  TLanguage& language = GetLanguage();
  // The language comes from the INI file, not from the table just read, and is set after both
  // locks are released.
  language.SetLanguage(GetLocalSettings().ReadString("General", "Language", language.GetSystemLanguage()));
}

// Works on a copy of the values, so readers and writers of settings do not wait for the disk. If
// the database throws, Modified_ stays true and a later Save tries again.
void TSettingsManager::Save() {
  std::vector<std::pair<std::string, std::string>> values;
  uint64_t generation = 0;
  {
    TSharedLockGuard lock(M_);
    if (!Modified_) return;
    values = Values_;
    generation = Generation_;
  }
  {
    TPulsarinDB& db = GetDatabase();
    TSQLiteLockGuard lock(db);
    TSQLiteTransaction transaction(db);
    {
      db.Prepare("INSERT OR REPLACE INTO SETTING (NAME, VALUE) VALUES (:NAME, :VALUE)");
      TSQLiteQueryGuard query(db);
      for (const auto& [name, value] : values) {
        db.BindText("NAME", name);
        db.BindText("VALUE", value);  // an empty value binds NULL
        db.Execute();
      }
      db.CloseQuery();
    }
    transaction.Commit();
  }
  TLockGuard lock(M_);
  // A write during the database work must not be marked as saved. If the copy was taken at
  // generation 5 and a WriteString has since made it 6, Modified_ stays true and the next Save
  // stores that write.
  if (Generation_ == generation) Modified_ = false;
}

// All values are taken under one lock and so belong to one moment; between separate ReadString
// calls another thread's write may fall.
TSettingRows TSettingsManager::Snapshot() const {
  TSharedLockGuard lock(M_);
  return TSettingRows(Values_);
}

bool TSettingsManager::Modified() const {
  TSharedLockGuard lock(M_);
  return Modified_;
}

std::string TSettingsManager::ReadString(std::string_view Name, std::string_view Default) const {
  TSharedLockGuard lock(M_);
  for (const auto& [name, value] : Values_)
    if (SameText(name, Name)) return value.empty() ? std::string(Default) : value;
  return std::string(Default);
}

int TSettingsManager::ReadInteger(std::string_view Name, int Default) const {
  const std::string text = ReadString(Name, "");
  return text.empty() ? Default : StrToIntDef(text, Default);
}

bool TSettingsManager::ReadBool(std::string_view Name, bool Default) const {
  return ReadInteger(Name, Default ? 1 : 0) != 0;
}

TColor TSettingsManager::ReadColor(std::string_view Name, TColor Default) const {
  const std::string text = ReadString(Name, "");
  // Tried first because it accepts the 32-bit pattern of a system colour. Other numbers are
  // returned without a range: 16777216 comes back as it is, where the TSettingKey reader would
  // hold it to 16777215.
  if (const std::optional<int32_t> colour = StoredColour(text)) return *colour;
  return text.empty() ? Default : StrToIntDef(text, Default);
}

int TSettingsManager::ReadInteger(TSettingKey Key) const {
  const TSettingDef& def = SettingDef(Key);
  // The empty default lets SettingNumber see that nothing is stored and use the table's default. A
  // PING_INTERVAL stored as "500" reads as 1000, its minimum.
  return SettingNumber(def, ReadString(def.Name, ""));
}

bool TSettingsManager::ReadBool(TSettingKey Key) const { return ReadInteger(Key) != 0; }

// Changes memory only; the database gets the value at the next Save. Writing an equal value still
// counts as a change.
void TSettingsManager::WriteString(std::string_view Name, std::string_view Value) {
  TLockGuard lock(M_);
  bool found = false;
  for (auto& [name, value] : Values_)
    if (SameText(name, Name)) {
      value = Value;
      found = true;
      break;
    }
  if (!found) Values_.emplace_back(std::string(Name), std::string(Value));
  Modified_ = true;
  ++Generation_;
  // Drawn and stored while M_ is held, so the numbers in Changes_ rise in the order of the writes.
  Changes_.store(NextChange(), std::memory_order_release);
}

void TSettingsManager::WriteInteger(std::string_view Name, int Value) { WriteString(Name, IntToStr(Value)); }

void TSettingsManager::WriteBool(std::string_view Name, bool Value) { WriteInteger(Name, Value ? 1 : 0); }

void TSettingsManager::WriteColor(std::string_view Name, TColor Value) { WriteInteger(Name, Value); }

// ---- TLocalSettings ----

TLocalSettings::TLocalSettings() : TLocalSettings(ChangeFileExt(GetDatabase().FileName(), ".ini")) {}

TLocalSettings::TLocalSettings(std::string IniFileName) : Ini_(std::move(IniFileName)) {}

std::string TLocalSettings::ReadString(std::string_view Section, std::string_view Key,
                                       std::string_view Default) const {
  TLockGuard lock(M_);
  return Ini_.ReadString(Section, Key, Default);
}

void TLocalSettings::WriteString(std::string_view Section, std::string_view Key, std::string_view Value) {
  TLockGuard lock(M_);
  Ini_.WriteString(Section, Key, Value);
  // Each write goes to disk at once. If that fails the exception reaches the caller, but Ini_
  // already holds the new value.
  Flush();
}

std::vector<std::string> TLocalSettings::LoadMRU() const {
  TLockGuard lock(M_);
  std::vector<std::string> list;
  const int64_t count = Ini_.ReadInteger("MRU", "Count", 0);
  // The count is read from an editable file, so the loop is capped at 1000 entries; zero or a
  // negative count gives an empty list.
  for (int64_t i = 1; i <= count && i <= 1000; ++i) {
    std::string file = Ini_.ReadString("MRU", "File" + IntToStr(i), "");
    // Missing files are left out of the result, but their entries stay in the INI file until
    // SaveMRU rewrites the section.
    if (FileExists(file)) list.push_back(std::move(file));
  }
  return list;
}

void TLocalSettings::SaveMRU(const std::vector<std::string>& List) {
  TLockGuard lock(M_);
  // Without this, saving 3 files over 5 would leave File4 and File5 behind.
  Ini_.EraseSection("MRU");
  Ini_.WriteInteger("MRU", "Count", static_cast<int64_t>(List.size()));
  for (size_t i = 0; i < List.size(); ++i)
    Ini_.WriteString("MRU", "File" + IntToStr(static_cast<int64_t>(i + 1)), List[i]);
  Flush();
}

// Does not lock; its callers hold M_.
void TLocalSettings::Flush() {
  if (!Ini_.UpdateFile())
    throw EIniFileException(Format("Unable to write to %s: %s", {Ini_.FileName(), Ini_.LastError()}));
}

// ---- Process-wide stores ----

void EnsureSettingsFinalizers() { EnsureFinalizer(); }

TSettingsManager& GetSettingsManager() {
  if (TSettingsManager* s = gSettingsPtr.load(std::memory_order_acquire)) return *s;
  EnsureFinalizer();
  TLockGuard lock(gSettingsMutex);
  // Checked again under the mutex, since another thread may have created the store after the first
  // look. The constructor runs Load with this mutex held, which takes the database lock and may
  // take gLocalMutex, so creating the local settings must never call back here.
  if (!gSettings) {
    gSettings = std::make_unique<TSettingsManager>();
    // Published only once construction is complete. If Load throws, both pointers stay null and
    // the next call tries again.
    gSettingsPtr.store(gSettings.get(), std::memory_order_release);
  }
  return *gSettings;
}

TLocalSettings& GetLocalSettings() {
  if (TLocalSettings* l = gLocalPtr.load(std::memory_order_acquire)) return *l;
  EnsureFinalizer();
  TLockGuard lock(gLocalMutex);
  if (!gLocal) {
    gLocal = std::make_unique<TLocalSettings>();
    gLocalPtr.store(gLocal.get(), std::memory_order_release);
  }
  return *gLocal;
}

// References obtained earlier become invalid, so their users must be done. A later
// GetSettingsManager makes a new store.
void FreeSettingsManager() {
  std::unique_ptr<TSettingsManager> settings;
  {
    TLockGuard lock(gSettingsMutex);
    gSettingsPtr.store(nullptr, std::memory_order_release);
    // Only ownership moves under the mutex. The store is destroyed after the block, because its
    // destructor saves and may wait for the database lock.
    settings = std::move(gSettings);
  }
}

void FreeLocalSettings() {
  std::unique_ptr<TLocalSettings> local;
  {
    TLockGuard lock(gLocalMutex);
    gLocalPtr.store(nullptr, std::memory_order_release);
    local = std::move(gLocal);
  }
}
