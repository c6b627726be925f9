"""What the end-to-end programs share: bounded waits, the peers' report files
and command pipe, drawing on the private X screen, a tone on the private
sound server, and the projector's view of the picture channel (the screen as
the projector rebuilds it from the pictures it was sent).

Runs inside the PC namespace made by e2e_harness.py, which hands the
folders and addresses over in LUMORA_E2E_* variables.
"""
import ctypes
import ctypes.util
import math
import os
import struct
import subprocess
import sys
import threading
import traceback
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
PEERS = os.environ.get("LUMORA_PEERS_DIR") or os.path.join(os.path.dirname(HERE), "peers")
sys.path.insert(0, PEERS)

SOURCE = os.path.dirname(os.path.dirname(HERE))
JPEG_DECODER = os.path.join(SOURCE, "tests", "Engine", "Mac", "CommonMac")
sys.path.insert(0, JPEG_DECODER)

DIR = os.environ.get("LUMORA_E2E_DIR", "")
PEER_ADDRESS = os.environ.get("LUMORA_E2E_PEER_ADDRESS", "")
PEER_NAME = os.environ.get("LUMORA_E2E_PEER_NAME", "")

# The private Xvfb's screen (e2e_harness.py starts it with this size).
SCREEN_WIDTH = 1024
SCREEN_HEIGHT = 768
BACKGROUND = 0x202020
RECTANGLE = (100, 80, 200, 120)  # left, top, width, height
RECTANGLE_COLOUR = 0xE01010

# Every wait of the programs is bounded by one of these.
SHORT = 10.0
LONG = 90.0

SKIP = 77


class Failure(Exception):
    pass


def python_host_asan_options(options):
    """AddressSanitizer options for a Python interpreter that hosts an
    instrumented library through a preloaded sanitizer runtime. Leak
    detection stays off there, and only there: the interpreter is not
    instrumented and keeps its own objects to the end of the process, so
    every report at its exit would be the interpreter's, never ours. Every
    C++ program of the suite runs with leak detection on."""
    kept = [o for o in (options or "").split(":") if o and not o.startswith("detect_leaks=")]
    return ":".join(kept + ["detect_leaks=0"])


def say(*parts):
    sys.stdout.write("e2e: " + " ".join(str(p) for p in parts) + "\n")
    sys.stdout.flush()


def under_harness():
    return bool(DIR and PEER_ADDRESS)


def wait_until(condition, limit, what):
    end = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("timed out after %.0f s waiting for %s" % (limit, what))
        time.sleep(0.05)


def check(condition, what):
    if not condition:
        raise Failure(what)
    say("ok:", what)


# ---------------------------------------------------------------- peers

class PeerLog:
    """One peer's report file, read from a mark onwards."""

    def __init__(self, name):
        self.path = os.path.join(DIR, name)
        self.mark = 0

    def lines(self, since_mark=True):
        try:
            with open(self.path, encoding="utf-8", errors="replace") as handle:
                text = handle.read()
        except OSError:
            return []
        lines = text.splitlines()
        return lines[self.mark:] if since_mark else lines

    def set_mark(self):
        self.mark = len(self.lines(since_mark=False))

    def find(self, prefix):
        return [line for line in self.lines() if line.startswith(prefix)]

    def wait(self, prefix, limit, what=None):
        return wait_until(lambda: self.find(prefix), limit, what or ("the peer's " + prefix))


class SessionPeer:
    """The session peer: its reports, its command pipe and its data channels
    (dumped to files that grow with the streams)."""

    def __init__(self):
        self.log = PeerLog("session.log")

    def command(self, line):
        with open(os.path.join(DIR, "session.in"), "w", encoding="utf-8") as pipe:
            pipe.write(line + "\n")

    def channels(self):
        """Has the peer write out its data channels; returns {channel kind: dump path}."""
        self.log.set_mark()
        self.command("pcon " + PEER_NAME)
        self.log.wait("PCON-END", SHORT)
        paths = {}
        for line in self.log.find("PCON-DUMP"):
            _, _, _order, channel, path = line.split(" ", 4)
            paths[int(channel)] = path
        return paths


class ChannelFile:
    """One dumped data channel, read on from where the last read ended. A
    channel opened again is another connection with a dump of its own: its
    stream is read from its start, as the projector reads each connection,
    never as the continuation of the one before."""

    def __init__(self):
        self.path = None
        self.data = b""
        self.position = 0

    def read_more(self, path):
        if path is None:
            return
        if path != self.path:
            self.path = path
            self.data = b""
            self.position = 0
            self.on_new_stream()
        with open(path, "rb") as handle:
            handle.seek(len(self.data))
            self.data += handle.read()

    def on_new_stream(self):
        pass


# ---------------------------------------------------------------- the screen

class Screen:
    """Draws on the private Xvfb's root window through Xlib."""

    def __init__(self):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultScreen.argtypes = [ctypes.c_void_p]
        self.x.XRootWindow.restype = ctypes.c_ulong
        self.x.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XCreateGC.restype = ctypes.c_void_p
        self.x.XCreateGC.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_void_p]
        self.x.XSetForeground.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong]
        self.x.XFillRectangle.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int,
                                          ctypes.c_int, ctypes.c_uint, ctypes.c_uint]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XFreeGC.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(os.environ["DISPLAY"].encode())
        if not self.display:
            raise Failure("cannot open the private display " + os.environ["DISPLAY"])
        self.root = self.x.XRootWindow(self.display, self.x.XDefaultScreen(self.display))
        self.gc = self.x.XCreateGC(self.display, self.root, 0, None)

    def fill(self, left, top, width, height, rgb):
        self.x.XSetForeground(self.display, self.gc, rgb)
        self.x.XFillRectangle(self.display, self.root, self.gc, left, top, width, height)
        self.x.XSync(self.display, 0)

    def close(self):
        self.x.XFreeGC(self.display, self.gc)
        self.x.XCloseDisplay(self.display)


# ---------------------------------------------------------------- sound

def play_tone(seconds=4.0, frequency=440.0):
    """Plays a sine tone to the default sink of the private server, in the
    background; returns the player process (ended by the caller)."""
    path = os.path.join(DIR, "tone.wav")
    rate = 44100
    frames = bytearray()
    for i in range(int(rate * seconds)):
        sample = int(12000 * math.sin(2 * math.pi * frequency * i / rate))
        frames += struct.pack("<hh", sample, sample)
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(frames))
    return subprocess.Popen(["paplay", "--server=" + os.environ["PULSE_SERVER"], path],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=tool_environment())


def tool_environment():
    """The environment for the sound tools: without the sanitizer runtime
    the interpreter may have been started with (the tools hang with it)."""
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    return env


def sound_server_state():
    """What the private sound server holds, for failure reports."""
    lines = []
    for words in (["info"], ["list", "short", "sinks"], ["list", "short", "sources"],
                  ["list", "short", "sink-inputs"], ["list", "short", "source-outputs"]):
        result = subprocess.run(["pactl", "--server=" + os.environ.get("PULSE_SERVER", "")] + words,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=SHORT,
                                env=tool_environment())
        lines.append(" ".join(words) + ": " + result.stdout.strip().replace("\n", " | "))
    return "\n  ".join(lines)


def end_process(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=SHORT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=SHORT)


# ---------------------------------------------------------------- the projector's picture and sound

STREAM_MAGIC = b"TZMB"
STREAM_HEADER = 20
IDENTIFIER_SIZE = 36
PICTURE_CHANNEL = 0
AUDIO_CHANNEL = 1


class PictureChannel(ChannelFile):
    """The projector's screen rebuilt from the picture channel in the
    clear: the screen format sets its size, each picture chunk paints its
    rectangle. Pixels are kept as 4 little-endian bytes, red at bit 16."""

    def __init__(self):
        super().__init__()
        self.width = self.height = 0
        self.pixels = None
        self.identifiers = []
        self.formats = []
        self.pictures = 0
        self.chunks = []  # (kind, left, top, width, height)

    def on_new_stream(self):
        # A new stream places its pictures by its own screen format.
        self.width = self.height = 0
        self.pixels = None

    def update(self, path):
        self.read_more(path)
        data = self.data
        while self.position + STREAM_HEADER < len(data):
            position = self.position
            if data[position:position + 4] != STREAM_MAGIC:
                raise Failure("picture channel: no stream header at %d" % position)
            first = data[position + STREAM_HEADER]
            little = struct.unpack_from("<I", data, position + 16)[0]
            big = struct.unpack_from(">I", data, position + 16)[0]
            length = little if first in (0xC8, 0xCC, 0xD0) and little < (1 << 16) else big
            end = position + STREAM_HEADER + length
            if end > len(data):
                break  # the message is still arriving
            body = data[position + STREAM_HEADER:end]
            if first == 0xD0 and length == 16:
                self.identifiers.append(body)
            elif first in (0xC8, 0xCC):
                self.on_format(body)
            else:
                self.on_picture(body)
            self.position = end

    def on_format(self, body):
        width, height = struct.unpack_from(">HH", body, 4)
        self.formats.append((width, height, body[8]))
        self.width, self.height = width, height
        self.pixels = bytearray(width * height * 4)

    def on_picture(self, body):
        if self.pixels is None:
            raise Failure("a picture came before any screen format")
        self.pictures += 1
        count = struct.unpack_from(">H", body, 2)[0]
        position = 4
        for _ in range(count):
            left, top, width, height = struct.unpack_from(">HHHH", body, position)
            marker = struct.unpack_from(">I", body, position + 8)[0]
            if marker == 7 and body[position + 12] in (0x90, 0xC0, 0xB0):
                control = body[position + 12]
                # Seven bits, seven bits, then eight: the low bits first.
                b1, b2, b3 = body[position + 13], body[position + 14], body[position + 15]
                size = (b1 & 0x7F) | ((b2 & 0x7F) << 7) | (b3 << 14)
                data = body[position + 16:position + 16 + size]
                position += 16 + size
                if control != 0x90:
                    raise Failure("picture chunk with control 0x%02x: not readable here" % control)
                self.chunks.append(("jpeg", left, top, width, height))
                self.paint_jpeg(left, top, width, height, data)
            elif marker == 0:
                depth = self.formats[-1][2] if self.formats else 32
                if depth != 32:
                    raise Failure("raw picture chunk of depth %d: not readable here" % depth)
                size = width * height * 4
                data = body[position + 12:position + 12 + size]
                position += 12 + size
                self.chunks.append(("raw", left, top, width, height))
                self.paint(left, top, [data[y * width * 4:(y + 1) * width * 4] for y in range(height)])
            else:
                raise Failure("picture chunk of an unknown form at %d" % position)

    def paint_jpeg(self, left, top, width, height, data):
        import jpeg_reference_decoder
        decoded_width, decoded_height, rgb = jpeg_reference_decoder.decode(data)
        rows = []
        for y in range(min(height, decoded_height)):
            line = rgb[y * decoded_width * 3:(y * decoded_width + min(width, decoded_width)) * 3]
            row = bytearray()
            for i in range(0, len(line), 3):
                row += bytes((line[i + 2], line[i + 1], line[i], 0))
            rows.append(bytes(row))
        self.paint(left, top, rows)

    def paint(self, left, top, rows):
        stride = self.width * 4
        for y, row in enumerate(rows):
            if top + y >= self.height or left >= self.width:
                break
            row = row[:(self.width - left) * 4]
            start = (top + y) * stride + left * 4
            self.pixels[start:start + len(row)] = row

    def pixel(self, x, y):
        start = (y * self.width + x) * 4
        return int.from_bytes(self.pixels[start:start + 3], "little")

    def screen_pixel(self, x, y, screen_width, screen_height):
        """The pixel that shows screen point (x, y): the screen is scaled
        into the picture keeping its shape, centred."""
        scale = min(self.width / screen_width, self.height / screen_height)
        left = (self.width - screen_width * scale) / 2
        top = (self.height - screen_height * scale) / 2
        return self.pixel(int(left + x * scale), int(top + y * scale))


class AudioChannel(ChannelFile):
    """The audio channel in the clear: the identifier, then messages of
    0xC9, a little-endian byte count and 16-bit PCM."""

    def __init__(self):
        super().__init__()
        self.identifier = None
        self.messages = 0
        self.loudest = 0  # the largest sample magnitude since the last mark

    def on_new_stream(self):
        self.identifier = None

    def update(self, path):
        self.read_more(path)
        data = self.data
        if self.identifier is None:
            if len(data) < IDENTIFIER_SIZE:
                return
            self.identifier = data[:IDENTIFIER_SIZE]
            self.position = IDENTIFIER_SIZE
        while self.position + 5 <= len(data):
            if data[self.position] != 0xC9:
                raise Failure("audio channel: no audio message at %d" % self.position)
            count = struct.unpack_from("<I", data, self.position + 1)[0]
            end = self.position + 5 + count
            if end > len(data):
                break
            pcm = data[self.position + 5:end - (count % 2)]
            if pcm:
                samples = struct.unpack("<%dh" % (len(pcm) // 2), pcm)
                self.loudest = max(self.loudest, max(abs(v) for v in samples))
            self.messages += 1
            self.position = end

    def mark(self):
        self.messages = 0
        self.loudest = 0


def close_to(rgb, expected, tolerance=48):
    r, g, b = (rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255
    er, eg, eb = (expected >> 16) & 255, (expected >> 8) & 255, expected & 255
    return abs(r - er) <= tolerance and abs(g - eg) <= tolerance and abs(b - eb) <= tolerance


class Projector:
    """What the projector received, read on at every refresh."""

    def __init__(self):
        self.peer = SessionPeer()
        self.pictures = PictureChannel()
        self.audio = AudioChannel()

    def refresh(self):
        paths = self.peer.channels()
        self.pictures.update(paths.get(PICTURE_CHANNEL))
        self.audio.update(paths.get(AUDIO_CHANNEL))
        return self

    def shows_rectangle(self):
        self.refresh()
        p = self.pictures
        if p.pixels is None or p.pictures == 0:
            return False
        left, top, width, height = RECTANGLE
        inside = p.screen_pixel(left + width // 2, top + height // 2, SCREEN_WIDTH, SCREEN_HEIGHT)
        outside = p.screen_pixel(left + width + 300, top + height + 300, SCREEN_WIDTH, SCREEN_HEIGHT)
        return close_to(inside, RECTANGLE_COLOUR) and close_to(outside, BACKGROUND)

    def draw_and_wait_for_rectangle(self, screen):
        screen.fill(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, BACKGROUND)
        screen.fill(*RECTANGLE, RECTANGLE_COLOUR)
        wait_until(self.shows_rectangle, LONG, "the rectangle in the projector's rebuilt picture")
        check(self.pictures.identifiers, "the picture channel opened with its identifier")
        check(self.pictures.formats, "the projector received a screen format %s" % (self.pictures.formats[-1:],))
        say("pictures:", self.pictures.pictures, "chunks:", len(self.pictures.chunks),
            "kinds:", sorted({c[0] for c in self.pictures.chunks}))
        check(True, "the rectangle drawn on the screen shows in the rebuilt picture")

    def wait_for_tone(self, start_tone):
        self.refresh()
        self.audio.mark()
        tone = start_tone()
        try:
            def loud():
                self.refresh()
                return self.audio.messages > 0 and self.audio.loudest > 2000
            wait_until(loud, LONG, "audio messages carrying the tone")
        except Failure:
            say("sound server:", sound_server_state())
            say("player:", tone.poll(), tone.stderr.read().decode(errors="replace") if tone.poll() is not None else "")
            raise
        finally:
            end_process(tone)
        check(self.audio.identifier is not None, "the audio channel opened with its identifier")
        check(True, "audio messages carry the tone (%d messages, peak %d)" % (self.audio.messages, self.audio.loudest))

    def wait_for_waiting_image(self):
        before = self.pictures.pictures

        def waiting():
            self.refresh()
            p = self.pictures
            left, top, width, height = RECTANGLE
            return p.pictures > before and not close_to(
                p.screen_pixel(left + width // 2, top + height // 2, SCREEN_WIDTH, SCREEN_HEIGHT), RECTANGLE_COLOUR)

        wait_until(waiting, LONG, "the waiting image in place of the screen")
        check(True, "the waiting image replaced the screen (%d pictures)" % self.pictures.pictures)


def run_main(body):
    """Runs a program body: exit 0 when it passes, 1 with the reason when
    not, 77 when it cannot run here."""
    if not under_harness():
        say("SKIPPED: not started by e2e_harness.py (no private hosts)")
        return SKIP
    try:
        body()
    except Failure as failure:
        say("FAILED:", failure)
        return 1
    except Exception:  # noqa: BLE001 - any fault of the run is a failure with its trace
        say("FAILED:", traceback.format_exc())
        return 1
    say("PASSED")
    return 0


def run_in_thread_with_limit(function, limit, what):
    """Runs a call that might block on another thread, bounded in time."""
    result = {}

    def target():
        result["value"] = function()

    thread = threading.Thread(target=target, daemon=True)
    thread.start()
    thread.join(limit)
    if thread.is_alive():
        raise Failure("%s did not return within %.0f s" % (what, limit))
    return result.get("value")
