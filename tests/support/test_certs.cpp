// Test certificates made by openssl and openssl s_server peers.
#include "tests/support/test_certs.h"

#include "tests/support/temp_dir.h"

#include <mutex>

// Makes keys and certificates by running the openssl program, and starts s_server peers that use
// such files. RunOpenSsl is the one path for the commands that end by themselves, and success
// there means exit status 0. A server certificate needs its CA's .pem and .key in the same folder,
// so MakeTestCa has to run first with the same Dir and CaName; LoopbackCerts does both in that
// order and keeps the result for the whole process. StartSServerWith runs openssl as a
// TPeerProcess instead, because that one must stay alive.
bool RunOpenSsl(const std::vector<std::string>& Args, std::string* Output) {
  const std::string openssl = SystemTool("openssl");
  if (openssl.empty()) {
    if (Output) *Output = "openssl is not installed";
    return false;
  }
  std::vector<std::string> argv = Args;
  argv.insert(argv.begin(), openssl);
  std::string out;
  const int rc = RunProgram(argv, &out);
  if (Output) *Output = out;
  return rc == 0;
}

// The extensions reach the certificate through a config file written first, whose v3 section the
// command names. The dn section can stay empty because -subj supplies the name. KeyArgs choose the
// key, for example "-newkey ec" with a curve.
bool MakeTestCa(const std::string& Dir, const std::string& CaName, const std::vector<std::string>& KeyArgs,
                const std::string& Extensions) {
  WriteFileText(Dir + "/" + CaName + ".cnf", "[req]\ndistinguished_name=dn\n[dn]\n[v3]\n" + Extensions);
  std::vector<std::string> args = {"req",
                                   "-x509",
                                   "-nodes",
                                   "-days",
                                   "30",
                                   "-subj",
                                   "/O=Pulsarin Test/CN=" + CaName,
                                   "-keyout",
                                   Dir + "/" + CaName + ".key",
                                   "-out",
                                   Dir + "/" + CaName + ".pem",
                                   "-config",
                                   Dir + "/" + CaName + ".cnf",
                                   "-extensions",
                                   "v3"};
  args.insert(args.end(), KeyArgs.begin(), KeyArgs.end());
  return RunOpenSsl(args);
}

// Works in two runs: the first makes the key and a signing request, the second has the CA sign
// that request. The extensions are given to the second run, since it is the signing that fixes
// what the certificate holds. If the first run fails, the second is not tried.
bool MakeServerCertificate(const std::string& Dir, const std::string& Name, const std::string& CaName,
                           const std::vector<std::string>& KeyArgs, const std::string& San,
                           const std::string& ExtraExtensions, int Days, const std::string& Subject,
                           const std::string& Digest) {
  const std::string base = Dir + "/" + Name;
  std::vector<std::string> req = {"req",
                                  "-new",
                                  "-nodes",
                                  "-subj",
                                  Subject.empty() ? "/O=Pulsarin Test/CN=" + Name : Subject,
                                  "-keyout",
                                  base + ".key",
                                  "-out",
                                  base + ".csr"};
  req.insert(req.end(), KeyArgs.begin(), KeyArgs.end());
  if (!RunOpenSsl(req)) return false;
  std::string ext = "[v3]\n";
  // With "DNS:localhost" as San the file reads "[v3]", then "subjectAltName=DNS:localhost".
  // ExtraExtensions follows as it is, so it has to be made of whole config lines.
  if (!San.empty()) ext += "subjectAltName=" + San + "\n";
  ext += ExtraExtensions;
  WriteFileText(base + ".ext", ext);
  std::vector<std::string> x509 = {"x509",        "-req",
                                   "-in",         base + ".csr",
                                   "-CA",         Dir + "/" + CaName + ".pem",
                                   "-CAkey",      Dir + "/" + CaName + ".key",
                                   "-set_serial", "4242",
                                   "-out",        base + ".pem",
                                   "-extfile",    base + ".ext",
                                   "-extensions", "v3",
                                   "-days",       std::to_string(Days)};
  // Digest is a bare name: "sha256" becomes the option "-sha256". When it is empty, openssl picks
  // its default.
  if (!Digest.empty()) x509.push_back("-" + Digest);
  return RunOpenSsl(x509);
}

const TLoopbackCerts& LoopbackCerts() {
  static TLoopbackCerts certs;
  static std::once_flag once;
  // Threads that arrive together wait here until one of them has filled certs. A failure recorded
  // in Error is final for the process, as a normal return from the lambda counts as done.
  std::call_once(once, [] {
    if (SystemTool("openssl").empty()) {
      certs.Error = "openssl is not installed";
      return;
    }
    // Being static, the folder outlasts this lambda and is removed at process exit, so the paths
    // stay valid for later tests. It is not created when openssl is missing.
    static TTempDir dir("pulsarin-loopback-ca");
    const std::vector<std::string> p256 = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"};
    if (!MakeTestCa(dir.Path(), "ca", p256) ||
        !MakeServerCertificate(dir.Path(), "server", "ca", p256, "DNS:localhost,IP:127.0.0.1")) {
      certs.Error = "making the test certificates with openssl failed";
      return;
    }
    certs.Dir = dir.Path();
  });
  return certs;
}

bool MakeSelfSignedCertificate(const std::string& Dir, const std::string& Name,
                               const std::vector<std::string>& KeyArgs, const std::string& Subject,
                               const std::string& San, int Days) {
  std::vector<std::string> args = {"req",
                                   "-x509",
                                   "-nodes",
                                   "-days",
                                   std::to_string(Days),
                                   "-subj",
                                   Subject,
                                   "-keyout",
                                   Dir + "/" + Name + ".key",
                                   "-out",
                                   Dir + "/" + Name + ".pem"};
  if (!San.empty()) args.insert(args.end(), {"-addext", "subjectAltName=" + San});
  args.insert(args.end(), KeyArgs.begin(), KeyArgs.end());
  return RunOpenSsl(args);
}

TSServer StartSServerWith(const std::string& CertPem, const std::string& KeyPem,
                          const std::vector<std::string>& Extra, bool KeepStdin,
                          const std::map<std::string, std::string>& Env, const std::string& Host,
                          int Accepts) {
  TSServer server;
  const std::string openssl = SystemTool("openssl");
  if (openssl.empty()) {
    server.Error = "openssl is not installed";
    return server;
  }
  // The port was only free a moment ago, and another process can take it before s_server binds it.
  // Each new attempt asks for a new port, and the failed peer is stopped when its pointer goes out
  // of scope.
  for (int attempt = 0; attempt < 3; ++attempt) {
    server.Port = FreeLoopbackPort();
    std::vector<std::string> argv = {
        openssl,    "s_server",
        "-accept",  (Host == "::1" ? "[::1]:" : "127.0.0.1:") + std::to_string(server.Port),
        "-cert",    CertPem,
        "-key",     KeyPem,
        "-naccept", std::to_string(Accepts)};
    argv.insert(argv.end(), Extra.begin(), Extra.end());
    auto process = std::make_unique<TPeerProcess>(argv, Env, KeepStdin);
    // s_server prints ACCEPT once it is listening. Waiting for that text rather than connecting to
    // the port leaves the -naccept count untouched for the test.
    if (process->WaitForOutput("ACCEPT")) {
      server.Process = std::move(process);
      return server;
    }
    server.Error = "s_server did not start: " + process->Output();
  }
  return server;
}
