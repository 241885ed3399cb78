#!/usr/bin/env python3
"""The benchmark's peer: every address of a list pinged once a second from one ICMP datagram socket on an
asyncio loop, with the same 32-byte payload as the monitor. After a warm-up it counts, over a measured window,
the echoes sent and answered and its own CPU time, and prints one line:
  sent=N received=M cpu=S wall=W
Usage: asyncio_pinger.py LIST_FILE WARMUP_SECONDS MEASURE_SECONDS
"""
import asyncio
import socket
import struct
import sys
import time

PAYLOAD = b"abcdefghijklmnopqrstuvwabcdefghi"
TICKS_PER_SECOND = 100


async def main(addresses, warmup, measure):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_ICMP)
    sock.setblocking(False)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
    loop = asyncio.get_running_loop()
    pending = {}  # sequence number -> index of the host
    counting = False
    counts = {"sent": 0, "received": 0}

    def on_readable():
        while True:
            try:
                data = sock.recv(1500)
            except (BlockingIOError, InterruptedError):
                return
            except OSError:
                continue  # an ICMP error reported on the socket
            if len(data) < 8 or data[0] != 0 or data[8:] != PAYLOAD:
                continue
            seq = struct.unpack_from("!H", data, 6)[0]
            if pending.pop(seq, None) is not None and counting:
                counts["received"] += 1

    loop.add_reader(sock.fileno(), on_readable)
    seq = 0
    n = len(addresses)
    start = loop.time()
    tick = 0
    measure_from = start + warmup
    cpu_from = wall_from = None
    while True:
        now = loop.time()
        if not counting and now >= measure_from:
            counting = True
            cpu_from, wall_from = time.process_time(), time.monotonic()
        if now >= measure_from + measure:
            break
        # This tick's share of the hosts: each host once a second.
        lo = (tick % TICKS_PER_SECOND) * n // TICKS_PER_SECOND
        hi = (tick % TICKS_PER_SECOND + 1) * n // TICKS_PER_SECOND
        for i in range(lo, hi):
            seq = (seq + 1) & 0xFFFF
            pending[seq] = i
            try:
                sock.sendto(struct.pack("!BBHHH", 8, 0, 0, 0, seq) + PAYLOAD, (addresses[i], 0))
                if counting:
                    counts["sent"] += 1
            except OSError:
                pending.pop(seq, None)
        tick += 1
        await asyncio.sleep(max(0.0, start + tick / TICKS_PER_SECOND - loop.time()))
    cpu = time.process_time() - cpu_from
    wall = time.monotonic() - wall_from
    print(f"sent={counts['sent']} received={counts['received']} cpu={cpu:.6f} wall={wall:.6f}", flush=True)


if __name__ == "__main__":
    with open(sys.argv[1]) as f:
        hosts = [line.strip() for line in f if line.strip()]
    asyncio.run(main(hosts, float(sys.argv[2]), float(sys.argv[3])))
