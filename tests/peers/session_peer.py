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
  order <name> <id> <hex>  sends message <id> with a 48-byte command block whose
        bytes 4.. are <hex> (zero-filled); "-" sends the header alone
  pcon <name>         reports the data channels (below)
  xcm <name> <scenario>    sets the XCM/QR.net answer
  quit

Data channels ("pcon": true, "pcon_port": 3621, "pcon_identifier": true):
a sink on the data port of the projector address that keeps every byte of
each connection. With "pcon_identifier" the channel is byte 28 of the first
36 bytes (0 picture, 1 audio, 2 pen), else the connection order. "pcon"
reports per connection:
  PCON <name> <channel> <byte count> <crc32 hex> <first 36 bytes hex or ->
  PCON-PARSED <name> <channel> OK <messages> | ERR <reason>   (with "pcon_parse")
  PCON-DUMP <name> <order> <channel> <path>  (with "pcon_dump_dir": the
      connection's bytes written to <dir>/pcon-<name>-<order>.bin; with
      "pcon_dump_consume" appended to it and dropped from the sink, so the
      file holds the whole stream and PCON counts the bytes since the last
      report)
  With "pcon_arrivals" as well, each dump has beside it <path>.arrivals:
      a line "<byte count> <CLOCK_MONOTONIC ns>" per read from the
      connection, the count being the stream's bytes up to the read's end
      (a position in the dump) and the time when the read returned
  PCON-END <name> <connections>

XCM/QR.net ("xcm": "<scenario>", "xcm_port": 3629, "xcm_password": text):
checks the 34-byte request byte by byte, then answers by scenario: good,
short14, short15 (15 bytes, status 0x20), header_count (1 header block),
wrong_status, silent. Reports:
  XCM-REQUEST <name> ok | XCM-REQUEST <name> bad <offset>
  XCM-COMMAND <name> <hex of the bytes after the reply> | XCM-NOCOMMAND <name>

Commands the PC sends on the control connection are also decoded:
  DECODED <name> <id> key=value ...   (ids 6, 19, 23, 26, 28, 31, 34)
"""

import json
import os
import selectors
import socket
import struct
import sys
import threading
import time
import zlib

import command_codec
import connect_peer
import picture_stream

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


REPORT_LOCK = threading.Lock()


def report(*parts):
    with REPORT_LOCK:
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
        # The connect sequence of either generation (connect_peer.py).
        self.role = connect_peer.ConnectRole(self, config["connect"]) if config.get("connect") else None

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
        self.pcon = DataChannelSink(self) if self.config.get("pcon") else None
        self.xcm = XcmResponder(self) if self.config.get("xcm") else None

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
        try:
            decoded = decode_pc_command(whole)
        except (command_codec.ParseError, struct.error, ValueError):
            decoded = "undecodable"
        if decoded is not None:
            report("DECODED", self.name, command, decoded)
        if self.role is not None:
            self.role.on_message(whole)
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
        if self.role is not None:
            self.role.on_datagram(data, sender)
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
        elif verb == "order":
            command, block = arguments[0], arguments[1] if len(arguments) > 1 else "-"
            self.write(order_message(int(command), self.address, block))
        elif verb == "pcon":
            if self.pcon is None:
                report("ERROR", "no data channels", self.name)
                return
            self.pcon.report_channels()
        elif verb == "xcm":
            if self.xcm is None:
                report("ERROR", "no xcm", self.name)
                return
            self.xcm.scenario = arguments[0]
        elif self.role is not None and self.role.command(verb, arguments):
            pass
        elif verb == "close":
            self.drop("CLOSE")
        elif verb == "reset":
            self.drop("RESET", linger=True)
        else:
            report("ERROR", "unknown command", verb)
            return
        report("OK", verb)


# ---------------------------------------------------------------- orders sent

def order_message(command, address, block_hex):
    """A projector message: the header and, unless block_hex is "-", a
    48-byte command block whose bytes 4.. are the given bytes."""
    if block_hex == "-":
        return message(command, address, b"")
    tail = bytes.fromhex(block_hex)
    block = (b"\0" * 4 + tail + b"\0" * 48)[:48]
    if len(tail) > 44:
        block = b"\0" * 4 + tail  # longer: block plus what follows it
    return message(command, address, block)


# ---------------------------------------------------------------- commands received

def decode_pc_command(whole):
    """Decodes the common commands a PC sends, from the protocol tables:
    6 and 26/31 are a bare header; 19, 23 and 28 carry a 48-byte block
    (block byte N is message byte 20 + N); 34 carries a block, one 26-byte
    record and the FCN parameters in the extension section."""
    command = struct.unpack_from("<I", whole, 12)[0]
    length = struct.unpack_from("<I", whole, 16)[0]
    body = whole[HEADER_SIZE:]
    sender = socket.inet_ntoa(whole[8:12])
    if command in (6, 26, 31):
        return "sender=%s length=%d" % (sender, length)
    if len(body) < 48:
        return None if command not in (19, 23, 28, 34) else "short=%d" % len(body)
    block = body[:48]
    if command == 19:
        return "sender=%s address=%s port=%d flags=%d" % (
            sender, socket.inet_ntoa(block[4:8]), struct.unpack_from(">H", block, 8)[0],
            struct.unpack_from("<H", block, 10)[0])
    if command == 23:
        return "sender=%s mode=%d address=%s port=%d value=%d" % (
            sender, block[4], socket.inet_ntoa(block[8:12]), struct.unpack_from(">H", block, 12)[0],
            struct.unpack_from("<H", block, 14)[0])
    if command == 28:
        return "sender=%s id=%d" % (sender, block[4])
    if command == 34:
        records = block[0]
        rest = body[48:]
        parts = ["sender=%s" % sender, "records=%d" % records, "ext=%d" % block[1],
                 "zero_block=%d" % (block[4:] == b"\0" * 44)]
        if records >= 1 and len(rest) >= 26:
            record = rest[:26]
            parts.append("record_id=%s" % record[:6].hex())
            parts.append("record_value=%s" % socket.inet_ntoa(record[22:26]))
            rest = rest[26 * records:]
        if block[1] and len(rest) >= 4:
            ext = rest[4:4 + struct.unpack_from("<I", rest, 0)[0]]
            for eid, value in command_codec.walk(ext):
                if eid == 19:
                    fcn = command_codec.decode_fcn(value)
                    parts.append("fcn=" + json.dumps(fcn, sort_keys=True, default=str).replace(" ", ""))
        return " ".join(parts)
    return None


# ---------------------------------------------------------------- data channels

class ArrivalLog:
    """When the reads of one connection returned: (bytes so far, time)."""

    def __init__(self):
        self.received = 0
        self.pending = []

    def add(self, count, when_ns):
        self.received += count
        self.pending.append((self.received, when_ns))

    def append_to(self, path):
        with open(path, "a", encoding="ascii") as handle:
            handle.writelines("%d %d\n" % pair for pair in self.pending)
        self.pending = []


class DataChannelSink:
    """Listens on the data port of the projector address and keeps every
    byte of every connection, in connection order."""

    IDENTIFIER_SIZE = 36
    CHANNEL_BYTE = 28

    def __init__(self, projector):
        self.projector = projector
        self.identifier = bool(projector.config.get("pcon_identifier"))
        # "pcon_parse": the reader's MODE words (e.g. ["0"] or ["1", pn-key]):
        # each channel's bytes are also read as picture or audio messages.
        self.parse = projector.config.get("pcon_parse")
        # "pcon_dump_dir": "pcon" also writes each connection's bytes to
        # <dir>/pcon-<name>-<connection order>.bin.
        self.dump_dir = projector.config.get("pcon_dump_dir")
        # "pcon_dump_consume": the dump is appended to, and what was written
        # is dropped from the sink (the identifier stays, so the channel kind
        # still reads from it).
        self.dump_consume = bool(projector.config.get("pcon_dump_consume"))
        # "pcon_arrivals": when each read of a connection returned, for
        # latency measurements that end at the projector.
        self.arrivals = {} if projector.config.get("pcon_arrivals") else None
        self.dumped = set()
        self.kept_identifier = {}
        self.connections = []  # [socket or None, bytearray]
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((projector.address, int(projector.config.get("pcon_port", 3621))))
        listener.listen(8)
        self.listener = listener
        projector.peer.selector.register(listener, selectors.EVENT_READ, (self.on_accept, None))

    def on_accept(self, _):
        connection, _address = self.listener.accept()
        connection.setblocking(False)
        entry = [connection, bytearray()]
        self.connections.append(entry)
        if self.arrivals is not None:
            self.arrivals[id(entry)] = ArrivalLog()
        self.projector.peer.selector.register(connection, selectors.EVENT_READ, (self.on_readable, entry))

    def on_readable(self, entry):
        connection = entry[0]
        if connection is None:
            return
        try:
            chunk = connection.recv(65536)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            chunk = b""
        if not chunk:
            self.projector.peer.selector.unregister(connection)
            connection.close()
            entry[0] = None
            return
        if len(entry[1]) + len(chunk) <= MAX_BUFFER * 8:
            entry[1] += chunk
            self.note_arrival(entry, len(chunk))

    def note_arrival(self, entry, count):
        if self.arrivals is not None:
            self.arrivals[id(entry)].add(count, time.monotonic_ns())

    def drain(self):
        # What is already queued on the open connections.
        for entry in self.connections:
            while entry[0] is not None:
                try:
                    chunk = entry[0].recv(65536)
                except (BlockingIOError, InterruptedError):
                    break
                except OSError:
                    chunk = b""
                if not chunk:
                    break
                entry[1] += chunk
                self.note_arrival(entry, len(chunk))

    def report_channels(self):
        self.drain()
        for order, entry in enumerate(self.connections):
            data = entry[1]
            if self.identifier and len(data) > self.CHANNEL_BYTE:
                channel = data[self.CHANNEL_BYTE]
            else:
                channel = order
            first = bytes(data[:self.IDENTIFIER_SIZE]).hex() or "-"
            report("PCON", self.projector.name, channel, len(data), "%08x" % zlib.crc32(bytes(data)), first)
            if self.parse is not None:
                report("PCON-PARSED", self.projector.name, channel,
                       picture_stream.describe_channel(bytes(data), channel, self.parse))
            if self.dump_dir:
                path = os.path.join(self.dump_dir, "pcon-%s-%d.bin" % (self.projector.name, order))
                if self.dump_consume and self.identifier and order not in self.dumped and \
                        len(data) < self.IDENTIFIER_SIZE:
                    continue  # nothing taken or reported before the whole identifier is here
                elif self.dump_consume:
                    # Appended and dropped here: long streams stay within
                    # the sink's bound between two reports.
                    with open(path, "ab") as handle:
                        handle.write(bytes(data[self.IDENTIFIER_SIZE:] if self.identifier else data)
                                     if order in self.dumped else bytes(data))
                    if order not in self.dumped:
                        self.dumped.add(order)
                        self.kept_identifier[order] = bytes(data[:self.IDENTIFIER_SIZE])
                    del data[:]
                    if self.identifier:
                        data += self.kept_identifier[order]
                else:
                    with open(path + ".part", "wb") as handle:
                        handle.write(bytes(data))
                    os.replace(path + ".part", path)
                if self.arrivals is not None:
                    self.arrivals[id(entry)].append_to(path + ".arrivals")
                report("PCON-DUMP", self.projector.name, order, channel, path)
        report("PCON-END", self.projector.name, len(self.connections))

    def close(self):
        for entry in self.connections:
            if entry[0] is not None:
                entry[0].close()
        self.listener.close()


# ---------------------------------------------------------------- XCM/QR.net

XCM_PROTOCOL = b"XCM/QR.net"


def xcm_expected_request(password):
    """The 34-byte connect request from the protocol table."""
    return (XCM_PROTOCOL + bytes([0x10, 0x03, 0, 0, 0, 1, 1, 1]) +
            (password.encode("ascii") + b"\0" * 16)[:16])


def xcm_reply(scenario):
    good = XCM_PROTOCOL + bytes([0x10, 0x03, 0, 0, 0x20, 0])
    return {
        "good": good,
        "short14": good[:14],
        "short15": good[:15],
        "header_count": good[:15] + b"\x01",
        "wrong_status": XCM_PROTOCOL + bytes([0x10, 0x03, 0, 0, 0x21, 0]),
        "silent": None,
    }.get(scenario, good)


class XcmResponder:
    """Answers XCM/QR.net connections on port 3629 of the projector address,
    one short thread per connection (each bounded to a few seconds)."""

    def __init__(self, projector):
        self.projector = projector
        self.scenario = projector.config.get("xcm")
        self.password = projector.config.get("xcm_password", "VESPANORT")
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((projector.address, int(projector.config.get("xcm_port", 3629))))
        listener.listen(8)
        self.listener = listener
        self.served = 0
        projector.peer.selector.register(listener, selectors.EVENT_READ, (self.on_accept, None))

    def on_accept(self, _):
        connection, _address = self.listener.accept()
        self.served += 1
        if self.served > 200:
            connection.close()
            return
        threading.Thread(target=self.serve, args=(connection, self.scenario), daemon=True).start()

    def serve(self, connection, scenario):
        name = self.projector.name
        connection.settimeout(5)
        try:
            request = b""
            while len(request) < 34:
                chunk = connection.recv(34 - len(request))
                if not chunk:
                    break
                request += chunk
            expected = xcm_expected_request(self.password)
            bad = next((i for i in range(34) if i >= len(request) or request[i] != expected[i]), None)
            if bad is None:
                report("XCM-REQUEST", name, "ok")
            else:
                report("XCM-REQUEST", name, "bad", bad)
            reply = xcm_reply(scenario)
            if reply is not None and bad is None:
                connection.sendall(reply)
            received = b""
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline and len(received) < 256:
                try:
                    chunk = connection.recv(256)
                except socket.timeout:
                    break
                if not chunk:
                    break
                received += chunk
            if received:
                report("XCM-COMMAND", name, received.hex())
            else:
                report("XCM-NOCOMMAND", name)
        except OSError as error:
            report("XCM-NOCOMMAND", name, "error", error.errno)
        finally:
            connection.close()

    def close(self):
        self.listener.close()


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
            if projector.pcon is not None:
                projector.pcon.close()
            if projector.xcm is not None:
                projector.xcm.close()
            if projector.role is not None:
                projector.role.close()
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
