#!/usr/bin/env python3
"""A projector's control connection for the WebRTC signalling and the
projector-log request of the multi-user session, written from the protocol
tables (frame, command block, element 27 OctetString).

Usage: webrtc_peer.py --address A [--from B] [--max-seconds N] [--media]
Listens on A, port 0, prints "READY port=P" and accepts one connection.

With --media the peer is also the projector's WebRTC side (the answerer of
webrtc_media_peer.py, gathering on A only): every offer (293) is answered
with 294 carrying the answer text, reported as "ANSWERED" (or "ERR answer
<text>"), while automatic answers are on.

Commands on standard input, one per line (messages come from address B):
  292 <width> <height> <partition>   WebRTC connection requested
  294 <hex>                          the answer text as OctetString
  296                                WebRTC disconnected
  290 <value1> <value2>              projector-log reply
  291 <value1> <value2> <value3> <hex>  projector-log data with OctetString
  empty <id>                         a message of that id with a zero block
  auto on|off                        answer offers by itself (--media; on)
  STATS                              the answerer's STATS line (--media)
  RESET                              drops the media connection (--media)
  QUIT
Reports, one line per message received:
  RECV 289 list=<hex or ->              projector-log request
  RECV 293 bandwidth=<n> text=<hex>     offer
  RECV 295 state=<n>                    play state
  RECV 297 use=<n>                      change protocol
  RECV 298 length=<body length>         WebRTC reconnect
  RECV <id> length=<body length>        anything else
each followed by " raw=<hex>" for messages of at most 512 bytes.
"""
import argparse
import os
import select
import socket
import struct
import sys
import threading
import time

MAGIC = b"TQLS"
VERSION = b"0100"
HEADER = 20
BLOCK = 48
RECORD = 26
OCTET_STRING = 27
MAX_MESSAGE = 1 << 20


def report(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def message(command, address, block_values=b"", octets=None):
    """A message with a command block (values from offset 4) and, when
    octets are given, an extension section holding one OctetString."""
    block = bytearray(BLOCK)
    block[4:4 + len(block_values)] = block_values
    body = bytes(block)
    if octets is not None:
        block[1] = 1
        element = struct.pack("<II", OCTET_STRING, len(octets)) + octets
        body = bytes(block) + struct.pack("<I", len(element)) + element
    return MAGIC + VERSION + address + struct.pack("<II", command, len(body)) + body


def elements(body):
    """The elements of a body, {id: value}; the first of each id."""
    found = {}
    if len(body) < BLOCK:
        return found
    count, flag = body[0], body[1]
    pos = BLOCK + RECORD * count
    if not flag or len(body) < pos + 4:
        return found
    total = struct.unpack_from("<I", body, pos)[0]
    section = body[pos + 4:pos + 4 + total]
    at = 0
    while len(section) - at >= 8:
        eid, length = struct.unpack_from("<II", section, at)
        value = section[at + 8:at + 8 + length]
        if len(value) != length:
            break
        found.setdefault(eid, value)
        at += 8 + length
    return found


def describe(command, body):
    u8 = body[4] if len(body) > 4 else -1
    if command == 289:
        octets = elements(body).get(OCTET_STRING)
        return "RECV 289 list=%s" % (octets.hex() if octets is not None else "-")
    if command == 293:
        bandwidth = struct.unpack_from("<I", body, 4)[0] if len(body) >= 8 else -1
        octets = elements(body).get(OCTET_STRING)
        return "RECV 293 bandwidth=%d text=%s" % (bandwidth, octets.hex() if octets is not None else "-")
    if command == 295:
        return "RECV 295 state=%d" % u8
    if command == 297:
        return "RECV 297 use=%d" % u8
    return "RECV %d length=%d" % (command, len(body))


class Media:
    """The answerer of webrtc_media_peer.py on its own GLib main loop."""

    def __init__(self, address):
        import webrtc_media_peer as media  # needs python3-gst-1.0
        media.Gst.init(None)
        self.loop = media.GLib.MainLoop()
        threading.Thread(target=self.loop.run, daemon=True).start()
        self.answerer = media.Answerer(address)
        self.automatic = True

    def on_offer(self, body, conn, address):
        if not self.automatic:
            return
        octets = elements(body).get(OCTET_STRING)
        try:
            answer = self.answerer.answer((octets or b"").decode())
        except Exception as error:  # reported to the test, which fails on it
            report("ERR answer %s" % str(error).replace("\n", " "))
            return
        conn.sendall(message(294, address, b"", answer.encode()))
        report("ANSWERED")

    def close(self):
        self.answerer.drop()
        self.loop.quit()


def handle_line(line, conn, address, media=None):
    words = line.split()
    if not words:
        return True
    verb = words[0]
    if verb == "QUIT":
        return False
    if media is not None and verb == "auto":
        media.automatic = len(words) > 1 and words[1] == "on"
        return True
    if media is not None and verb == "STATS":
        report(media.answerer.stats())
        return True
    if media is not None and verb == "RESET":
        media.answerer.drop()
        report("RESET")
        return True
    if verb == "292":
        width, height, partition = (int(w) for w in words[1:4])
        conn.sendall(message(292, address, struct.pack("<HHI", width, height, partition)))
    elif verb == "294":
        conn.sendall(message(294, address, b"", bytes.fromhex(words[1] if len(words) > 1 else "")))
    elif verb == "296":
        conn.sendall(message(296, address))
    elif verb == "290":
        conn.sendall(message(290, address, struct.pack("<II", int(words[1]), int(words[2]))))
    elif verb == "291":
        values = struct.pack("<III", int(words[1]), int(words[2]), int(words[3]))
        conn.sendall(message(291, address, values, bytes.fromhex(words[4] if len(words) > 4 else "")))
    elif verb == "empty":
        conn.sendall(message(int(words[1]), address))
    else:
        report("ERR unknown command %s" % verb)
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--from", dest="source", default="192.0.2.20")
    parser.add_argument("--max-seconds", type=float, default=60)
    parser.add_argument("--media", action="store_true")
    args = parser.parse_args()
    deadline = time.monotonic() + args.max_seconds
    source = socket.inet_aton(args.source)

    media = Media(args.address) if args.media else None
    try:
        return serve(args, deadline, source, media)
    finally:
        if media is not None:
            media.close()


def serve(args, deadline, source, media):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind((args.address, 0))
    listener.listen(1)
    report("READY port=%d" % listener.getsockname()[1])
    listener.settimeout(max(0.1, deadline - time.monotonic()))
    try:
        conn, _ = listener.accept()
    except OSError:
        report("ERR no connection")
        return 1
    listener.close()

    pending = b""
    commands = b""  # read from the descriptor: lines sent together all count
    stdin_open = True
    stdin = sys.stdin.fileno()
    while time.monotonic() < deadline:
        watched = [conn] + ([stdin] if stdin_open else [])
        readable, _, _ = select.select(watched, [], [], min(0.5, max(0.0, deadline - time.monotonic())))
        if stdin in readable:
            chunk = os.read(stdin, 65536)
            if not chunk:
                stdin_open = False
            commands += chunk
            going = True
            while going and b"\n" in commands:
                line, commands = commands.split(b"\n", 1)
                going = handle_line(line.decode(), conn, source, media)
            if not going:
                break
        if conn in readable:
            data = conn.recv(65536)
            if not data:
                report("CLOSED")
                break
            pending += data
            while len(pending) >= HEADER:
                if pending[0:4] != MAGIC:
                    report("ERR bad magic")
                    return 1
                command, length = struct.unpack_from("<II", pending, 12)
                if length > MAX_MESSAGE:
                    report("ERR length %d" % length)
                    return 1
                if len(pending) < HEADER + length:
                    break
                whole = pending[:HEADER + length]
                pending = pending[HEADER + length:]
                line = describe(command, whole[HEADER:])
                if len(whole) <= 512:
                    line += " raw=" + whole.hex()
                report(line)
                if command == 293 and media is not None:
                    media.on_offer(whole[HEADER:], conn, source)
    conn.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
