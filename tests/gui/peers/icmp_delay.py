#!/usr/bin/python3
"""A slow host for the alert tests: answers ICMP echo requests to the given IPv4 addresses after a delay.

Usage: icmp_delay.py DELAY_MS ADDRESS...

Run it in a network namespace whose kernel does not answer echoes itself (net.ipv4.icmp_echo_ignore_all=1).
Each reply carries the request's identifier, sequence number and data and leaves from the address that was
pinged. Prints "ready" once it listens.
"""
import socket
import struct
import sys
import threading


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def send(reply, source, target):
    out = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
    try:
        out.bind((source, 0))
        out.sendto(reply, (target, 0))
    finally:
        out.close()


def main():
    delay = int(sys.argv[1]) / 1000.0
    addresses = set(sys.argv[2:])
    listen = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
    print("ready", flush=True)
    while True:
        packet, (sender, _) = listen.recvfrom(65535)
        header = (packet[0] & 0x0F) * 4
        target = socket.inet_ntoa(packet[16:20])
        icmp = bytearray(packet[header:])
        if len(icmp) < 8 or icmp[0] != 8 or target not in addresses:
            continue
        icmp[0] = 0
        icmp[2:4] = b"\0\0"
        icmp[2:4] = struct.pack("!H", checksum(bytes(icmp)))
        threading.Timer(delay, send, (bytes(icmp), target, sender)).start()


if __name__ == "__main__":
    main()
