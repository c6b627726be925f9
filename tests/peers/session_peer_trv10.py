#!/usr/bin/env python3
"""Multi-user side of the projector peer: plays the control port of a
projector of the multi-user generation on loopback. Builds on session_peer.py
(transport, data-channel sink), decodes and builds messages with
command_codec.py and does the projector's cryptography with session_crypto.py.
Written from the protocol tables; standard library and python3-cryptography.

Usage: session_peer_trv10.py CONFIG_JSON   (a JSON text, or @path to a file)
  The configuration of session_peer.py; each projector entry may add
  "multiuser": {
     "keyword": "text",      the keyword the PC signs under counter mode
     "auto_random": true,    under counter mode, answer 257 with 287 at once
     "users": [ user, ... ], the session's users (command_codec user models:
                             {"name", "uid", "color", "s1", "s2"})
     "auto_resend": true     answer 285 with the block it asks for
     "echo_control": true    answer each 284 with a 284 of the same block
     "answer_disconnect": true  answer a drop (260) with 261 and a
                             terminate (262) with 263, category 1 and
                             cause 1, then close the session connection,
                             as a projector ends a session it was asked
                             to end (reported ANSWERED <name> <id>)
     "require_pictures": true  the projector's own start of sharing: ask
                             for the picture channels (272), then start the
                             sending (server control 22 with control 0).
                             In the clear and under AES right after the
                             session started (272 without elements); under
                             counter mode the key exchange runs first by
                             itself, with the session's start (258) held
                             back: 287 once the key and signature check
                             out, and on a good 288 the 258, the 272 with
                             the encrypted DEK, then 22
     "projector_logs": mode  answer 289 (the projector-log request): check
                             its query list against the log query table,
                             then send 290 and the reply of LOG_ANSWERS in
                             three numbered 291 blocks, in the order of the
                             mode: "inorder" 1 2 3, "outoforder" 2 1 3,
                             "repeated" 1 1 2 3, "skipping" 1 3 then 1 2 3,
                             "failed" (290 with -1) 1 2 3
  }

Reports, besides those of session_peer.py (one line each):
  CONNECT <name> <field=value ...>        257 checked field by field
  CONNECT-BAD <name> <reason>
  KEYWORD <name> <hex of the 16-byte record name>
  AUDIO <name> <hex of the audio-format byte>
  EXCHANGE <name> ok rc=<hex> tk=<hex> dek=<hex>
  EXCHANGE <name> bad <reason>            the PEM key and the HMAC over the
                                          keyword were checked; dek is the
                                          channels' 16-byte AES key
  RANDOM <name> value=<hex> ok|bad        288: the value must be RS XOR TK;
                                          reported with rs=<value XOR tk>
  REQ <name> <id> len=<n> sender=<ip> block=<hex bytes 4..47 or -> <elements>
      a request of the PC (260 262 264 267 271 274 277 278 284 285); the
      elements are 5=<uid> 7=<uid,...> 8=<uid,...> 33=<from>><to,...>
      27=<hex>
  RESENT <name> <sequence> <block>
  ANSWERED <name> <reply id>              the drop or terminate answered
  LOGS <name> queries=ok|bad[:<reason>] blocks=<numbers sent, comma-separated>
  PLAIN <name> <channel> <hex>
Commands on standard input (besides those of session_peer.py):
  send <name> <json>     sends one message built from a compact JSON model:
      {"id": n, "block": "<hex of block bytes 4..>", "header_only": bool,
       "ext": [[eid, model], ...]}; models as in command_codec.py, with
       27 and 49 as hex, 40 and 41 as {"kind": k, "digits": "1234"} (the
       nibble codec; "broken": true writes a block that does not decode)
  random <name>          sends 287 with the client random (counter mode)
  dek <name> good|bad    sends 272 with the encrypted DEK block, or with
                         bytes that do not decrypt
  blocks <name> <sequence> <total> <count> <length> <n,n,...>
                         sends 283 over the session connection for the block
                         numbers listed (from 1, in that order, repeats
                         allowed): block words sequence, total size, block
                         count, block number, permission 5, not encrypted;
                         every block but the last holds <length> bytes, the
                         last the rest; bytes as for "deliver"
  udpblocks <name> <host> <port> <sequence> <total> <count> <length> <n,...>
                         the same blocks as "blocks", each as one datagram
                         from the projector's address to host:port; a 285
                         for such a transfer is answered with the block,
                         again as a datagram (reported RESENT)
  deliver <name> <sequence> <blocks> <block size> <skip,...|->
                         sends 283 for every block not skipped: block words
                         sequence, total size, block count, block number;
                         the block's bytes as an octet string
  decrypt <name> <channel> <start hex>
                         decrypts a data channel's bytes after the
                         identifier with the negotiated counter mode
"""

import json
import os
import socket
import struct
import sys

import command_codec
import session_crypto
import session_peer
from session_peer import report

REQUEST_IDS = {260, 262, 264, 267, 271, 274, 277, 278, 284, 285}
DISCONNECT_REPLIES = {260: 261, 262: 263}  # drop -> dropped, terminate -> terminated
DISCONNECT_CATEGORY_CAUSE = (1, 1)  # an ordinary end asked for by the PC
PASSWORD_IDS = {40, 41}
OCTET_IDS = {27, 49}
MASK64 = (1 << 64) - 1


# The projector-log queries in element order (the log query table).
LOG_QUERIES = [
    "SNO?", "VER?", "GETLOG? 00", "ASINFO?", "IMSETTIME?", "CMODE?", "IMMAXOPTEMP?", "LAMP?", "LASTCALIB?",
    "LDR LDTabACBaseSensorLum 00 00", "LDR LDTabACBaseTemp 00", "LOGINFO? 01 00", "LOGINFO? 02 00",
    "LOGINFO? 03 00", "LOGINFO? 04", "LOGINFO? 05 00", "LOGINFO? 06 00", "LOGINFO? 07 00", "LOGINFO? 08 FF",
    "LOGINFO? 08 00", "LOGINFO? B1 00", "LOGINFO? B2 00", "LOGINFO? C1 00", "LOGINFO? C2 00", "LUMCONST?",
    "LUMINANCE?", "LUMLEVEL?", "SFLENS?", "SMACLOG?", "SMTEMPERRLOG?", "SMTEMPHIST?", "VOL?", "IMNWPNAME?",
    "MENUINFO? 0B",
]

# The projector's answers by entry; a number is a negative status alone.
LOG_ANSWERS = {
    0: b"SNO=PEER42\r:",
    1: b'VER="2.10"',
    2: b"ERR",
    3: -5,
    4: b"2026/12/14\x0110:00",
    7: b"LAMP=1200",
    18: b"ERR",
    19: b"ERR",
    31: b"VOL=\x7f5",
    32: b"Room\\1/A",
}

LOG_BLOCK_ORDERS = {
    "inorder": [1, 2, 3],
    "outoforder": [2, 1, 3],
    "repeated": [1, 1, 2, 3],
    "skipping": [1, 3, 1, 2, 3],
    "failed": [1, 2, 3],
}


def log_query_list():
    out = b""
    for query in LOG_QUERIES:
        padding = 4 - len(query) % 4
        out += struct.pack("<I", len(query) + padding) + query.encode("ascii") + b"\0" * padding
    return out


def log_reply():
    out = b""
    for entry in range(len(LOG_QUERIES)):
        answer = LOG_ANSWERS.get(entry, -1)
        if isinstance(answer, int):
            out += struct.pack("<i", answer)
        else:
            out += struct.pack("<iI", 0, len(answer)) + answer
    return out


def delivery_bytes(sequence, block, size):
    return bytes((sequence * 13 + block * 7 + i) & 0xFF for i in range(size))


def password_block(model):
    if model.get("broken"):
        return bytes(16)  # length nibble 0: never a password
    digits = [int(c) for c in model.get("digits", "")]
    return session_crypto.encode_password(digits, False, session_crypto.STARTS[0], session_crypto.STEPS[0])


def element_model(eid, model):
    if eid in OCTET_IDS:
        return bytes.fromhex(model)
    if eid in PASSWORD_IDS:
        return (int(model.get("kind", 0)), password_block(model))
    if eid == 37:
        return (model[0], model[1] if len(model) > 1 else None)
    if eid == 38:
        enc = model[2] if len(model) > 2 else None
        if enc is not None:
            enc = {"type": enc["type"], "key": bytes.fromhex(enc.get("key", ""))}
        return (model[0], model[1], enc)
    if eid == 19:
        fcn = dict(model)
        if "enc" in fcn:
            fcn["enc"] = {"type": fcn["enc"]["type"], "key": bytes.fromhex(fcn["enc"].get("key", ""))}
        fcn["formats"] = [tuple(f) for f in fcn.get("formats", [])]
        return fcn
    return model


def uids(users):
    return ",".join("%d" % user.get("uid", 0) for user in users) or "-"


def describe_elements(elements):
    parts = []
    for eid, value in elements:
        if eid == 5:
            parts.append("5=%d" % value.get("uid", 0))
        elif eid in (6, 7, 8):
            parts.append("%d=%s" % (eid, uids(value)))
        elif eid == 33:
            parts.append("33=%d>%s" % (value.get("from", {}).get("uid", 0), uids(value["to"])))
        elif eid == 27:
            parts.append("27=%s" % (value.hex() or "-"))
        else:
            parts.append("%d" % eid)
    return " ".join(parts) or "-"


class MultiUserProjector(session_peer.Projector):
    def __init__(self, peer, config):
        super().__init__(peer, config)
        self.multiuser = config.get("multiuser", {})
        self.crypto = None  # (enc_random, enc_dek, rc, tk, dek)
        self.rs = None
        self.deliveries = {}  # sequence -> (blocks, size)
        self.udp_transfers = {}  # sequence -> (host, port, total, count, length)
        self.udp_sender = None

    def holds_started_reply(self, whole):
        """Under counter mode the projector starting the sharing itself
        exchanges the keys before the session starts: the PC answers the
        client random only while it waits for 258."""
        return bool(self.multiuser.get("require_pictures")) and len(whole) > 24 and whole[24] == 3

    # ---------------------------------------------------------------- received

    def on_message(self, whole):
        super().on_message(whole)
        command = struct.unpack_from("<I", whole, 12)[0]
        if command == 257:
            self.on_connect(whole)
        elif command == 288:
            self.on_server_random(whole)
        elif command in REQUEST_IDS:
            self.on_request(command, whole)
        elif command == 289:
            self.on_log_request(whole)

    def on_connect(self, whole):
        try:
            fields = command_codec.check_connect(whole)
        except (command_codec.ParseError, struct.error) as error:
            report("CONNECT-BAD", self.name, str(error).replace(" ", "_"))
            return
        report("CONNECT", self.name, fields)
        report("KEYWORD", self.name, whole[74:90].hex())
        report("AUDIO", self.name, "%02x" % whole[65])
        if whole[24] != 3:
            if self.multiuser.get("require_pictures"):
                self.write(self.build({"id": 272}))
                self.start_sending()
            return
        secure = None
        try:
            for eid, value in command_codec.decode_message(whole)["ext"]:
                if eid == 42:
                    secure = value
        except (command_codec.ParseError, struct.error, KeyError):
            secure = None
        if secure is None:
            report("EXCHANGE", self.name, "bad", "no_secure_parameters")
            return
        pem, signature = secure
        keyword = self.multiuser.get("keyword", "").encode("utf-8")
        try:
            self.crypto = session_crypto.exchange(pem.decode("ascii"), signature, keyword)
        except (session_crypto.CheckError, ValueError, UnicodeDecodeError) as error:
            report("EXCHANGE", self.name, "bad", str(error).replace(" ", "_"))
            return
        report("EXCHANGE", self.name, "ok", "rc=%016x" % self.crypto[2], "tk=%016x" % self.crypto[3],
               "dek=%s" % self.crypto[4][:16].hex())
        if self.multiuser.get("auto_random") or self.multiuser.get("require_pictures"):
            self.send_octets(287, self.crypto[0])

    def on_server_random(self, whole):
        try:
            ext = command_codec.decode_message(whole)["ext"]
            value = [v for eid, v in ext if eid == 27][0]
        except (command_codec.ParseError, struct.error, IndexError):
            report("RANDOM", self.name, "undecodable")
            return
        number = struct.unpack("<Q", value)[0] if len(value) == 8 else None
        if number is None or self.crypto is None:
            report("RANDOM", self.name, "value=%s" % value.hex(), "bad")
            return
        self.rs = (number ^ self.crypto[3]) & MASK64
        report("RANDOM", self.name, "value=%016x" % number, "rs=%016x" % self.rs, "ok")
        if self.multiuser.get("require_pictures"):
            if self.role is not None:
                self.role.release_started()
            self.send_octets(272, self.crypto[1])
            self.start_sending()

    def start_sending(self):
        self.write(self.build({"id": 22, "block": struct.pack("<II", 0, 0).hex()}))
        report("SENT-REQUIRE-PICTURES", self.name)

    def on_request(self, command, whole):
        sender = socket.inet_ntoa(whole[8:12])
        length = struct.unpack_from("<I", whole, 16)[0]
        try:
            msg = command_codec.decode_message(whole)
        except (command_codec.ParseError, struct.error, UnicodeDecodeError) as error:
            report("REQ", self.name, command, "len=%d" % length, "undecodable", str(error).replace(" ", "_"))
            return
        block = msg.get("block")
        block_text = block[4:].hex() if block is not None else "-"
        report("REQ", self.name, command, "len=%d" % length, "sender=%s" % sender, "block=%s" % block_text,
               describe_elements(msg["ext"]))
        if command in DISCONNECT_REPLIES and self.multiuser.get("answer_disconnect"):
            self.answer_disconnect(DISCONNECT_REPLIES[command])
            return
        if command == 284 and self.multiuser.get("echo_control") and block is not None:
            self.write(self.build({"id": 284, "block": block[4:].hex()}))
        if command == 285 and block is not None:
            sequence, _, _, number = struct.unpack_from("<IIII", block, 4)
            if sequence in self.udp_transfers:
                self.send_udp_block(sequence, number)
                report("RESENT", self.name, sequence, number)
                return
        if command == 285 and self.multiuser.get("auto_resend") and block is not None:
            sequence, _, _, number = struct.unpack_from("<IIII", block, 4)
            if sequence in self.deliveries:
                self.send_block(sequence, number)
                report("RESENT", self.name, sequence, number)

    def answer_disconnect(self, reply):
        self.write(self.build({"id": reply, "block": struct.pack("<II", *DISCONNECT_CATEGORY_CAUSE).hex()}))
        report("ANSWERED", self.name, reply)
        self.drop("CLOSE")

    def on_log_request(self, whole):
        mode = self.multiuser.get("projector_logs")
        try:
            ext = command_codec.decode_message(whole)["ext"]
            queries = [v for eid, v in ext if eid == 27][0]
            verdict = "ok" if queries == log_query_list() else "bad:list_differs"
        except (command_codec.ParseError, struct.error, IndexError, KeyError):
            verdict = "bad:undecodable"
        order = LOG_BLOCK_ORDERS.get(mode, [])
        if mode is not None:
            result = -1 if mode == "failed" else 0
            self.write(self.build({"id": 290, "block": struct.pack("<iI", result, 0).hex()}))
            reply = log_reply()
            third = len(reply) // 3
            parts = [reply[:third], reply[third:2 * third], reply[2 * third:]]
            for number in order:
                words = struct.pack("<III", len(reply), 3, number)
                self.send_octets(291, parts[number - 1], words)
        report("LOGS", self.name, "queries=" + verdict, "blocks=" + (",".join(str(n) for n in order) or "-"))

    # ---------------------------------------------------------------- sent

    def build(self, model):
        header_only = bool(model.get("header_only"))
        block = bytearray(48)
        tail = bytes.fromhex(model.get("block", ""))[:44]
        block[4:4 + len(tail)] = tail
        ext = [(int(eid), element_model(int(eid), value)) for eid, value in model.get("ext", [])]
        return command_codec.encode_message({
            "id": int(model["id"]), "address": socket.inet_aton(self.address), "header_only": header_only,
            "block": bytes(block), "records": [], "ext": ext})

    def send_octets(self, command, data, block=b""):
        self.write(self.build({"id": command, "block": block.hex(), "ext": [[27, data.hex()]]}))

    def send_block(self, sequence, number):
        blocks, size = self.deliveries[sequence]
        words = struct.pack("<IIII", sequence, blocks * size, blocks, number)
        self.send_octets(283, delivery_bytes(sequence, number, size), words)

    def numbered_block(self, sequence, total, count, length, number):
        size = length if number < count else total - (count - 1) * length
        words = struct.pack("<IIIIBB", sequence, total, count, number, 5, 0)
        return self.build({"id": 283, "block": words.hex(),
                           "ext": [[27, bytes((sequence * 13 + number * 7 + i) & 0xFF
                                                for i in range(size)).hex()]]})

    def send_udp_block(self, sequence, number):
        host, port, total, count, length = self.udp_transfers[sequence]
        if self.udp_sender is None:
            self.udp_sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.udp_sender.bind((self.address, 0))
        self.udp_sender.sendto(self.numbered_block(sequence, total, count, length, number), (host, port))

    def command(self, verb, arguments):
        if verb == "send":
            self.write(self.build(json.loads(" ".join(arguments))))
        elif verb == "random":
            if self.crypto is None:
                report("ERROR", "no exchange", self.name)
                return
            self.send_octets(287, self.crypto[0])
        elif verb == "dek":
            if self.crypto is None and arguments[0] == "good":
                report("ERROR", "no exchange", self.name)
                return
            data = self.crypto[1] if arguments[0] == "good" else os.urandom(256)
            self.send_octets(272, data)
        elif verb == "deliver":
            sequence, blocks, size = (int(value) for value in arguments[:3])
            skip = set() if arguments[3] == "-" else {int(v) for v in arguments[3].split(",")}
            self.deliveries[sequence] = (blocks, size)
            for number in range(blocks):
                if number not in skip:
                    self.send_block(sequence, number)
        elif verb == "blocks":
            sequence, total, count, length = (int(value) for value in arguments[:4])
            for number in (int(v) for v in arguments[4].split(",")):
                self.write(self.numbered_block(sequence, total, count, length, number))
        elif verb == "udpblocks":
            host = arguments[0]
            port, sequence, total, count, length = (int(value) for value in arguments[1:6])
            self.udp_transfers[sequence] = (host, port, total, count, length)
            for number in (int(v) for v in arguments[6].split(",")):
                self.send_udp_block(sequence, number)
        elif verb == "decrypt":
            self.decrypt(int(arguments[0]), int(arguments[1], 16))
            return
        else:
            super().command(verb, arguments)
            return
        report("OK", verb)

    def decrypt(self, channel, start):
        if self.pcon is None or self.crypto is None or self.rs is None:
            report("ERROR", "no keys or channels", self.name)
            return
        self.pcon.drain()
        for order, (_, data) in enumerate(self.pcon.connections):
            identified = self.pcon.identifier and len(data) > self.pcon.CHANNEL_BYTE
            which = data[self.pcon.CHANNEL_BYTE] if identified else order
            if which != channel:
                continue
            body = bytes(data[self.pcon.IDENTIFIER_SIZE:] if self.pcon.identifier else data)
            stream = session_crypto.CounterMode(start, self.crypto[2], self.rs, self.crypto[4][:16])
            report("PLAIN", self.name, channel, stream.process(body).hex() or "-")
            return
        report("PLAIN", self.name, channel, "none")


def run(config):
    session_peer.Projector = MultiUserProjector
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
