#!/usr/bin/env python3
"""Pen source of the projector peer: plays a projector's pen-forwarding port
on loopback for the pen receive client's tests. projector_peer.py hands a
configuration with "pen": true to run(); it also runs on its own.

Written from the forwarding channel's tables: 20-byte header ("TZMB", "0600",
address, zero, little-endian size), then the encrypted area: the cipher
header (16 bytes with AES, none with the counter mode or in plain), the data
block (pen 24 bytes, touch 42 bytes) and padding to whole 16-byte blocks.
Encryption uses session_crypto.py (AES-128-ECB with the 8-byte key written
twice; the counter mode with the pen channel's start value, RC, RS and DEK).

Usage: pen_peer.py CONFIG_JSON   (a JSON text, or @path to a file)
  {
    "pen": true,
    "address": "127.x.y.z",     its own loopback address (never the wildcard)
    "port": 0,                  0 lets the system choose
    "encryption": 0,            0 none, 1 AES, 3 AES counter mode
    "key": "0102030405060708",  session key (type 1)
    "rc": 0, "rs": 0, "dek": "<32 hex digits>",   counter mode (type 3)
    "max_seconds": 60
  }

Prints "READY <address>:<port>". Commands on standard input, one per line;
each is answered with one line:
  accept                          waits for the PC's connection: ACCEPTED
  identifier                      reads the 36-byte identifier: IDENT <hex>
  pen <kind> <pen id> <buttons> <x> <y> [cuts] [size]
                                  a pen packet (kind 205 or 206): SENT <length>
  touch [cuts] [size]             a touch packet: SENT <length>
  first <kind> [cuts] [size]      a first part alone (209 shutdown, unknown kinds)
  raw <hex>                       bytes as they are: SENT <length>
  closed                          waits until the PC closes: CLOSED (or OPEN)
  reset / close                   ends the connection: RESET / CLOSE
  quit
cuts: "-" or comma-separated offsets; the pieces go out 150 ms apart.
"""

import json
import os
import select
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_crypto  # noqa: E402

PEN_START = session_crypto.C["kCtrStartPen"]
MAX_COMMANDS = 2000


def report(*words):
    sys.stdout.write(" ".join(str(w) for w in words) + "\n")
    sys.stdout.flush()


def header(size):
    return b"TZMB" + b"0600" + bytes(4) + bytes(4) + struct.pack("<I", size)


class PenSource:
    def __init__(self, config):
        self.encryption = int(config.get("encryption", 0))
        self.key = bytes.fromhex(config.get("key", "00" * 8))
        self.deadline = time.monotonic() + float(config.get("max_seconds", 60))
        address = config["address"]
        if address in ("0.0.0.0", ""):
            raise SystemExit("refusing to bind the wildcard address")
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((address, int(config.get("port", 0))))
        self.listener.listen(1)
        self.address = address
        self.conn = None
        if self.encryption == 3:
            self.stream = session_crypto.CounterMode(PEN_START, int(config.get("rc", 0)), int(config.get("rs", 0)),
                                                     bytes.fromhex(config.get("dek", "00" * 16)))
        if self.encryption not in (0, 1, 3):
            raise SystemExit("encryption type 0, 1 or 3")

    # ------------------------------------------------------------ packets
    def area(self, data):
        """The encrypted area of one packet (or of a first part alone)."""
        if self.encryption == 0:
            return data
        if self.encryption == 1:
            plain = session_crypto.length_header(len(data)) + data
            plain += bytes(-len(plain) % 16)
            return session_crypto.aes_ecb_encrypt(self.key + self.key, plain)
        plain = data + bytes(-len(data) % 16)
        return self.stream.process(plain)

    def packet(self, data, size):
        return header(size) + self.area(data)

    def send(self, data, cuts):
        offsets = [] if cuts in (None, "-") else [int(c) for c in cuts.split(",")]
        start = 0
        for end in offsets + [len(data)]:
            if end > start:
                self.conn.sendall(data[start:end])
            start = end
            if end != len(data):
                time.sleep(0.15)
        report("SENT", len(data))

    # ------------------------------------------------------------ commands
    def handle(self, words):
        verb = words[0]
        if verb == "accept":
            self.listener.settimeout(max(0.1, min(10.0, self.deadline - time.monotonic())))
            try:
                self.conn, _ = self.listener.accept()
            except socket.timeout:
                report("ERROR", "no connection")
                return
            self.conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            report("ACCEPTED")
        elif verb == "identifier":
            self.conn.settimeout(10.0)
            data = b""
            try:
                while len(data) < 36:
                    chunk = self.conn.recv(36 - len(data))
                    if not chunk:
                        break
                    data += chunk
            except socket.timeout:
                pass
            report("IDENT", data.hex())
        elif verb == "pen":
            kind, pen_id, buttons, x, y = (int(w) for w in words[1:6])
            cuts = words[6] if len(words) > 6 else None
            size = int(words[7]) if len(words) > 7 else 24
            block = struct.pack("<B3xHHIIIHH", kind, pen_id, 0, 0xC0FFEE, 0, buttons, x, y)
            self.send(self.packet(block, size), cuts)
        elif verb == "touch":
            cuts = words[1] if len(words) > 1 else None
            size = int(words[2]) if len(words) > 2 else 42
            block = bytes([207, 0, 0, 0, 1]) + bytes([1, 1, 10, 0, 20, 0]) * 6 + bytes([6])
            self.send(self.packet(block, size), cuts)
        elif verb == "first":
            kind = int(words[1])
            cuts = words[2] if len(words) > 2 else None
            size = int(words[3]) if len(words) > 3 else 4
            self.send(self.packet(bytes([kind, 0, 0, 0]), size), cuts)
        elif verb == "raw":
            self.send(bytes.fromhex(words[1]), None)
        elif verb == "closed":
            self.conn.settimeout(10.0)
            try:
                while True:
                    chunk = self.conn.recv(4096)
                    if not chunk:
                        report("CLOSED")
                        return
            except socket.timeout:
                report("OPEN")
            except ConnectionError:
                report("CLOSED")
        elif verb == "reset":
            self.conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.conn.close()
            self.conn = None
            report("RESET")
        elif verb == "close":
            self.conn.close()
            self.conn = None
            report("CLOSE")
        else:
            report("ERROR", "unknown command", verb)

    def run(self):
        report("READY %s:%d" % (self.address, self.listener.getsockname()[1]))
        for _ in range(MAX_COMMANDS):
            remaining = self.deadline - time.monotonic()
            if remaining <= 0:
                break
            ready, _, _ = select.select([sys.stdin], [], [], min(remaining, 1.0))
            if not ready:
                continue
            line = sys.stdin.readline()
            if not line:
                break
            words = line.split()
            if not words:
                continue
            if words[0] == "quit":
                break
            try:
                self.handle(words)
            except (OSError, AttributeError, ValueError) as error:
                report("ERROR", type(error).__name__)
        if self.conn:
            self.conn.close()
        self.listener.close()
        return 0


def run(config):
    return PenSource(config).run()


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    text = sys.argv[1]
    if text.startswith("@"):
        with open(text[1:], encoding="utf-8") as handle:
            text = handle.read()
    return run(json.loads(text))


if __name__ == "__main__":
    sys.exit(main())
