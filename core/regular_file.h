// TRegularFile: a file the user named, opened for reading only when it is a regular file.
//
// Opening never waits: a named pipe without a writer, a terminal or a device is refused after one look at
// the opened descriptor, before anything is read, and an endless device such as /dev/zero is never read.
// Every refusal says why in the current language ("Cannot read the file %s: it is a named pipe, not a
// file").
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// A file that cannot be read, with a sentence for the user.
class EFileReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TRegularFile {
 public:
  // Raises EFileReadError when Path cannot be opened or is not a regular file.
  explicit TRegularFile(std::string Path);
  ~TRegularFile();
  TRegularFile(const TRegularFile&) = delete;
  TRegularFile& operator=(const TRegularFile&) = delete;

  int Fd() const { return Fd_; }
  const std::string& Path() const { return Path_; }
  // The size when it was opened.
  uint64_t Size() const { return Size_; }
  // The device and inode, to tell whether another path names the same file.
  uint64_t Device() const { return Device_; }
  uint64_t Inode() const { return Inode_; }

  // The whole content from the start, read until the end of the file (it may have grown since it was
  // opened) but never more than Limit + 1 bytes, so that the caller can tell a file that is too large.
  std::string ReadAll(uint64_t Limit);
  // Copies the content from the start into the open descriptor Target: the size it had when it was opened
  // (what was appended since is left out; a device is never read without end).
  void CopyTo(int Target);

  // The sentence for a failure: "Cannot read the file %s: %s" with the path and the reason.
  static std::string CannotRead(const std::string& Path, const std::string& Reason);
  // The reason for an errno value (the system's text).
  static std::string ErrnoReason(int Error);

 private:
  std::string Path_;
  int Fd_ = -1;
  uint64_t Size_ = 0;
  uint64_t Device_ = 0;
  uint64_t Inode_ = 0;
};
