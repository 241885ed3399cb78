#!/usr/bin/env bash
# Runs bench_tls and `openssl s_time` against the same loopback s_server instances in one run and prints
# handshakes per second (and the 16 MiB download's throughput in MB/s) side by side with the ratio
# ours/openssl (above 1: we are faster). The machine may be shared: the two run in turn, ROUNDS rounds (3 by
# default), and each ratio is the median of the per-round ratios.
set -euo pipefail
prog="$1"
shift || true
tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
. "$(dirname "$0")/../common.sh"
extra=("$@")

if ! command -v openssl >/dev/null; then
  echo "openssl is not installed: no server to measure against" >&2
  exit 0
fi

# A test CA with an RSA 2048 and a P-256 server certificate, DH parameters and the download file.
cat >"$tmp/ca.cnf" <<'CNF'
[req]
distinguished_name=dn
[dn]
[v3]
basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign
CNF
printf '[v3]\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$tmp/leaf.ext"
openssl req -x509 -nodes -days 2 -subj /CN=bench-ca -newkey ec -pkeyopt ec_paramgen_curve:P-256 \
  -keyout "$tmp/ca.key" -out "$tmp/ca.pem" -config "$tmp/ca.cnf" -extensions v3 2>/dev/null
for kind in rsa ec; do
  if [ "$kind" = rsa ]; then keyargs=(-newkey rsa:2048); else keyargs=(-newkey ec -pkeyopt ec_paramgen_curve:P-256); fi
  openssl req -new -nodes -subj /CN=localhost "${keyargs[@]}" -keyout "$tmp/$kind.key" -out "$tmp/$kind.csr" 2>/dev/null
  openssl x509 -req -in "$tmp/$kind.csr" -CA "$tmp/ca.pem" -CAkey "$tmp/ca.key" -set_serial 1 -days 2 \
    -out "$tmp/$kind.pem" -extfile "$tmp/leaf.ext" -extensions v3 2>/dev/null
done
openssl genpkey -genparam -algorithm DH -pkeyopt group:ffdhe2048 -out "$tmp/dh.pem" 2>/dev/null
head -c 16777216 /dev/zero >"$tmp/download.bin"

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# start NAME CERT ARGS...: an s_server that serves forever; its port goes into PORT_NAME.
start() {
  local name="$1" cert="$2"
  shift 2
  local port
  port=$(free_port)
  (cd "$tmp" && exec openssl s_server -quiet -accept "127.0.0.1:$port" -cert "$tmp/$cert.pem" \
    -key "$tmp/$cert.key" "$@" </dev/null >"$tmp/$name.log" 2>&1) &
  pids+=($!)
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
    sleep 0.05
  done
  eval "PORT_$name=$port"
}

start X25519 ec -www -tls1_3 -groups X25519
start P256 ec -www -tls1_3 -groups P-256
start ECDHE_RSA rsa -www -tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256
start DHE rsa -www -tls1_2 -cipher DHE-RSA-AES128-GCM-SHA256 -dhparam "$tmp/dh.pem"
start DOWNLOAD ec -WWW -tls1_3 -ciphersuites TLS_AES_128_GCM_SHA256

ours() {
  PULSARIN_TLS_PORT_X25519=$PORT_X25519 PULSARIN_TLS_PORT_P256=$PORT_P256 \
    PULSARIN_TLS_PORT_ECDHE_RSA=$PORT_ECDHE_RSA PULSARIN_TLS_PORT_DHE=$PORT_DHE \
    PULSARIN_TLS_PORT_DOWNLOAD=$PORT_DOWNLOAD \
    "$prog" --benchmark_out="$tmp/ours.json" --benchmark_out_format=json "${extra[@]}" >&2
  /usr/bin/python3 -c '
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if "error_occurred" in b:
        continue
    name = b["name"].split("/")[0]
    if name == "BM_Download16MiB":
        print(name, b["bytes_per_second"] / 1e6)
    elif "items_per_second" in b:
        print(name, b["items_per_second"])' "$tmp/ours.json"
}

# s_time: handshakes only (no -www) for the key exchanges, one GET per connection for the download; its
# figures as handshakes per second and MB/s.
stime() {
  local name="$1"
  shift
  openssl s_time -connect "127.0.0.1:$1" -new -time 3 "${@:2}" 2>/dev/null |
    awk -v name="$name" '/connections in .* real seconds/ {
      for (i = 1; i <= NF; i++) if ($i == "in") { c = $1; t = $(i + 1) }
      b = 0
      for (i = 1; i <= NF; i++) if ($i == "bytes") b = $(i - 1)
      if (t > 0) v = name == "BM_Download16MiB" ? c * b / t / 1e6 : c / t
    } END { if (v > 0) print name, v }'
}
peer() {
  stime BM_Handshake_X25519_Tls13 "$PORT_X25519"
  stime BM_Handshake_P256_Retry_Tls13 "$PORT_P256"
  stime BM_Handshake_EcdheRsa_Tls12 "$PORT_ECDHE_RSA" -cipher ECDHE-RSA-AES128-GCM-SHA256
  stime BM_Handshake_Dhe2048_Tls12 "$PORT_DHE" -cipher DHE-RSA-AES128-GCM-SHA256
  stime BM_Download16MiB "$PORT_DOWNLOAD" -www /download.bin
}

bench_rounds "${ROUNDS:-3}" "$tmp" ours ours openssl peer
bench_summary "$tmp" "handshakes per second (the download: MB/s)" ours openssl
