"""What the projector of the window test shows and plays: the session
peer's dumps of the picture and audio channels (tests/peers/session_peer.py,
"pcon_dump_dir" with "pcon_dump_consume"), read on as they grow, decrypted
with the session's keys from the peer's reports, and turned back into the
panel's picture (JPEG with PIL, the image codec with this build's own
decoder, plain 32-bit rectangles) and into a count of sound bytes.

The reference the picture is compared with is the PC's screen placed as the
PC places it before scaling to the projector's frame size: margins that give
the screen the frame's shape (black, the screen centred), then scaled.
"""
import ctypes
import io
import math
import os
import struct
import sys
import time

from PIL import Image, ImageChops, ImageStat

HERE = os.path.dirname(os.path.abspath(__file__))
PEERS = os.environ.get("LUMORA_PEERS_DIR") or os.path.join(os.path.dirname(HERE), "peers")
sys.path.insert(0, PEERS)

import picture_stream  # noqa: E402
import session_crypto  # noqa: E402

IDENTIFIER_SIZE = 36
STREAM_HEADER = 20
PICTURE_CHANNEL = 0
AUDIO_CHANNEL = 1
SCREEN_FORMATS = (0xC8, 0xCC)
AUDIO_MESSAGE = 0xC9
# Encryption requests of the session start (257 byte 4): 3 counter mode, 2 AES
# with the session key, 1 a kind without an encoder (sent in the clear).
COUNTER_MODE = 3
AES = 2

# Rates of the audio-format byte's rate code (bits 2 to 4).
AUDIO_RATES = (11025, 12000, 16000, 22050, 24000, 30000, 44100, 48000)


class ProjectorError(Exception):
    pass


# ---------------------------------------------------------------- the session's keys

class SessionKeys:
    """The encryption of one session as the projector peer reported it:
    the request of 257 (CONNECT enc=, value8=), under counter mode the
    exchange (EXCHANGE rc=, dek=) and the PC's random (RANDOM rs=)."""

    def __init__(self, lines):
        fields = {}
        for line in lines:
            words = line.split()
            if words[:1] == ["CONNECT"] or (words[:1] == ["EXCHANGE"] and "ok" in words) or \
                    (words[:1] == ["RANDOM"] and words[-1] == "ok"):
                fields.update(word.split("=", 1) for word in words if "=" in word)
        if "enc" not in fields:
            raise ProjectorError("no session start (257) in the peer's reports")
        self.request = int(fields["enc"])
        self.audio_format = None
        self.fields = fields

    def ready(self):
        if self.request != COUNTER_MODE:
            return True
        return all(name in self.fields for name in ("rc", "rs", "dek"))

    def describe(self):
        return {COUNTER_MODE: "counter mode", AES: "AES"}.get(self.request, "clear")

    def cipher(self, channel):
        """A fresh decrypting reader state for one channel."""
        if self.request == AES:
            key = session_crypto.pn_encode(bytes.fromhex(self.fields["value8"]))
            return picture_stream.Cipher(1, [key.hex()])
        if self.request == COUNTER_MODE:
            start = session_crypto.C["kCtrStartPicture" if channel == PICTURE_CHANNEL else "kCtrStartAudio"]
            return picture_stream.Cipher(3, ["%x" % start, self.fields["rc"], self.fields["rs"], self.fields["dek"]])
        return picture_stream.Cipher(0, [])


def audio_rate(format_byte):
    """Bytes per second of the audio-format byte of 257."""
    rate = AUDIO_RATES[(format_byte >> 2) & 7]
    return rate * (2 if format_byte & 2 else 1) * (2 if format_byte & 1 else 1)


# ---------------------------------------------------------------- picture decoding

class ImageCodec:
    """This build's decoder of the image codec, loaded with ctypes."""

    def __init__(self, library):
        self.lib = ctypes.CDLL(library)
        self.lib.ZvqvGetImageInfo.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                              ctypes.POINTER(ctypes.c_int)]
        self.lib.ZvqvDecChecked.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t,
                                            ctypes.c_void_p, ctypes.c_size_t]

    def decode(self, data):
        if len(data) < 16:
            raise ProjectorError("image codec stream of %d bytes" % len(data))
        width, height = ctypes.c_int(), ctypes.c_int()
        if self.lib.ZvqvGetImageInfo(data, None, ctypes.byref(width), ctypes.byref(height)) != 0:
            raise ProjectorError("not an image codec stream")
        records = data[16:]
        out = ctypes.create_string_buffer(width.value * height.value * 3)
        result = self.lib.ZvqvDecChecked(width.value, height.value, records, len(records), out, len(out))
        if result != 0:
            raise ProjectorError("the image codec stream does not decode (%d)" % result)
        # Pixels come as the capture's bytes: blue, green, red.
        return Image.frombytes("RGB", (width.value, height.value), out.raw, "raw", "BGR")


def raw32_picture(data, width, height):
    if len(data) != width * height * 4:
        raise ProjectorError("raw rectangle of %d bytes for %dx%d" % (len(data), width, height))
    return Image.frombytes("RGB", (width, height), data, "raw", "BGRX")


def jpeg_picture(data):
    try:
        with Image.open(io.BytesIO(data)) as image:
            return image.convert("RGB")
    except Exception as error:  # noqa: BLE001 - any decode failure is the stream's fault
        raise ProjectorError("a JPEG chunk does not decode: %s" % error)


# ---------------------------------------------------------------- one data channel

class DataChannel:
    """One data channel's dump: its identifier, then whole messages, read on
    from where the last read ended; messages still arriving wait."""

    def __init__(self, path, kind, keys):
        self.path = path
        self.kind = kind
        self.reader = picture_stream.Reader()
        self.reader.cipher = keys.cipher(kind)
        self.data = b""
        self.position = 0
        self.identifier = None
        self.bytes = 0  # message bytes after the identifier

    def read_more(self):
        with open(self.path, "rb") as handle:
            handle.seek(len(self.data))
            self.data += handle.read()

    def messages(self):
        """The bodies of the messages complete since the last call."""
        self.read_more()
        if self.identifier is None:
            if len(self.data) < IDENTIFIER_SIZE:
                return
            self.identifier = self.reader.picture_stream(self.data[:IDENTIFIER_SIZE])
            self.position = IDENTIFIER_SIZE
        while True:
            whole = self.next_message()
            if whole is None:
                return
            length, body = whole
            self.position += length
            self.bytes += length
            yield body

    def next_message(self):
        header = STREAM_HEADER if self.kind == PICTURE_CHANNEL else 0
        rest = self.data[self.position + header:]
        cipher = self.reader.cipher
        try:
            if header and len(self.data) - self.position >= header:
                magic = self.data[self.position:self.position + 4]
                if magic != b"TZMB":
                    raise ProjectorError("picture channel: no stream header at %d" % self.position)
            if cipher.encrypted():
                if len(rest) < picture_stream.BLOCK:
                    return None
                length = picture_stream.sealed_length(cipher, rest[:picture_stream.BLOCK])
                if len(rest) < length:
                    return None
                return header + length, picture_stream.unwrap(cipher, rest[:length])
            if self.kind == PICTURE_CHANNEL:
                if len(rest) < 1:
                    return None
                little, big = (struct.unpack_from(order, self.data, self.position + 16)[0] for order in ("<I", ">I"))
                length = little if rest[0] in SCREEN_FORMATS else big
            else:
                if len(rest) < 5:
                    return None
                if rest[0] != AUDIO_MESSAGE:
                    raise ProjectorError("audio channel: no audio message at %d" % self.position)
                length = 5 + struct.unpack_from("<I", rest, 1)[0]
            if len(rest) < length:
                return None
            return header + length, rest[:length]
        except (picture_stream.StreamError, struct.error) as error:
            raise ProjectorError("%s channel at %d: %s" % ("picture" if self.kind == PICTURE_CHANNEL else "audio",
                                                            self.position, error))


class PanelPicture:
    """The projector's picture rebuilt from the picture channel: a screen
    format sets the frame, each chunk of a picture paints its rectangle."""

    def __init__(self, codec):
        self.codec = codec
        self.frame = None
        self.pictures = 0
        self.kinds = {}  # chunk kind -> count

    def apply(self, reader, body):
        if body[0] in SCREEN_FORMATS:
            words = reader.screen_format(body).split()
            width, height = int(words[2]), int(words[3])
            self.frame = Image.new("RGB", (width, height))
            return
        if self.frame is None:
            raise ProjectorError("a picture came before any screen format")
        description = reader.picture("-", body).split()
        self.pictures += 1
        for text, data in zip(description[3:], reader.last_chunks):
            kind, rectangle = text.split(":")[:2]
            left, top, width, height = (int(v) for v in rectangle.split(","))
            if kind == "T90":
                part = jpeg_picture(data)
            elif kind == "TB0":
                part = self.codec.decode(data)
            elif kind == "R":
                part = raw32_picture(data, width, height)
            else:
                raise ProjectorError("a %s chunk: not readable here" % kind)
            self.kinds[kind] = self.kinds.get(kind, 0) + 1
            self.frame.paste(part.crop((0, 0, width, height)), (left, top))


# ---------------------------------------------------------------- the projector

class Projector:
    """The session peer seen from the PC side: its command pipe, its reports
    and the data channels of the current session."""

    def __init__(self, folder, name, codec):
        self.folder = folder
        self.name = name
        self.codec = codec
        self.mark = 0  # report lines before the current session
        self.keys = None
        self.picture_channel = None
        self.audio_channel = None
        self.panel = PanelPicture(codec)
        self.audio_bytes = 0
        self.history = []  # (time, sound bytes, picture bytes) at each refresh
        self.known = set()  # dump paths of earlier sessions
        # When the peer last wrote out what it had received: what a refresh
        # reads had arrived by then, however long reading it takes here.
        self.dumped_at = None

    # ---- reports and commands
    def lines(self):
        try:
            with open(os.path.join(self.folder, "session.log"), encoding="utf-8", errors="replace") as handle:
                return handle.read().splitlines()
        except OSError:
            return []

    def tell(self, peer, line):
        """A command line to one of the peers ("search" or "session")."""
        with open(os.path.join(self.folder, peer + ".in"), "w", encoding="utf-8") as pipe:
            pipe.write(line + "\n")

    def new_session(self):
        """Forgets the channels read so far: the next session's are read."""
        lines = self.lines()
        self.mark = len(lines)
        for channel in (self.picture_channel, self.audio_channel):
            if channel is not None:
                self.known.add(channel.path)
        self.keys = None
        self.picture_channel = self.audio_channel = None
        self.panel = PanelPicture(self.codec)
        self.audio_bytes = 0
        self.history = []

    def session_lines(self):
        return self.lines()[self.mark:]

    def session_keys(self):
        if self.keys is None or not self.keys.ready():
            lines = self.session_lines()
            if not any(line.startswith("CONNECT ") for line in lines):
                return None
            self.keys = SessionKeys(lines)
            audio = [line.split()[-1] for line in lines if line.startswith("AUDIO ")]
            self.keys.audio_format = int(audio[-1], 16) if audio else None
        return self.keys if self.keys.ready() else None

    def dumps(self, limit=10.0):
        """Has the peer write out its channels; {channel kind: path} of this session."""
        before = len(self.lines())
        self.tell("session", "pcon " + self.name)
        end = time.monotonic() + limit
        while True:
            lines = self.lines()[before:]
            if any(line.startswith("PCON-END") for line in lines):
                self.dumped_at = time.monotonic()
                break
            if time.monotonic() > end:
                raise ProjectorError("the session peer did not report its channels within %.0f s" % limit)
            time.sleep(0.02)
        paths = {}
        for line in lines:
            if line.startswith("PCON-DUMP"):
                _, _, _, kind, path = line.split(" ", 4)
                if path not in self.known:
                    paths[int(kind)] = path
        return paths

    # ---- what arrived
    def refresh(self):
        """Reads what came since the last refresh; the picture channel's
        message bytes so far."""
        keys = self.session_keys()
        if keys is None:
            return 0
        paths = self.dumps()
        if self.picture_channel is None and PICTURE_CHANNEL in paths:
            self.picture_channel = DataChannel(paths[PICTURE_CHANNEL], PICTURE_CHANNEL, keys)
        if self.audio_channel is None and AUDIO_CHANNEL in paths:
            self.audio_channel = DataChannel(paths[AUDIO_CHANNEL], AUDIO_CHANNEL, keys)
        if self.picture_channel is not None:
            for body in self.picture_channel.messages():
                self.panel.apply(self.picture_channel.reader, body)
        if self.audio_channel is not None:
            for body in self.audio_channel.messages():
                if len(body) < 5 or body[0] != AUDIO_MESSAGE:
                    raise ProjectorError("audio channel: a message of type %02x" % (body[0] if body else -1))
                self.audio_bytes += len(body) - 5
        self.history.append((self.dumped_at, self.audio_bytes, self.picture_bytes()))
        return self.picture_bytes()

    def picture_bytes(self):
        return self.picture_channel.bytes if self.picture_channel is not None else 0


# ---------------------------------------------------------------- comparing pictures

def common_ratio(width, height):
    """The frame's shape as the PC rounds it to a common one."""
    divisor = math.gcd(width, height)
    a, b = width // divisor, height // divisor
    ratio = width / height
    for low, high, shape in ((0.6, 0.7, (2, 3)), (0.75, 0.84, (4, 5)), (0.84, 0.94, (8, 9)),
                             (1.15, 1.18, (21, 18)), (1.2, 1.4, (4, 3)), (1.5, 1.7, (8, 5)),
                             (1.7, 1.9, (16, 9)), (2.3, 2.4, (21, 9)), (2.5, 2.7, (8, 3))):
        if low <= ratio < high:
            return shape
    return a, b


def placed_on_panel(screen, frame_size):
    """The screen as the projector's frame shows it: margins that give it
    the frame's shape (whole multiples of the shape), black, the screen
    centred; then scaled to the frame."""
    width, height = screen.size
    a, b = common_ratio(*frame_size)
    margin_x = max(0, -(-a * height // b) - width)
    margin_x += (-(width + margin_x)) % a
    margin_y = max(0, -(-b * width // a) - height)
    margin_y += (-(height + margin_y)) % b
    canvas = Image.new("RGB", (width + margin_x, height + margin_y))
    canvas.paste(screen.convert("RGB"), (margin_x // 2, margin_y // 2))
    return canvas.resize(frame_size, Image.BILINEAR)


def screen_area(screen_size, frame_size, box):
    """Where a box of the screen (left, top, right, bottom) lies in the frame."""
    width, height = screen_size
    a, b = common_ratio(*frame_size)
    margin_x = max(0, -(-a * height // b) - width)
    margin_x += (-(width + margin_x)) % a
    margin_y = max(0, -(-b * width // a) - height)
    margin_y += (-(height + margin_y)) % b
    scale_x = frame_size[0] / (width + margin_x)
    scale_y = frame_size[1] / (height + margin_y)
    left, top, right, bottom = box
    return (round((left + margin_x // 2) * scale_x), round((top + margin_y // 2) * scale_y),
            round((right + margin_x // 2) * scale_x), round((bottom + margin_y // 2) * scale_y))


def psnr(first, second):
    """Peak signal-to-noise ratio of two pictures of one size, in dB."""
    difference = ImageChops.difference(first.convert("RGB"), second.convert("RGB"))
    mse = sum(value * value for value in ImageStat.Stat(difference).rms) / 3
    return float("inf") if mse == 0 else 10 * math.log10(255 * 255 / mse)


def mean_colour(picture, box):
    return tuple(round(v) for v in ImageStat.Stat(picture.crop(box)).mean[:3])
