#!/usr/bin/env bash
# Runs bench_tls and `openssl s_time` against the same loopback s_server instances in one run and prints
# handshakes per second (and the 16 MiB download's throughput) side by side with the ratio ours/openssl
# (above 1: we are faster).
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

PULSARIN_TLS_PORT_X25519=$PORT_X25519 PULSARIN_TLS_PORT_P256=$PORT_P256 \
  PULSARIN_TLS_PORT_ECDHE_RSA=$PORT_ECDHE_RSA PULSARIN_TLS_PORT_DHE=$PORT_DHE \
  PULSARIN_TLS_PORT_DOWNLOAD=$PORT_DOWNLOAD \
  "$prog" --benchmark_out="$tmp/ours.json" --benchmark_out_format=json "$@"

# s_time: handshakes only (no -www) for the key exchanges, one GET per connection for the download.
stime() {
  openssl s_time -connect "127.0.0.1:$1" -new -time 3 "${@:2}" 2>/dev/null |
    awk '/connections in .* real seconds/ {for (i = 1; i <= NF; i++) if ($i == "in") { c = $1; t = $(i + 1) }
                                           for (i = 1; i <= NF; i++) if ($i == "bytes") b = $(i - 1)
                                           print c, t, b}' | tail -1
}
{
  echo "BM_Handshake_X25519_Tls13 $(stime "$PORT_X25519")"
  echo "BM_Handshake_P256_Retry_Tls13 $(stime "$PORT_P256")"
  echo "BM_Handshake_EcdheRsa_Tls12 $(stime "$PORT_ECDHE_RSA" -cipher ECDHE-RSA-AES128-GCM-SHA256)"
  echo "BM_Handshake_Dhe2048_Tls12 $(stime "$PORT_DHE" -cipher DHE-RSA-AES128-GCM-SHA256)"
  echo "BM_Download16MiB $(stime "$PORT_DOWNLOAD" -www /download.bin)"
} >"$tmp/openssl.txt"

/usr/bin/python3 - "$tmp/ours.json" "$tmp/openssl.txt" <<'PY'
import json, sys

ours = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"] if "error_occurred" not in b}
print()
print("%-32s %16s %16s %8s" % ("measure", "ours", "openssl s_time", "ratio"))
for line in open(sys.argv[2]):
    parts = line.split()
    if not parts:
        continue
    name = parts[0]
    mine = ours.get(name)
    theirs = None
    if len(parts) >= 3 and float(parts[2]) > 0:
        conns, secs = float(parts[1]), float(parts[2])
        if name == "BM_Download16MiB":
            per_conn = float(parts[3]) if len(parts) >= 4 else 0.0
            theirs = conns * per_conn / secs / 1e6
        else:
            theirs = conns / secs
    if name == "BM_Download16MiB":
        value = mine["bytes_per_second"] / 1e6 if mine else None
        unit = "MB/s"
    else:
        value = mine["items_per_second"] if mine else None
        unit = "hs/s"
    show = lambda v: ("%.1f %s" % (v, unit)) if v else "-"
    ratio = ("%8.2f" % (value / theirs)) if value and theirs else "%8s" % "-"
    print("%-32s %16s %16s %s" % (name, show(value), show(theirs), ratio))
PY
