"""Connect sequence of the projector peer: answers the computer's connect
requests of both protocol generations. session_peer.py gives a projector
this role when its configuration has a "connect" entry:

  "connect": {
    "generation": "trv10" | "trv",
    "keepalive_mode": 2,        keep-alive mode of the reply (byte 37 of 5,
                                byte 4 of 258)
    "flags": 0,                 reply flags (bit 3: identified data channels)
    "fcn": null,                [protocol, connection type, version, port,
                                devices]: the pen-forwarding parameters of the reply
    "user_id": 7,               the computer's user id in 258
    "reply": "258",             trv10: "258", "259" (with "category", "cause")
                                or "silent"
    "ignore": 0,                trv: requests to leave unanswered first
    "delay_ms": 0,              wait this long before answering
    "pc_port": 3620,            trv: the computer's listening port
    "twice": false              trv: connect back twice, reply on the second
  }

Written from the command protocol's tables: the older generation's request
4 (18 without interrupts) comes as a datagram to port 3620, or over the
control connection for a projector reached by TCP; the projector answers
with reply 5 on a control connection that it opens to the computer's address
(the request's header address), or on the computer's own connection. The
multi-user request 257 comes over the control connection and is answered
with 258 (session started) or 259 (refused).

A projector whose holds_started_reply(message) answers true for a 257 gets
its 258 held back (reported HELD) until it calls release_started(): the
counter-mode exchange (287, 288) comes before the session starts.

Reports: REQUEST <name> <id> <udp|tcp> <number>, CONNECTED-BACK <name>
<local ip>:<port>, REPLIED <name> <id>, HELD <name> <id>, ENDED <name> <index> when a
connection the peer made is ended by the computer, STRANGER <name> <ip>.
Commands: connectback <name> (a connection to the computer now, no reply),
stranger <name> <address> (a connection from another address).
"""

import socket
import struct

import command_codec

REPLY_CONNECT = 5
STARTED_SESSION = 258
REJECT_START_SESSION = 259
OLDER_REQUESTS = (4, 18)
START_SESSION = 257


def reply5(address, name, config):
    block = bytearray(48)
    raw = name.encode("ascii")[:32]
    block[4:4 + len(raw)] = raw
    block[36] = 0
    block[37] = int(config.get("keepalive_mode", 2))
    block[38] = int(config.get("flags", 0))
    ext = []
    fcn = config.get("fcn")
    if fcn:
        ext.append((19, fcn_model(fcn)))
    return command_codec.encode_message(
        {"id": REPLY_CONNECT, "address": socket.inet_aton(address), "block": bytes(block), "records": [],
         "ext": ext})


def fcn_model(values):
    protocol, conn_type, version, port, devices = values
    return {"protocol": protocol, "conn": conn_type, "version": version, "port": port, "devices": devices}


def started258(address, config):
    block = bytearray(48)
    block[4] = int(config.get("keepalive_mode", 2))
    block[5] = int(config.get("flags", 0))
    user = {"uid": int(config.get("user_id", 7)), "color": 1, "name": "PC", "s1": False, "s2": False}
    ext = [(5, user)]
    fcn = config.get("fcn")
    if fcn:
        ext.append((19, fcn_model(fcn)))
    return command_codec.encode_message(
        {"id": STARTED_SESSION, "address": socket.inet_aton(address), "block": bytes(block), "records": [],
         "ext": ext})


def reject259(address, category, cause):
    block = bytearray(48)
    struct.pack_into("<II", block, 4, category, cause)
    return command_codec.encode_message(
        {"id": REJECT_START_SESSION, "address": socket.inet_aton(address), "block": bytes(block), "records": [],
         "ext": []})


class ConnectRole:
    def __init__(self, projector, config):
        self.projector = projector
        self.config = config
        self.generation = config.get("generation", "trv10")
        self.requests = 0
        self.made = []  # connections the peer opened to the computer
        self.held = None  # a 258 waiting for release_started()

    def report(self, *parts):
        import session_peer
        session_peer.report(*parts)

    def later(self, action):
        delay = int(self.config.get("delay_ms", 0))
        if delay:
            self.projector.peer.later(delay, action)
        else:
            action()

    # -------------------------------------------------------- requests

    def on_message(self, whole):
        command = struct.unpack_from("<I", whole, 12)[0]
        if self.generation == "trv10" and command == START_SESSION:
            self.requests += 1
            self.report("REQUEST", self.projector.name, command, "tcp", self.requests)
            reply = self.config.get("reply", "258")
            if reply == "silent":
                return
            if reply == "259":
                data = reject259(self.projector.address, int(self.config.get("category", 4)),
                                 int(self.config.get("cause", 1)))
                answer = REJECT_START_SESSION
            else:
                data = started258(self.projector.address, self.config)
                answer = STARTED_SESSION
                holds = getattr(self.projector, "holds_started_reply", None)
                if holds is not None and holds(whole):
                    # Sent once the projector's own exchange is done.
                    self.held = data
                    self.report("HELD", self.projector.name, answer)
                    return
            self.later(lambda: self.send_reply(data, answer))
        elif self.generation == "trv" and command in OLDER_REQUESTS:
            self.requests += 1
            self.report("REQUEST", self.projector.name, command, "tcp", self.requests)
            if self.requests <= int(self.config.get("ignore", 0)):
                return
            data = reply5(self.projector.address, self.projector.name, self.config)
            self.later(lambda: self.send_reply(data, REPLY_CONNECT))

    def on_datagram(self, data, sender):
        if self.generation != "trv" or len(data) < 20:
            return
        command = struct.unpack_from("<I", data, 12)[0]
        if command not in OLDER_REQUESTS:
            return
        self.requests += 1
        self.report("REQUEST", self.projector.name, command, "udp", self.requests)
        if self.requests <= int(self.config.get("ignore", 0)):
            return
        computer = socket.inet_ntoa(data[8:12])
        data5 = reply5(self.projector.address, self.projector.name, self.config)

        def answer():
            if self.config.get("twice"):
                self.connect_back(computer)
            if self.connect_back(computer):
                self.send_reply(data5, REPLY_CONNECT)

        self.later(answer)

    def release_started(self):
        """Sends the 258 held back for the projector's exchange, if any."""
        data, self.held = self.held, None
        if data is not None:
            self.send_reply(data, STARTED_SESSION)

    def send_reply(self, data, answer):
        if self.projector.write(data):
            self.report("REPLIED", self.projector.name, answer)

    # -------------------------------------------------------- connections to the computer

    def connect_back(self, computer, source=None):
        port = int(self.config.get("pc_port", 3620))
        connection = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        connection.bind((source or self.projector.address, 0))
        connection.settimeout(5)
        try:
            connection.connect((computer, port))
        except OSError as error:
            self.report("ERROR", "connect back", self.projector.name, error.errno)
            connection.close()
            return False
        self.report("CONNECTED-BACK", self.projector.name, "%s:%d" % connection.getsockname())
        if source is not None:
            # Held apart: a connection from no client's address.
            self.watch(connection)
            return True
        # The newest connection carries the session; an earlier one is
        # watched so that its end is reported.
        if self.projector.connection is not None:
            old = self.projector.connection
            try:
                self.projector.peer.selector.unregister(old)
            except (KeyError, ValueError):
                pass
            self.projector.connection = None
            self.watch(old)
        self.projector.connection = connection
        self.projector.buffer = b""
        self.projector.messages = 0
        connection.setblocking(False)
        self.projector.peer.selector.register(connection, command_codec_selector_read(),
                                              (self.projector.on_readable, None))
        return True

    def watch(self, connection):
        index = len(self.made)
        self.made.append(connection)
        connection.setblocking(False)
        self.projector.peer.selector.register(connection, command_codec_selector_read(), (self.on_watched, index))

    def on_watched(self, index):
        connection = self.made[index]
        try:
            chunk = connection.recv(65536)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            chunk = b""
        if chunk:
            return
        self.projector.peer.selector.unregister(connection)
        connection.close()
        self.report("ENDED", self.projector.name, index)

    def command(self, verb, arguments):
        if verb == "connectback":
            computer = arguments[0]
            return self.connect_back(computer) or True
        if verb == "stranger":
            computer, source = arguments[0], arguments[1]
            self.connect_back(computer, source)
            self.report("STRANGER", self.projector.name, source)
            return True
        return False

    def close(self):
        for connection in self.made:
            try:
                self.projector.peer.selector.unregister(connection)
            except (KeyError, ValueError):
                pass
            connection.close()
        self.made = []


def command_codec_selector_read():
    import selectors
    return selectors.EVENT_READ
