#!/usr/bin/env python3
"""Independent codec of command-protocol messages, written from the protocol
tables (frame, records, extension elements), for cross-checking the engine's
codec byte for byte.

Runs as a line-oriented peer on standard input and output (no network):
  READY                      printed once at start
  BUILD <scenario>           -> "OK <hex>": the scenario's message
  PARSE <hex>                -> "OK <hex> <summary>": the message decoded into
                                a model and encoded again from the model,
                                with a short summary of what was decoded
  CONNECT <hex>              -> "OK <field=value ...>": a connect request
                                (4, 18 or 257) checked field by field against
                                the request layout, every element decoded
  QUIT                       ends the peer
Errors answer "ERR <reason>". Standard library only.
"""
import struct
import sys

MAGIC = b"TQLS"
VERSION = b"0100"

U32_IDS = {2, 12, 13, 15, 16, 20, 21, 22, 23, 24, 26, 45}
BYTE_IDS = {14, 18, 46}
EMPTY_IDS = {17, 28, 30}
USER_IDS = {5, 34, 35}
USER_LIST_IDS = {6, 7, 8}


class ParseError(Exception):
    pass


# --- elements ---------------------------------------------------------------

def element(eid, value):
    return struct.pack("<II", eid, len(value)) + value


def walk(value):
    """Yields (id, value) of the elements of a compound value; every element
    must lie wholly inside it."""
    pos = 0
    while pos < len(value):
        if len(value) - pos < 8:
            raise ParseError("element header cut")
        eid, length = struct.unpack_from("<II", value, pos)
        if length > len(value) - pos - 8:
            raise ParseError("element %d overruns" % eid)
        yield eid, value[pos + 8:pos + 8 + length]
        pos += 8 + length


def u32(value):
    if len(value) != 4:
        raise ParseError("u32 of %d bytes" % len(value))
    return struct.unpack("<I", value)[0]


def text_value(text):
    return text.encode("utf-16-le")


def user_value(user):
    out = element(2, struct.pack("<I", user["uid"]))
    out += element(12, struct.pack("<I", user["color"]))
    out += element(1, text_value(user["name"]))
    out += element(11, bytes([1 if user["s1"] else 0, 1 if user["s2"] else 0, 0, 0]))
    if user.get("pad"):
        out += element(28, b"")
    return out


def decode_user(value):
    user = {"pad": False}
    for eid, v in walk(value):
        if eid == 1 and "name" not in user:
            user["name"] = v.decode("utf-16-le")
        elif eid == 2 and "uid" not in user:
            user["uid"] = u32(v)
        elif eid == 12 and "color" not in user:
            user["color"] = u32(v)
        elif eid == 11 and "s1" not in user:
            user["s1"], user["s2"] = v[0] == 1, v[1] == 1
        elif eid == 28:
            user["pad"] = True
    for key in ("name", "uid", "color", "s1"):
        if key not in user:
            raise ParseError("user without %s" % key)
    return user


def user_list_value(entries):
    out = struct.pack("<I", len(entries))
    for entry in entries:
        if entry.get("empty"):
            out += element(0, element(2, struct.pack("<I", entry["slot"])))
        else:
            out += element(5, user_value(entry))
    return out


def decode_user_list(value):
    count = struct.unpack_from("<I", value, 0)[0]
    entries = []
    for eid, v in walk(value[4:]):
        if len(entries) == count:
            break
        if eid == 5:
            entries.append(decode_user(v))
        elif eid == 0:
            inner = list(walk(v))
            if len(v) != 12 or inner[0][0] != 2:
                raise ParseError("bad empty slot")
            entries.append({"empty": True, "slot": u32(inner[0][1])})
    if len(entries) != count:
        raise ParseError("user list short")
    return entries


def enc_value(enc):
    return element(26, struct.pack("<I", enc["type"])) + element(27, enc["key"])


def decode_enc(value):
    enc = {}
    for eid, v in walk(value):
        if eid == 26:
            enc["type"] = u32(v)
        elif eid == 27:
            enc["key"] = v
    return enc


def fcn_value(fcn):
    out = element(20, struct.pack("<I", fcn["protocol"])) + element(21, struct.pack("<I", fcn["conn"]))
    for eid, key in ((22, "version"), (23, "port"), (24, "devices")):
        if fcn.get(key):
            out += element(eid, struct.pack("<I", fcn[key]))
    if fcn.get("enc"):
        out += element(25, enc_value(fcn["enc"]))
    for device, fmt in fcn.get("formats", []):
        out += element(39, struct.pack("<II", device, fmt))
    return out


def decode_fcn(value):
    fcn = {"formats": []}
    names = {20: "protocol", 21: "conn", 22: "version", 23: "port", 24: "devices"}
    for eid, v in walk(value):
        if eid in names:
            fcn[names[eid]] = u32(v)
        elif eid == 25:
            fcn["enc"] = decode_enc(v)
        elif eid == 39:
            fcn["formats"].append(struct.unpack_from("<II", v))
    return fcn


def pj_value(projectors):
    out = struct.pack("<I", len(projectors))
    for unique, address, name in projectors:
        out += element(3, unique + address + name.ljust(32, b"\0"))
    return out


def decode_pj(value):
    count = struct.unpack_from("<I", value, 0)[0]
    projectors = []
    for eid, v in walk(value[4:]):
        if eid == 3:
            if len(v) != 42:
                raise ParseError("projector of %d bytes" % len(v))
            projectors.append((v[0:6], v[6:10], v[10:42].split(b"\0")[0]))
    if len(projectors) != count:
        raise ParseError("projector list short")
    return projectors


def invoice_value(invoice):
    out = struct.pack("<I", len(invoice["to"]))
    out += element(34, user_value(invoice["from"]))
    for user in invoice["to"]:
        out += element(35, user_value(user))
    return out


def decode_invoice(value):
    invoice = {"to": []}
    for eid, v in walk(value[4:]):
        if eid == 34:
            invoice["from"] = decode_user(v)
        elif eid == 35:
            invoice["to"].append(decode_user(v))
    return invoice


def encode_value(eid, model):
    if eid in U32_IDS:
        return struct.pack("<I", model)
    if eid in BYTE_IDS:
        return bytes([model])
    if eid in EMPTY_IDS:
        return b""
    if eid == 4:
        return pj_value(model)
    if eid in USER_IDS:
        return user_value(model)
    if eid in USER_LIST_IDS:
        return user_list_value(model)
    if eid == 19:
        return fcn_value(model)
    if eid == 33:
        return invoice_value(model)
    if eid == 37:
        mode, user = model
        return struct.pack("<I", mode) + (element(5, user_value(user)) if mode == 3 else b"")
    if eid == 38:
        image, thumb, enc = model
        return struct.pack("<II", image, thumb) + (element(25, enc_value(enc)) if enc else b"")
    if eid in (40, 41):
        kind, data = model
        return struct.pack("<I", kind) + data
    if eid == 42:
        key, signature = model
        return element(43, key) + element(44, signature)
    if eid == 48:
        kind, version = model
        return struct.pack("<I", kind) + version
    return model  # 27, 49 and unknown ids: raw bytes


def decode_value(eid, value):
    if eid in U32_IDS:
        return u32(value)
    if eid in BYTE_IDS:
        if len(value) != 1:
            raise ParseError("byte element of %d bytes" % len(value))
        return value[0]
    if eid in EMPTY_IDS:
        return None
    if eid == 4:
        return decode_pj(value)
    if eid in USER_IDS:
        return decode_user(value)
    if eid in USER_LIST_IDS:
        return decode_user_list(value)
    if eid == 19:
        return decode_fcn(value)
    if eid == 33:
        return decode_invoice(value)
    if eid == 37:
        mode = struct.unpack_from("<I", value, 0)[0]
        user = decode_user(list(walk(value[4:]))[0][1]) if mode == 3 else None
        return (mode, user)
    if eid == 38:
        image, thumb = struct.unpack_from("<II", value, 0)
        enc = decode_enc(list(walk(value[8:]))[0][1]) if len(value) > 8 else None
        return (image, thumb, enc)
    if eid in (40, 41):
        return (struct.unpack_from("<I", value, 0)[0], value[4:])
    if eid == 42:
        parts = dict(walk(value))
        return (parts[43], parts[44])
    if eid == 48:
        if len(value) != 12:
            raise ParseError("server OS of %d bytes" % len(value))
        return (struct.unpack_from("<I", value, 0)[0], value[4:12])
    return value


# --- messages ---------------------------------------------------------------

def encode_message(msg):
    header_only = msg.get("header_only", False)
    body = b""
    if not header_only:
        elements = b"".join(element(eid, encode_value(eid, model)) for eid, model in msg["ext"])
        block = bytearray(msg.get("block", bytes(48)))
        block[0] = len(msg["records"])
        block[1] = 1 if msg["ext"] else 0
        body = bytes(block)
        for uid, name, value in msg["records"]:
            body += uid + name[:16].ljust(16, b"\0") + struct.pack("<I", value)
        if msg["ext"]:
            body += struct.pack("<I", len(elements)) + elements
    return MAGIC + VERSION + msg["address"] + struct.pack("<II", msg["id"], len(body)) + body


def decode_message(data):
    if len(data) < 20 or data[0:4] != MAGIC or data[4:6] != b"01":
        raise ParseError("not a command message")
    cid, length = struct.unpack_from("<II", data, 12)
    msg = {"id": cid, "address": data[8:12], "records": [], "ext": []}
    if cid == 21:
        if len(data) < 1070:
            raise ParseError("capability reply cut")
        msg["records"].append((data[20:26], data[26:42], struct.unpack_from("<I", data, 42)[0]))
        msg["capability"] = data[46:1070]
        return msg
    if length == 0:
        msg["header_only"] = True
        return msg
    if len(data) < 68:
        raise ParseError("command block cut")
    block = data[20:68]
    msg["block"] = block
    count, flag = block[0], block[1]
    pos = 68
    for _ in range(count):
        if len(data) < pos + 26:
            raise ParseError("record cut")
        msg["records"].append((data[pos:pos + 6], data[pos + 6:pos + 22], struct.unpack_from("<I", data, pos + 22)[0]))
        pos += 26
    if flag:
        total = struct.unpack_from("<I", data, pos)[0]
        section = data[pos + 4:pos + 4 + total]
        if len(section) != total:
            raise ParseError("extension section cut")
        msg["ext"] = [(eid, decode_value(eid, v)) for eid, v in walk(section)]
    return msg


def summary(msg):
    parts = ["id=%d" % msg["id"], "records=%d" % len(msg["records"])]
    parts.append("ext=" + ",".join(str(eid) for eid, _ in msg["ext"]))
    return " ".join(parts)


# --- scenarios, written from the tables --------------------------------------

ALICE = {"name": "Alice", "uid": 0x11, "color": 3, "s1": True, "s2": False, "pad": True}
BOB = {"name": "Bob", "uid": 0x22, "color": 5, "s1": False, "s2": True, "pad": False}
CAROL = {"name": "Carol \u00e9\u4e2d\U0001F600", "uid": 0x33, "color": 7, "s1": True, "s2": True, "pad": False}
UNIQUE = bytes([0x00, 0x11, 0x22, 0x33, 0x44, 0x55])


def without(user, *keys):
    """The user as a list or invoice entry carries it: some fields are not copied."""
    copy = dict(user)
    for key in keys:
        copy[key] = False
    return copy


def scenario(name):
    if name == "keepalive":
        return {"id": 10, "address": bytes([192, 168, 1, 10]), "header_only": True, "records": [], "ext": []}
    if name == "userlist":
        # Active and reserve lists made from user records do not carry the control-pad flag.
        reserve = [without(ALICE, "pad"), BOB, {"empty": True, "slot": 3}, {"empty": True, "slot": 4}]
        return {"id": 262, "address": bytes([10, 0, 0, 2]),
                "records": [(UNIQUE, b"room", 0x0500000A)],
                "ext": [(6, [ALICE, BOB, CAROL]), (7, [without(ALICE, "pad")]), (8, reserve), (15, 4), (16, 3), (17, None)]}
    if name == "session":
        fcn = {"protocol": 1, "conn": 2, "version": 3, "port": 50021, "devices": 2,
               "enc": {"type": 1, "key": bytes(range(1, 9))}, "formats": [(1, 1), (2, 3)]}
        return {"id": 262, "address": bytes([10, 0, 0, 2]),
                "records": [(UNIQUE, b"KEYWORD1", 0x0500000A)],
                "ext": [(5, ALICE), (19, fcn), (37, (3, BOB)), (33, {"from": without(ALICE, "s1", "s2"), "to": [without(BOB, "s1", "s2"), CAROL]}),
                        (27, b"offer text"), (38, (1, 0, None)), (14, 2), (18, 1)]}
    if name == "projectors":
        projectors = [(UNIQUE, bytes([192, 168, 1, 20]), b"Hall A"),
                      (bytes([9, 8, 7, 6, 5, 4]), bytes([192, 168, 1, 21]), b"Hall B")]
        return {"id": 262, "address": bytes([10, 0, 0, 2]),
                "records": [(UNIQUE, b"0123456789ABCDEF", 0)],
                "ext": [(4, projectors), (13, 2), (42, (b"\x30\x82\x01\x0a", bytes(range(32)))), (45, 1), (46, 1),
                        (48, (2, b"1.2.3\0\0\0")), (28, None)]}
    raise KeyError(name)


# --- connect requests, checked against the request layout --------------------

# The two pixel formats a connect request may carry (bits per pixel, depth,
# big-endian, true colour, red/green/blue maxima little-endian, shifts, padding).
PIXEL_FORMATS = {
    "32": bytes([32, 32, 0, 1, 255, 0, 255, 0, 255, 0, 0, 8, 16, 0, 0, 0]),
    "16": bytes([16, 16, 0, 1, 31, 0, 63, 0, 31, 0, 11, 5, 0, 0, 0, 0]),
    "none": bytes(16),
}
AUDIO_RATES = [11025, 12000, 16000, 22050, 24000, 30000, 44100, 48000]
OPTION_BITS = 0x01 | 0x02 | 0x08  # pause/resume, audio, picture-connection authentication
CONNECT_ELEMENTS = {5, 4, 17, 14, 18, 15, 13, 37, 19, 42, 45, 48}


def dotted(four):
    return ".".join(str(b) for b in four)


def user_text(user):
    return "%s/%d/%d/%d/%d/%d" % (user["name"], user["uid"], user["color"], user["s1"], user["s2"], user["pad"])


def strict_user(value):
    seen = [eid for eid, _ in walk(value)]
    if seen[:4] != [2, 12, 1, 11] or seen[4:] not in ([], [28]):
        raise ParseError("user elements %s" % seen)
    parts = dict(walk(value))
    if len(parts[11]) != 4 or parts[11][2:] != b"\0\0" or any(b not in (0, 1) for b in parts[11][:2]):
        raise ParseError("sound flags %s" % parts[11].hex())
    if 28 in parts and parts[28]:
        raise ParseError("control pad carries a value")
    return decode_user(value)


def strict_fcn(value):
    ids = [eid for eid, _ in walk(value)]
    if ids[:2] != [20, 21] or any(eid not in (22, 23, 24, 25, 39) for eid in ids[2:]):
        raise ParseError("pen-forwarding elements %s" % ids)
    fcn = decode_fcn(value)
    for key in ("version", "port", "devices"):
        if key in fcn and fcn[key] == 0:
            raise ParseError("pen-forwarding %s sent as 0" % key)
    enc = fcn.get("enc")
    if enc is not None and (enc.get("type", 0) == 0 or len(enc.get("key", b"")) != 8):
        raise ParseError("pen-forwarding encryption")
    text = "%d,%d,%d,%d,%d" % (fcn["protocol"], fcn["conn"], fcn.get("version", 0), fcn.get("port", 0),
                               fcn.get("devices", 0))
    text += ",enc:%d:%s" % (enc["type"], enc["key"].hex()) if enc else ",enc:0"
    return text + ",fmt:" + "+".join("%d/%d" % f for f in fcn["formats"])


def connect_element(eid, value):
    if eid in (17,):
        if value:
            raise ParseError("element %d carries a value" % eid)
        return "%d" % eid
    if eid in (14, 18):
        if len(value) != 1:
            raise ParseError("element %d of %d bytes" % (eid, len(value)))
        return "%d=%d" % (eid, value[0])
    if eid in (13, 15, 45):
        return "%d=%d" % (eid, u32(value))
    if eid == 5:
        return "5=" + user_text(strict_user(value))
    if eid == 4:
        return "4=" + ";".join("%s@%s:%s" % (u.hex(), dotted(a), n.decode("latin-1")) for u, a, n in decode_pj(value))
    if eid == 37:
        if len(value) < 4:
            raise ParseError("control mode cut")
        mode = struct.unpack_from("<I", value, 0)[0]
        rest = list(walk(value[4:]))
        if mode != 3:
            if rest:
                raise ParseError("control mode %d carries a user" % mode)
            return "37=%d" % mode
        if len(rest) != 1 or rest[0][0] != 5:
            raise ParseError("control mode 3 without its user")
        return "37=3:" + user_text(strict_user(rest[0][1]))
    if eid == 19:
        return "19=" + strict_fcn(value)
    if eid == 42:
        parts = list(walk(value))
        if [e for e, _ in parts] != [43, 44] or len(parts[1][1]) != 32:
            raise ParseError("secure parameters")
        return "42=%s/%s" % (parts[0][1].hex(), parts[1][1].hex())
    if eid == 48:
        if len(value) != 12:
            raise ParseError("server OS of %d bytes" % len(value))
        version = value[4:12]
        if b"\0" not in version:
            raise ParseError("application version without terminator")
        return "48=%d/%s" % (u32(value[:4]), version.split(b"\0")[0].decode("ascii"))
    raise ParseError("element %d not in a connect request" % eid)


def check_connect(data):
    if len(data) < 20 or data[0:4] != MAGIC or data[4:8] != VERSION:
        raise ParseError("not a command message")
    cid, length = struct.unpack_from("<II", data, 12)
    if cid not in (4, 18, 257):
        raise ParseError("command %d is not a connect request" % cid)
    if length != len(data) - 20:
        raise ParseError("length %d for %d body bytes" % (length, len(data) - 20))
    if length < 48 + 26:
        raise ParseError("body too short")
    block = data[20:68]
    count, flag = block[0], block[1]
    if count != 1 or flag not in (0, 1) or block[2:4] != b"\0\0":
        raise ParseError("block head %s" % block[0:4].hex())
    fields = ["id=%d" % cid, "from=%s" % dotted(data[8:12])]
    if block[4] > 3:
        raise ParseError("encryption request %d" % block[4])
    fields.append("enc=%d" % block[4])
    fields.append("value8=%s" % block[5:13].hex())
    fields.append("mask=%s" % dotted(block[13:17]))
    fields.append("router=%s" % dotted(block[17:21]))
    fields.append("mode=%d" % block[21])
    fields.append("keepalive=%ds" % block[22])
    if block[23] & ~OPTION_BITS:
        raise ParseError("option bits 0x%02x" % block[23])
    fields.append("options=0x%02x" % block[23])
    width, height = struct.unpack_from("<HH", block, 24)
    fields.append("size=%dx%d" % (width, height))
    formats = [name for name, value in PIXEL_FORMATS.items() if value == block[28:44]]
    if not formats:
        raise ParseError("pixel format %s" % block[28:44].hex())
    fields.append("pixel=%s" % formats[0])
    if block[44] not in (0, 1):
        raise ParseError("audio switch %d" % block[44])
    fields.append("audio=%s" % ("on" if block[44] else "off"))
    audio = block[45]
    if audio & 0xE0:
        raise ParseError("audio format 0x%02x" % audio)
    fields.append("sound=%dHz/%dbit/%dch" % (AUDIO_RATES[(audio >> 2) & 7], 16 if audio & 2 else 8, 2 if audio & 1 else 1))
    if block[46:48] != b"\0\0":
        raise ParseError("block tail %s" % block[46:48].hex())
    record = data[68:94]
    name = record[6:22]
    if b"\0" in name and name[name.index(b"\0"):].strip(b"\0"):
        raise ParseError("record name not NUL-padded")
    fields.append("record=%s/%s/%s" % (record[0:6].hex(), name.split(b"\0")[0].decode("latin-1"), dotted(record[22:26])))
    rest = data[94:]
    elements = []
    if flag:
        if len(rest) < 4:
            raise ParseError("extension section cut")
        total = struct.unpack_from("<I", rest, 0)[0]
        if total != len(rest) - 4:
            raise ParseError("extension total %d for %d bytes" % (total, len(rest) - 4))
        elements = list(walk(rest[4:]))
    elif rest:
        raise ParseError("bytes after the record without an extension section")
    ids = [eid for eid, _ in elements]
    if len(set(ids)) != len(ids):
        raise ParseError("repeated elements %s" % ids)
    if flag and not elements:
        raise ParseError("extension flag without elements")
    for eid, value in elements:
        if eid not in CONNECT_ELEMENTS:
            raise ParseError("element %d not in a connect request" % eid)
        fields.append(connect_element(eid, value))
    return " ".join(fields)


def main():
    print("READY", flush=True)
    for _ in range(100000):
        line = sys.stdin.readline()
        if not line:
            break
        words = line.split()
        if not words:
            continue
        try:
            if words[0] == "QUIT":
                break
            if words[0] == "BUILD":
                print("OK " + encode_message(scenario(words[1])).hex().upper(), flush=True)
            elif words[0] == "CONNECT":
                print("OK " + check_connect(bytes.fromhex(words[1])), flush=True)
            elif words[0] == "PARSE":
                msg = decode_message(bytes.fromhex(words[1]))
                print("OK %s %s" % (encode_message(msg).hex().upper(), summary(msg)), flush=True)
            else:
                print("ERR unknown request", flush=True)
        except (ParseError, KeyError, IndexError, ValueError, struct.error) as error:
            print("ERR %s" % error, flush=True)


if __name__ == "__main__":
    main()
