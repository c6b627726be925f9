#!/usr/bin/env python3
"""Session side of the projector peer: plays the control port of one or more
projectors on loopback for session tests. projector_peer.py hands a
configuration with "session": true to run(); it also runs on its own.

Written from the command protocol's tables (20-byte header, little-endian
payload length at byte 16, keep-alive command 10), reusing command_codec.py
for building messages. Standard library only.

Usage: session_peer.py CONFIG_JSON   (a JSON text, or @path to a file)
  {
    "session": true,
    "max_seconds": 60,              the peer ends itself after this long
    "projectors": [ {
      "name": "PJ",
      "address": "127.x.y.2",       its own loopback address (never the wildcard)
      "tcp_port": 0,                control port; 0 lets the system choose
      "udp_port": 3620,             datagram port; null: no datagram socket
      "udp_answer": false,          answer each keep-alive datagram with one of
                                    its own, sent to the sender's address, port 3620
      "keepalive_ms": 0,            send a keep-alive on this period (0: never)
      "scenario": {
        "silent": false,            read and report, never answer
        "close_after": null,        close after this many messages
        "reset_after": null,        reset (linger 0) after this many messages;
                                    0 resets right after accepting
        "never_read": false,        never read the connection (small receive buffer)
        "refuse_ms": 0              refuse connections for this long after start
      } } ]
  }

The first line is READY followed by "<name>=<address>:<tcp port>" for each
projector. Reports, one line each:
  LISTEN <name>
  ACCEPT <name> <ip>:<port>
  MSG <name> <command id> <total length> <crc32 hex> [<hex, messages up to 64 bytes>]
  KEEPALIVE-ANSWERED <name> / KEEPALIVE-SENT <name>
  CLOSED <name> (the PC closed) / CLOSE <name> / RESET <name> (the peer did)
  UDP <name> <ip>:<port> <command id> <length>
  UDP-ANSWERED <name> <ip>:3620
  PIECE <name> <index> <count>
  OK <command> / ERROR <reason>
Commands on standard input, one per line:
  stage <name> <command id> <payload length> <cut,cut,...>
        builds a message (payload byte i is (31 * i + 7) & 255) and cuts it at
        the given offsets; "-" for no cut
  piece <name>        sends the next staged piece
  raw <name> <hex>    sends bytes as they are
  header <name> <length>   sends a header alone that announces the length
  close <name> / reset <name>
  quit
"""

import json
import os
import selectors
import socket
import struct
import sys
import time
import zlib

import command_codec

HEADER_SIZE = 20
CMD_KEEPALIVE = 10
MAX_BUFFER = 1 << 20
PC_COMMAND_PORT = 3620


def payload_bytes(length):
    return bytes((31 * i + 7) & 0xFF for i in range(length))


def message(command, address, payload):
    head = command_codec.MAGIC + command_codec.VERSION + socket.inet_aton(address)
    return head + struct.pack("<II", command, len(payload)) + payload


def keepalive(address):
    return command_codec.encode_message(
        {"id": CMD_KEEPALIVE, "address": socket.inet_aton(address), "header_only": True, "records": [], "ext": []})


def report(*parts):
    sys.stdout.write(" ".join(str(part) for part in parts) + "\n")
    sys.stdout.flush()


class Projector:
    def __init__(self, peer, config):
        self.peer = peer
        self.config = config
        self.name = config["name"]
        self.address = config["address"]
        if self.address in ("0.0.0.0", ""):
            raise SystemExit("refusing to bind the wildcard address")
        self.scenario = config.get("scenario", {})
        self.listener = None
        self.udp = None
        self.connection = None
        self.buffer = b""
        self.messages = 0
        self.pieces = []
        self.next_keepalive = None

    def open(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if self.scenario.get("never_read"):
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        listener.bind((self.address, int(self.config.get("tcp_port", 0))))
        self.listener = listener
        refuse = int(self.scenario.get("refuse_ms", 0))
        if refuse:
            self.peer.later(refuse, self.listen)
        else:
            self.listen()
        udp_port = self.config.get("udp_port", PC_COMMAND_PORT)
        if udp_port is not None:
            self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.udp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            self.udp.bind((self.address, int(udp_port)))
            self.peer.selector.register(self.udp, selectors.EVENT_READ, (self.on_datagram, None))
        period = int(self.config.get("keepalive_ms", 0))
        if period:
            self.next_keepalive = time.monotonic() + period / 1000.0

    def port(self):
        return self.listener.getsockname()[1]

    def listen(self):
        self.listener.listen(4)
        self.peer.selector.register(self.listener, selectors.EVENT_READ, (self.on_accept, None))
        report("LISTEN", self.name)

    def on_accept(self, _):
        connection, address = self.listener.accept()
        if self.connection is not None:
            self.drop("CLOSE")
        self.connection = connection
        self.buffer = b""
        self.messages = 0
        report("ACCEPT", self.name, "%s:%d" % address)
        if self.scenario.get("reset_after") == 0:
            self.drop("RESET", linger=True)
            return
        if not self.scenario.get("never_read"):
            connection.setblocking(False)
            self.peer.selector.register(connection, selectors.EVENT_READ, (self.on_readable, None))

    def on_readable(self, _):
        if self.connection is None:
            return
        try:
            chunk = self.connection.recv(65536)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            chunk = b""
        if not chunk:
            self.drop("CLOSED")
            return
        self.buffer += chunk
        if len(self.buffer) > MAX_BUFFER:
            self.drop("CLOSE")
            return
        while self.connection is not None and len(self.buffer) >= HEADER_SIZE:
            length = struct.unpack_from("<I", self.buffer, 16)[0]
            if HEADER_SIZE + length > MAX_BUFFER:
                self.drop("CLOSE")
                return
            if len(self.buffer) < HEADER_SIZE + length:
                break
            whole = self.buffer[:HEADER_SIZE + length]
            self.buffer = self.buffer[HEADER_SIZE + length:]
            self.on_message(whole)

    def on_message(self, whole):
        command = struct.unpack_from("<I", whole, 12)[0]
        self.messages += 1
        parts = ["MSG", self.name, command, len(whole), "%08x" % zlib.crc32(whole)]
        if len(whole) <= 64:
            parts.append(whole.hex())
        report(*parts)
        if command == CMD_KEEPALIVE and not self.scenario.get("silent"):
            self.write(keepalive(self.address))
            report("KEEPALIVE-ANSWERED", self.name)
        close_after = self.scenario.get("close_after")
        reset_after = self.scenario.get("reset_after")
        if close_after is not None and self.messages >= int(close_after):
            self.drop("CLOSE")
        elif reset_after is not None and self.messages >= int(reset_after):
            self.drop("RESET", linger=True)

    def on_datagram(self, _):
        data, sender = self.udp.recvfrom(65536)
        command = struct.unpack_from("<I", data, 12)[0] if len(data) >= HEADER_SIZE else -1
        report("UDP", self.name, "%s:%d" % sender, command, len(data))
        if command == CMD_KEEPALIVE and self.config.get("udp_answer") and not self.scenario.get("silent"):
            self.udp.sendto(keepalive(self.address), (sender[0], PC_COMMAND_PORT))
            report("UDP-ANSWERED", self.name, "%s:%d" % (sender[0], PC_COMMAND_PORT))

    def write(self, data):
        if self.connection is None:
            report("ERROR", "no connection", self.name)
            return False
        self.connection.setblocking(True)
        self.connection.settimeout(5)
        try:
            self.connection.sendall(data)
            ok = True
        except OSError:
            ok = False
        if not self.scenario.get("never_read"):
            self.connection.setblocking(False)
        return ok

    def drop(self, why, linger=False):
        connection = self.connection
        if connection is None:
            return
        self.connection = None
        try:
            self.peer.selector.unregister(connection)
        except (KeyError, ValueError):
            pass
        if linger:
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        connection.close()
        report(why, self.name)

    def tick(self, now):
        if self.next_keepalive is not None and now >= self.next_keepalive:
            self.next_keepalive = now + int(self.config["keepalive_ms"]) / 1000.0
            if self.connection is not None and not self.scenario.get("silent"):
                self.write(keepalive(self.address))
                report("KEEPALIVE-SENT", self.name)

    def command(self, verb, arguments):
        if verb == "stage":
            command, length, cuts = arguments
            whole = message(int(command), self.address, payload_bytes(int(length)))
            offsets = [] if cuts == "-" else sorted(int(cut) for cut in cuts.split(","))
            bounds = [0] + [cut for cut in offsets if 0 < cut < len(whole)] + [len(whole)]
            self.pieces = [whole[bounds[i]:bounds[i + 1]] for i in range(len(bounds) - 1)]
            self.piece_count = len(self.pieces)
        elif verb == "piece":
            if not self.pieces:
                report("ERROR", "nothing staged", self.name)
                return
            index = self.piece_count - len(self.pieces)
            self.write(self.pieces.pop(0))
            report("PIECE", self.name, index, self.piece_count)
            return
        elif verb == "raw":
            self.write(bytes.fromhex(arguments[0]))
        elif verb == "header":
            self.write(message(5, self.address, b"")[:16] + struct.pack("<I", int(arguments[0])))
        elif verb == "close":
            self.drop("CLOSE")
        elif verb == "reset":
            self.drop("RESET", linger=True)
        else:
            report("ERROR", "unknown command", verb)
            return
        report("OK", verb)


class SessionPeer:
    def __init__(self, config):
        self.deadline = time.monotonic() + float(config.get("max_seconds", 60))
        self.selector = selectors.DefaultSelector()
        self.timers = []
        self.projectors = {}
        self.stdin_buffer = b""
        self.running = True
        for entry in config["projectors"]:
            projector = Projector(self, entry)
            self.projectors[projector.name] = projector

    def later(self, delay_ms, action):
        self.timers.append((time.monotonic() + delay_ms / 1000.0, action))
        self.timers.sort(key=lambda timer: timer[0])

    def on_stdin(self, _):
        try:
            chunk = os.read(sys.stdin.fileno(), 65536)
        except BlockingIOError:
            return
        if not chunk:
            self.selector.unregister(sys.stdin.fileno())
            return
        self.stdin_buffer += chunk
        while b"\n" in self.stdin_buffer:
            line, self.stdin_buffer = self.stdin_buffer.split(b"\n", 1)
            parts = line.decode("utf-8").split()
            if not parts:
                continue
            if parts[0] == "quit":
                self.running = False
            elif len(parts) >= 2 and parts[1] in self.projectors:
                self.projectors[parts[1]].command(parts[0], parts[2:])
            else:
                report("ERROR", "bad command", line.decode("utf-8", "replace"))

    def run(self):
        for projector in self.projectors.values():
            projector.open()
        os.set_blocking(sys.stdin.fileno(), False)
        self.selector.register(sys.stdin.fileno(), selectors.EVENT_READ, (self.on_stdin, None))
        report("READY", *("%s=%s:%d" % (p.name, p.address, p.port()) for p in self.projectors.values()))
        while self.running and time.monotonic() < self.deadline:
            now = time.monotonic()
            while self.timers and self.timers[0][0] <= now:
                _, action = self.timers.pop(0)
                action()
            for projector in self.projectors.values():
                projector.tick(now)
            for key, _ in self.selector.select(0.02):
                handler, argument = key.data
                handler(argument)
        for projector in self.projectors.values():
            projector.drop("CLOSE")
        return 0


def run(config):
    return SessionPeer(config).run()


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
