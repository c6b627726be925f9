#!/usr/bin/env python3
"""Another computer on the network, for break-in tests: it sends the search
broadcast (command 1) and listens on the command port for the break-into
information (command 17) that a computer in a session answers with.

Written from the command protocol's tables (20-byte header "TQLS" "0100",
IPv4 address, little-endian command id and body length; command 17's 48-byte
block: count at 4, the sender's address at 8, up to eight projector
addresses from 12), not from the C++ codec. Standard library only.

Usage: break_into_peer.py ADDRESS [PORT] [MAX_SECONDS]
  ADDRESS      its own loopback address (never the wildcard)
  PORT         the command port it listens on (3620)
  MAX_SECONDS  the peer ends itself after this long (60)

Reports, one line each on standard output:
  READY address=<ip> port=<port>
  SEARCH <hex>                      the search broadcast, for the test to hand on
  MSG command=<id> from=<ip> source=<ip> count=<n> addresses=<ip,...>
  NONE                              nothing arrived in the time given
Commands on standard input, one per line:
  search                  print the search broadcast
  expect <milliseconds>   wait that long for one datagram
  quit
"""
import select
import socket
import struct
import sys
import time

MAGIC = b"TQLS"
VERSION = b"0100"
HEADER_SIZE = 20
BLOCK_SIZE = 48
CMD_SEARCH = 1
CMD_BREAK_INTO = 17
MAX_ADDRESSES = 8


def report(*parts):
    sys.stdout.write(" ".join(str(part) for part in parts) + "\n")
    sys.stdout.flush()


def search_broadcast(own_address):
    header = MAGIC + VERSION + socket.inet_aton(own_address) + struct.pack("<II", CMD_SEARCH, BLOCK_SIZE)
    return header + bytes(BLOCK_SIZE)


def describe(data, sender):
    if len(data) < HEADER_SIZE or data[0:4] != MAGIC or data[4:8] != VERSION:
        return "MSG command=-1 from=%s bad" % sender
    command, length = struct.unpack("<II", data[12:20])
    body = data[HEADER_SIZE:]
    if command != CMD_BREAK_INTO or length < BLOCK_SIZE or len(body) < BLOCK_SIZE:
        return "MSG command=%d from=%s length=%d" % (command, sender, length)
    count = struct.unpack("<I", body[4:8])[0]
    source = socket.inet_ntoa(body[8:12])
    shown = min(count, MAX_ADDRESSES)
    addresses = [socket.inet_ntoa(body[12 + 4 * i:16 + 4 * i]) for i in range(shown)]
    return "MSG command=%d from=%s source=%s count=%d addresses=%s" % (
        command, sender, source, count, ",".join(addresses))


def main():
    address = sys.argv[1]
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 3620
    max_seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 60.0
    deadline = time.monotonic() + max_seconds
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((address, port))
    report("READY", "address=%s" % address, "port=%d" % sock.getsockname()[1])
    for line in sys.stdin:
        if time.monotonic() > deadline:
            break
        words = line.split()
        if not words:
            continue
        if words[0] == "quit":
            break
        if words[0] == "search":
            report("SEARCH", search_broadcast(address).hex())
        elif words[0] == "expect":
            wait = min(float(words[1]) / 1000.0, max(0.0, deadline - time.monotonic()))
            ready, _, _ = select.select([sock], [], [], wait)
            if ready:
                data, sender = sock.recvfrom(65536)
                report(describe(data, sender[0]))
            else:
                report("NONE")
        else:
            report("ERR unknown command")
    sock.close()


if __name__ == "__main__":
    main()
