// TPulsarinDB: the program's database file, its connection settings and its schema.
//
// "Pulsarin.db" in $XDG_DATA_HOME/Quorvane/Pulsarin holds the settings, hosts with their probes, tags and
// the hourly and per-minute statistics. Every user takes the database lock around its work.
#pragma once

#include "core/sqlite_db.h"

#include <string>
#include <utility>
#include <vector>

// The schema version this program writes (PRAGMA user_version).
constexpr int kSchemaVersion = 1;

// The database. Setup runs at construction and after every restore: it sets the busy time-out (10 s), turns
// the foreign keys on, creates what is missing of the six tables and four indexes, migrates a version-0
// file (adds HOST.EXTRA_CHECKS) and finds out whether changes can be stored (WriteProblem). A newer version
// is left as it is.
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
  // A restore candidate must have a schema version this program knows, the tables SETTING and HOST, no
  // schema object this program does not make (triggers, views, virtual tables, other tables, indexes other
  // than the schema's own on their own columns) and, in each of its tables, exactly the columns of the
  // schema of its version; all of that is read from its schema before any row is. Its rows are read in table
  // order (never through one of its indexes, so no expression of the file runs) and copied into a new
  // database that this program's schema code made; the first value that cannot be stored as the program
  // stores it (the wrong type, an identifier that is not a whole number, a date that is not one, a text too
  // long, a duplicate or dangling key, a setting outside the range its dialog allows) refuses the file,
  // naming the table and the row or the setting. Host display names and tag names are taken as one clean
  // line (Latin-1 converted, control characters left out).
  void BuildRestoreFile(TSQLiteDB& Candidate, const std::string& Target) override;
};

// The SETTING rows of a database file that is not the open one (an import waiting to be applied), in file
// order. Raises ESQLiteException.
std::vector<std::pair<std::string, std::string>> ReadSettingRows(const std::string& File);
// Sets the rows of the file's SETTING table named in Rows to their values; an empty value removes the row
// (the setting then reads as its default). One transaction; raises ESQLiteException.
void WriteSettingRows(const std::string& File, const std::vector<std::pair<std::string, std::string>>& Rows);

// The process-wide database, made on first use; a failed construction raises and the next call tries again.
TPulsarinDB& GetDatabase();
// Closes and frees the process-wide database (the next GetDatabase opens it again). Called when the program
// ends, after everything that writes to it has stopped.
void FreeDatabase();
// Registers the program-end freeing of the database without opening it. Finalizers run in the reverse order
// of their registration, so a process-wide object that uses the database calls this before it is made itself
// and is then freed first.
void EnsureDatabaseFinalizer();
