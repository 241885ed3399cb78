// TSQLiteDB: one SQLite connection with a single current statement, binding and reading by name.
//
// Every database user of the program (hosts, statistics, settings, tags) goes through this small object:
// prepare one statement, bind its ":NAME" parameters, step, read columns by name, close it. TSQLiteDBEx adds
// the re-entrant lock that all threads take around their work; operations made without it are refused.
// Only this pair of files talks to the SQLite library.
#pragma once

#include "base/date_time.h"
#include "base/threads.h"

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The single exception of the database layer. Messages have the form "<text for the result code>: <SQLite's
// message>" (for example "The database file is locked: database is locked").
class ESQLiteException : public std::runtime_error {
 public:
  explicit ESQLiteException(const std::string& Message, int ResultCode = 0)
      : std::runtime_error(Message), ResultCode_(ResultCode) {}
  // The primary SQLite result code when the failure came from SQLite; 0 otherwise.
  int ResultCode() const { return ResultCode_; }

 private:
  int ResultCode_;
};

// The wrapper's text for a primary SQLite result code ("The database file is locked" for 5, ...).
std::string SQLiteResultText(int Code);

// The storage class of one value, as SQLite reports it (the numbers are SQLite's own).
enum TSQLiteType : uint8_t { stInteger = 1, stFloat = 2, stText = 3, stBlob = 4, stNull = 5 };

// A complete database file made by TSQLiteDB::PrepareRestore beside the live database, waiting to take its
// place. Move-only; the file is deleted when the object goes without TSQLiteDB::Restore having taken it.
// While the object holds it, the file is locked (LockFd, an exclusive flock), so that a program start does
// not take it for one left by an import that never ended.
class TRestoreFile {
 public:
  TRestoreFile() = default;
  explicit TRestoreFile(std::string Path, int LockFd = -1) : Path_(std::move(Path)), LockFd_(LockFd) {}
  TRestoreFile(TRestoreFile&& Other) noexcept : Path_(std::move(Other.Path_)), LockFd_(Other.LockFd_) {
    Other.Path_.clear();
    Other.LockFd_ = -1;
  }
  TRestoreFile& operator=(TRestoreFile&& Other) noexcept;
  TRestoreFile(const TRestoreFile&) = delete;
  TRestoreFile& operator=(const TRestoreFile&) = delete;
  ~TRestoreFile() { Discard(); }

  // Empty once taken or discarded.
  const std::string& Path() const { return Path_; }
  // Deletes the file now (and gives up its lock).
  void Discard() noexcept;
  // The caller takes the lock's descriptor over (-1 when there is none); the file stays.
  int TakeLock() {
    const int fd = LockFd_;
    LockFd_ = -1;
    return fd;
  }
  // The caller takes the file over (take the lock first to keep it).
  std::string Release() {
    std::string p = std::move(Path_);
    Path_.clear();
    Discard();
    return p;
  }

 private:
  std::string Path_;
  int LockFd_ = -1;
};

// One connection. Statement protocol: Prepare -> (Bind* -> Step/Execute -> Reset)* -> CloseQuery; there is
// one statement slot, so statements never nest. A failed step raises; it is never taken as the end of the
// rows. Connections are opened with the defensive flag and trusted_schema off, so that a file from elsewhere
// cannot make its schema run the program's functions or rewrite its own schema.
//
// A concrete class overrides Setup and calls it at the end of its own constructor (a virtual call from this
// constructor would not reach it); Restore calls it again after the file was replaced.
class TSQLiteDB {
 public:
  // Opens (creating when missing) FileName read-write and registers the collations "USER" and "USERNOCASE"
  // and the functions "uupper" and "ulower". Raises ESQLiteException when the file cannot be opened.
  explicit TSQLiteDB(std::string FileName);
  virtual ~TSQLiteDB();
  TSQLiteDB(const TSQLiteDB&) = delete;
  TSQLiteDB& operator=(const TSQLiteDB&) = delete;

  const std::string& FileName() const { return FileName_; }
  bool InTransaction() const { return InTransaction_; }
  // Binding an empty text stores NULL.
  bool EmptyTextAsNull() const { return EmptyTextAsNull_; }
  void SetEmptyTextAsNull(bool Value) { EmptyTextAsNull_ = Value; }
  // Binding a date-time of 0 stores NULL.
  bool ZeroDateAsNull() const { return ZeroDateAsNull_; }
  void SetZeroDateAsNull(bool Value) { ZeroDateAsNull_ = Value; }

  // Runs one or more statements; raises with SQLite's own message on failure.
  void Exec(std::string_view SQL);
  void BeginTransaction();
  void Commit();
  void Rollback();
  void SetBusyTimeout(int Ms);
  int GetUserVersion();
  void SetUserVersion(int Version);
  int64_t LastInsertRowID();

  // Prepares SQL as the current statement; the previous one must have been closed.
  void Prepare(std::string_view SQL);
  // One step: true when a row is ready, false when the statement has finished. Any failure (I/O error,
  // corruption, a constraint, busy past the time-out) raises ESQLiteException.
  bool Step();
  // One step of a statement that returns no rows, then a reset, leaving it ready for new bindings.
  void Execute();
  // Resets the current statement; its bindings stay.
  void Reset();
  // Finalizes the current statement (nothing when there is none).
  void CloseQuery();
  bool HasQuery() const { return Stmt_ != nullptr; }

  // Binding by parameter name without the leading colon. An unknown name is rejected by SQLite (index out of
  // range) and raises.
  void BindInt(std::string_view Name, int32_t Value);
  void BindInt64(std::string_view Name, int64_t Value);
  void BindBool(std::string_view Name, bool Value);
  void BindText(std::string_view Name, std::string_view Value);
  void BindDateTime(std::string_view Name, TDateTime Value);
  void BindNull(std::string_view Name);

  // Reading the current row by column name (a name the statement lacks reads as NULL) or index.
  int ColumnIndex(std::string_view Name) const;
  const std::vector<std::string>& Columns() const { return Columns_; }
  int32_t GetInt(std::string_view Name) { return GetInt(ColumnIndex(Name)); }
  int32_t GetInt(int Index);
  int64_t GetInt64(std::string_view Name) { return GetInt64(ColumnIndex(Name)); }
  int64_t GetInt64(int Index);
  bool GetBool(std::string_view Name) { return GetBool(ColumnIndex(Name)); }
  bool GetBool(int Index) { return GetInt64(Index) != 0; }
  std::string GetString(std::string_view Name) { return GetString(ColumnIndex(Name)); }
  std::string GetString(int Index);
  bool IsNull(std::string_view Name) { return IsNull(ColumnIndex(Name)); }
  bool IsNull(int Index);
  // The storage class of the column's value in the current row (stNull for a column the statement lacks).
  TSQLiteType GetType(int Index);
  // 0 for NULL; "yyyy-mm-dd hh:nn:ss" or "yyyy-mm-dd" by character position; 0 for any other length.
  // Characters that are not digits where digits belong, or an impossible date, raise ESQLiteException.
  TDateTime GetDateTime(std::string_view Name) { return GetDateTime(ColumnIndex(Name)); }
  TDateTime GetDateTime(int Index);

  // Empty while changes can be stored; otherwise why they cannot (the file or its folder is read-only, the
  // disk is full, the file went away). Set by CheckWritable and by every statement that fails for such a
  // reason; cleared only by a CheckWritable that succeeds. Any thread, no lock needed.
  std::string WriteProblem() const;
  // Tries a change and rolls it back (the schema version written again in its own transaction); returns
  // and notes the reason when the database cannot store changes, else clears the note. Needs the lock and
  // no open transaction.
  std::string CheckWritable();

  // Copies the open database into FileName (through a temporary file beside it, renamed into place only when
  // the copy is complete), then VACUUMs the copy when asked. Raises when the copy cannot start or finish;
  // an existing FileName is then left as it was.
  virtual void Backup(const std::string& FileName, bool Vacuum);

  // Restoring from a file, in two steps so that nothing changes before the file is known to be good.
  // PrepareRestore takes only a regular file (a pipe or a device is refused before anything is read) that
  // is not this database and has no change pending in a journal beside it; it reads a private copy made
  // beside this database, opened read-only as an immutable file (defensive, trusted_schema off, triggers and
  // views off: nothing is written beside the user's file and no journal of it is played back), and hands
  // the candidate to BuildRestoreFile, which makes the complete database that will replace this one in a new
  // file beside it. The integrity check then runs on that new file. The open database and every other file
  // are left alone; any failure raises ESQLiteException with the reason, and the new files are gone. Needs no
  // lock: only the database's file name is used, so it may run on a thread of its own.
  TRestoreFile PrepareRestore(const std::string& FileName);
  // Puts the prepared file in place of the database (one atomic exchange of names where the file system can)
  // and reopens it with Setup. The database it replaced becomes BackupFile (an earlier file of that name is
  // replaced; no backup is kept when the name is empty). When the new file does not open, the old one is
  // put back and reopened and ESQLiteException raised; BackupFile is then untouched.
  virtual void Restore(TRestoreFile& Prepared, const std::string& BackupFile);
  // PrepareRestore, then Restore without a backup.
  void Restore(const std::string& FileName);
  // Removes the files that imports leave beside DatabaseFile while they run, when no running import holds
  // them any more (the program ended during one). Called before the database is opened.
  static void RemoveStaleRestoreFiles(const std::string& DatabaseFile);

 protected:
  // Opens FileName read-only as an immutable file (a candidate to inspect: no locks, no journal or log looked
  // for); no collations or setup.
  struct TReadOnly {};
  TSQLiteDB(std::string FileName, TReadOnly);

  virtual void AssertLocked() {}
  // Configures the connection and creates or migrates the schema.
  virtual void Setup() = 0;
  // Makes the file Target (it exists, empty) into the database that a restore from Candidate puts in place,
  // or raises ESQLiteException with the reason the candidate cannot be used. The candidate is a private copy
  // of the file, open read-only. The default copies it page for page, its schema with it: a database that
  // takes files from elsewhere rebuilds them in its own schema instead (the program's database does), since
  // the integrity check that follows evaluates every index of the new file.
  virtual void BuildRestoreFile(TSQLiteDB& Candidate, const std::string& Target);

 private:
  void Open(bool ReadOnly);
  void CloseHandle() noexcept;
  // Raises for any code other than OK, ROW and DONE, with this connection's message.
  void Check(int Code);
  int ParamIndex(std::string_view Name);
  bool ColumnUsable(int Index) const;

  // Notes Message as the write problem when Code says the storage refused (permission, read-only, I/O,
  // full, cannot open).
  void NoteFailure(int Code, const std::string& Message);

  std::string FileName_;
  mutable TMutex ProblemLock_;
  std::string WriteProblem_ GUARDED_BY(ProblemLock_);
  sqlite3* Handle_ = nullptr;
  sqlite3_stmt* Stmt_ = nullptr;
  std::vector<std::string> Columns_;
  bool InTransaction_ = false;
  bool EmptyTextAsNull_ = false;
  bool ZeroDateAsNull_ = false;
};

// The connection shared by all threads: every operation needs Lock, held by the calling thread; Backup and
// Restore take the lock themselves.
class CAPABILITY("mutex") TSQLiteDBEx : public TSQLiteDB {
 public:
  explicit TSQLiteDBEx(std::string FileName) : TSQLiteDB(std::move(FileName)) {}

  // Re-entrant for the owning thread.
  // (Both bodies keep a depth count and leave only what the thread holds, beyond the analysis.)
  void Lock() ACQUIRE() NO_THREAD_SAFETY_ANALYSIS;
  // One Unlock per Lock; an extra Unlock leaves the depth negative, and the next operation raises
  // "Database locking is not balanced".
  void Unlock() RELEASE() NO_THREAD_SAFETY_ANALYSIS;
  int LockDepth() const { return LockDepth_.load(std::memory_order_relaxed); }

  void Backup(const std::string& FileName, bool Vacuum) override;
  using TSQLiteDB::Restore;
  void Restore(TRestoreFile& Prepared, const std::string& BackupFile) override;

 protected:
  // "Database access requires locking" when the depth is 0 or another thread holds the lock; "Database
  // locking is not balanced" when the depth is negative.
  void AssertLocked() override;

 private:
  TReentrantLock LockCS_;
  std::atomic<int> LockDepth_{0};
};

// Holds the database lock for a scope.
class SCOPED_CAPABILITY TSQLiteLockGuard {
 public:
  explicit TSQLiteLockGuard(TSQLiteDBEx& DB) ACQUIRE(DB) : DB_(DB) { DB_.Lock(); }
  ~TSQLiteLockGuard() RELEASE() { DB_.Unlock(); }
  TSQLiteLockGuard(const TSQLiteLockGuard&) = delete;
  TSQLiteLockGuard& operator=(const TSQLiteLockGuard&) = delete;

 private:
  TSQLiteDBEx& DB_;
};

// Closes the current statement when the scope ends, also on an exception (never raises itself).
class TSQLiteQueryGuard {
 public:
  explicit TSQLiteQueryGuard(TSQLiteDB& DB) : DB_(DB) {}
  ~TSQLiteQueryGuard();
  TSQLiteQueryGuard(const TSQLiteQueryGuard&) = delete;
  TSQLiteQueryGuard& operator=(const TSQLiteQueryGuard&) = delete;

 private:
  TSQLiteDB& DB_;
};

// A transaction for a scope: begun by the constructor, committed by Commit, rolled back by the destructor
// when Commit was not reached (a failure in between).
class TSQLiteTransaction {
 public:
  explicit TSQLiteTransaction(TSQLiteDB& DB) : DB_(DB) { DB_.BeginTransaction(); }
  ~TSQLiteTransaction();
  TSQLiteTransaction(const TSQLiteTransaction&) = delete;
  TSQLiteTransaction& operator=(const TSQLiteTransaction&) = delete;
  void Commit();

 private:
  TSQLiteDB& DB_;
  bool Done_ = false;
};
