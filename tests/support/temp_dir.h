// Temporary folders and XDG homes for tests; no test ever touches the developer's real home.
#pragma once

#include "base/bytes.h"

#include <string>

// A fresh folder below $TMPDIR (or /tmp), removed with everything in it on destruction.
class TTempDir {
 public:
  explicit TTempDir(const std::string& Prefix = "pulsarin-test");
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::string& Path() const { return Path_; }
  // Path() + "/" + Name.
  std::string File(const std::string& Name) const;

 private:
  std::string Path_;
};

// Points HOME and the XDG folders (data, config, cache, state, runtime) into a fresh temporary folder for
// its lifetime and restores the previous values afterwards. The test main already does this once for the
// whole process; use this where a test needs a home of its own.
class TTempXdgHome {
 public:
  TTempXdgHome();
  ~TTempXdgHome();
  TTempXdgHome(const TTempXdgHome&) = delete;
  TTempXdgHome& operator=(const TTempXdgHome&) = delete;

  const std::string& Home() const { return Dir_.Path(); }
  std::string DataHome() const { return Dir_.Path() + "/.local/share"; }
  std::string ConfigHome() const { return Dir_.Path() + "/.config"; }
  std::string RuntimeDir() const { return Dir_.Path() + "/run"; }

 private:
  TTempDir Dir_;
  struct TSaved {
    std::string Name;
    bool Had;
    std::string Value;
  };
  TSaved Saved_[6];
};

// Makes a file or folder unwritable for this process for its lifetime, then writable again: the permission
// bits for a user, the immutable attribute for the superuser (whom the permission bits do not bind).
// Ok() is false, with the reason in Error(), where neither can be set (a file system without the attribute).
class TReadOnlyPath {
 public:
  explicit TReadOnlyPath(std::string Path);
  ~TReadOnlyPath();
  TReadOnlyPath(const TReadOnlyPath&) = delete;
  TReadOnlyPath& operator=(const TReadOnlyPath&) = delete;

  bool Ok() const { return Ok_; }
  const std::string& Error() const { return Error_; }

 private:
  std::string Path_;
  bool Immutable_ = false;
  unsigned Mode_ = 0;
  bool Ok_ = false;
  std::string Error_;
};

// Reads and writes whole files; failures raise std::runtime_error with the path.
std::string ReadFileText(const std::string& Path);
void WriteFileText(const std::string& Path, const std::string& Text);
// The same for binary data.
TBytes ReadFileData(const std::string& Path);
void WriteFileData(const std::string& Path, const TBytes& Data);

// The folder of the source tree and of the build tree.
std::string SourceDir();
std::string BinaryDir();
