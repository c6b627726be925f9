#!/usr/bin/env python3
"""End-to-end picture latency: from a change drawn on the PC's screen (XSync
returned) to the projector receiving the last byte of the picture that
carries it, through the real engine and its capture cycle.

The hosts are tests/e2e/e2e_harness.py's: a PC and a projector network
namespace joined by a veth pair, a private 1920 x 1080 Xvfb and PulseAudio
server on the PC side, the projector peers (a current projector with a
1280 x 800 panel) on the other. The engine runs in a driver process inside
the PC namespace, loaded with ctypes as tests/e2e/engine_road.py loads it,
and is connected to the peer; the same process draws the scenes.

Every change drawn also paints a 48 x 48 marker in the screen's top left
corner in a colour that counts the changes (64 colours, far apart so that
lossy pictures still tell them). The session peer notes when each read of
the picture connection returned (CLOCK_MONOTONIC, as the drawer's clock:
the namespaces share it); afterwards the picture stream is decoded as the
projector would, and the marker's colour in each picture names the newest
change it carries. A change's latency is the arrival of the first picture
carrying it or a later change: a change drawn over before the capture took
it is shown by the picture of the later one, as a viewer would see it.

Scenes, each drawn at 60 changes a second on average (jittered gaps): scrolling text, a moving window,
and a 640 x 360 region repainted on every change (a video).

Usage:
  latency_e2e.py --engine LIB --codec LIB [--smoke] [--cores LIST]... [--seconds S] [--preload LIB]
      runs every scene at each core setting (default: all cores, then
      taskset 0,1 on the engine's process); without --smoke writes the
      table to bench/results/latency_e2e.md; --preload names the
      AddressSanitizer runtime the driver needs when the libraries are
      instrumented (a smoke run from a sanitizer tree)
  latency_e2e.py --drive ...   (the driver, started inside the PC namespace)

Exit status 77 (skipped) where the namespaces, Xvfb or sound server cannot
be had; 1 when a run fails or, under --smoke, a scene got no picture.
"""
import argparse
import bisect
import ctypes
import datetime
import json
import math
import os
import platform
import random
import signal
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
E2E = os.path.join(SOURCE, "tests", "e2e")
PEERS = os.path.join(SOURCE, "tests", "peers")
sys.path.insert(0, E2E)
sys.path.insert(0, PEERS)

SKIP = 77
SCREEN = (1920, 1080)
MARKER = (0, 0, 48, 48)  # left, top, width, height
LEVELS = (0, 85, 170, 255)
PALETTE = [(r << 16) | (g << 8) | b for r in LEVELS for g in LEVELS for b in LEVELS]
# Largest error of one colour channel still read as a palette colour.
MARKER_TOLERANCE = 40
CHANGES_PER_SECOND = 60
# Each gap between changes is drawn from [1 - JITTER, 1 + JITTER] times the
# mean: at a fixed rate the changes would keep one phase to the capture
# cycle (60 a second against about 30) and the figures would tell that
# phase rather than the wait for the next capture.
JITTER = 0.5
# Asking the peer to write out what it received this often keeps its
# buffers within their bound.
DUMP_PERIOD = 0.25
# The capture thread's shortest cycle when no quality control sets the rate.
CAPTURE_CYCLE_MS = 33
GOAL_P50_MS = CAPTURE_CYCLE_MS + 15
GOAL_P99_MS = 70
GOAL_VIDEO_FPS = 30
# What arrives after a scene's last change still counts for it.
SETTLE = 0.6


# ---------------------------------------------------------------- the screen (driver)

def palette_index(rgb):
    """The palette entry a marker colour shows, or None when none is near."""
    best = min(range(len(PALETTE)), key=lambda i: max(abs(((PALETTE[i] >> s) & 255) - c)
                                                       for s, c in zip((16, 8, 0), rgb)))
    error = max(abs(((PALETTE[best] >> s) & 255) - c) for s, c in zip((16, 8, 0), rgb))
    return best if error <= MARKER_TOLERANCE else None


def make_screen():
    import e2e_common as e2e

    class BenchScreen(e2e.Screen):
        """The private screen with what the scenes draw: copies, text,
        windows and images."""

        def __init__(self):
            super().__init__()
            x = self.x
            x.XCopyArea.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_int]
            x.XDrawString.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_char_p, ctypes.c_int]
            x.XCreateSimpleWindow.restype = ctypes.c_ulong
            x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                              ctypes.c_ulong]
            for name in ("XMapRaised", "XDestroyWindow", "XClearWindow"):
                getattr(x, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
            x.XMoveWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int]
            x.XSetWindowBackground.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
            x.XDefaultVisual.restype = ctypes.c_void_p
            x.XDefaultVisual.argtypes = [ctypes.c_void_p, ctypes.c_int]
            x.XDefaultDepth.argtypes = [ctypes.c_void_p, ctypes.c_int]
            x.XCreateImage.restype = ctypes.c_void_p
            x.XCreateImage.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_int]
            x.XPutImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint]
            self.number = x.XDefaultScreen(self.display)
            self.images = []  # (XImage, the pixels it points at)

        def colour(self, rgb):
            self.x.XSetForeground(self.display, self.gc, rgb)

        def rectangle(self, left, top, width, height, rgb, drawable=None):
            self.colour(rgb)
            self.x.XFillRectangle(self.display, drawable or self.root, self.gc, left, top, width, height)

        def sync(self):
            self.x.XSync(self.display, 0)

        def background(self, rgb):
            self.x.XSetWindowBackground(self.display, self.root, rgb)
            self.x.XClearWindow(self.display, self.root)

        def image(self, pixels, width, height):
            """An image of 32-bit pixels (blue, green, red, unused) to put."""
            buffer = ctypes.create_string_buffer(pixels, len(pixels))
            image = self.x.XCreateImage(self.display, self.x.XDefaultVisual(self.display, self.number),
                                        self.x.XDefaultDepth(self.display, self.number), 2, 0, buffer, width,
                                        height, 32, 0)
            if not image:
                raise RuntimeError("XCreateImage failed")
            self.images.append((image, buffer))
            return image

        def put(self, image, left, top, width, height):
            self.x.XPutImage(self.display, self.root, self.gc, image, 0, 0, left, top, width, height)

    return BenchScreen()


class ScrollingText:
    name = "scrolling text"
    AREA = (160, 120, 1600, 840)
    STEP = 4
    LINE = 20
    WORDS = ("capture", "latency", "projector", "frame", "scroll", "window", "panel", "marker", "cycle", "engine")

    def setup(self, screen):
        left, top, width, height = self.AREA
        screen.rectangle(left, top, width, height, 0xFFFFFF)
        for row in range(height // self.LINE):
            self.text(screen, top + row * self.LINE, row)
        self.count = 0

    def text(self, screen, top, number):
        line = ("%05d " % number + " ".join(self.WORDS[(number + i) % len(self.WORDS)] for i in range(24))).encode()
        screen.colour(0x000000)
        screen.x.XDrawString(screen.display, screen.root, screen.gc, self.AREA[0] + 8, top + self.LINE - 6, line,
                             len(line))

    def step(self, screen):
        left, top, width, height = self.AREA
        screen.x.XCopyArea(screen.display, screen.root, screen.root, screen.gc, left, top + self.STEP, width,
                           height - self.STEP, left, top)
        screen.rectangle(left, top + height - self.STEP, width, self.STEP, 0xFFFFFF)
        self.count += 1
        if self.count % (self.LINE // self.STEP) == 0:
            self.text(screen, top + height - self.LINE, 1000 + self.count)

    def teardown(self, screen):
        screen.rectangle(*self.AREA, 0x3A6EA5)


class MovingWindow:
    name = "moving window"
    SIZE = (800, 600)
    SPEED = (6, 3)
    BOUNDS = (0, 60, SCREEN[0], SCREEN[1])  # clear of the marker

    def setup(self, screen):
        width, height = self.SIZE
        self.position = [200, 200]
        self.speed = list(self.SPEED)
        self.window = screen.x.XCreateSimpleWindow(screen.display, screen.root, self.position[0], self.position[1],
                                                   width, height, 1, 0x000000, 0xE8E8E8)
        screen.x.XMapRaised(screen.display, self.window)
        screen.sync()
        screen.rectangle(0, 0, width, 28, 0x2B579A, self.window)
        for row in range(12):
            for column in range(8):
                screen.rectangle(20 + column * 96, 48 + row * 44, 80, 32,
                                 PALETTE[(row * 8 + column) % len(PALETTE)], self.window)

    def step(self, screen):
        for axis in (0, 1):
            low, high = self.BOUNDS[axis], self.BOUNDS[axis + 2] - self.SIZE[axis]
            moved = self.position[axis] + self.speed[axis]
            if not low <= moved <= high:
                self.speed[axis] = -self.speed[axis]
                moved = self.position[axis] + self.speed[axis]
            self.position[axis] = moved
        screen.x.XMoveWindow(screen.display, self.window, *self.position)

    def teardown(self, screen):
        screen.x.XDestroyWindow(screen.display, self.window)


class VideoRegion:
    name = "video 640x360"
    AREA = (640, 360, 640, 360)
    FRAMES = 24
    PAN = 8  # pixels the picture moves per frame

    def setup(self, screen):
        from PIL import Image
        left, top, width, height = self.AREA
        wide = (width + self.FRAMES * self.PAN, height)
        red = Image.linear_gradient("L").resize(wide)
        green = Image.effect_noise(wide, 30)
        blue = Image.radial_gradient("L").resize(wide)
        source = Image.merge("RGB", (red, green, blue))
        self.images = [screen.image(source.crop((i * self.PAN, 0, i * self.PAN + width, height)).tobytes(
            "raw", "BGRX"), width, height) for i in range(self.FRAMES)]
        self.count = 0

    def step(self, screen):
        screen.put(self.images[self.count % self.FRAMES], *self.AREA)
        self.count += 1

    def teardown(self, screen):
        screen.rectangle(*self.AREA, 0x3A6EA5)


# ---------------------------------------------------------------- the projector's side (driver)

class PictureReader:
    """The picture channel as the peer dumped it, decoded message by message:
    (end position in the stream, marker palette index or None) of every
    picture. Reads the dump a bounded piece at a time so that long streams
    cost no more than short ones per message."""

    PIECE = 4 << 20

    def __init__(self, projector, projector_screen):
        self.projector = projector
        self.pj = projector_screen
        self.channel = None
        self.panel = projector_screen.PanelPicture(projector.codec)
        self.pictures = []
        self.marker_box = None

    def collect(self):
        keys = self.projector.session_keys()
        if keys is None:
            return
        paths = self.projector.dumps()
        if self.channel is None and self.pj.PICTURE_CHANNEL in paths:
            self.channel = self.pj.DataChannel(paths[self.pj.PICTURE_CHANNEL], self.pj.PICTURE_CHANNEL, keys)
            self.channel.base = 0
            self.channel.read_more = lambda: self.read_piece(self.channel)
        if self.channel is None:
            return
        while True:
            before = self.channel.base + self.channel.position
            for body in self.channel.messages():
                self.on_message(self.channel.base + self.channel.position, body)
                if self.channel.position > self.PIECE:
                    self.channel.data = self.channel.data[self.channel.position:]
                    self.channel.base += self.channel.position
                    self.channel.position = 0
            if self.channel.base + self.channel.position == before:
                return

    def read_piece(self, channel):
        with open(channel.path, "rb") as handle:
            handle.seek(channel.base + len(channel.data))
            channel.data += handle.read(self.PIECE)

    def on_message(self, end, body):
        before = self.panel.pictures
        self.panel.apply(self.channel.reader, body)
        if self.panel.pictures == before:
            return  # a screen format
        frame = self.panel.frame
        if self.marker_box is None or self.marker_box[0] != frame.size:
            left, top, width, height = MARKER
            box = self.pj.screen_area(SCREEN, frame.size, (left, top, left + width, top + height))
            # The middle of the marker: its edges blend with what is around.
            inset = (box[2] - box[0]) // 4
            self.marker_box = (frame.size, (box[0] + inset, box[1] + inset, box[2] - inset, box[3] - inset))
        colour = self.pj.mean_colour(frame, self.marker_box[1])
        self.pictures.append((end, palette_index(colour)))


def arrival_times(dump_path):
    """(stream positions, arrival times in ns) of the peer's reads."""
    positions, times = [], []
    with open(dump_path + ".arrivals", encoding="ascii") as handle:
        for line in handle:
            position, when = line.split()
            positions.append(int(position))
            times.append(int(when))
    return positions, times


def carried_frames(pictures, positions, times, changes):
    """(arrival ns, newest change index) of every picture whose marker names
    a change, in arrival order. A colour names the newest change of that
    colour drawn before the picture arrived."""
    change_times = [t for t, _ in changes]
    frames = []
    for end, colour in pictures:
        if colour is None:
            continue
        at = bisect.bisect_left(positions, end)
        if at == len(positions):
            raise RuntimeError("no arrival time for stream position %d" % end)
        arrival = times[at]
        drawn = bisect.bisect_right(change_times, arrival) - 1
        # Within one round of the palette only one change has this colour.
        named = [i for i in range(drawn, max(-1, drawn - len(PALETTE)), -1) if i % len(PALETTE) == colour]
        if named:
            frames.append((arrival, named[0]))
    return frames


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[max(0, math.ceil(fraction * len(ordered)) - 1)]


def scene_figures(scene, changes, frames):
    """Latencies of the scene's measured changes, its frame rate."""
    start, end = scene["measured"]
    latencies = {}
    delivered = -1
    carrying = []  # arrivals of pictures that brought a newer change
    for arrival, newest in frames:
        if newest <= delivered:
            continue
        for index in range(delivered + 1, newest + 1):
            latencies[index] = arrival - changes[index][0]
        delivered = newest
        carrying.append(arrival)
    measured = [index for t, index in changes if start <= t < end]
    values = [latencies[i] / 1e6 for i in measured if i in latencies]
    in_window = [a for a in carrying if start <= a < end]
    gaps = [(b - a) / 1e6 for a, b in zip(in_window, in_window[1:])]
    seconds = (end - start) / 1e9
    return {
        "scene": scene["name"], "changes": len(measured), "delivered": len(values),
        "min_ms": min(values) if values else None,
        "p50_ms": percentile(values, 0.5) if values else None,
        "p99_ms": percentile(values, 0.99) if values else None,
        "fps": len(in_window) / seconds if seconds > 0 else 0.0,
        "cycle_ms": percentile(gaps, 0.5) if gaps else None,
    }


# ---------------------------------------------------------------- the driver

def connect(engine, e2e, engine_road):
    settings = os.path.join(e2e.DIR, "settings")
    os.makedirs(settings, exist_ok=True)
    e2e.check(engine.initialize(settings) == 0, "Engine_Initialize returns 0")
    e2e.check(engine.lib.Engine_SetTRVNetworkEnv(engine.engine, engine_road.NETWORK_ENV_INIT, -1) == 0,
              "Engine_SetTRVNetworkEnv(INIT, -1) returns 0")
    e2e.check(engine.start_search(engine.engine, False, 0, engine.search_callback, None) == 0,
              "Engine_StartSearchProjector returns 0")
    e2e.wait_until(lambda: engine.events.snapshot("search_end"), e2e.LONG, "the search end event")
    found = [pid for pid, name, _ in engine.events.snapshot("found") if name == e2e.PEER_NAME]
    e2e.check(found, "the search found the projector")
    e2e.check(engine.connect(found[0], "Latency Bench") == 0, "Engine_ConnectProjectorEx returns 0")
    e2e.wait_until(lambda: [e for e in engine.events.snapshot("status") if e[0] == 1], e2e.LONG,
                   "the connect-success event (1)")


def draw_scene(screen, scene, seconds, warmup, changes, projector):
    """Draws the scene's changes at a steady rate; returns its measured window."""
    scene.setup(screen)
    screen.sync()
    period = 1.0 / CHANGES_PER_SECOND
    gaps = random.Random(len(changes))
    begin = time.monotonic()
    measured_from = begin + warmup
    end = measured_from + seconds
    next_change = begin
    next_dump = begin
    while True:
        now = time.monotonic()
        if now >= end:
            break
        if now < next_change:
            time.sleep(next_change - now)
        scene.step(screen)
        index = len(changes)
        screen.rectangle(*MARKER, PALETTE[index % len(PALETTE)])
        screen.sync()
        changes.append((time.monotonic_ns(), index))
        next_change = max(next_change + period * gaps.uniform(1 - JITTER, 1 + JITTER), time.monotonic() - period)
        if time.monotonic() >= next_dump:
            projector.tell("session", "pcon " + projector.name)
            next_dump += DUMP_PERIOD
    settle_until = time.monotonic() + SETTLE
    while time.monotonic() < settle_until:
        projector.tell("session", "pcon " + projector.name)
        time.sleep(DUMP_PERIOD)
    scene.teardown(screen)
    screen.sync()
    return {"name": scene.name, "measured": (int(measured_from * 1e9), int(end * 1e9))}


def drive(arguments):
    import e2e_common as e2e
    import engine_road
    import projector_screen as pj

    engine = engine_road.Engine(arguments.engine)
    screen = make_screen()
    projector = pj.Projector(e2e.DIR, e2e.PEER_NAME, pj.ImageCodec(arguments.codec))
    reader = PictureReader(projector, pj)
    try:
        screen.background(0x3A6EA5)
        screen.rectangle(*MARKER, PALETTE[len(PALETTE) - 1])
        screen.sync()
        connect(engine, e2e, engine_road)

        def first_picture():
            reader.collect()
            return reader.pictures

        e2e.wait_until(first_picture, e2e.LONG, "the first picture at the projector")
        changes = []
        scenes = [draw_scene(screen, scene, arguments.seconds, arguments.warmup, changes, projector)
                  for scene in (ScrollingText(), MovingWindow(), VideoRegion())]
    finally:
        screen.close()
        if engine.engine:
            engine.lib.Engine_DisConnectProjector(engine.engine, None, 0)
            e2e.run_in_thread_with_limit(lambda: engine.lib.Engine_Destroy(engine.engine), e2e.LONG,
                                         "Engine_Destroy")
            engine.lib.Engine_DeleteIEngineInst(engine.engine)
            engine.engine = None
    reader.collect()
    formats = reader.panel.frame.size if reader.panel.frame is not None else None
    positions, times = arrival_times(reader.channel.path)
    frames = carried_frames(reader.pictures, positions, times, changes)
    results = {
        "panel": formats, "pictures": len(reader.pictures), "kinds": reader.panel.kinds,
        "unread_markers": sum(1 for _, colour in reader.pictures if colour is None),
        "scenes": [scene_figures(scene, changes, frames) for scene in scenes],
    }
    with open(arguments.out, "w", encoding="utf-8") as handle:
        json.dump(results, handle)
    return 0


# ---------------------------------------------------------------- the runner

def load_average():
    with open("/proc/loadavg", encoding="ascii") as handle:
        return float(handle.read().split()[0])


def run_once(arguments, cores):
    """One run on fresh hosts; (exit status, results or None)."""
    import e2e_harness
    hosts = e2e_harness.Hosts(no_pulse=False, keep=None, preload=arguments.preload, screen="%dx%d" % SCREEN)
    out = tempfile.NamedTemporaryFile(prefix="latency-e2e-", suffix=".json", delete=False)
    out.close()
    status = 1
    try:
        hosts.make_network()
        hosts.start_xvfb()
        hosts.start_pulse()
        hosts.start_peers(lifetime=arguments.seconds * 3 + 300, capabilities=e2e_harness.CURRENT_PROJECTOR,
                          session_options={"pcon_arrivals": True})
        command = ["taskset", "-c", cores] if cores != "all" else []
        command += [sys.executable, os.path.abspath(__file__), "--drive", "--engine", arguments.engine,
                    "--codec", arguments.codec, "--seconds", str(arguments.seconds), "--warmup",
                    str(arguments.warmup), "--out", out.name]
        status = hosts.run_command(command)
    except SystemExit as ended:
        status = ended.code
    except Exception as error:  # noqa: BLE001 - reported, then everything is ended
        print("latency_e2e: FAILED:", error, flush=True)
        status = 1
    finally:
        if status not in (0, SKIP):
            hosts.dump()
        hosts.close()
    results = None
    if status == 0:
        with open(out.name, encoding="utf-8") as handle:
            results = json.load(handle)
    os.unlink(out.name)
    return status, results


def figure(value, digits=1):
    return "-" if value is None else ("%.*f" % (digits, value))


def verdict(row):
    if row["p50_ms"] is None:
        return "no pictures"
    misses = []
    if row["p50_ms"] > GOAL_P50_MS:
        misses.append("p50")
    if row["p99_ms"] > GOAL_P99_MS:
        misses.append("p99")
    if row["scene"].startswith("video") and row["fps"] < GOAL_VIDEO_FPS:
        misses.append("fps")
    return "met" if not misses else "missed: " + ", ".join(misses)


def table(runs):
    lines = ["| cores | load (1 min) before, after | scene | changes (delivered) | min ms | p50 ms | p99 ms | "
             "fps | picture spacing p50 ms | goal |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    for cores, load, results in runs:
        for row in results["scenes"]:
            lines.append("| %s | %.2f, %.2f | %s | %d (%d) | %s | %s | %s | %s | %s | %s |" % (
                cores, load[0], load[1], row["scene"], row["changes"], row["delivered"], figure(row["min_ms"]),
                figure(row["p50_ms"]),
                figure(row["p99_ms"]), figure(row["fps"]), figure(row["cycle_ms"]), verdict(row)))
    return "\n".join(lines)


def report(arguments, runs):
    kinds = sorted({kind for _, _, results in runs for kind in results["kinds"]})
    panel = runs[0][2]["panel"]
    return "\n".join([
        "# latency_e2e",
        "",
        "From a change drawn on the PC's screen (XSync returned) to the projector's last byte of the picture",
        "carrying it: the real engine in a PC network namespace, the projector peer (a current projector,",
        "AES, %s) in a second one over a veth pair, a private %dx%d Xvfb, %s panel frames." % (
            "/".join(kinds), SCREEN[0], SCREEN[1], "x".join(str(v) for v in panel) if panel else "no"),
        "Each scene draws %d changes a second for %.0f s after %.0f s of warm-up." % (
            CHANGES_PER_SECOND, arguments.seconds, arguments.warmup),
        "Capture interval in force: the capture thread's %d ms shortest cycle (no quality control); the" % (
            CAPTURE_CYCLE_MS),
        "picture spacing column is the cycle as observed at the projector.",
        "Goal: p50 <= %d ms (capture interval + 15 ms), p99 <= %d ms, the video region >= %d fps." % (
            GOAL_P50_MS, GOAL_P99_MS, GOAL_VIDEO_FPS),
        "",
        "| date | machine | cores |",
        "|---|---|---|",
        "| %s | %s, %s | %d |" % (datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d"),
                                  platform.machine(), cpu_model(), os.cpu_count()),
        "",
        "'cores 0,1' runs the engine's process (which also draws the scenes) under taskset -c 0,1; Xvfb",
        "and the peer stay unpinned. 'min' is the fastest change: a capture just after it, then the",
        "engine's scaling, encoding and sending.",
        "The machine is shared with other work: the load beside each run is the 1-minute load average.",
        "",
        table(runs),
        "",
    ])


def cpu_model():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as handle:
            for line in handle:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown"


def run_all(arguments):
    if not os.path.exists(arguments.engine) or not os.path.exists(arguments.codec):
        print("latency_e2e: no engine or codec library at %s, %s" % (arguments.engine, arguments.codec))
        return 1
    if arguments.smoke:
        # Long enough for a few pictures of each scene on two busy cores: the
        # hosts' start takes most of the run.
        arguments.seconds, arguments.warmup = 0.5, 0.25
    core_settings = arguments.cores or (["all"] if arguments.smoke else ["all", "0,1"])
    print("latency_e2e: capture interval in force: %d ms (the capture thread's shortest cycle)" % CAPTURE_CYCLE_MS,
          flush=True)
    runs = []
    for cores in core_settings:
        before = load_average()
        status, results = run_once(arguments, cores)
        if status == SKIP:
            print("latency_e2e: SKIPPED: the private hosts cannot be made here (see above)")
            return SKIP
        if status != 0:
            print("latency_e2e: the run at cores %s failed (%d)" % (cores, status))
            return 1
        runs.append((cores, (before, load_average()), results))
        print(table([runs[-1]]), flush=True)
        if arguments.smoke:
            empty = [row["scene"] for row in results["scenes"] if not row["delivered"]]
            if empty:
                print("latency_e2e: no change of %s reached the projector" % ", ".join(empty))
                return 1
    if not arguments.smoke:
        path = os.path.join(HERE, "results", "latency_e2e.md")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(report(arguments, runs))
        print("latency_e2e: wrote", path)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--engine", required=True, help="the engine library (KDL_ZEVI)")
    parser.add_argument("--codec", required=True, help="the image codec library (libZvq)")
    parser.add_argument("--smoke", action="store_true", help="a few frames of each scene, no table written")
    parser.add_argument("--cores", action="append", help="'all' or a taskset list for the engine's process")
    parser.add_argument("--seconds", type=float, default=15.0, help="measured seconds per scene")
    parser.add_argument("--warmup", type=float, default=2.0, help="seconds drawn before measuring")
    parser.add_argument("--preload", help="a library the driver runs with preloaded (the sanitizer runtime)")
    parser.add_argument("--drive", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--out", help=argparse.SUPPRESS)
    arguments = parser.parse_args()
    if arguments.drive:
        import e2e_common as e2e
        return e2e.run_main(lambda: drive(arguments))

    def ended_from_outside(number, _frame):
        raise SystemExit(128 + number)

    signal.signal(signal.SIGTERM, ended_from_outside)
    signal.signal(signal.SIGINT, ended_from_outside)
    return run_all(arguments)


if __name__ == "__main__":
    sys.exit(main())
