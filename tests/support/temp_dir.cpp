// Temporary folders and XDG homes.
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

// Gives tests files, folders and environment settings that are undone by destructors. A
// TTempXdgHome owns a TTempDir and saves six variables before pointing them into it; its
// destructor body puts them back first, and only then does the member remove the folder.
// TReadOnlyPath records in Ok_ and Immutable_ which change it made, so that its destructor
// reverses just that one. The byte functions go through the text functions and share their
// exceptions.
TTempDir::TTempDir(const std::string& Prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + Prefix + "-XXXXXX";
  // mkdtemp writes the chosen name over the six X characters, so it needs a writable buffer with
  // its own terminating zero.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
  Path_ = buf.data();
}

TTempDir::~TTempDir() {
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  std::error_code ec;
  fs::remove_all(Path_, ec);
}

std::string TTempDir::File(const std::string& Name) const { return Path_ + "/" + Name; }

namespace {
const char* const kVars[6] = {"HOME",           "XDG_DATA_HOME",  "XDG_CONFIG_HOME",
                              "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"};
}

TTempXdgHome::TTempXdgHome() : Dir_("pulsarin-home") {
  const std::string home = Dir_.Path();
  const std::string values[6] = {
      home,         home + "/.local/share", home + "/.config", home + "/.cache", home + "/.local/state",
      home + "/run"};
  for (int i = 0; i < 6; ++i) {
    const char* old = std::getenv(kVars[i]);
    // Had keeps an unset variable apart from one set to an empty string; both are saved with an
    // empty Value.
    Saved_[i] = {kVars[i], old != nullptr, old ? old : ""};
    fs::create_directories(values[i]);
    setenv(kVars[i], values[i].c_str(), 1);
  }
  // create_directories follows the umask, while the runtime folder must be open to its owner alone
  // (0700).
  fs::permissions(home + "/run", fs::perms::owner_all, fs::perm_options::replace);
}

TTempXdgHome::~TTempXdgHome() {
  for (const TSaved& s : Saved_) {
    if (s.Had)
      setenv(s.Name.c_str(), s.Value.c_str(), 1);
    else
      unsetenv(s.Name.c_str());
  }
}

std::string ReadFileText(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + Path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFileText(const std::string& Path, const std::string& Text) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + Path);
  out << Text;
  // Small writes may sit in the stream's buffer, so an error such as a full disk may show only at
  // the flush.
  if (!out.flush()) throw std::runtime_error("cannot write " + Path);
}

TBytes ReadFileData(const std::string& Path) {
  const std::string text = ReadFileText(Path);
  return TBytes(text.begin(), text.end());
}

void WriteFileData(const std::string& Path, const TBytes& Data) {
  WriteFileText(Path, std::string(Data.begin(), Data.end()));
}

std::string SourceDir() { return PULSARIN_SOURCE_DIR; }
std::string BinaryDir() { return PULSARIN_BINARY_DIR; }

namespace {
// Sets or clears the immutable attribute; an errno value, 0 on success.
int SetImmutable(const std::string& Path, bool On) {
  const int fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  int flags = 0;
  int err = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    err = errno;
  } else {
    // Starting from the flags just read keeps the file's other attributes as they were.
    flags = On ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) err = errno;
  }
  ::close(fd);
  return err;
}
}  // namespace

TReadOnlyPath::TReadOnlyPath(std::string Path) : Path_(std::move(Path)) {
  struct stat st {};
  if (::stat(Path_.c_str(), &st) != 0) {
    Error_ = Path_ + ": " + std::strerror(errno);
    return;
  }
  Mode_ = st.st_mode & 07777;
  if (::geteuid() == 0) {
    const int err = SetImmutable(Path_, true);
    if (err != 0) {
      Error_ = "cannot make " + Path_ + " immutable: " + std::strerror(err);
      return;
    }
    Immutable_ = true;
  } else if (::chmod(Path_.c_str(), Mode_ & ~0222u) != 0) {
    Error_ = Path_ + ": " + std::strerror(errno);
    return;
  }
  Ok_ = true;
}

TReadOnlyPath::~TReadOnlyPath() {
  if (!Ok_) return;
  if (Immutable_)
    SetImmutable(Path_, false);
  else
    ::chmod(Path_.c_str(), Mode_);
}
