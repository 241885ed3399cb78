// TPulsarinDB: the program's database file, its connection settings and its schema.
//
// "Pulsarin.db" in $XDG_DATA_HOME/Quorvane/Pulsarin holds the settings, hosts with their probes, tags and
// the hourly and per-minute statistics. Every user takes the database lock around its work.
#pragma once

#include "core/sqlite_db.h"

#include <string>

// The schema version this program writes (PRAGMA user_version).
constexpr int kSchemaVersion = 1;

// The database. Setup runs at construction and after every restore: it sets the busy time-out (10 s), turns
// the foreign keys on, creates what is missing of the six tables and four indexes and migrates a version-0
// file (adds HOST.EXTRA_CHECKS). A newer version is left as it is.
class TPulsarinDB : public TSQLiteDBEx {
 public:
  // Creates the folders when missing and opens the file at DatabasePath(). Raises ESQLiteException when the
  // file cannot be opened or the schema not created.
  TPulsarinDB();
  // The folder and the file of the database.
  static std::string DatabaseDir();
  static std::string DatabasePath();

 protected:
  void Setup() override;
  // A restore candidate must have a schema version this program knows and the tables SETTING and HOST
  // (with HOST.ID and HOST.ADDRESS); the other tables are created when missing.
  void CheckRestoreCandidate(TSQLiteDB& Candidate) override;
};

// The process-wide database, made on first use; a failed construction raises and the next call tries again.
TPulsarinDB& GetDatabase();
// Closes and frees the process-wide database (the next GetDatabase opens it again). Called when the program
// ends, after everything that writes to it has stopped.
void FreeDatabase();
// Registers the program-end freeing of the database without opening it. Finalizers run in the reverse order
// of their registration, so a process-wide object that uses the database calls this before it is made itself
// and is then freed first.
void EnsureDatabaseFinalizer();
