// Peers of the desktop services' tests.
#include "tests/desktop/desktop_peers.h"

#include "netlib/tls/verify.h"
#include "tests/support/display.h"
#include "tests/support/net_support.h"
#include "tests/support/test_certs.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

// POSIX leaves this declaration to the program. TKeyringSession passes it to posix_spawn, so the
// daemon inherits the environment as it stands at that moment, bus address included.
extern char** environ;

// Reads the CA file again on each call; the caller shares ownership of what it gets.
std::shared_ptr<const TVantroTlsTrustStore> TDesktopCerts::Store() const {
  return TVantroTlsTrustStore::FromPem(ReadFileText(CaPem()));
}

const TDesktopCerts& DesktopCerts() {
  // Built on the first call and kept until the process ends, so the reference stays valid for
  // every peer and test that holds it.
  static const TDesktopCerts certs{LoopbackCerts()};
  return certs;
}

// Each early return leaves Port_ at 0, which is what Ok() tests. The peer picks its port itself
// and prints it as "PORT n".
TWebPeer::TWebPeer(const std::string& Mode, bool Tls) : Tls_(Tls) {
  std::vector<std::string> argv = {SystemTool("python3"), SourceDir() + "/tests/desktop/peers/web_peer.py",
                                   Mode, Dir_.Path()};
  if (Tls) {
    if (!DesktopCerts().Error.empty()) return;
    argv.push_back(DesktopCerts().Cert());
    argv.push_back(DesktopCerts().Key());
  }
  Process_ = std::make_unique<TPeerProcess>(argv);
  // The line may arrive in pieces: the number counts once its line has ended.
  if (!Process_->WaitForOutput("PORT ")) return;
  std::string out;
  // If "PORT 40" arrives before "123\n", parsing at once would give port 40. Waiting for the
  // newline after "PORT " gives 40123.
  if (!PollUntil([&] {
        out = Process_->Output();
        return out.find('\n', out.find("PORT ")) != std::string::npos;
      }))
    return;
  Port_ = static_cast<uint16_t>(std::stoi(out.substr(out.find("PORT ") + 5)));
}

std::string TWebPeer::Url(const std::string& Path) const {
  return std::string(Tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(Port_) + Path;
}

// Here the port is chosen first and handed to the server. The arguments are positional: port,
// mode, directory, then certificate and key unless the mode is "plain", then user and password if
// there is a user. A return before the start leaves Ok_ false and Process_ null.
TMailPeer::TMailPeer(const std::string& Mode, const std::string& User, const std::string& Password) {
  Port_ = FreeLoopbackPort();
  std::vector<std::string> argv = {SystemTool("python3"),
                                   SourceDir() + "/tests/netlib/smtp/smtp_server_peer.py",
                                   std::to_string(Port_), Mode, Dir_.Path()};
  if (Mode != "plain") {
    if (!DesktopCerts().Error.empty()) return;
    argv.push_back(DesktopCerts().Cert());
    argv.push_back(DesktopCerts().Key());
  }
  if (!User.empty()) {
    argv.push_back(User);
    argv.push_back(Password);
  }
  Process_ = std::make_unique<TPeerProcess>(argv);
  Ok_ = Process_->WaitForOutput("READY");
}

// N counts from 1. The wait lasts up to 5 seconds, since a message may reach the directory after
// the send has returned.
std::string TMailPeer::Message(int N) const {
  const std::string file = Dir_.File(std::to_string(N) + ".eml");
  if (!PollUntil([&] { return std::filesystem::exists(file); }, 5000)) return {};
  return ReadFileText(file);
}

std::string TMailPeer::Envelope(int N) const {
  const std::string file = Dir_.File(std::to_string(N) + ".env");
  // The wait is for the .eml file although the .env file is read, so this relies on the envelope
  // being written by the time the message file appears.
  if (!PollUntil([&] { return std::filesystem::exists(Dir_.File(std::to_string(N) + ".eml")); }, 5000))
    return {};
  return ReadFileText(file);
}

int TMailPeer::Received() const {
  // Counts 1.eml, 2.eml and so on up to the first missing number; with no 1.eml the result is 0.
  int n = 0;
  while (std::filesystem::exists(Dir_.File(std::to_string(n + 1) + ".eml"))) ++n;
  return n;
}

namespace {

// The session bus of every keyring of the process, made at the first use; the address the process had stays
// in place between keyrings.
const TDBusSession& KeyringBus() {
  static const std::unique_ptr<TDBusSession> bus = [] {
    // Destroyed when the lambda returns, after the bus is made, which puts the earlier address
    // back.
    TScopedEnv keep("DBUS_SESSION_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS"));
    return std::make_unique<TDBusSession>();
  }();
  return *bus;
}

}  // namespace

// A failed step stores its reason in Error_ and returns, and Ok() is true only while that text is
// empty. The destructor runs after a failure too, so it has to cope with a session that never got
// its daemon.
TKeyringSession::TKeyringSession() {
  const std::string keyring = SystemTool("gnome-keyring-daemon");
  if (keyring.empty()) {
    Error_ = "gnome-keyring-daemon is not installed";
    return;
  }
  const TDBusSession& bus = KeyringBus();
  if (!bus.Ok()) {
    Error_ = "no session bus: " + bus.Error();
    return;
  }
  // Has to come before the spawn and the gdbus query, as both find the bus through this variable.
  Address_ = std::make_unique<TScopedEnv>("DBUS_SESSION_BUS_ADDRESS", bus.Address());
  // The keyring reads the login password from its standard input up to its end, then creates and unlocks
  // the login keyring, which becomes the default collection.
  const std::string password = Dir_.File("password");
  WriteFileText(password, "keyring test password");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, password.c_str(), O_RDONLY, 0);
  const std::string log = Dir_.File("keyring.log");
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Standard error joins the log opened as descriptor 1 just before; the log text becomes part of
  // the error if the start fails.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> args = {keyring, "--foreground", "--unlock", "--components=secrets"};
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which must therefore stay unchanged until
  // posix_spawn has returned.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, keyring.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself. KeyringPid_ is still -1 here, so the destructor
  // signals nothing.
  if (rc != 0) {
    Error_ = "gnome-keyring-daemon could not be started";
    return;
  }
  KeyringPid_ = pid;
  const std::string data = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  // Ready once the login keyring exists and the daemon owns the Secret Service's name on the bus (the name is
  // claimed after the file is written).
  const std::vector<std::string> ownerQuery = {SystemTool("gdbus"),
                                               "call",
                                               "--session",
                                               "--dest",
                                               "org.freedesktop.DBus",
                                               "--object-path",
                                               "/org/freedesktop/DBus",
                                               "--method",
                                               "org.freedesktop.DBus.NameHasOwner",
                                               "org.freedesktop.secrets"};
  auto ready = [&] {
    std::string answer;
    // The file test comes first, so gdbus is not run while the keyring file is missing.
    return std::filesystem::exists(data + "/keyrings/login.keyring") &&
           RunProgram(ownerQuery, &answer) == 0 && answer.find("true") != std::string::npos;
  };
  if (!PollUntil(ready)) {
    Error_ = "the keyring did not start: " + ReadFileText(log);
    return;
  }
}

// The order matters: drop the proxy, stop the daemon and wait for its end, then delete its files,
// so that it cannot write them again. The members go last, Address_ before Dir_.
TKeyringSession::~TKeyringSession() {
  // The Secret Service proxy libsecret keeps belongs to this keyring; the next one gets its own.
  secret_service_disconnect();
  // Without this test a pid of -1 would make kill signal every process the user may signal.
  if (KeyringPid_ > 0) {
    kill(KeyringPid_, SIGTERM);
    int status = 0;
    waitpid(KeyringPid_, &status, 0);
  }
  const std::string data = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  // With an error code, remove_all reports a failed removal there and does not throw a filesystem
  // error out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(data + "/keyrings", ec);
}
