"""The person at the PC of the window test, from outside the application:
X events with xdotool, the screen as a screenshot of the root window, a
window of changing colours (Xlib through ctypes) and a tone played into
the private sound server (pacat). Nothing here reaches into the process.
"""
import ctypes
import ctypes.util
import math
import os
import struct
import subprocess
import threading
import time

from PIL import ImageChops, ImageGrab

TOOL_LIMIT = 30.0


class DesktopError(Exception):
    pass


def tool_environment():
    """The environment of the X and sound tools: without the sanitizer
    runtime this interpreter may run with."""
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    return env


def run_tool(*args, limit=TOOL_LIMIT):
    try:
        result = subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                timeout=limit, env=tool_environment())
    except subprocess.TimeoutExpired:
        raise DesktopError("%s did not end within %.0f s" % (" ".join(args), limit))
    if result.returncode != 0:
        raise DesktopError("%s: %s" % (" ".join(args), result.stdout.strip()))
    return result.stdout


def wait_for(condition, limit, what, step=0.1):
    end = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise DesktopError("timed out after %.0f s waiting for %s" % (limit, what))
        time.sleep(step)


# ---------------------------------------------------------------- the screen

class Screen:
    """The root window of the private display, and screenshots of it kept
    in the output folder for whoever reads a failure."""

    def __init__(self, display, folder):
        self.display = display
        self.folder = folder
        self.saved = 0

    def grab(self, box=None):
        picture = ImageGrab.grab(xdisplay=self.display).convert("RGB")
        return picture.crop(box) if box else picture

    def save(self, name, picture=None):
        self.saved += 1
        path = os.path.join(self.folder, "%02d-%s.png" % (self.saved, name))
        (picture or self.grab()).save(path)
        return path

    def settled(self, box, still=0.6, limit=30.0, what="the window to settle"):
        """The picture of box once it stayed the same for `still` seconds."""
        def stable():
            first = self.grab(box)
            time.sleep(still)
            second = self.grab(box)
            return second if ImageChops.difference(first, second).getbbox() is None else None
        return wait_for(stable, limit, what, step=0)

    def changed(self, box, before, limit, what):
        """Waits until box differs from before, then until it settles."""
        wait_for(lambda: ImageChops.difference(self.grab(box), before).getbbox() is not None, limit, what)
        return self.settled(box, limit=limit, what=what)


def dense_band(counts, least):
    """The run of consecutive indexes whose counts reach `least` that holds
    the most, as (first, end); None when no count reaches it."""
    best, start, total, best_total = None, None, 0, 0
    for index, count in enumerate(list(counts) + [0]):
        if count >= least:
            if start is None:
                start, total = index, 0
            total += count
        elif start is not None:
            if total > best_total:
                best, best_total = (start, index), total
            start = None
    return best


def colour_box(picture, colour, tolerance=12, minimum=60, least=8):
    """The box of the largest area drawn in one colour: the band of rows
    with at least `least` such pixels that holds the most of them, and in
    it the band of such columns (stray pixels of that colour, as on the
    edges of text, are left out). None when fewer than `minimum` are found."""
    bands = []
    for band, value in zip(picture.split(), colour):
        bands.append(band.point(lambda v, value=value: 255 if abs(v - value) <= tolerance else 0))
    mask = ImageChops.multiply(ImageChops.multiply(bands[0], bands[1]), bands[2])
    width, height = mask.size
    rows = dense_band((mask.crop((0, y, width, y + 1)).histogram()[255] for y in range(height)), least)
    if rows is None:
        return None
    band = mask.crop((0, rows[0], width, rows[1]))
    columns = dense_band((band.crop((x, 0, x + 1, band.size[1])).histogram()[255] for x in range(width)), 1)
    if columns is None or band.histogram()[255] < minimum:
        return None
    return columns[0], rows[0], columns[1], rows[1]


# ---------------------------------------------------------------- the application's window

class AppWindow:
    """One top-level window found by its name; points are given relative to
    its top-left corner, as the window's own layout places its widgets."""

    def __init__(self, screen, name, limit):
        self.screen = screen
        self.name = name
        found = run_tool("xdotool", "search", "--sync", "--onlyvisible", "--name", "^%s$" % name, limit=limit)
        self.id = found.split()[0]

    def geometry(self):
        fields = dict(line.split("=", 1) for line in run_tool("xdotool", "getwindowgeometry", "--shell",
                                                               self.id).split())
        return int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]), int(fields["HEIGHT"])

    def box(self):
        x, y, width, height = self.geometry()
        return x, y, x + width, y + height

    def wait_size(self, width, height, limit):
        wait_for(lambda: self.geometry()[2:] == (width, height), limit,
                 "the window %s to be %dx%d" % (self.name, width, height))

    def picture(self):
        return self.screen.grab(self.box())

    def click(self, x, y):
        left, top, _, _ = self.box()
        # The pointer comes from outside the window, as a hand brings it:
        # a control made anew under a pointer that never moved would not
        # have seen it enter.
        run_tool("xdotool", "mousemove", "--sync", str(max(0, left - 20)), str(max(0, top - 20)))
        run_tool("xdotool", "mousemove", "--sync", str(left + x), str(top + y), "click", "1")

    def hover(self, x, y):
        left, top, _, _ = self.box()
        run_tool("xdotool", "mousemove", "--sync", str(left + x), str(top + y))

    def click_box(self, box):
        self.click((box[0] + box[2]) // 2, (box[1] + box[3]) // 2)

    def key(self, name):
        run_tool("xdotool", "key", "--window", self.id, name)

    def type(self, text):
        # A person's pace: each key pressed and released on its own.
        run_tool("xdotool", "type", "--delay", "120", text)

    def find(self, colour, what, limit=10.0, tolerance=12, still=0.3):
        """The box (window coordinates) of a control drawn in one colour,
        once it stays where it is (rows slide in, pages fade)."""
        def placed():
            first = colour_box(self.picture(), colour, tolerance)
            if first is None:
                return None
            time.sleep(still)
            return first if colour_box(self.picture(), colour, tolerance) == first else None
        return wait_for(placed, limit, what)


# ---------------------------------------------------------------- content that changes

class WindowAttributes(ctypes.Structure):
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("cursor", ctypes.c_ulong)]


OVERRIDE_REDIRECT = 1 << 9


class ColourWindow:
    """A plain window of one colour at a fixed place, whose colour the test
    changes, drawn by the X server itself (its background)."""

    def __init__(self, display, box):
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x = x
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultScreen.argtypes = [ctypes.c_void_p]
        x.XRootWindow.restype = ctypes.c_ulong
        x.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        x.XChangeWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_void_p]
        x.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
        for name in ("XMapRaised", "XClearWindow", "XDestroyWindow"):
            getattr(x, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XSetWindowBackground.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = x.XOpenDisplay(display.encode())
        if not self.display:
            raise DesktopError("cannot open the display " + display)
        root = x.XRootWindow(self.display, x.XDefaultScreen(self.display))
        left, top, right, bottom = box
        self.box = box
        self.window = x.XCreateSimpleWindow(self.display, root, left, top, right - left, bottom - top, 0, 0, 0)
        # Kept where it was asked to be, whatever manages windows.
        attributes = WindowAttributes(override_redirect=1)
        x.XChangeWindowAttributes(self.display, self.window, OVERRIDE_REDIRECT, ctypes.byref(attributes))
        x.XStoreName(self.display, self.window, b"Changing colours")
        x.XMapRaised(self.display, self.window)
        x.XSync(self.display, 0)

    def show(self, rgb):
        """Paints the colour and returns once the server has it."""
        self.x.XSetWindowBackground(self.display, self.window, rgb)
        self.x.XClearWindow(self.display, self.window)
        self.x.XSync(self.display, 0)
        return time.monotonic()

    def close(self):
        self.x.XDestroyWindow(self.display, self.window)
        self.x.XSync(self.display, 0)
        self.x.XCloseDisplay(self.display)


class Tone:
    """A sine tone played into the private sound server's default sink for
    as long as it runs (pacat fed at the sink's pace)."""

    RATE = 44100

    def __init__(self, server, frequency=440):
        self.process = subprocess.Popen(
            ["pacat", "--server=" + server, "--playback", "--format=s16le", "--rate=%d" % self.RATE,
             "--channels=2", "--latency-msec=100"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=tool_environment())
        # One second: a whole number of periods, so that the blocks join.
        samples = (int(9000 * math.sin(2 * math.pi * frequency * i / self.RATE)) for i in range(self.RATE))
        self.block = b"".join(struct.pack("<hh", s, s) for s in samples)
        self.running = True
        self.thread = threading.Thread(target=self.feed, daemon=True)
        self.thread.start()

    def feed(self):
        try:
            while self.running:
                self.process.stdin.write(self.block)
                self.process.stdin.flush()
        except (BrokenPipeError, ValueError, OSError):
            pass

    def alive(self):
        return self.process.poll() is None

    def error(self):
        return self.process.stderr.read().decode(errors="replace") if self.process.poll() is not None else ""

    def close(self):
        self.running = False
        try:
            self.process.stdin.close()
        except OSError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)
        self.thread.join(timeout=10)
