#!/usr/bin/env python3
"""Dongle simulator for the pseudo dongle: plays the USB wireless dongle on
two TCP ports of one loopback address.

Written from the dongle's control-message tables, not from the C++ link.
Standard library only.

Control connection (port 3620), both directions: messages of a 12-byte
header (u8 report id, u8 more-fragments flag, 2 zero bytes, u32 command id,
u32 payload length; little-endian) and the payload.
  PC -> simulator: always the whole size-class buffer (report id 1 = 128,
    3 = 1024, 4 = 4096 bytes).
  simulator -> PC: a message with payload length 0 is the bare 12-byte
    header; any other message is its whole size-class buffer.
Picture connection (port 3621), PC -> simulator only: a 12-byte vendor write
command (0xD9, 0, channel, u32 little-endian data length, 'C' or 'E', 4 zero
bytes) followed by that many data bytes.

Usage: dongle_simulator.py CONFIG_JSON   (a JSON text, or @path to a file)
  {
    "address": "127.0.0.140",     loopback address to listen on (never the wildcard)
    "max_seconds": 60,            the simulator ends itself after this long
    "version": "VER-0001",        dongle info reply texts (at most 8 bytes each)
    "sub_version": "SUB-02",
    "pairing": { ... },           pairing status sent after a pairing request
                                  (fields below); null: none
    "replies": { "<request id>": [message, ...] }
                                  replaces the answers to one request id;
                                  [] answers nothing
    "listen_control": true        false: nothing listens on the control port
  }
A message to send is a JSON object:
  "id": command id                               (required)
  "fields": [int, ...]                           payload of 32-bit fields; the
                                                 text "kind" stands for the kind
                                                 field of the request answered
  "hex": "0102..."                               payload bytes (instead of fields)
  "pairing": {...}                               a 104-byte pairing status record
  "flag": 0                                      more-fragments flag
  "report": 1                                    report id (default: the smallest
                                                 class that holds the payload)
  "payload_length": n                            header value (default: the
                                                 payload's own length)
  "size": n                                      bytes written (default: 12 for
                                                 payload length 0, else the class)
A pairing record: "status" 3, "result" 0, "code" 0, "pc" "192.168.88.2",
  "projector" "192.168.88.1", "subnet_mask", "router", "ssid" "", "name" "",
  "unique" hex (6 bytes), "extra" hex (2 bytes), "security_kind" 0.

Reports, one line each on standard output:
  READY addresses=<address> control=3620 picture=3621   (control only when it listens)
  CTRL-ACCEPT <ip>:<port>          PIC-ACCEPT <ip>:<port>
  RECV id=<id> report=<r> flag=<f> length=<payload length> size=<bytes> payload=<hex>
  PIC channel=<c> mark=<C|E> length=<n> first=<hex of up to 4 data bytes>
  CTRL-CLOSED                      PIC-CLOSED
  SENT <ids>
  ERROR <text>
Commands on standard input, one per line:
  send <json message or list>      each message in a write of its own
  send_together <json list>        all messages in one write
  send_split <json message> <n>    the message's bytes in writes of n bytes
  replies <json object>            replace answers, as "replies" above
  close_control                    close the control connection
  quit
"""

import json
import selectors
import socket
import struct
import sys
import time

CONTROL_PORT = 3620
PICTURE_PORT = 3621
HEADER_SIZE = 12
SIZE_CLASSES = {1: 128, 3: 1024, 4: 4096}
VENDOR_WRITE = 0xD9
VENDOR_COMMAND_SIZE = 12

# Command ids.
REQ_DONGLE_INFO = 1
REP_DONGLE_INFO = 2
REQ_PAIRING = 3
REQ_PAIRING_STATUS = 4
NOTIFY_PAIRING = 5
REQ_VASK_OPEN = 7
REP_VASK_OPEN = 8
REQ_VASK_CLOSE = 9
REP_VASK_CLOSE = 10
REQ_VASK_SEND = 11
REP_VASK_SEND = 12
REQ_PCON_OPEN = 15
REP_PCON_OPEN = 16
REQ_PCON_CLOSE = 17
REP_PCON_CLOSE = 18
REQ_RESET = 21
REP_RESET = 22


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def smallest_report(length):
    for report in (1, 3, 4):
        if length <= SIZE_CLASSES[report] - HEADER_SIZE:
            return report
    return 4


def ipv4(text):
    return socket.inet_aton(text or "0.0.0.0")


def pairing_record(fields):
    def text(value, size):
        raw = (value or "").encode("utf-8")[:size]
        return raw + bytes(size - len(raw))

    unique = bytes.fromhex(fields.get("unique", "000000000000"))[:6].ljust(6, b"\0")
    extra = bytes.fromhex(fields.get("extra", "0000"))[:2].ljust(2, b"\0")
    record = struct.pack("<Ii", fields.get("status", 3), fields.get("result", 0))
    record += struct.pack("<I", fields.get("code", 0))
    record += ipv4(fields.get("pc", "192.168.88.2"))
    record += ipv4(fields.get("projector", "192.168.88.1"))
    record += ipv4(fields.get("subnet_mask"))
    record += ipv4(fields.get("router"))
    record += text(fields.get("ssid"), 32) + text(fields.get("name"), 32)
    record += unique + extra + struct.pack("<I", fields.get("security_kind", 0))
    assert len(record) == 104
    return record


def encode(message, request_kind=0):
    if "hex" in message:
        payload = bytes.fromhex(message["hex"])
    elif "pairing" in message:
        payload = pairing_record(message["pairing"])
    else:
        values = [request_kind if f == "kind" else f for f in message.get("fields", [])]
        payload = b"".join(struct.pack("<i" if v < 0 else "<I", v) for v in values)
    length = message.get("payload_length", len(payload))
    report = message.get("report", smallest_report(len(payload)))
    header = struct.pack("<BBHII", report, message.get("flag", 0), 0, message["id"], length)
    whole = header + payload
    default_size = HEADER_SIZE if length == 0 else SIZE_CLASSES.get(report, len(whole))
    size = message.get("size", default_size)
    whole = whole[:size] + bytes(max(0, size - len(whole)))
    return whole


class Simulator:
    def __init__(self, config):
        self.config = config
        self.address = config["address"]
        self.replies = {int(k): v for k, v in config.get("replies", {}).items()}
        self.selector = selectors.DefaultSelector()
        self.control = None
        self.control_in = b""
        self.picture = None
        self.picture_in = b""
        self.listeners = []
        self.running = True

    # ---- answers from the message tables
    def default_answers(self, command, kind):
        version = self.config.get("version", "VER-0001").encode()[:8].ljust(8, b"\0")
        sub_version = self.config.get("sub_version", "SUB-02").encode()[:8].ljust(8, b"\0")
        pairing = self.config.get("pairing", {"status": 3, "result": 0})
        ok = [0, 0]
        table = {
            REQ_DONGLE_INFO: [{"id": REP_DONGLE_INFO, "hex": (version + sub_version).hex()}],
            REQ_PAIRING: [] if pairing is None else [{"id": NOTIFY_PAIRING, "pairing": pairing}],
            REQ_PAIRING_STATUS: [] if pairing is None else [{"id": NOTIFY_PAIRING, "pairing": pairing}],
            REQ_VASK_OPEN: [{"id": REP_VASK_OPEN, "fields": ok}],
            REQ_VASK_CLOSE: [{"id": REP_VASK_CLOSE, "fields": ok}],
            REQ_VASK_SEND: [{"id": REP_VASK_SEND, "fields": ok}],
            REQ_PCON_OPEN: [{"id": REP_PCON_OPEN, "fields": [kind, 0, 0]}],
            REQ_PCON_CLOSE: [{"id": REP_PCON_CLOSE, "fields": [kind, 0, 0]}],
            REQ_RESET: [{"id": REP_RESET, "fields": [0]}],
        }
        return table.get(command, [])

    def answer(self, command, payload):
        kind = struct.unpack_from("<I", payload, 0)[0] if len(payload) >= 4 else 0
        messages = self.replies.get(command)
        if messages is None:
            messages = self.default_answers(command, kind)
        for message in messages:
            self.send_bytes(encode(message, kind), [message["id"]])

    # ---- control connection
    def send_bytes(self, data, ids):
        if self.control is None:
            say("ERROR no control connection")
            return
        try:
            self.control.sendall(data)
            say("SENT " + ",".join(str(i) for i in ids))
        except OSError as error:
            say("ERROR send %s" % error)

    def on_control_data(self):
        try:
            data = self.control.recv(65536)
        except OSError:
            data = b""
        if not data:
            self.close_control()
            return
        self.control_in += data
        while self.control_in:
            report = self.control_in[0]
            size = SIZE_CLASSES.get(report)
            if size is None:
                say("ERROR bad report id %d" % report)
                self.close_control()
                return
            if len(self.control_in) < size:
                return
            message, self.control_in = self.control_in[:size], self.control_in[size:]
            report, flag, _, command, length = struct.unpack_from("<BBHII", message, 0)
            payload = message[HEADER_SIZE:HEADER_SIZE + min(length, size - HEADER_SIZE)]
            say("RECV id=%d report=%d flag=%d length=%d size=%d payload=%s"
                % (command, report, flag, length, size, payload.hex()))
            self.answer(command, payload)

    def close_control(self):
        if self.control is not None:
            self.selector.unregister(self.control)
            self.control.close()
            self.control = None
            self.control_in = b""
            say("CTRL-CLOSED")

    # ---- picture connection
    def on_picture_data(self):
        try:
            data = self.picture.recv(262144)
        except OSError:
            data = b""
        if not data:
            self.selector.unregister(self.picture)
            self.picture.close()
            self.picture = None
            say("PIC-CLOSED")
            return
        self.picture_in += data
        while len(self.picture_in) >= VENDOR_COMMAND_SIZE:
            command = self.picture_in[:VENDOR_COMMAND_SIZE]
            if command[0] != VENDOR_WRITE:
                say("ERROR bad vendor command %s" % command.hex())
                self.picture_in = b""
                return
            length = struct.unpack_from("<I", command, 3)[0]
            if len(self.picture_in) < VENDOR_COMMAND_SIZE + length:
                return
            body = self.picture_in[VENDOR_COMMAND_SIZE:VENDOR_COMMAND_SIZE + length]
            self.picture_in = self.picture_in[VENDOR_COMMAND_SIZE + length:]
            say("PIC channel=%d mark=%s length=%d first=%s"
                % (command[2], chr(command[7]), length, body[:4].hex()))

    # ---- commands
    def on_command(self, line):
        words = line.strip().split(" ", 1)
        if not words or not words[0]:
            return
        verb, rest = words[0], (words[1] if len(words) > 1 else "")
        if verb == "quit":
            self.running = False
        elif verb == "close_control":
            self.close_control()
        elif verb == "replies":
            self.replies.update({int(k): v for k, v in json.loads(rest).items()})
            say("OK")
        elif verb == "send":
            value = json.loads(rest)
            for message in value if isinstance(value, list) else [value]:
                self.send_bytes(encode(message), [message["id"]])
        elif verb == "send_together":
            messages = json.loads(rest)
            self.send_bytes(b"".join(encode(m) for m in messages), [m["id"] for m in messages])
        elif verb == "send_split":
            text, piece = rest.rsplit(" ", 1)
            message, piece = json.loads(text), max(1, int(piece))
            data = encode(message)
            if self.control is None:
                say("ERROR no control connection")
                return
            for start in range(0, len(data), piece):
                self.control.sendall(data[start:start + piece])
                time.sleep(0.02)  # separate segments for the reader
            say("SENT %d" % message["id"])
        else:
            say("ERROR unknown command %s" % verb)

    # ---- main loop
    def listen(self, port):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((self.address, port))
        listener.listen(4)
        listener.setblocking(False)
        self.selector.register(listener, selectors.EVENT_READ, ("listen", port))
        self.listeners.append(listener)

    def run(self):
        ports = []
        if self.config.get("listen_control", True):
            self.listen(CONTROL_PORT)
            ports.append("control=%d" % CONTROL_PORT)
        self.listen(PICTURE_PORT)
        ports.append("picture=%d" % PICTURE_PORT)
        self.selector.register(sys.stdin, selectors.EVENT_READ, ("stdin", None))
        say("READY addresses=%s %s" % (self.address, " ".join(ports)))
        deadline = time.monotonic() + float(self.config.get("max_seconds", 60))
        while self.running and time.monotonic() < deadline:
            for key, _ in self.selector.select(timeout=0.2):
                role, port = key.data
                if role == "listen":
                    connection, peer = key.fileobj.accept()
                    connection.setblocking(True)
                    if port == CONTROL_PORT:
                        self.close_control()
                        self.control = connection
                        self.selector.register(connection, selectors.EVENT_READ, ("control", None))
                        say("CTRL-ACCEPT %s:%d" % peer)
                    else:
                        if self.picture is not None:
                            self.selector.unregister(self.picture)
                            self.picture.close()
                        self.picture = connection
                        self.picture_in = b""
                        self.selector.register(connection, selectors.EVENT_READ, ("picture", None))
                        say("PIC-ACCEPT %s:%d" % peer)
                elif role == "control":
                    self.on_control_data()
                elif role == "picture":
                    self.on_picture_data()
                elif role == "stdin":
                    line = sys.stdin.readline()
                    if not line:
                        self.running = False
                    else:
                        self.on_command(line)
        for listener in self.listeners:
            listener.close()


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: dongle_simulator.py CONFIG_JSON\n")
        return 2
    text = sys.argv[1]
    if text.startswith("@"):
        with open(text[1:], encoding="utf-8") as handle:
            text = handle.read()
    config = json.loads(text)
    if not config.get("address", "").startswith("127."):
        sys.stderr.write("the simulator listens on loopback addresses only\n")
        return 2
    Simulator(config).run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
