// The SQLite connection wrapper: statements, binding, locale-aware collations, backup and restore.
#include "core/sqlite_db.h"

#include "base/format.h"
#include "base/log.h"
#include "core/lang.h"
#include "core/regular_file.h"
#include "core/unicode_text.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wchar.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

// ---- Locale-aware text for the collations and the case functions ----

// The user's locale for collation, and a locale with Unicode case tables for case mapping (the user's own
// when it is a UTF-8 locale, else C.UTF-8; the plain C locale maps ASCII only).
struct TUserLocale {
  locale_t Collate = nullptr;
  locale_t CType = nullptr;
};

locale_t NewLocale(const char* Name) { return newlocale(LC_ALL_MASK, Name, static_cast<locale_t>(nullptr)); }

const TUserLocale& UserLocale() {
  static const TUserLocale kLocale = [] {
    TUserLocale l;
    l.Collate = NewLocale("");
    if (!l.Collate) l.Collate = NewLocale("C.UTF-8");
    if (!l.Collate) l.Collate = NewLocale("C");
    const char* codeset = l.Collate ? nl_langinfo_l(CODESET, l.Collate) : nullptr;
    if (codeset && std::strcmp(codeset, "UTF-8") == 0) {
      l.CType = l.Collate;
    } else {
      l.CType = NewLocale("C.UTF-8");
      if (!l.CType) l.CType = l.Collate;
    }
    return l;
  }();
  return kLocale;
}

// Lenient UTF-8 to UCS-4: an invalid sequence becomes U+FFFD, one byte at a time.
std::wstring WideFromUtf8(const unsigned char* S, size_t N) {
  static_assert(sizeof(wchar_t) == sizeof(char32_t));
  const std::u32string u = DecodeUtf8Lenient(std::string_view(reinterpret_cast<const char*>(S), N));
  return std::wstring(u.begin(), u.end());
}

std::string Utf8FromWide(const std::wstring& W) {
  std::string r;
  r.reserve(W.size());
  for (wchar_t wc : W) {
    const auto cp = static_cast<uint32_t>(wc);
    if (cp < 0x80) {
      r.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      r.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      r.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      r.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      r.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      r.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return r;
}

int Sign(int V) { return V < 0 ? -1 : (V > 0 ? 1 : 0); }

int CollateUser(void*, int LenA, const void* A, int LenB, const void* B) {
  const TUserLocale& l = UserLocale();
  const std::wstring a = WideFromUtf8(static_cast<const unsigned char*>(A), static_cast<size_t>(LenA));
  const std::wstring b = WideFromUtf8(static_cast<const unsigned char*>(B), static_cast<size_t>(LenB));
  return Sign(wcscoll_l(a.c_str(), b.c_str(), l.Collate));
}

int CollateUserNoCase(void*, int LenA, const void* A, int LenB, const void* B) {
  const TUserLocale& l = UserLocale();
  std::wstring a = WideFromUtf8(static_cast<const unsigned char*>(A), static_cast<size_t>(LenA));
  std::wstring b = WideFromUtf8(static_cast<const unsigned char*>(B), static_cast<size_t>(LenB));
  for (wchar_t& c : a) c = static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), l.CType));
  for (wchar_t& c : b) c = static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), l.CType));
  return Sign(wcscoll_l(a.c_str(), b.c_str(), l.Collate));
}

void CaseFunction(sqlite3_context* Ctx, sqlite3_value* Arg, bool Upper) {
  const auto* text = sqlite3_value_text(Arg);  // NULL reads as empty
  const int n = text ? sqlite3_value_bytes(Arg) : 0;
  std::wstring w = WideFromUtf8(text, static_cast<size_t>(n));
  const locale_t loc = UserLocale().CType;
  for (wchar_t& c : w)
    c = static_cast<wchar_t>(Upper ? towupper_l(static_cast<wint_t>(c), loc)
                                   : towlower_l(static_cast<wint_t>(c), loc));
  const std::string r = Utf8FromWide(w);
  sqlite3_result_text(Ctx, r.data(), static_cast<int>(r.size()), SQLITE_TRANSIENT);
}

void FunctionUUpper(sqlite3_context* Ctx, int, sqlite3_value** Args) { CaseFunction(Ctx, Args[0], true); }
void FunctionULower(sqlite3_context* Ctx, int, sqlite3_value** Args) { CaseFunction(Ctx, Args[0], false); }

// ---- Errors ----

std::string MessageFor(sqlite3* Handle, int Code) {
  std::string msg = SQLiteResultText(Code & 0xFF);
  if (Handle) {
    const char* own = sqlite3_errmsg(Handle);
    if (own && *own) msg += std::string(": ") + own;
  }
  return msg;
}

[[noreturn]] void RaiseFor(sqlite3* Handle, int Code) {
  throw ESQLiteException(MessageFor(Handle, Code), Code & 0xFF);
}

void CheckFor(sqlite3* Handle, int Code) {
  if (Code != SQLITE_OK && Code != SQLITE_ROW && Code != SQLITE_DONE) RaiseFor(Handle, Code);
}

// Runs SQL text on a connection; raises SQLite's own message for the first statement that fails.
void ExecOn(sqlite3* Handle, const char* SQL) {
  char* err = nullptr;
  const int rc = sqlite3_exec(Handle, SQL, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : SQLiteResultText(rc & 0xFF);
    sqlite3_free(err);
    throw ESQLiteException(msg, rc & 0xFF);
  }
}

void RegisterCollations(sqlite3* Handle) {
  CheckFor(Handle, sqlite3_create_collation_v2(Handle, "USER", SQLITE_UTF8, nullptr, CollateUser, nullptr));
  CheckFor(Handle, sqlite3_create_collation_v2(Handle, "USERNOCASE", SQLITE_UTF8, nullptr, CollateUserNoCase,
                                               nullptr));
}

void RegisterFunctions(sqlite3* Handle) {
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  CheckFor(Handle, sqlite3_create_function_v2(Handle, "uupper", 1, flags, nullptr, FunctionUUpper, nullptr,
                                              nullptr, nullptr));
  CheckFor(Handle, sqlite3_create_function_v2(Handle, "ulower", 1, flags, nullptr, FunctionULower, nullptr,
                                              nullptr, nullptr));
}

// Files from elsewhere must not be able to run the program's functions from their schema or change it.
void Harden(sqlite3* Handle) {
  CheckFor(Handle, sqlite3_db_config(Handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr));
  CheckFor(Handle, sqlite3_db_config(Handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr));
}

// Opens a connection; on failure closes what SQLite handed back and raises.
sqlite3* OpenHandle(const std::string& FileName, int Flags) {
  sqlite3* h = nullptr;
  const int rc = sqlite3_open_v2(FileName.c_str(), &h, Flags, nullptr);
  if (rc != SQLITE_OK) {
    const std::string msg = MessageFor(h, rc);
    sqlite3_close_v2(h);
    throw ESQLiteException(msg, rc & 0xFF);
  }
  return h;
}

// A connection owned by a scope (backup targets and restore candidates).
struct THandleCloser {
  sqlite3* H = nullptr;
  ~THandleCloser() {
    if (H) sqlite3_close_v2(H);
  }
  // Closes the connection now, so that everything written is on disk; raises when SQLite cannot close it
  // (the handle is released either way).
  void Close() {
    sqlite3* h = H;
    H = nullptr;
    const int rc = sqlite3_close(h);
    if (rc != SQLITE_OK) {
      const std::string msg = MessageFor(h, rc);
      sqlite3_close_v2(h);
      throw ESQLiteException(msg, rc & 0xFF);
    }
  }
};

// A fresh, unused name beside Path (the file is created empty, 0600). With Lock, the descriptor stays open
// with an exclusive lock on the file and is returned in LockFd: a program start that finds the file beside
// its database tells a file in use from one left by a program that ended during an import.
std::string TempFileBeside(const std::string& Path, const char* Tag, int* LockFd = nullptr) {
  std::string pattern = Path + Tag + "XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  const int fd = mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0)
    throw ESQLiteException(Format("Cannot create a file beside \"%s\": %s", {Path, std::strerror(errno)}));
  if (LockFd && flock(fd, LOCK_EX | LOCK_NB) == 0) {
    *LockFd = fd;
  } else {
    close(fd);
  }
  return buf.data();
}

// The tag of the files an import makes beside the database.
constexpr const char* kImportTag = ".import-";

void RemoveFile(const std::string& Path) noexcept { unlink(Path.c_str()); }

// The files SQLite may keep beside a database, by suffix.
constexpr const char* kSidecars[] = {"-journal", "-wal", "-shm"};

// Copies the whole "main" database of From into To in one step.
void CopyDatabase(sqlite3* From, sqlite3* To) {
  sqlite3_backup* b = sqlite3_backup_init(To, "main", From, "main");
  if (!b) RaiseFor(To, sqlite3_errcode(To));
  const int step = sqlite3_backup_step(b, -1);
  const int finish = sqlite3_backup_finish(b);
  if (step != SQLITE_DONE) {
    if (step == SQLITE_OK) throw ESQLiteException("The backup did not finish");
    RaiseFor(To, step);
  }
  if (finish != SQLITE_OK) RaiseFor(To, finish);
}

int ReadIntField(std::string_view Text, size_t Pos, size_t Len) {
  const std::string_view part = Text.substr(Pos, Len);
  int v = 0;
  for (char c : part) {
    if (c < '0' || c > '9') throw ESQLiteException(Format("'%s' is not a valid integer value", {part}));
    v = v * 10 + (c - '0');
  }
  return v;
}

// Whether a journal beside Path holds changes that are not in the file yet: a rollback journal whose header
// is not zeroed (a writer is at work, or one ended in the middle of a change), or a write-ahead log with
// frames in it.
bool JournalPending(const std::string& Path) {
  struct stat st {};
  if (::stat((Path + "-wal").c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) return true;
  const std::string journal = Path + "-journal";
  if (::stat(journal.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return false;
  const int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;
  unsigned char head[8] = {};
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  return n <= 0 || std::any_of(head, head + n, [](unsigned char B) { return B != 0; });
}

// A file name as an SQLite URI path: every byte but letters, digits and "/._-" percent-encoded.
std::string UriPath(const std::string& Path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string r;
  for (const char ch : Path) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-') {
      r.push_back(ch);
    } else {
      r.push_back('%');
      r.push_back(kHex[c >> 4]);
      r.push_back(kHex[c & 15]);
    }
  }
  return r;
}

// A private copy of a database file says "rollback journal" in its header (bytes 18 and 19), so that
// opening it never looks for the write-ahead log and shared memory of the original.
void MarkRollbackJournal(int Fd) {
  unsigned char head[20] = {};
  if (::pread(Fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return;
  if (std::memcmp(head, "SQLite format 3", 16) != 0 || head[18] != 2 || head[19] != 2) return;
  const unsigned char legacy[2] = {1, 1};
  if (::pwrite(Fd, legacy, sizeof legacy, 18) != static_cast<ssize_t>(sizeof legacy))
    throw ESQLiteException(Format("Cannot write a private copy of the file: %s", {std::strerror(errno)}));
}

// Runs the integrity and foreign-key checks on the file; raises with the first problem found.
void CheckIntegrity(const std::string& Path) {
  THandleCloser db{OpenHandle(Path, SQLITE_OPEN_READONLY)};
  Harden(db.H);
  for (const char* sql : {"PRAGMA integrity_check(1)", "PRAGMA foreign_key_check"}) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db.H, sql, -1, &s, nullptr);
    std::string verdict;
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(s);
      if (rc == SQLITE_ROW) {
        const auto* t = sqlite3_column_text(s, 0);
        verdict = t ? reinterpret_cast<const char*>(t) : "";
        // A foreign-key problem names the table of the row that points nowhere.
        if (sql[7] == 'f') verdict = "a row of " + verdict + " points to a row that does not exist";
        rc = SQLITE_OK;
      } else if (rc == SQLITE_DONE) {
        rc = SQLITE_OK;
      }
    }
    const std::string own = rc == SQLITE_OK ? std::string() : sqlite3_errmsg(db.H);
    sqlite3_finalize(s);
    if (rc != SQLITE_OK) throw ESQLiteException("The file is not a usable database: " + own, rc & 0xFF);
    if (!verdict.empty() && verdict != "ok")
      throw ESQLiteException("The file is damaged: " + verdict, SQLITE_CORRUPT);
  }
}

// A restore candidate: opened read-only, defensive, trusted_schema off, nothing registered.
class TSQLiteCandidate : public TSQLiteDB {
 public:
  explicit TSQLiteCandidate(const std::string& FileName) : TSQLiteDB(FileName, TReadOnly{}) {}

 protected:
  void Setup() override {}
};

}  // namespace

std::string SQLiteResultText(int Code) {
  switch (Code) {
    case 0:
      return "Successful result";
    case 1:
      return "SQL error or missing database";
    case 2:
      return "An internal logic error in SQLite";
    case 3:
      return "Access permission denied";
    case 4:
      return "Callback routine requested an abort";
    case 5:
      return "The database file is locked";
    case 6:
      return "A table in the database is locked";
    case 7:
      return "A malloc() failed";
    case 8:
      return "Attempt to write a readonly database";
    case 9:
      return "Operation terminated by sqlite_interrupt()";
    case 10:
      return "Disk I/O error occurred";
    case 11:
      return "The database disk image is malformed";
    case 12:
      return "(Internal Only) Table or record not found";
    case 13:
      return "Insertion failed because database is full";
    case 14:
      return "Unable to open the database file";
    case 15:
      return "Database lock protocol error";
    case 16:
      return "(Internal Only) Database table is empty";
    case 17:
      return "The database schema changed";
    case 18:
      return "Too much data for one row of a table";
    case 19:
      return "Abort due to constraint violation";
    case 20:
      return "Data type mismatch";
    case 21:
      return "Library used incorrectly";
    case 22:
      return "Used OS features not supported on host";
    case 23:
      return "Authorization denied";
    case 100:
      return "sqlite_step() has another row ready";
    case 101:
      return "sqlite_step() has finished executing";
    default:
      return Format("Unknown DB error (%d)", {Code});
  }
}

// ---- TSQLiteDB ----

TSQLiteDB::TSQLiteDB(std::string FileName) : FileName_(std::move(FileName)) { Open(/*ReadOnly=*/false); }

TSQLiteDB::TSQLiteDB(std::string FileName, TReadOnly) : FileName_(std::move(FileName)) {
  Open(/*ReadOnly=*/true);
}

TSQLiteDB::~TSQLiteDB() { CloseHandle(); }

void TSQLiteDB::Open(bool ReadOnly) {
  // A candidate is opened as an immutable file: no locks, no journal or log looked for, nothing written
  // beside it.
  sqlite3* h = ReadOnly ? OpenHandle("file:" + UriPath(FileName_) + "?immutable=1",
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_URI)
                        : OpenHandle(FileName_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  THandleCloser guard{h};
  Harden(h);
  if (ReadOnly) {
    // A file from elsewhere is only read: nothing in its schema gets to run.
    CheckFor(h, sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr));
    CheckFor(h, sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr));
  } else {
    RegisterCollations(h);
    RegisterFunctions(h);
  }
  Handle_ = h;
  guard.H = nullptr;
}

void TSQLiteDB::CloseHandle() noexcept {
  if (Stmt_) {
    sqlite3_finalize(Stmt_);
    Stmt_ = nullptr;
  }
  Columns_.clear();
  if (Handle_) {
    const int rc = sqlite3_close_v2(Handle_);
    if (rc != SQLITE_OK) LogError("database", MessageFor(Handle_, rc));
    Handle_ = nullptr;
  }
  InTransaction_ = false;
}

void TSQLiteDB::Check(int Code) { CheckFor(Handle_, Code); }

void TSQLiteDB::Exec(std::string_view SQL) {
  AssertLocked();
  try {
    ExecOn(Handle_, std::string(SQL).c_str());
  } catch (const ESQLiteException& e) {
    NoteFailure(e.ResultCode(), e.what());
    throw;
  }
}

namespace {
// A refusal of the storage itself (rights, read-only file, I/O, full disk), as against a busy file or a bad
// statement.
bool IsStorageRefusal(int Code) {
  switch (Code & 0xFF) {
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
      return true;
    default:
      return false;
  }
}
}  // namespace

void TSQLiteDB::NoteFailure(int Code, const std::string& Message) {
  if (!IsStorageRefusal(Code)) return;
  TLockGuard g(ProblemLock_);
  WriteProblem_ = Message;
}

std::string TSQLiteDB::WriteProblem() const {
  TLockGuard g(ProblemLock_);
  return WriteProblem_;
}

std::string TSQLiteDB::CheckWritable() {
  AssertLocked();
  std::string problem;
  if (sqlite3_db_readonly(Handle_, "main") == 1) {
    problem = SQLiteResultText(SQLITE_READONLY) + ": the file is read-only";
  } else {
    try {
      const int version = GetUserVersion();
      TSQLiteTransaction transaction(*this);
      SetUserVersion(version);  // a change that touches the file, never kept
    } catch (const ESQLiteException& e) {
      // Only a refusal of the storage counts; a file another process holds says nothing about it.
      if (IsStorageRefusal(e.ResultCode())) problem = e.what();
    }
  }
  TLockGuard g(ProblemLock_);
  WriteProblem_ = problem;
  return problem;
}

void TSQLiteDB::BeginTransaction() {
  Exec("BEGIN");
  InTransaction_ = true;
}

void TSQLiteDB::Commit() {
  Exec("COMMIT");
  InTransaction_ = false;
}

void TSQLiteDB::Rollback() {
  // A failed COMMIT may already have ended the transaction; the flag follows SQLite's own state.
  try {
    Exec("ROLLBACK");
  } catch (...) {
    InTransaction_ = Handle_ && !sqlite3_get_autocommit(Handle_);
    throw;
  }
  InTransaction_ = false;
}

void TSQLiteDB::SetBusyTimeout(int Ms) {
  AssertLocked();
  Check(sqlite3_busy_timeout(Handle_, Ms));
}

int TSQLiteDB::GetUserVersion() {
  AssertLocked();
  sqlite3_stmt* s = nullptr;
  Check(sqlite3_prepare_v2(Handle_, "PRAGMA user_version", -1, &s, nullptr));
  const int rc = sqlite3_step(s);
  const int v = rc == SQLITE_ROW ? sqlite3_column_int(s, 0) : 0;
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    const std::string msg = MessageFor(Handle_, rc);
    sqlite3_finalize(s);
    throw ESQLiteException(msg, rc & 0xFF);
  }
  sqlite3_finalize(s);
  return v;
}

void TSQLiteDB::SetUserVersion(int Version) { Exec(Format("PRAGMA user_version = %d", {Version})); }

int64_t TSQLiteDB::LastInsertRowID() {
  AssertLocked();
  return sqlite3_last_insert_rowid(Handle_);
}

void TSQLiteDB::Prepare(std::string_view SQL) {
  AssertLocked();
  if (Stmt_) {  // a statement left open by a caller that failed to close it
    sqlite3_finalize(Stmt_);
    Stmt_ = nullptr;
    Columns_.clear();
  }
  sqlite3_stmt* s = nullptr;
  Check(sqlite3_prepare_v2(Handle_, SQL.data(), static_cast<int>(SQL.size()), &s, nullptr));
  Stmt_ = s;
  Columns_.clear();
  if (s) {
    const int n = sqlite3_column_count(s);
    for (int i = 0; i < n; ++i) {
      const char* name = sqlite3_column_name(s, i);
      Columns_.emplace_back(name ? name : "");
    }
  }
}

bool TSQLiteDB::Step() {
  AssertLocked();
  if (!Stmt_)
    throw ESQLiteException(SQLiteResultText(SQLITE_MISUSE) + ": no statement is prepared", SQLITE_MISUSE);
  const int rc = sqlite3_step(Stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Keep the message, then clear the statement's error state so that a later reset or finalize succeeds.
  const std::string msg = MessageFor(Handle_, rc);
  sqlite3_reset(Stmt_);
  NoteFailure(rc & 0xFF, msg);
  throw ESQLiteException(msg, rc & 0xFF);
}

void TSQLiteDB::Execute() {
  Step();
  Reset();
}

void TSQLiteDB::Reset() {
  AssertLocked();
  if (Stmt_) Check(sqlite3_reset(Stmt_));
}

void TSQLiteDB::CloseQuery() {
  AssertLocked();
  sqlite3_stmt* s = Stmt_;
  Stmt_ = nullptr;
  Columns_.clear();
  if (s) Check(sqlite3_finalize(s));
}

int TSQLiteDB::ParamIndex(std::string_view Name) {
  AssertLocked();
  if (!Stmt_)
    throw ESQLiteException(SQLiteResultText(SQLITE_MISUSE) + ": no statement is prepared", SQLITE_MISUSE);
  const std::string param = ":" + std::string(Name);
  return sqlite3_bind_parameter_index(Stmt_, param.c_str());
}

void TSQLiteDB::BindInt(std::string_view Name, int32_t Value) {
  const int i = ParamIndex(Name);
  Check(sqlite3_bind_int(Stmt_, i, Value));
}

void TSQLiteDB::BindInt64(std::string_view Name, int64_t Value) {
  const int i = ParamIndex(Name);
  Check(sqlite3_bind_int64(Stmt_, i, Value));
}

void TSQLiteDB::BindBool(std::string_view Name, bool Value) { BindInt(Name, Value ? 1 : 0); }

void TSQLiteDB::BindText(std::string_view Name, std::string_view Value) {
  const int i = ParamIndex(Name);
  if (Value.empty() && EmptyTextAsNull_)
    Check(sqlite3_bind_null(Stmt_, i));
  else
    Check(sqlite3_bind_text(Stmt_, i, Value.data(), static_cast<int>(Value.size()), SQLITE_TRANSIENT));
}

void TSQLiteDB::BindDateTime(std::string_view Name, TDateTime Value) {
  if (ZeroDateAsNull_ && Value > -1e-12 && Value < 1e-12) {
    BindNull(Name);
    return;
  }
  BindText(Name, DateTimeToText(Value));
}

void TSQLiteDB::BindNull(std::string_view Name) {
  const int i = ParamIndex(Name);
  Check(sqlite3_bind_null(Stmt_, i));
}

int TSQLiteDB::ColumnIndex(std::string_view Name) const {
  for (size_t i = 0; i < Columns_.size(); ++i)
    if (Columns_[i] == Name) return static_cast<int>(i);
  return -1;
}

bool TSQLiteDB::ColumnUsable(int Index) const {
  return Stmt_ && Index >= 0 && Index < static_cast<int>(Columns_.size());
}

int32_t TSQLiteDB::GetInt(int Index) {
  AssertLocked();
  return ColumnUsable(Index) ? sqlite3_column_int(Stmt_, Index) : 0;
}

int64_t TSQLiteDB::GetInt64(int Index) {
  AssertLocked();
  return ColumnUsable(Index) ? sqlite3_column_int64(Stmt_, Index) : 0;
}

std::string TSQLiteDB::GetString(int Index) {
  AssertLocked();
  if (!ColumnUsable(Index)) return {};
  const auto* text = sqlite3_column_text(Stmt_, Index);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(Stmt_, Index)));
}

bool TSQLiteDB::IsNull(int Index) { return GetType(Index) == stNull; }

TSQLiteType TSQLiteDB::GetType(int Index) {
  AssertLocked();
  if (!ColumnUsable(Index)) return stNull;
  switch (sqlite3_column_type(Stmt_, Index)) {
    case SQLITE_INTEGER:
      return stInteger;
    case SQLITE_FLOAT:
      return stFloat;
    case SQLITE_TEXT:
      return stText;
    case SQLITE_BLOB:
      return stBlob;
    default:
      return stNull;
  }
}

TDateTime TSQLiteDB::GetDateTime(int Index) {
  if (IsNull(Index)) return 0;
  const std::string text = GetString(Index);
  TDateTimeParts p;
  if (text.size() == 19) {
    p.Hour = ReadIntField(text, 11, 2);
    p.Minute = ReadIntField(text, 14, 2);
    p.Second = ReadIntField(text, 17, 2);
  } else if (text.size() != 10) {
    return 0;
  }
  p.Year = ReadIntField(text, 0, 4);
  p.Month = ReadIntField(text, 5, 2);
  p.Day = ReadIntField(text, 8, 2);
  TDateTime r = 0;
  if (!TryEncodeDateTime(p, r)) throw ESQLiteException("Invalid argument to date encode: " + text);
  return r;
}

void TSQLiteDB::BuildRestoreFile(TSQLiteDB& Candidate, const std::string& Target) {
  THandleCloser target{OpenHandle(Target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)};
  CopyDatabase(Candidate.Handle_, target.H);
  target.Close();
}

void TSQLiteDB::Backup(const std::string& FileName, bool Vacuum) {
  const std::string temp = TempFileBeside(FileName, ".part-");
  try {
    THandleCloser target{OpenHandle(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)};
    RegisterCollations(target.H);
    CopyDatabase(Handle_, target.H);
    if (Vacuum) ExecOn(target.H, "VACUUM");
    target.Close();
    if (rename(temp.c_str(), FileName.c_str()) != 0)
      throw ESQLiteException(Format("Cannot write \"%s\": %s", {FileName, std::strerror(errno)}));
  } catch (...) {
    RemoveFile(temp);
    throw;
  }
}

TRestoreFile TSQLiteDB::PrepareRestore(const std::string& FileName) {
  // The file itself: a regular file (never a pipe or a device, which would be waited on or read without
  // end), not the open database, with no change of another program waiting in a journal beside it.
  std::optional<TRegularFile> source;
  try {
    source.emplace(FileName);
  } catch (const EFileReadError& e) {
    throw ESQLiteException(e.what(), SQLITE_CANTOPEN);
  }
  struct stat own {};
  if (::stat(FileName_.c_str(), &own) == 0 && static_cast<uint64_t>(own.st_dev) == source->Device() &&
      static_cast<uint64_t>(own.st_ino) == source->Inode())
    throw ESQLiteException("The file to restore from is the open database itself");
  // A file that is not a database at all is not copied first.
  if (source->Size() > 0) {
    char head[16] = {};
    if (::pread(source->Fd(), head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
        std::memcmp(head, "SQLite format 3", 16) != 0)
      throw ESQLiteException("The file is not a usable database: file is not a database", SQLITE_NOTADB);
  }
  if (JournalPending(FileName))
    throw ESQLiteException(
        GetLanguage().Translate("The file is being written by another program (a journal is pending)."),
        SQLITE_BUSY);

  // A private copy beside the database is what gets read: the file may change or go while it is read, and
  // SQLite writes nothing beside the user's file.
  int copyLock = -1, freshLock = -1;
  TRestoreFile copy(TempFileBeside(FileName_, kImportTag, &copyLock), copyLock);
  TRestoreFile fresh(TempFileBeside(FileName_, kImportTag, &freshLock), freshLock);
  {
    const int fd = ::open(copy.Path().c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
      throw ESQLiteException(Format("Cannot write a private copy of the file: %s", {std::strerror(errno)}));
    struct TCloser {
      int Fd;
      ~TCloser() { ::close(Fd); }
    } closer{fd};
    try {
      source->CopyTo(fd);
    } catch (const EFileReadError& e) {
      throw ESQLiteException(e.what(), SQLITE_IOERR);
    }
    MarkRollbackJournal(fd);
  }
  source.reset();

  std::optional<TSQLiteCandidate> candidate;
  try {
    candidate.emplace(copy.Path());
  } catch (const ESQLiteException& e) {
    throw ESQLiteException(std::string("The file is not a usable database: ") + e.what(), e.ResultCode());
  }
  try {
    BuildRestoreFile(*candidate, fresh.Path());
  } catch (const ESQLiteException& e) {
    // A page that cannot be read is the file's damage, wherever the reading met it.
    const int code = e.ResultCode();
    if ((code == SQLITE_CORRUPT || code == SQLITE_NOTADB || code == SQLITE_IOERR) &&
        !std::string_view(e.what()).starts_with("The file is"))
      throw ESQLiteException(std::string("The file is damaged: ") + e.what(), code);
    throw;
  }
  candidate.reset();
  copy.Discard();
  // The integrity of what was built: of the program's own tables and indexes, not of the file's.
  CheckIntegrity(fresh.Path());
  // On the disk before it can take the database's place.
  const int fd = ::open(fresh.Path().c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  const int error = errno;
  if (fd >= 0) ::close(fd);
  if (!synced)
    throw ESQLiteException(Format("Cannot write \"%s\": %s", {fresh.Path(), std::strerror(error)}));
  return fresh;
}

void TSQLiteDB::RemoveStaleRestoreFiles(const std::string& DatabaseFile) {
  const size_t slash = DatabaseFile.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : DatabaseFile.substr(0, slash);
  const std::string prefix =
      (slash == std::string::npos ? DatabaseFile : DatabaseFile.substr(slash + 1)) + kImportTag;
  std::error_code ec;
  std::vector<std::string> files, sidecars;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const bool sidecar = std::any_of(std::begin(kSidecars), std::end(kSidecars),
                                     [&](const char* S) { return name.ends_with(S); });
    (sidecar ? sidecars : files).push_back(dir + "/" + name);
  }
  // A file whose lock another process holds is that process's import in progress.
  std::vector<std::string> inUse;
  for (const std::string& f : files) {
    const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
      inUse.push_back(f);
    } else {
      RemoveFile(f);
      LogError("database", "removed \"" + f + "\", left by an import that did not end");
    }
    if (fd >= 0) ::close(fd);
  }
  for (const std::string& f : sidecars) {
    const bool owned = std::any_of(inUse.begin(), inUse.end(), [&](const std::string& U) {
      return f.starts_with(U) && std::any_of(std::begin(kSidecars), std::end(kSidecars),
                                             [&](const char* S) { return f == U + S; });
    });
    if (!owned) RemoveFile(f);
  }
}

void TSQLiteDB::Restore(const std::string& FileName) {
  TRestoreFile prepared = PrepareRestore(FileName);
  Restore(prepared, "");
}

void TSQLiteDB::Restore(TRestoreFile& Prepared, const std::string& BackupFile) {
  if (Prepared.Path().empty()) throw ESQLiteException("There is no prepared file to restore from");
  // The file stays locked until it has taken the database's place (or is gone).
  struct TLockCloser {
    int Fd;
    ~TLockCloser() {
      if (Fd >= 0) ::close(Fd);
    }
  } lock{Prepared.TakeLock()};
  const std::string fresh = Prepared.Release();

  // 1. Swap the files: the new one takes the database's name in one atomic exchange, so that the name never
  //    points at nothing; the old one (with any journal) waits under the temporary name until the new one has
  //    opened. Where the file system cannot exchange, two renames do the same with a short gap.
  auto move = [](const std::string& From, const std::string& To) {
    return rename(From.c_str(), To.c_str()) == 0 || errno == ENOENT;
  };
  CloseHandle();
  std::string aside = fresh;  // where the old database is kept
  if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, FileName_.c_str(), RENAME_EXCHANGE) != 0) {
    std::string failed;
    int err = 0;
    try {
      aside = TempFileBeside(FileName_, ".previous-");
    } catch (const ESQLiteException& e) {
      failed = e.what();
    }
    if (failed.empty() && rename(FileName_.c_str(), aside.c_str()) != 0) {
      err = errno;
      RemoveFile(aside);
    } else if (failed.empty() && rename(fresh.c_str(), FileName_.c_str()) != 0) {
      err = errno;
      rename(aside.c_str(), FileName_.c_str());
    }
    if (!failed.empty() || err != 0) {
      RemoveFile(fresh);
      Open(false);
      Setup();
      if (failed.empty()) failed = Format("Cannot replace \"%s\": %s", {FileName_, std::strerror(err)});
      throw ESQLiteException(failed);
    }
  }
  // A journal left beside the old file belongs to it, never to the new one.
  for (const char* s : kSidecars) move(FileName_ + s, aside + s);
  std::string failure;
  int failureCode = 0;
  try {
    Open(false);
    Setup();
  } catch (const ESQLiteException& e) {
    failure = e.what();
    failureCode = e.ResultCode();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure.empty()) {
    // 2. The old file becomes the backup (its own journal with it, none of an earlier backup's).
    if (BackupFile.empty()) {
      for (const char* s : kSidecars) RemoveFile(aside + s);
      RemoveFile(aside);
    } else {
      for (const char* s : kSidecars) RemoveFile(BackupFile + s);
      if (rename(aside.c_str(), BackupFile.c_str()) == 0)
        for (const char* s : kSidecars) move(aside + s, BackupFile + s);
      else
        LogError("database", Format("The replaced database could not become \"%s\": %s; it stays as \"%s\"",
                                    {BackupFile, std::strerror(errno), aside}));
    }
    return;
  }

  // 3. The new file did not open: the old one goes back in place and is opened again.
  CloseHandle();
  for (const char* s : kSidecars) RemoveFile(FileName_ + s);
  if (rename(aside.c_str(), FileName_.c_str()) == 0)
    for (const char* s : kSidecars) move(aside + s, FileName_ + s);
  Open(false);
  Setup();
  throw ESQLiteException(failure, failureCode);
}

// ---- TSQLiteDBEx ----

void TSQLiteDBEx::Lock() {
  LockCS_.Enter();
  LockDepth_.fetch_add(1, std::memory_order_relaxed);
}

void TSQLiteDBEx::Unlock() {
  LockDepth_.fetch_sub(1, std::memory_order_relaxed);
  if (LockCS_.HeldByCurrentThread()) LockCS_.Leave();
}

void TSQLiteDBEx::AssertLocked() {
  const int depth = LockDepth_.load(std::memory_order_relaxed);
  if (depth < 0) throw ESQLiteException("Database locking is not balanced");
  if (depth == 0 || !LockCS_.HeldByCurrentThread())
    throw ESQLiteException("Database access requires locking");
}

void TSQLiteDBEx::Backup(const std::string& FileName, bool Vacuum) {
  TSQLiteLockGuard guard(*this);
  TSQLiteDB::Backup(FileName, Vacuum);
}

void TSQLiteDBEx::Restore(TRestoreFile& Prepared, const std::string& BackupFile) {
  TSQLiteLockGuard guard(*this);
  TSQLiteDB::Restore(Prepared, BackupFile);
}

// ---- Guards ----

TRestoreFile& TRestoreFile::operator=(TRestoreFile&& Other) noexcept {
  if (this != &Other) {
    Discard();
    Path_ = std::move(Other.Path_);
    Other.Path_.clear();
    LockFd_ = Other.LockFd_;
    Other.LockFd_ = -1;
  }
  return *this;
}

void TRestoreFile::Discard() noexcept {
  if (!Path_.empty()) {
    for (const char* s : kSidecars) RemoveFile(Path_ + s);
    RemoveFile(Path_);
    Path_.clear();
  }
  if (LockFd_ >= 0) ::close(LockFd_);
  LockFd_ = -1;
}

TSQLiteQueryGuard::~TSQLiteQueryGuard() {
  try {
    DB_.CloseQuery();
  } catch (const std::exception& e) {
    LogError("database", e.what());
  }
}

TSQLiteTransaction::~TSQLiteTransaction() {
  if (Done_) return;
  try {
    DB_.Rollback();
  } catch (const std::exception& e) {
    LogError("database", e.what());
  }
}

void TSQLiteTransaction::Commit() {
  DB_.Commit();  // a failed COMMIT leaves the transaction open; the destructor rolls it back
  Done_ = true;
}
