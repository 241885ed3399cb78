// TAutoStart: start the program when the user logs in to the desktop.
//
// The choice lives only where the desktop reads it, an autostart entry in $XDG_CONFIG_HOME/autostart/ (the
// freedesktop autostart rules): the entry exists means on. Nothing is cached; each query reads the folder.
// The settings dialog shows GetEnabled in a check box and applies the box with UpdateEnabled.
#pragma once

#include <stdexcept>
#include <string>

// The entry could not be written or removed; the message names the file and the reason.
class EAutoStartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TAutoStart {
 public:
  // The entry's name (the Name key) and file name.
  static constexpr const char* kEntryName = "Quorvane Pulsarin";
  static constexpr const char* kFileName = "quorvane-pulsarin.desktop";

  // ProgramPath: the program the entry starts; empty: the running executable.
  explicit TAutoStart(std::string ProgramPath = {});

  bool GetEnabled() const { return IsEnabled(); }
  // SetEnabled(Value) only when Value differs from GetEnabled(), so an entry naming another copy of the
  // program stays as it is while the state does not change.
  void UpdateEnabled(bool Value);
  // The entry exists and is not hidden (Hidden=true, which the autostart rules treat as deleted). Never
  // throws.
  bool IsEnabled() const;
  // True: writes the entry (replacing one that exists) atomically, the program's path quoted and escaped by
  // the desktop-entry rules, without arguments. False: removes the entry; a missing one needs nothing.
  // Throws EAutoStartError, leaving the folder as it was, when that fails.
  void SetEnabled(bool Value);

  // $XDG_CONFIG_HOME/autostart (default ~/.config/autostart) and the entry's path in it.
  static std::string Folder();
  static std::string EntryPath();
  // The text of the entry for a program path.
  static std::string EntryText(const std::string& ProgramPath);
  // A path as the Exec key's program: in double quotes with ", `, $ and \ escaped, "%" written as "%%", then
  // escaped again as a desktop-entry string value (\\ for \, \n \t \r for those characters). A path that
  // holds
  // "%" is started through /usr/bin/env, which GLib-based desktops need to find it.
  static std::string ExecValue(const std::string& ProgramPath);

 private:
  std::string ProgramPath_;
};

// The process-wide object for the running program, made on first use.
TAutoStart& AutoStart();
