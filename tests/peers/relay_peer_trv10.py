#!/usr/bin/env python3
"""Meeting room of the multi-user projector peer: one projector that keeps
several computers' control connections at once and relays each user-to-user
command (278) to the connections of the users it addresses. Builds on
session_peer_trv10.py, whose behaviour it keeps for each connection.

Usage: relay_peer_trv10.py CONFIG_JSON   (a JSON text, or @path to a file)
  The configuration of session_peer_trv10.py; a projector entry may add
  "relay": {
     "max_connections": 3    further connections are closed at once
  }
  Each connection is the user named in its session-start request 257
  (element 5); the reply 258 hands that user id back.
  Projectors without "relay" behave as in session_peer_trv10.py.

Reports, besides those of session_peer_trv10.py:
  USER <name> <uid>                  a connection started its session as uid
  RELAY <name> <from uid> <to uid>   a 278 passed on to that user's connection
  UNADDRESSED <name> <from uid>      a 278 addressing no connected user
  GONE <name> <uid>                  that user's connection ended
Commands, besides those of session_peer_trv10.py:
  sendall <name> <json>              the "send" model to every connection
  sendto <name> <uid> <json>         the "send" model to that user only
"""

import json
import socket
import struct
import sys

import command_codec
import session_peer
import session_peer_trv10
from session_peer import report

U2U_COMMAND = 278
START_SESSION = 257


class Seat:
    """One computer's connection and the receive state the base keeps for it."""

    def __init__(self, connection):
        self.connection = connection
        self.buffer = b""
        self.messages = 0
        self.uid = None


class RelayProjector(session_peer_trv10.MultiUserProjector):
    def __init__(self, peer, config):
        super().__init__(peer, config)
        self.relay = config.get("relay")
        self.seats = []
        self.seat = None

    # The base serves one connection through self.connection/buffer/messages;
    # each seat's state is swapped in while its bytes are handled.
    def enter(self, seat):
        self.connection, self.buffer, self.messages = seat.connection, seat.buffer, seat.messages
        self.seat = seat

    def leave(self, seat):
        seat.connection, seat.buffer, seat.messages = self.connection, self.buffer, self.messages
        self.connection, self.buffer, self.messages = None, b"", 0
        self.seat = None

    def on_accept(self, argument):
        if self.relay is None:
            super().on_accept(argument)
            return
        connection, address = self.listener.accept()
        if len(self.seats) >= int(self.relay.get("max_connections", 3)):
            connection.close()
            report("REFUSED", self.name, "%s:%d" % address)
            return
        seat = Seat(connection)
        self.seats.append(seat)
        report("ACCEPT", self.name, "%s:%d" % address)
        connection.setblocking(False)
        self.peer.selector.register(connection, session_peer.selectors.EVENT_READ, (self.on_seat_readable, seat))

    def on_seat_readable(self, seat):
        self.enter(seat)
        try:
            self.on_readable(None)
        finally:
            self.leave(seat)
        if seat.connection is None:
            self.seats.remove(seat)
            report("GONE", self.name, seat.uid if seat.uid is not None else "-")

    def on_message(self, whole):
        if self.relay is None:
            super().on_message(whole)
            return
        command = struct.unpack_from("<I", whole, 12)[0]
        if command == START_SESSION and self.role is not None and self.seat.uid is None:
            user = self.requesting_user(whole)
            if user is not None and all(seat.uid != user for seat in self.seats):
                self.seat.uid = user
                self.role.config["user_id"] = user
                report("USER", self.name, user)
        super().on_message(whole)
        if command == U2U_COMMAND:
            self.pass_on(whole)

    @staticmethod
    def requesting_user(whole):
        try:
            ext = command_codec.decode_message(whole)["ext"]
        except (command_codec.ParseError, struct.error, UnicodeDecodeError, KeyError):
            return None
        user = next((value for eid, value in ext if eid == 5), None)
        return int(user.get("uid", 0)) if user else None

    def pass_on(self, whole):
        try:
            ext = command_codec.decode_message(whole)["ext"]
        except (command_codec.ParseError, struct.error, UnicodeDecodeError):
            return
        invoice = next((value for eid, value in ext if eid == 33), None)
        if invoice is None:
            return
        sender = invoice.get("from", {}).get("uid", 0)
        addressed = {user.get("uid", 0) for user in invoice.get("to", [])}
        # As the projector passes it on: its own address in the header.
        relayed = whole[:8] + socket.inet_aton(self.address) + whole[12:]
        reached = False
        for seat in self.seats:
            if seat is self.seat or seat.uid is None or seat.uid not in addressed:
                continue
            if self.write_to(seat, relayed):
                report("RELAY", self.name, sender, seat.uid)
                reached = True
        if not reached:
            report("UNADDRESSED", self.name, sender)

    def write_to(self, seat, data):
        if seat is self.seat:
            return self.write(data)
        saved = (self.connection, self.buffer, self.messages, self.seat)
        self.enter(seat)
        try:
            return self.write(data)
        finally:
            self.leave(seat)
            self.connection, self.buffer, self.messages, self.seat = saved

    def drop(self, why, linger=False):
        if self.relay is None or self.seat is not None:
            super().drop(why, linger)
            return
        for seat in list(self.seats):
            self.enter(seat)
            super().drop(why, linger)
            self.leave(seat)
        self.seats = []

    def command(self, verb, arguments):
        if self.relay is None or verb not in ("sendall", "sendto"):
            super().command(verb, arguments)
            return
        if verb == "sendall":
            targets, text = list(self.seats), " ".join(arguments)
        else:
            uid = int(arguments[0])
            targets, text = [seat for seat in self.seats if seat.uid == uid], " ".join(arguments[1:])
        if not targets:
            report("ERROR", "no such connection", self.name)
            return
        data = self.build(json.loads(text))
        for seat in targets:
            self.write_to(seat, data)
        report("OK", verb)


def run(config):
    session_peer.Projector = RelayProjector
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
