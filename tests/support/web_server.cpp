// nginx on loopback for client tests.
#include "tests/support/web_server.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

// Runs nginx as a child process from a generated configuration. Both constructors end in the same
// code: an empty certificate path means plain HTTP, otherwise the listen lines get ssl. Ok_
// records a successful start, Error_ the reason for a failed one. Configuration, served files and
// log share one temporary folder, so the process has to end before that folder goes.
TNginxPeer::TNginxPeer(const std::string& ServerExtra) : TNginxPeer(ServerExtra, {}, {}) {}

TNginxPeer::TNginxPeer(const std::string& ServerExtra, const std::string& TlsCertificate,
                       const std::string& TlsKey) {
  const std::string tls = TlsCertificate.empty() ? "" : " ssl";
  const std::string nginx = SystemTool("nginx");
  if (nginx.empty()) {
    Error_ = "nginx is not installed (Debian package nginx-light)";
    return;
  }
  mkdir(Root().c_str(), 0755);
  mkdir(Dir_.File("tmp").c_str(), 0755);
  IPv6_ = HaveIPv6Loopback();
  const std::string d = Dir_.Path();
  // A free port can be taken by someone else before nginx binds it: try a few.
  for (int attempt = 0; attempt < 3 && !Ok_; ++attempt) {
    Port_ = FreeLoopbackPort();
    std::ostringstream conf;
    // Staying in the foreground as a single process makes the child held in Process_ the server
    // itself, with no workers to outlive it.
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         << "error_log " << d << "/error.log;\npid " << d << "/nginx.pid;\n"
         << "events { worker_connections 128; }\n"
         << "http {\n  access_log off;\n  default_type application/octet-stream;\n"
         << "  client_body_temp_path " << d << "/tmp;\n  proxy_temp_path " << d << "/tmp;\n"
         << "  fastcgi_temp_path " << d << "/tmp;\n  uwsgi_temp_path " << d << "/tmp;\n"
         << "  scgi_temp_path " << d << "/tmp;\n"
         << "  server {\n    listen 127.0.0.1:" << Port_ << tls << ";\n";
    if (IPv6_) conf << "    listen [::1]:" << Port_ << tls << ";\n";
    if (!tls.empty())
      conf << "    ssl_certificate " << TlsCertificate << ";\n    ssl_certificate_key " << TlsKey << ";\n";
    conf << "    root " << Root() << ";\n" << ServerExtra << "\n  }\n}\n";
    WriteFileText(Dir_.File("nginx.conf"), conf.str());
    // The assignment drops the peer of a failed attempt. The -e option sends errors raised before
    // the configuration is read to the same log.
    Process_ = std::make_unique<TPeerProcess>(
        std::vector<std::string>{nginx, "-e", d + "/error.log", "-p", d, "-c", Dir_.File("nginx.conf")});
    Ok_ = Process_->WaitForPort("127.0.0.1", Port_);
  }
  if (!Ok_) Error_ = "nginx did not start: " + Process_->Output() + Log();
}

TNginxPeer::~TNginxPeer() { Process_.reset(); }

std::string TNginxPeer::Log() const {
  std::ifstream in(Dir_.File("error.log"));
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string TNginxPeer::WriteSampleFiles() const {
  std::string big;
  // The body stops in mid-alphabet: 299999 % 26 is 11, so its last byte is 'l'.
  for (int i = 0; i < 300000; ++i) big += static_cast<char>('a' + i % 26);
  WriteFileText(Root() + "/big.bin", big);
  mkdir((Root() + "/zipped").c_str(), 0755);
  WriteFileText(Root() + "/zipped/data.bin", big);
  return big;
}
