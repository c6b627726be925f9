#!/usr/bin/env python3
"""Projector peer for search tests: plays one or more projectors on loopback.

Written from the command protocol's tables (frame, search reply 3, capability
reply 21, break-into information 17, extension elements), not from the C++
codec. Standard library only.

Usage: projector_peer.py CONFIG_JSON
CONFIG_JSON is a JSON text (or @path to a file holding it):
  {
    "port": 0,                        search port of the projectors (UDP and TCP);
                                      0: a free one, reported in READY
    "reply_port": 3620,               where UDP replies go on the searching PC
    "broadcast": "127.255.255.255",   listen for broadcasts here (null: don't)
    "max_seconds": 60,                the peer ends itself after this long
    "projectors": [ { ...projector... } ]
  }
A projector:
  "address": "127.0.0.2"    its own loopback address (never the wildcard)
  "name": "PJ-A"            narrow name, at most 31 bytes
  "unique": "0a0b0c0d0e01"  6-byte unique information (hex)
  "status", "byte37", "type", "not_break", "sub_status",
  "byte41", "byte42", "byte43", "flags44"     reply block bytes 36 to 44
  "mirrors": [ {"unique": hex, "address": ip, "name": text} ]   element 4
  "max_users", "current_users"                elements 15, 16 (omit: absent)
  "dynamic_resolution": true                  element 17 (empty)
  "random": hex                               element 49
  "platform": 5             capability block platform (item 1); null: no block
  "panel": [1920, 1080]     capability block panel size (item 3)
  "firmware": "ABCD"        capability block firmware text (item 2)
  "framebuffer": [[colour space, width, height], ...]
                            capability block item 4: the frame-buffer formats
                            it takes (colour space 8: 32 bits per pixel); a
                            PC sends frames of the panel size only when the
                            first one is as large as the panel
  "rect_encodings": [[type, sub], ...]        capability block item 5: the
                            rectangle encodings it decodes (e.g. [7, 9] JPEG,
                            [7, 11] the image codec, [0, 0] RAW32), each
                            with alignment 8 x 0, unit 8 x 8, minimum 32 x 32
  "audio_encoding": [flag, type, subformat]   capability block item 7 with one
                            entry (omit: absent); flag bit 0 is audio sending
  "projector_function": [special, encryption, rect encoding, extra, max rect size]
                            capability block item 8 (omit: absent); special
                            connection bit 1 is the dynamic resolution change
  "header_address": "self"  address field of replies: "self", "zero" or an IP
  "udp": true, "tcp": true  which transports it answers on
  "scenario": {             how it answers (all optional)
     "delay_ms": 0          wait before answering
     "silent": false        receive and report, answer nothing
     "order": ["3", "21"]   messages sent per answer; ["21", "3"], ["3"], ...
     "repeat": 1            the answer is sent this many times
     "split": [7, 20]       TCP: the answer's bytes go out in segments of
                            these sizes (the rest in one last segment), with
                            a pause between segments
     "split_pause_ms": 50
     "tcp_listen_after_ms": 0   TCP connections are refused until then
     "oversize_body": 0     TCP: answer with a header announcing this many
                            body bytes, then that many bytes
  }

Reports, one line each on standard output:
  READY port=<search port> addresses=<ip,ip,...>
  UDP <projector> <sender ip>:<port> <hex of the datagram>
  TCP-ACCEPT <projector> <peer ip>:<port>
  TCP <projector> <hex of one received message>
  TCP-CLOSED <projector> held_ms=<ms since the first message>
  SENT <projector> <udp|tcp> <command ids>
Commands on standard input, one per line:
  set <projector> <key> <json value>    change a projector field
  scenario <projector> <json object>    replace its scenario
  udp <src ip> <dst ip> <dst port> <hex>        send a raw datagram
  break_into <src ip> <dst ip> <dst port> <ip,ip,...>  send command 17
  quit
"""

import json
import os
import selectors
import socket
import struct
import sys
import time

import session_peer
import pen_peer

MAGIC = b"TQLS"
VERSION = b"0100"
HEADER_SIZE = 20
BLOCK_SIZE = 48
RECORD_SIZE = 26
CAPABILITY_SIZE = 1024

CMD_SEARCH_BROADCAST = 1
CMD_SEARCH_UNICAST = 2
CMD_SEARCH_REPLY = 3
CMD_KEEPALIVE = 10
CMD_BREAK_INTO = 17
CMD_CAPABILITY_REPLY = 21
CMD_DISPLAY_KEYWORD = 43

ELEMENT_PJID = 3
ELEMENT_PJ_LIST = 4
ELEMENT_MAX_USER_NUM = 15
ELEMENT_CURRENT_USER_NUM = 16
ELEMENT_DYNAMIC_CLIENT_RESOLUTION = 17
ELEMENT_RANDOM_DATA = 49

MAX_TCP_MESSAGE = 65536


def ip_bytes(text):
    return socket.inet_aton(text)


def header(command, address_bytes, length):
    return MAGIC + VERSION + address_bytes + struct.pack("<II", command, length)


def element(element_id, value):
    return struct.pack("<II", element_id, len(value)) + value


def record(unique, name, value):
    name_bytes = name.encode("utf-8")[:16]
    return unique + name_bytes.ljust(16, b"\0") + struct.pack("<I", value)


def capability_block(pj):
    """A capability block: header item 0, then items 1 (client identifier),
    2 (firmware version) and 3 (panel resolution), zero-padded to 1024."""
    platform = pj.get("platform")
    if platform is None:
        return None
    firmware = pj.get("firmware", "ABCD").encode("ascii")[:4].ljust(4, b"\0")
    width, height = pj.get("panel", [1920, 1080])
    items = bytes([1, 4, platform & 0xFF, pj.get("variation", 0) & 0xFF, 0, 0])
    items += bytes([2, 6]) + firmware + b"\0\0"
    items += bytes([3, 6]) + struct.pack("<HH", width, height) + b"\0\0"
    framebuffer = pj.get("framebuffer")
    if framebuffer:
        elements = b"".join(bytes([space & 0xFF, 0]) + struct.pack("<HH", fb_width, fb_height)
                            for space, fb_width, fb_height in framebuffer)
        items += bytes([4, len(elements)]) + elements
    encodings = pj.get("rect_encodings")
    if encodings:
        elements = b"".join(bytes([kind & 0xFF, sub & 0xFF]) + struct.pack("<10H", 8, 0, 8, 8, 32, 32, 0, 0, 0, 0)
                            for kind, sub in encodings)
        items += bytes([5, len(elements)]) + elements
    audio = pj.get("audio_encoding")
    if audio is not None:
        flag, kind, subformat = audio
        items += bytes([7, 4, flag & 0xFF, 0, kind & 0xFF, subformat & 0xFF])
    function = pj.get("projector_function")
    if function is not None:
        special, encryption, rect_encoding, extra, max_rect = function
        items += bytes([8, 8, special & 0xFF, encryption & 0xFF, rect_encoding & 0xFF, extra & 0xFF])
        items += struct.pack("<I", max_rect)
    payload_size = 1 + len(items)
    block = bytes([0]) + struct.pack("<H", payload_size) + b"\0" + items
    return block.ljust(CAPABILITY_SIZE, b"\0")


def reply_address(pj):
    choice = pj.get("header_address", "self")
    if choice == "self":
        return ip_bytes(pj["address"])
    if choice == "zero":
        return b"\0\0\0\0"
    return ip_bytes(choice)


def search_reply(pj):
    """Command 3: block, one record (the projector), elements."""
    unique = bytes.fromhex(pj["unique"])
    block = bytearray(BLOCK_SIZE)
    block[0] = 1  # one record
    name = pj.get("name", "").encode("utf-8")[:31]
    block[4:4 + len(name)] = name
    block[36] = pj.get("status", 0) & 0xFF
    block[37] = pj.get("byte37", 0) & 0xFF
    block[38] = pj.get("type", 0) & 0xFF
    block[39] = pj.get("not_break", 0) & 0xFF
    block[40] = pj.get("sub_status", 0) & 0xFF
    block[41] = pj.get("byte41", 0) & 0xFF
    block[42] = pj.get("byte42", 0) & 0xFF
    block[43] = pj.get("byte43", 0) & 0xFF
    block[44] = pj.get("flags44", 0) & 0xFF

    elements = b""
    mirrors = pj.get("mirrors")
    if mirrors:
        entries = b""
        for mirror in mirrors:
            mirror_name = mirror.get("name", "").encode("utf-8")[:32].ljust(32, b"\0")
            value = bytes.fromhex(mirror["unique"]) + ip_bytes(mirror["address"]) + mirror_name
            entries += element(ELEMENT_PJID, value)
        elements += element(ELEMENT_PJ_LIST, struct.pack("<I", len(mirrors)) + entries)
    if "max_users" in pj:
        elements += element(ELEMENT_MAX_USER_NUM, struct.pack("<I", pj["max_users"]))
    if "current_users" in pj:
        elements += element(ELEMENT_CURRENT_USER_NUM, struct.pack("<I", pj["current_users"]))
    if pj.get("dynamic_resolution"):
        elements += element(ELEMENT_DYNAMIC_CLIENT_RESOLUTION, b"")
    if "random" in pj:
        elements += element(ELEMENT_RANDOM_DATA, bytes.fromhex(pj["random"]))

    extension = b""
    if elements:
        block[1] = 1
        extension = struct.pack("<I", len(elements)) + elements
    body = bytes(block) + record(unique, pj.get("name", ""), struct.unpack("<I", ip_bytes(pj["address"]))[0]) + extension
    return header(CMD_SEARCH_REPLY, reply_address(pj), len(body)) + body


def capability_reply(pj):
    """Command 21: one record, then the 1024-byte capability block."""
    block = capability_block(pj)
    if block is None:
        return None
    unique = bytes.fromhex(pj["unique"])
    body = record(unique, pj.get("name", ""), 0) + block
    return header(CMD_CAPABILITY_REPLY, reply_address(pj), len(body)) + body


def break_into(source_ip, addresses):
    """Command 17: block with the count at 4, the sender at 8, addresses from 12."""
    block = bytearray(BLOCK_SIZE)
    block[4:8] = struct.pack("<I", len(addresses))
    block[8:12] = ip_bytes(source_ip)
    for index, address in enumerate(addresses[:9]):
        block[12 + 4 * index:16 + 4 * index] = ip_bytes(address)
    return header(CMD_BREAK_INTO, ip_bytes(source_ip), BLOCK_SIZE) + bytes(block)


def answer_messages(pj):
    scenario = pj.get("scenario", {})
    messages = []
    for kind in scenario.get("order", ["3", "21"]):
        message = search_reply(pj) if kind == "3" else capability_reply(pj)
        if message is not None:
            messages.append((int(kind), message))
    return messages * max(1, int(scenario.get("repeat", 1)))


def free_port(addresses):
    """A port free for UDP and TCP on every one of the addresses."""
    for _ in range(64):
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        probe.bind((addresses[0], 0))
        port = probe.getsockname()[1]
        taken = [probe]
        try:
            for address in addresses:
                for kind in (socket.SOCK_DGRAM, socket.SOCK_STREAM):
                    if address == addresses[0] and kind == socket.SOCK_DGRAM:
                        continue
                    sock = socket.socket(socket.AF_INET, kind)
                    taken.append(sock)
                    sock.bind((address, port))
            return port
        except OSError:
            continue
        finally:
            for sock in taken:
                sock.close()
    raise SystemExit("no free port on " + ",".join(addresses))


def report(*parts):
    sys.stdout.write(" ".join(str(part) for part in parts) + "\n")
    sys.stdout.flush()


class Peer:
    def __init__(self, config):
        self.config = config
        self.port = int(config["port"])
        self.reply_port = int(config.get("reply_port", self.port or 3620))
        self.deadline = time.monotonic() + float(config.get("max_seconds", 60))
        self.selector = selectors.DefaultSelector()
        self.projectors = {pj["name"]: pj for pj in config["projectors"]}
        self.timers = []  # (due, sequence, action)
        self.sequence = 0
        self.udp_sockets = {}
        self.listeners = {}
        self.connections = {}
        self.stdin_buffer = b""
        self.running = True

    # ------------------------------------------------------------ set-up
    def open(self):
        for pj in self.projectors.values():
            if pj["address"] in ("0.0.0.0", ""):
                raise SystemExit("refusing to bind the wildcard address")
        broadcast = self.config.get("broadcast", "127.255.255.255")
        if broadcast:
            listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            if self.port:
                listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            # Port 0 without address reuse: a port no other program listens
            # on for broadcasts, so no other run's searches reach this peer.
            listener.bind((broadcast, self.port))
            self.port = listener.getsockname()[1]
            self.selector.register(listener, selectors.EVENT_READ, ("broadcast", None))
        elif not self.port:
            self.port = free_port([pj["address"] for pj in self.projectors.values()])
        for pj in self.projectors.values():
            if pj.get("udp", True):
                udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                udp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                udp.bind((pj["address"], self.port))
                self.udp_sockets[pj["name"]] = udp
                self.selector.register(udp, selectors.EVENT_READ, ("udp", pj["name"]))
            if pj.get("tcp", True):
                delay = pj.get("scenario", {}).get("tcp_listen_after_ms", 0)
                if delay:
                    self.later(delay, lambda name=pj["name"]: self.listen(name))
                else:
                    self.listen(pj["name"])
        os.set_blocking(sys.stdin.fileno(), False)
        self.selector.register(sys.stdin.fileno(), selectors.EVENT_READ, ("stdin", None))

    def listen(self, name):
        pj = self.projectors[name]
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((pj["address"], self.port))
        listener.listen(8)
        self.listeners[name] = listener
        self.selector.register(listener, selectors.EVENT_READ, ("listen", name))
        report("TCP-LISTEN", name)

    def later(self, delay_ms, action):
        self.sequence += 1
        self.timers.append((time.monotonic() + delay_ms / 1000.0, self.sequence, action))
        self.timers.sort()

    # ------------------------------------------------------------ UDP
    def on_udp(self, sock, name):
        data, sender = sock.recvfrom(65536)
        self.on_datagram(name, data, sender)

    def on_broadcast(self, sock):
        data, sender = sock.recvfrom(65536)
        for name, pj in self.projectors.items():
            if pj.get("udp", True):
                self.on_datagram(name, data, sender)

    def on_datagram(self, name, data, sender):
        report("UDP", name, "%s:%d" % sender, data.hex())
        if len(data) < HEADER_SIZE or data[0:4] != MAGIC or data[4:6] != b"01":
            return
        command = struct.unpack_from("<I", data, 12)[0]
        if command not in (CMD_SEARCH_BROADCAST, CMD_SEARCH_UNICAST):
            return
        pj = self.projectors[name]
        scenario = pj.get("scenario", {})
        if scenario.get("silent"):
            return
        destination = (sender[0], self.reply_port)
        self.later(scenario.get("delay_ms", 0), lambda: self.send_udp_answer(name, destination))

    def send_udp_answer(self, name, destination):
        pj = self.projectors[name]
        sock = self.udp_sockets[name]
        messages = answer_messages(pj)
        for _, message in messages:
            sock.sendto(message, destination)
        report("SENT", name, "udp", ",".join(str(kind) for kind, _ in messages))

    # ------------------------------------------------------------ TCP
    def on_accept(self, listener, name):
        connection, address = listener.accept()
        connection.setblocking(False)
        self.connections[connection.fileno()] = {"socket": connection, "name": name, "buffer": b"", "first": None}
        self.selector.register(connection, selectors.EVENT_READ, ("tcp", connection.fileno()))
        report("TCP-ACCEPT", name, "%s:%d" % address)

    def on_tcp(self, key):
        state = self.connections.get(key)
        if state is None:
            return
        try:
            chunk = state["socket"].recv(65536)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            chunk = b""
        if not chunk:
            self.close_tcp(key)
            return
        state["buffer"] += chunk
        if len(state["buffer"]) > MAX_TCP_MESSAGE:
            self.close_tcp(key)
            return
        while len(state["buffer"]) >= HEADER_SIZE:
            length = struct.unpack_from("<I", state["buffer"], 16)[0]
            if HEADER_SIZE + length > MAX_TCP_MESSAGE:
                self.close_tcp(key)
                return
            if len(state["buffer"]) < HEADER_SIZE + length:
                break
            message = state["buffer"][:HEADER_SIZE + length]
            state["buffer"] = state["buffer"][HEADER_SIZE + length:]
            self.on_tcp_message(key, message)

    def on_tcp_message(self, key, message):
        state = self.connections[key]
        name = state["name"]
        if state["first"] is None:
            state["first"] = time.monotonic()
        report("TCP", name, message.hex())
        if message[0:4] != MAGIC:
            return
        command = struct.unpack_from("<I", message, 12)[0]
        if command != CMD_SEARCH_UNICAST:
            return
        pj = self.projectors[name]
        scenario = pj.get("scenario", {})
        if scenario.get("silent"):
            return
        self.later(scenario.get("delay_ms", 0), lambda: self.send_tcp_answer(key))

    def send_tcp_answer(self, key):
        state = self.connections.get(key)
        if state is None:
            return
        name = state["name"]
        pj = self.projectors[name]
        scenario = pj.get("scenario", {})
        oversize = int(scenario.get("oversize_body", 0))
        if oversize:
            kinds = [CMD_SEARCH_REPLY]
            stream = header(CMD_SEARCH_REPLY, reply_address(pj), oversize) + bytes(oversize)
        else:
            messages = answer_messages(pj)
            kinds = [kind for kind, _ in messages]
            stream = b"".join(message for _, message in messages)
        segments = []
        position = 0
        for size in scenario.get("split", []):
            if position >= len(stream):
                break
            segments.append(stream[position:position + size])
            position += size
        if position < len(stream):
            segments.append(stream[position:])
        pause = scenario.get("split_pause_ms", 50)
        for index, segment in enumerate(segments):
            self.later(pause * index, lambda segment=segment: self.write_tcp(key, segment))
        report("SENT", name, "tcp", ",".join(str(kind) for kind in kinds), "segments=%d" % len(segments))

    def write_tcp(self, key, data):
        state = self.connections.get(key)
        if state is None:
            return
        sock = state["socket"]
        sock.setblocking(True)
        sock.settimeout(5)
        try:
            sock.sendall(data)
        except OSError:
            pass
        sock.setblocking(False)

    def close_tcp(self, key):
        state = self.connections.pop(key, None)
        if state is None:
            return
        held = 0 if state["first"] is None else int((time.monotonic() - state["first"]) * 1000)
        report("TCP-CLOSED", state["name"], "held_ms=%d" % held)
        self.selector.unregister(state["socket"])
        state["socket"].close()

    # ------------------------------------------------------------ stdin
    def on_stdin(self):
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
            self.on_command(line.decode("utf-8").strip())

    def on_command(self, line):
        if not line:
            return
        parts = line.split(" ", 3)
        verb = parts[0]
        if verb == "quit":
            self.running = False
        elif verb == "set":
            name, field, value = line.split(" ", 3)[1:]
            self.projectors[name][field] = json.loads(value)
            report("OK", line)
        elif verb == "scenario":
            _, name, value = line.split(" ", 2)
            self.projectors[name]["scenario"] = json.loads(value)
            report("OK", line)
        elif verb == "udp":
            source, destination, port, data = line.split(" ")[1:]
            self.send_from(source, destination, int(port), bytes.fromhex(data))
            report("OK", verb)
        elif verb == "break_into":
            source, destination, port, addresses = line.split(" ")[1:]
            self.send_from(source, destination, int(port), break_into(source, addresses.split(",")))
            report("OK", verb)
        else:
            report("ERROR", "unknown command", verb)

    def send_from(self, source, destination, port, data):
        if source in ("0.0.0.0", ""):
            raise SystemExit("refusing to bind the wildcard address")
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            sock.bind((source, 0))
            sock.sendto(data, (destination, port))
        finally:
            sock.close()

    # ------------------------------------------------------------ loop
    def run(self):
        self.open()
        addresses = ",".join(pj["address"] for pj in self.projectors.values())
        report("READY", "port=%d" % self.port, "addresses=" + addresses)
        while self.running and time.monotonic() < self.deadline:
            now = time.monotonic()
            while self.timers and self.timers[0][0] <= now:
                _, _, action = self.timers.pop(0)
                action()
            timeout = 0.05
            if self.timers:
                timeout = max(0.0, min(timeout, self.timers[0][0] - now))
            for key, _ in self.selector.select(timeout):
                kind, detail = key.data
                if kind == "udp":
                    self.on_udp(key.fileobj, detail)
                elif kind == "broadcast":
                    self.on_broadcast(key.fileobj)
                elif kind == "listen":
                    self.on_accept(key.fileobj, detail)
                elif kind == "tcp":
                    self.on_tcp(detail)
                elif kind == "stdin":
                    self.on_stdin()
        for key in list(self.connections):
            self.close_tcp(key)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    text = sys.argv[1]
    if text.startswith("@"):
        with open(text[1:], encoding="utf-8") as handle:
            text = handle.read()
    config = json.loads(text)
    if config.get("session"):
        return session_peer.run(config)
    if config.get("pen"):
        return pen_peer.run(config)
    Peer(config).run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
