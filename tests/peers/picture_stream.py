#!/usr/bin/env python3
"""The projector's reader of the picture and audio data channels, written
from the stream tables (not from the engine's code):

Picture channel messages open with a 20-byte stream header: "TZMB", "0600",
the computer's IPv4 address, a zero word, the length of what follows
(big-endian in picture messages, little-endian in screen-format and
identifier messages).
- picture message: two zero bytes, the big-endian chunk count, then per
  chunk a header and the data. Tight (16 bytes: left, top, width, height as
  big-endian 16-bit values, the 32-bit value 7, a control byte 0x90 JPEG /
  0xC0 LZO / 0xB0 FC5, then the size in three bytes: 7 bits with the top bit
  set, 7 bits with the top bit set, 8 bits); Raw (12 bytes: the rectangle,
  then 32-bit 0; the data is width x height pixels of the announced depth);
  Ex (28 bytes: the rectangle, 7, 0xD0, a depth byte, ten zero bytes, the
  big-endian size).
- screen format: 0xC8 (24-byte body) or 0xCC with a work area (46 bytes):
  big-endian width and height at 4 and 6, bits per pixel, depth, big-endian
  flag, true-colour flag, little-endian colour maxima, the three shifts; the
  work area's six big-endian 16-bit values at 24.
- identifier (36 bytes, never encrypted): 0xD0, three zero bytes, four id
  bytes, the channel kind, the parameter byte, six zero bytes.
Audio channel messages have no stream header: 0xC9 and a little-endian
PCM byte count, then the PCM.

Encrypted forms (types 1 and 3): after the stream header (picture channel)
or from the first byte (audio), a 16-byte block header (big-endian body
length, twelve zero bytes), the body, then P bytes of value P up to whole
16-byte blocks, all encrypted: type 1 with AES-128-ECB keyed by the 8-byte
PN key written twice, type 3 with the counter mode of session_crypto.py.
The length field then counts block header, body and pad.

Run as a line peer on standard input and output (no network):
  READY
  MODE 0|2                          -> OK          in the clear
  MODE 1 <pnkey-hex8>               -> OK          AES-128-ECB
  MODE 3 <start> <rc> <rs> <key-hex16>  -> OK      counter mode (hex u64s)
  SETRC <rc> / SETRS <rs>           -> OK          counter-mode key values
  DEPTH <bits>                      -> OK          raw depth before any format
  PICTURE <hex>                     -> OK <message> [| <message>]...
  AUDIO <hex>                       -> OK <message> [| <message>]...
  DATA <n>                          -> OK <hex>    chunk n of the last picture
  QUIT
  (a malformed stream answers ERR <reason>)
Message descriptions:
  P <address> <count> <chunk>...     chunk = T<ctl>:<l>,<t>,<w>,<h>:<size>:<crc>[:jpeg=WxH]
                                        or R:<l>,<t>,<w>,<h>:<size>:<crc>
                                        or X<depth>:<l>,<t>,<w>,<h>:<size>:<crc>
  S <type> <w> <h> <bpp> <depth> <bigendian> <truecolour> <rmax> <gmax> <bmax> <rshift> <gshift> <bshift> [<six work-area values>]
  I <address> <id-hex> <kind> <parameter>
  A <n> <crc>
"""
import io
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_crypto  # noqa: E402

MAX_REQUESTS = 20000
HEADER = 20
BLOCK = 16


class StreamError(Exception):
    pass


def need(condition, reason):
    if not condition:
        raise StreamError(reason)


class Cipher:
    def __init__(self, mode, words):
        self.mode = mode
        self.ctr = None
        self.key = None
        if mode == 1:
            pn = bytes.fromhex(words[0])
            need(len(pn) == 8, "pn key")
            self.key = pn + pn
        elif mode == 3:
            start, rc, rs = (int(w, 16) for w in words[:3])
            key = bytes.fromhex(words[3])
            self.ctr = session_crypto.CounterMode(start, rc, rs, key)

    def encrypted(self):
        return self.mode in (1, 3)

    def decrypt(self, data):
        if self.mode == 1:
            return session_crypto.aes_ecb_decrypt(self.key, data)
        return self.ctr.process(data)  # XOR stream: the same both ways

    def peek_block(self, block):
        # The first block without moving the counter.
        if self.mode == 1:
            return self.decrypt(block)
        saved = self.ctr.blocks
        out = self.ctr.process(block)
        self.ctr.blocks = saved
        return out


def unwrap(cipher, sealed):
    """Decrypts block header + body + pad and checks them; the body."""
    need(len(sealed) % BLOCK == 0 and len(sealed) >= BLOCK, "sealed length %d" % len(sealed))
    plain = cipher.decrypt(sealed)
    body_length = struct.unpack_from(">I", plain, 0)[0]
    need(plain[4:16] == bytes(12), "block header tail")
    pad = len(plain) - BLOCK - body_length
    need(0 <= pad < BLOCK, "pad %d" % pad)
    need(plain[BLOCK + body_length:] == bytes([pad]) * pad, "pad bytes")
    return plain[BLOCK:BLOCK + body_length]


def sealed_length(cipher, first_block):
    body_length = struct.unpack_from(">I", cipher.peek_block(first_block), 0)[0]
    return BLOCK + body_length + (-(BLOCK + body_length)) % BLOCK


def crc(data):
    return "%08x" % zlib.crc32(data)


def rect_text(data, offset):
    return "%d,%d,%d,%d" % struct.unpack_from(">HHHH", data, offset)


class Reader:
    def __init__(self):
        self.cipher = Cipher(0, [])
        self.depth = 32
        self.last_chunks = []

    # --- picture channel ----------------------------------------------------

    def picture_stream(self, data):
        out = []
        offset = 0
        while offset < len(data):
            need(len(data) - offset >= HEADER, "short stream header")
            header = data[offset:offset + HEADER]
            need(header[0:4] == b"TZMB", "magic")
            need(header[4:8] == b"0600", "version")
            need(header[12:16] == bytes(4), "zero word")
            address = ".".join(str(b) for b in header[8:12])
            big = struct.unpack_from(">I", header, 16)[0]
            little = struct.unpack_from("<I", header, 16)[0]
            rest = data[offset + HEADER:]
            if little == 16 and len(rest) >= 16 and rest[0] == 0xD0:
                out.append(self.identifier(address, rest[:16]))
                offset += HEADER + 16
                continue
            if self.cipher.encrypted():
                need(len(rest) >= BLOCK, "short block header")
                length = sealed_length(self.cipher, rest[:BLOCK])
                need(length <= len(rest), "message past the end")
                body = unwrap(self.cipher, rest[:length])
            else:
                need(len(rest) >= 1, "empty body")
                length = little if rest[0] in (0xC8, 0xCC) else big
                need(length <= len(rest), "message past the end")
                body = rest[:length]
            need(len(body) >= 1, "empty body")
            if body[0] in (0xC8, 0xCC):
                need(little == length, "screen-format length must be little-endian")
                out.append(self.screen_format(body))
            else:
                need(big == length, "picture length must be big-endian")
                out.append(self.picture(address, body))
            offset += HEADER + length
        return out

    def identifier(self, address, body):
        need(body[1:4] == bytes(3) and body[10:16] == bytes(6), "identifier zero bytes")
        return "I %s %s %d %d" % (address, body[4:8].hex(), body[8], body[9])

    def screen_format(self, body):
        with_area = body[0] == 0xCC
        need(len(body) == (46 if with_area else 24), "screen-format size %d" % len(body))
        need(body[1:4] == bytes(3) and body[21:24] == bytes(3), "screen-format zero bytes")
        width, height = struct.unpack_from(">HH", body, 4)
        bpp, depth, big_endian, true_colour = body[8:12]
        rmax, gmax, bmax = struct.unpack_from("<HHH", body, 12)
        shifts = body[18:21]
        words = ["S", "%02X" % body[0], width, height, bpp, depth, big_endian, true_colour, rmax, gmax, bmax]
        words += list(shifts)
        if with_area:
            words += list(struct.unpack_from(">6H", body, 24))
            need(body[36:46] == bytes(10), "work-area zero bytes")
        if bpp in (16, 32):
            self.depth = bpp
        return " ".join(str(w) for w in words)

    def picture(self, address, body):
        need(len(body) >= 4 and body[0:2] == bytes(2), "rectangles header")
        count = struct.unpack_from(">H", body, 2)[0]
        offset = 4
        words = ["P", address, str(count)]
        self.last_chunks = []
        for _ in range(count):
            need(len(body) - offset >= 12, "short chunk header")
            rect = rect_text(body, offset)
            encoding = struct.unpack_from(">I", body, offset + 8)[0]
            if encoding == 0:
                width, height = struct.unpack_from(">HH", body, offset + 4)
                size = width * height * (self.depth // 8)
                offset += 12
                kind = "R"
            else:
                need(encoding == 7, "encoding %d" % encoding)
                need(len(body) - offset >= 16, "short chunk header")
                control = body[offset + 12]
                if control == 0xD0:
                    need(len(body) - offset >= 28, "short Ex header")
                    need(body[offset + 14:offset + 24] == bytes(10), "Ex zero bytes")
                    size = struct.unpack_from(">I", body, offset + 24)[0]
                    kind = "X%d" % body[offset + 13]
                    offset += 28
                else:
                    need(control in (0x90, 0xC0, 0xB0), "control byte %02X" % control)
                    b0, b1, b2 = body[offset + 13:offset + 16]
                    need(b0 & 0x80 and b1 & 0x80, "Tight length marks")
                    size = (b0 & 0x7F) | ((b1 & 0x7F) << 7) | (b2 << 14)
                    kind = "T%02X" % control
                    offset += 16
            need(len(body) - offset >= size, "chunk data past the end")
            chunk = body[offset:offset + size]
            offset += size
            self.last_chunks.append(chunk)
            text = "%s:%s:%d:%s" % (kind, rect, size, crc(chunk))
            if kind == "T90":
                text += ":jpeg=" + jpeg_size(chunk)
            words.append(text)
        need(offset == len(body), "bytes after the last chunk")
        return " ".join(words)

    # --- audio channel --------------------------------------------------------

    def audio_stream(self, data):
        out = []
        offset = 0
        while offset < len(data):
            rest = data[offset:]
            if self.cipher.encrypted():
                need(len(rest) >= BLOCK, "short block header")
                length = sealed_length(self.cipher, rest[:BLOCK])
                need(length <= len(rest), "message past the end")
                body = unwrap(self.cipher, rest[:length])
            else:
                need(len(rest) >= 5, "short audio header")
                length = 5 + struct.unpack_from("<I", rest, 1)[0]
                need(length <= len(rest), "message past the end")
                body = rest[:length]
            need(len(body) >= 5 and body[0] == 0xC9, "audio type")
            n = struct.unpack_from("<I", body, 1)[0]
            need(len(body) == 5 + n, "audio length")
            out.append("A %d %s" % (n, crc(body[5:])))
            offset += length
        return out


def jpeg_size(data):
    try:
        from PIL import Image
    except ImportError:
        return "nopil"
    try:
        with Image.open(io.BytesIO(data)) as image:
            image.load()
            return "%dx%d" % image.size
    except Exception:  # noqa: BLE001 - any decode failure is reported
        return "bad"


def describe_channel(data, channel, mode_words):
    """What one data channel carried, as the reader's answer line: channel 0
    holds picture messages, channel 1 the identifier then audio messages."""
    reader = Reader()
    try:
        reader.cipher = Cipher(int(mode_words[0]), list(mode_words[1:]))
        if channel == 1:
            head = reader.picture_stream(data[:36]) if len(data) >= 36 else []
            return "OK " + " | ".join(head + reader.audio_stream(data[36:]))
        return "OK " + " | ".join(reader.picture_stream(data))
    except (StreamError, ValueError, IndexError, struct.error) as error:
        return "ERR %s" % error


def handle(reader, words):
    command = words[0]
    if command == "MODE":
        reader.cipher = Cipher(int(words[1]), words[2:])
        return "OK"
    if command in ("SETRC", "SETRS"):
        need(reader.cipher.ctr is not None, "not counter mode")
        value = int(words[1], 16)
        if command == "SETRC":
            reader.cipher.ctr.rc = value
        else:
            reader.cipher.ctr.rs = value
        return "OK"
    if command == "DEPTH":
        reader.depth = int(words[1])
        return "OK"
    if command == "PICTURE":
        return "OK " + " | ".join(reader.picture_stream(bytes.fromhex(words[1] if len(words) > 1 else "")))
    if command == "AUDIO":
        return "OK " + " | ".join(reader.audio_stream(bytes.fromhex(words[1] if len(words) > 1 else "")))
    if command == "DATA":
        return "OK " + reader.last_chunks[int(words[1])].hex()
    return "ERR unknown command"


def main():
    reader = Reader()
    print("READY", flush=True)
    for _ in range(MAX_REQUESTS):
        line = sys.stdin.readline()
        if not line or line.strip() == "QUIT":
            break
        words = line.split()
        if not words:
            continue
        try:
            answer = handle(reader, words)
        except (StreamError, ValueError, IndexError, struct.error) as error:
            answer = "ERR %s" % error
        print(answer, flush=True)


if __name__ == "__main__":
    main()
