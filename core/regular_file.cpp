// Reading a file the user named, without waiting on pipes or devices.
#include "core/regular_file.h"

#include "base/format.h"
#include "core/lang.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Why a file of that type is not read (a folder gives the system's own words).
std::string NotAFileReason(mode_t Mode) {
  TLanguage& lang = GetLanguage();
  // A folder does open for reading, so open reports no error for it; EISDIR supplies the wording
  // that a failed read would have given.
  if (S_ISDIR(Mode)) return TRegularFile::ErrnoReason(EISDIR);
  if (S_ISFIFO(Mode)) return lang.Translate("it is a named pipe, not a file");
  return lang.Translate("it is a device or a socket, not a file");
}

}  // namespace

std::string TRegularFile::ErrnoReason(int Error) { return std::strerror(Error); }

std::string TRegularFile::CannotRead(const std::string& Path, const std::string& Reason) {
  return Format(GetLanguage().Translate("Cannot read the file %s: %s"), {Path, Reason});
}

TRegularFile::TRegularFile(std::string Path) : Path_(std::move(Path)) {
  // O_NONBLOCK lets a pipe without a writer open at once instead of waiting, O_NOCTTY keeps a
  // terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs
  // started later.
  Fd_ = ::open(Path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (Fd_ < 0) throw EFileReadError(CannotRead(Path_, ErrnoReason(errno)));
  struct stat st {};
  if (::fstat(Fd_, &st) != 0) {
    // Saved first because close may overwrite errno. The destructor does not run when a
    // constructor throws, so each failure path closes the descriptor itself.
    const int error = errno;
    ::close(Fd_);
    throw EFileReadError(CannotRead(Path_, ErrnoReason(error)));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(Fd_);
    throw EFileReadError(CannotRead(Path_, NotAFileReason(st.st_mode)));
  }
  Size_ = static_cast<uint64_t>(st.st_size);
  Device_ = static_cast<uint64_t>(st.st_dev);
  Inode_ = static_cast<uint64_t>(st.st_ino);
}

TRegularFile::~TRegularFile() {
  if (Fd_ >= 0) ::close(Fd_);
}

std::string TRegularFile::ReadAll(uint64_t Limit) {
  std::string data;
  // One byte beyond Limit is enough to show an excess: with Limit 4, a file of 10 bytes returns 5.
  // Limit must be below the largest uint64_t, or the sum wraps to 0.
  data.resize(static_cast<size_t>(std::min(Size_, Limit + 1)));
  size_t got = 0;
  off_t offset = 0;
  while (true) {
    // A full buffer does not prove the end of the file. For 100 bytes and Limit 1000 it grows to
    // 1001, the next read returns 0, and the final resize cuts it back to 100.
    if (got == data.size()) {
      // The file may have grown since it was measured: read on up to the limit.
      if (data.size() >= Limit + 1) break;
      data.resize(static_cast<size_t>(std::min<uint64_t>(data.size() + 65536, Limit + 1)));
    }
    // pread leaves the descriptor's own position alone, so ReadAll and CopyTo can be called in any
    // order and repeatedly.
    const ssize_t n = ::pread(Fd_, data.data() + got, data.size() - got, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EFileReadError(CannotRead(Path_, ErrnoReason(errno)));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    offset += n;
  }
  data.resize(got);
  return data;
}

void TRegularFile::CopyTo(int Target) {
  char buf[65536];
  uint64_t offset = 0;
  while (offset < Size_) {
    const ssize_t n = ::pread(Fd_, buf, static_cast<size_t>(std::min<uint64_t>(sizeof buf, Size_ - offset)),
                              static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EFileReadError(CannotRead(Path_, ErrnoReason(errno)));
    }
    if (n == 0) return;  // the file shrank
    offset += static_cast<uint64_t>(n);
    // write may take fewer bytes than offered; the rest of the block goes out before the next
    // read. After an error Target keeps what was already written.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(Target, buf + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        throw EFileReadError(Format("Cannot write a copy of %s: %s", {Path_, ErrnoReason(errno)}));
      }
      done += w;
    }
  }
}
