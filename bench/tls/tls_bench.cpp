// TLS client cost against a loopback openssl s_server: full handshakes per second for each key exchange, and
// the throughput of one 16 MiB download. bench/tls/run.sh starts the servers, names their ports in the
// environment (PULSARIN_TLS_PORT_X25519, _P256, _ECDHE_RSA, _DHE, _DOWNLOAD) and runs `openssl s_time`
// against the same servers in the same run.
#include "netlib/net/sync.h"
#include "netlib/net/sys_types.h"
#include "netlib/tls/tls.h"
#include "netlib/tls/transport_sync.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

uint16_t PortFromEnv(const char* Name) {
  const char* v = std::getenv(Name);
  return v == nullptr ? 0 : static_cast<uint16_t>(std::atoi(v));
}

std::unique_ptr<TVantroTlsTransport> Connect(uint16_t Port) {
  auto socket = std::make_unique<TVantroTcpSocket>();
  socket->Connect("127.0.0.1", Port);
  auto t = std::make_unique<TVantroTlsTransport>(std::move(socket), "localhost");
  t->SetTimeout(10000);
  return t;
}

void Handshakes(benchmark::State& State, const char* PortVariable) {
  const uint16_t port = PortFromEnv(PortVariable);
  if (port == 0) {
    State.SkipWithError((std::string(PortVariable) + " is not set: run bench/tls/run.sh").c_str());
    return;
  }
  for (auto _ : State) {
    try {
      auto t = Connect(port);
      t->Handshake();
      t->Close();
    } catch (const std::exception& e) {
      State.SkipWithError(e.what());
      return;
    }
  }
  State.SetItemsProcessed(State.iterations());
}

void BM_Handshake_X25519_Tls13(benchmark::State& State) { Handshakes(State, "PULSARIN_TLS_PORT_X25519"); }
void BM_Handshake_P256_Retry_Tls13(benchmark::State& State) { Handshakes(State, "PULSARIN_TLS_PORT_P256"); }
void BM_Handshake_EcdheRsa_Tls12(benchmark::State& State) {
  Handshakes(State, "PULSARIN_TLS_PORT_ECDHE_RSA");
}
void BM_Handshake_Dhe2048_Tls12(benchmark::State& State) { Handshakes(State, "PULSARIN_TLS_PORT_DHE"); }

// GET of the 16 MiB file that the download server serves (s_server -WWW) over TLS 1.3 with AES-128-GCM.
void BM_Download16MiB(benchmark::State& State) {
  const uint16_t port = PortFromEnv("PULSARIN_TLS_PORT_DOWNLOAD");
  if (port == 0) {
    State.SkipWithError("PULSARIN_TLS_PORT_DOWNLOAD is not set: run bench/tls/run.sh");
    return;
  }
  std::string buffer(1 << 16, '\0');
  int64_t bytes = 0;
  for (auto _ : State) {
    try {
      auto t = Connect(port);
      const std::string request = "GET /download.bin HTTP/1.0\r\n\r\n";
      t->Write(request.data(), request.size());
      int64_t n;
      while ((n = t->Read(buffer.data(), buffer.size())) > 0) bytes += n;
      t->Close();
    } catch (const std::exception& e) {
      State.SkipWithError(e.what());
      return;
    }
  }
  State.SetBytesProcessed(bytes);
}

}  // namespace

BENCHMARK(BM_Handshake_X25519_Tls13)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Handshake_P256_Retry_Tls13)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Handshake_EcdheRsa_Tls12)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Handshake_Dhe2048_Tls12)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Download16MiB)->UseRealTime()->MinTime(2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
