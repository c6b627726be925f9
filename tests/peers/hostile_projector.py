#!/usr/bin/env python3
"""A projector that misbehaves: the session side of session_peer_trv10.py
(the start of a session under counter mode: 257, 287, 288, then 258, 272 and
the start of sending) with, per session, ONE misbehaviour drawn from a seed.
Used by the engine's soak run; e2e_harness.py starts it in place of the
ordinary session peer (--session-peer hostile_projector.py).

Usage: hostile_projector.py CONFIG_JSON   (the session peer's configuration)

Commands on standard input, besides those of the session peers:
  session <name> <seed>   the next connection misbehaves as the seed draws
  behave <name>           the next connection is an ordinary session
Reports, besides those of the session peers (one line each):
  HOSTILE <name> seed=<seed> kind=<kind> <details>
  MISBEHAVED <name> <kind> <what was done>

The kinds (KINDS): truncated, oversized and random stand in for one message
of the projector (258, 272, 287 or the start of sending); out_of_order sends
258, 272 and the start of sending in a shuffled order; duplicated sends every
message twice; never_sent leaves 257 unanswered; stall sends part of a
message and then nothing; cut_<id> ends the connection in the middle of that
message (257 and 288, which the computer sends, as they arrive); keepalive_stops
falls silent once the session has started; picture_stops stops reading the
data channels once the session has started.

The projector sends its own keep-alive every "keepalive_ms" (default 500 ms
here), so that a computer whose keep-alive time-out is shortened keeps an
ordinary session. Standard library and python3-cryptography, as the peers
it builds on.
"""
import json
import os
import random
import selectors
import struct
import sys

import session_peer
import session_peer_trv10
from session_peer import report

KINDS = [
    "truncated", "oversized", "random", "out_of_order", "duplicated", "never_sent", "stall",
    "cut_257", "cut_258", "cut_272", "cut_287", "cut_288", "keepalive_stops", "picture_stops",
]
# The projector's messages a damaged-message kind may stand in for; 22 is the
# start of sending (server control).
OWN_MESSAGES = [258, 272, 287, 22]
CUT_OWN = {"cut_258": 258, "cut_272": 272, "cut_287": 287}
CUT_RECEIVED = {"cut_257": 257, "cut_288": 288}
HEADER_SIZE = 20


def draw(seed):
    """The kind and its details for a seed: the same seed, the same session."""
    rng = random.Random(seed)
    kind = rng.choice(KINDS)
    details = {"target": rng.choice(OWN_MESSAGES), "cut_fraction": rng.random(), "rng": rng.getrandbits(32)}
    if kind == "oversized":
        details["length"] = rng.choice([0xFFFFFFFF, 0x7FFFFFFF, (16 << 20) + 1, (1 << 20) + 3])
    if kind == "out_of_order":
        order = [258, 272, 22]
        while order == [258, 272, 22]:
            rng.shuffle(order)
        details["order"] = order
    return kind, details


def command_of(data):
    if len(data) >= HEADER_SIZE and data[:4] == b"TQLS":
        return struct.unpack_from("<I", data, 12)[0]
    return None


class HostileProjector(session_peer_trv10.MultiUserProjector):
    def __init__(self, peer, config):
        config = dict(config)
        config.setdefault("keepalive_ms", 500)
        super().__init__(peer, config)
        self.kind = "normal"
        self.details = {}
        self.armed = ("normal", {})
        self.mute = False
        self.held = []
        self.reading_pictures = True

    # ---------------------------------------------------------------- commands

    def command(self, verb, arguments):
        if verb == "session":
            seed = int(arguments[0])
            kind, details = draw(seed)
            self.arm(kind, details)
            report("HOSTILE", self.name, "seed=%d" % seed, "kind=%s" % kind,
                   json.dumps(details, sort_keys=True).replace(" ", ""))
            return
        if verb == "behave":
            self.arm("normal", {})
            report("HOSTILE", self.name, "seed=-", "kind=normal", "{}")
            return
        super().command(verb, arguments)

    def arm(self, kind, details):
        """The kind applies from the next connection on; what is left of the
        last session (its connection, its data channels) is let go."""
        self.armed = (kind, details)
        self.drop("CLOSE")
        if self.pcon is not None:
            for entry in self.pcon.connections:
                if entry[0] is not None:
                    try:
                        self.peer.selector.unregister(entry[0])
                    except (KeyError, ValueError):
                        pass
                    entry[0].close()
            self.pcon.connections = []
            self.pcon.dumped = set()
            self.pcon.kept_identifier = {}
        self.reading_pictures = True

    # ---------------------------------------------------------------- a connection is a session

    def on_accept(self, argument):
        super().on_accept(argument)
        self.kind, self.details = self.armed
        self.mute = False
        self.held = []
        self.crypto = None
        self.rs = None
        if self.role is not None:
            self.role.held = None

    def misbehaved(self, *what):
        report("MISBEHAVED", self.name, self.kind, *what)

    def on_message(self, whole):
        command = command_of(whole)
        if self.mute:
            return
        if CUT_RECEIVED.get(self.kind) == command:
            self.misbehaved("reset on", command)
            self.mute = True
            self.drop("RESET", linger=True)
            return
        if self.kind == "never_sent" and command == 257:
            self.misbehaved("no answer to", command)
            self.mute = True
            return
        super().on_message(whole)

    def start_sending(self):
        super().start_sending()
        if self.kind == "keepalive_stops":
            self.misbehaved("silent from now on")
            self.mute = True
        elif self.kind == "picture_stops":
            self.misbehaved("data channels no longer read")
            self.reading_pictures = False

    # ---------------------------------------------------------------- what the projector sends

    def write(self, data):
        if self.mute:
            return True
        command = command_of(data)
        kind = self.kind
        target = self.details.get("target")
        if kind == "duplicated":
            return super().write(data) and super().write(data)
        if kind == "out_of_order" and command in (258, 272, 22):
            self.held.append((command, data))
            if len(self.held) < 3:
                return True
            by_id = dict(self.held)
            self.held = []
            self.misbehaved("order", ",".join(str(c) for c in self.details["order"]))
            return all(super(HostileProjector, self).write(by_id[c]) for c in self.details["order"])
        if command is None or command == session_peer.CMD_KEEPALIVE:
            return super().write(data)
        cut = max(1, min(len(data) - 1, int(len(data) * self.details.get("cut_fraction", 0.5))))
        if kind == "truncated" and command == target:
            # The length field agrees with what is sent: a message too short
            # for what its id carries.
            body = max(0, min(len(data) - HEADER_SIZE - 1, cut - HEADER_SIZE))
            short = bytearray(data[:HEADER_SIZE + body])
            struct.pack_into("<I", short, 16, body)
            self.misbehaved("truncated", command, "to", body)
            return super().write(bytes(short))
        if kind == "oversized" and command == target:
            big = bytearray(data)
            struct.pack_into("<I", big, 16, self.details["length"])
            self.misbehaved("length", command, self.details["length"])
            return super().write(bytes(big))
        if kind == "random" and command == target:
            rng = random.Random(self.details["rng"])
            noise = bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 4096)))
            if rng.random() < 0.5:
                noise = data[:HEADER_SIZE - 8] + noise  # a plausible header start
            self.misbehaved("random bytes for", command, len(noise))
            return super().write(noise)
        if kind == "stall" and command == target:
            self.misbehaved("stall in", command, "after", cut)
            ok = super().write(data[:cut])
            self.mute = True
            return ok
        if CUT_OWN.get(kind) == command:
            self.misbehaved("reset in", command, "after", cut)
            super().write(data[:cut])
            self.mute = True
            self.drop("RESET", linger=True)
            return False
        return super().write(data)


class HostileSink(session_peer.DataChannelSink):
    """The data-channel sink, which stops reading when its projector says so."""

    def on_readable(self, entry):
        if not self.projector.reading_pictures and entry[0] is not None:
            try:
                self.projector.peer.selector.unregister(entry[0])
            except (KeyError, ValueError):
                pass
            return
        super().on_readable(entry)

    def on_accept(self, argument):
        super().on_accept(argument)
        # Only the byte counts matter here: what the data channels bring is
        # dropped beyond the identifier, so a long run holds no memory.
        entry = self.connections[-1]
        entry[1] = BoundedBytes()


class BoundedBytes(bytearray):
    """Keeps the first bytes (the identifier) and counts the rest."""
    KEEP = 64

    def __init__(self):
        super().__init__()
        self.dropped = 0

    def __iadd__(self, chunk):
        room = max(0, self.KEEP - len(self))
        super().__iadd__(chunk[:room])
        self.dropped += max(0, len(chunk) - room)
        return self

    def __len__(self):
        return super().__len__() + self.dropped


def run(config):
    session_peer.Projector = HostileProjector
    session_peer.DataChannelSink = HostileSink
    for entry in config.get("projectors", []):
        # Counted, not kept (HostileSink).
        entry.pop("pcon_dump_dir", None)
        entry.pop("pcon_dump_consume", None)
    return session_peer.SessionPeer(config).run()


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
