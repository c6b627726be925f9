#!/usr/bin/env python3
"""The application's window driven as a person drives it, against the demo
projector of run.sh: started by

  run.sh --projector --screen 1920x1080 --drive python3 app_window_road.py [--codec LIB]

(see tests/e2e/e2e.cmake), which starts the application from a fresh
profile inside the PC namespace with a private PulseAudio server and Xvfb,
and the projector peers in the projector namespace. Everything here works
from outside the process: X events (xdotool), screenshots of the root
window, the application's log, a window of changing colours and a tone, and
on the projector's side the session peer's channel dumps.

The road:
 1. the first-run pages (agree, decline the survey, next, done);
 2. settings: keep running switched on and off, the login item following
    each time; sharing on connection off, so that Share and Stop show;
 3. the printed connection code typed into the code field; Connect; Share;
 4. the projector's rebuilt picture against the screen (placed and scaled
    as the PC places it on the 1280 x 800 panel): PSNR after 2 s without
    change, then each colour change seen within 1 s;
 5. sound bytes at the rate of the format announced in 257;
 6. Stop (no picture bytes from 1 s after it until Share), Share, Disconnect
    (back to the code entry);
 7. the same by the projector's address, typed as digits and dots;
 8. once more by code with the projector offering only counter mode.
Screenshots of every step are kept in the output folder ($LUMORA_RUN_OUT).
Exit status 0 when every check holds, 1 otherwise.
"""
import glob
import json
import os
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from e2e_common import python_host_asan_options  # noqa: E402


def preload_sanitizer_runtime():
    """An instrumented codec library needs the sanitizer runtime loaded
    first in this uninstrumented interpreter: the program starts itself
    again with it preloaded (its own allocations are not checked)."""
    runtime = os.environ.get("LUMORA_ASAN_RUNTIME")
    if not runtime or runtime in os.environ.get("LD_PRELOAD", ""):
        return
    env = dict(os.environ)
    env["LD_PRELOAD"] = runtime
    env["ASAN_OPTIONS"] = python_host_asan_options(env.get("ASAN_OPTIONS"))
    os.execve(sys.executable, [sys.executable] + sys.argv, env)


preload_sanitizer_runtime()

import desktop_user as desk  # noqa: E402
import e2e_harness  # noqa: E402
import projector_screen as pj  # noqa: E402
from app_window import SETTINGS_BACK, SETTINGS_BUTTON, STEP_LIMIT, Failure, WindowUser, check, say  # noqa: E402

CHANGE_LIMIT = 1.0    # a change drawn on the screen reaches the projector within
SEEN_LIMIT = 10.0     # how long a late change is still waited for, to report its delay
STILL = 2.0           # the screen unchanged this long before the picture is compared
MIN_PSNR = 30.0
RATE_TOLERANCE = 0.02
SOUND_SETTLE = 3.0    # the sound's start left out of the count
SOUND_SPAN = 15.0     # the least time the sound bytes are counted over
STOP_GRACE = 1.0

# Settings switches, relative to the window's top-left corner, and their colours.
SHARE_ON_CONNECT_SWITCH = (408, 312, 450, 334)
KEEP_RUNNING_SWITCH = (408, 374, 450, 396)
SWITCH_ON = (70, 95, 255)
SWITCH_OFF = (182, 182, 182)

# The content: a window of changing colours left of the application's
# (whose place on the screen is its own), at least this large, and its colours.
COLOUR_MARGIN = 80
COLOUR_MIN_SIZE = (400, 300)
COLOUR_MAX_SIZE = (1000, 800)
COLOURS = [0x2060C0, 0xE03020, 0x20B040, 0xF0D020, 0x8020A0, 0x10A0A0]
FIRST_COLOUR = 0x404040


def rgb(value):
    return (value >> 16) & 255, (value >> 8) & 255, value & 255


def close_to(colour, expected, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


class Road(WindowUser):
    def __init__(self, codec):
        super().__init__()
        self.projector = pj.Projector(os.environ["LUMORA_RUN_PEER_DIR"], os.environ["LUMORA_RUN_PEER_NAME"],
                                      pj.ImageCodec(codec))
        self.colours = None
        self.colour_box = None
        self.tone = None
        self.results = []

    # ------------------------------------------------------------ 2. settings
    def sharing_on_connection_off(self):
        self.dismiss_notices()
        self.press_and_wait_change(SETTINGS_BUTTON, "the settings page")
        self.shot("settings")
        switch = self.window.picture().crop(SHARE_ON_CONNECT_SWITCH)
        check(desk.colour_box(switch, SWITCH_ON, minimum=100) is not None,
              "settings: sharing on connection is on after the first run")
        self.window.click((SHARE_ON_CONNECT_SWITCH[0] + SHARE_ON_CONNECT_SWITCH[2]) // 2,
                          (SHARE_ON_CONNECT_SWITCH[1] + SHARE_ON_CONNECT_SWITCH[3]) // 2)
        desk.wait_for(lambda: desk.colour_box(self.window.picture().crop(SHARE_ON_CONNECT_SWITCH), SWITCH_OFF,
                                              minimum=100), STEP_LIMIT, "the switch to show off")
        self.shot("settings-sharing-off")
        self.press_and_wait_change(SETTINGS_BACK, "the main page after the settings")
        self.dismiss_notices()
        check(True, "settings: sharing on connection switched off, so that Share and Stop show")

    def login_item(self):
        """Whether the application has an entry in the autostart folder."""
        folder = os.path.join(os.environ["XDG_CONFIG_HOME"], "autostart")
        return bool(glob.glob(os.path.join(folder, "*.desktop")))

    def keep_running_sets_the_login_item(self):
        """Keep running switched over twice in the settings: each time the
        page is left, the login item follows the switch."""
        for _ in range(2):
            self.dismiss_notices()
            self.press_and_wait_change(SETTINGS_BUTTON, "the settings page")
            was_on = desk.colour_box(self.window.picture().crop(KEEP_RUNNING_SWITCH), SWITCH_ON,
                                     minimum=100) is not None
            self.window.click((KEEP_RUNNING_SWITCH[0] + KEEP_RUNNING_SWITCH[2]) // 2,
                              (KEEP_RUNNING_SWITCH[1] + KEEP_RUNNING_SWITCH[3]) // 2)
            desk.wait_for(lambda: desk.colour_box(self.window.picture().crop(KEEP_RUNNING_SWITCH),
                                                  SWITCH_OFF if was_on else SWITCH_ON, minimum=100),
                          STEP_LIMIT, "the keep-running switch to turn over")
            self.shot("settings-keep-running-" + ("off" if was_on else "on"))
            self.press_and_wait_change(SETTINGS_BACK, "the main page after the settings")
            desk.wait_for(lambda: self.login_item() != was_on, STEP_LIMIT,
                          "the login item to follow keep running (%s)" % ("off" if was_on else "on"))
            check(True, "settings: keep running switched %s, and the login item %s" % (
                ("off", "went") if was_on else ("on", "came")))
        self.dismiss_notices()

    # ------------------------------------------------------------ the projector's picture
    def colour_area(self, frame_size):
        # The inner part of the colour window, away from its scaled edges.
        left, top, right, bottom = self.colour_box
        inner = (left + 40, top + 40, right - 40, bottom - 40)
        return pj.screen_area(self.screen.grab().size, frame_size, inner)

    def wait_pictures(self, how):
        def pictures():
            self.projector.refresh()
            return self.projector.panel.frame is not None and self.projector.panel.pictures > 0
        desk.wait_for(pictures, STEP_LIMIT, "pictures at the projector " + how, step=0.2)
        keys = self.projector.keys
        say("session %s: %s, frame %dx%d" % (how, keys.describe(), *self.projector.panel.frame.size))

    def compare_still(self, how):
        """The projector's picture against the screen, after STILL seconds
        without a change."""
        time.sleep(STILL)  # the condition itself: this long without change
        screen = self.screen.grab()
        self.projector.refresh()
        frame = self.projector.panel.frame
        expected = pj.placed_on_panel(screen, frame.size)
        value = pj.psnr(frame, expected)
        self.screen.save("projector-" + how.replace(" ", "-"), frame)
        self.screen.save("expected-" + how.replace(" ", "-"), expected)
        say("PSNR %s: %.1f dB (frame %dx%d, chunks %s)" % (how, value, *frame.size, self.projector.panel.kinds))
        self.results.append(("PSNR " + how, "%.1f dB" % value))
        check(value >= MIN_PSNR, "the projector's picture matches the screen %s (%.1f dB >= %.0f dB)"
              % (how, value, MIN_PSNR))

    def changes_seen(self, how, colours):
        area = None
        delays = []
        for colour in colours:
            drawn = self.colours.show(colour)
            frame_size = self.projector.panel.frame.size
            area = area or self.colour_area(frame_size)

            def shown():
                self.projector.refresh()
                return close_to(pj.mean_colour(self.projector.panel.frame, area), rgb(colour))
            desk.wait_for(shown, SEEN_LIMIT, "the colour %06x at the projector %s" % (colour, how), step=0.02)
            delays.append(self.projector.dumped_at - drawn)
        text = ", ".join("%.2f" % d for d in delays)
        say("change delays %s: %s s" % (how, text))
        self.results.append(("change delays " + how, text + " s"))
        check(max(delays) <= CHANGE_LIMIT, "each of %d changes was seen at the projector within %.0f s %s"
              % (len(delays), CHANGE_LIMIT, how))

    def read_on_until(self, moment):
        """Reads what the projector receives until the given moment, so
        that its count at that moment is taken."""
        while True:
            self.projector.refresh()
            if self.projector.dumped_at >= moment:
                return
            time.sleep(min(0.5, max(0.0, moment - time.monotonic())))

    def sound_rate(self, how):
        """The sound bytes' rate over at least SOUND_SPAN seconds, counted
        from SOUND_SETTLE seconds after the session's first sound (the
        stream's start fills the buffers on the way at its own pace)."""
        history = self.projector.history
        heard = next((t for t, count, _ in history if count > 0), None)
        if heard is None:
            raise Failure("no sound bytes at the projector %s" % how)
        self.read_on_until(heard + SOUND_SETTLE)
        start = next((t, count) for t, count, _ in self.projector.history if t >= heard + SOUND_SETTLE)
        self.read_on_until(start[0] + SOUND_SPAN)
        end = self.projector.history[-1][:2]
        span, count = end[0] - start[0], end[1] - start[1]
        rate = count / span
        expected = pj.audio_rate(self.projector.keys.audio_format)
        say("sound %s: %d bytes in %.2f s = %.0f bytes/s (format %02x: %d bytes/s)"
            % (how, count, span, rate, self.projector.keys.audio_format, expected))
        self.results.append(("sound rate " + how, "%.0f bytes/s of %d (%+.2f %%)"
                             % (rate, expected, 100.0 * (rate - expected) / expected)))
        check(abs(rate - expected) <= RATE_TOLERANCE * expected,
              "sound bytes arrive at the announced rate %s (within %.0f %%)" % (how, RATE_TOLERANCE * 100))

    def stop_and_share(self):
        stopped = self.stop()
        self.shot("stopped")
        desk.wait_for(lambda: time.monotonic() - stopped >= STOP_GRACE, STOP_GRACE + 1, "the stop's grace")
        quiet_from = self.projector.refresh()
        for colour in COLOURS[:2]:
            self.colours.show(colour)
            time.sleep(1.0)
        quiet_to = self.projector.refresh()
        say("stop: %d picture bytes from %.0f s after Stop until Share" % (quiet_to - quiet_from, STOP_GRACE))
        check(quiet_to == quiet_from, "no picture bytes from %.0f s after Stop until Share" % STOP_GRACE)
        self.share("again")
        self.changes_seen("after Share", COLOURS[2:3])
        check(self.projector.picture_bytes() > quiet_to, "pictures again after Share")

    # ------------------------------------------------------------ one session
    def session(self, how, connect, full):
        self.projector.new_session()
        self.log.set_mark()
        self.colours.show(FIRST_COLOUR)
        connect()
        self.wait_connected(how)
        self.share(how)
        self.shot("sharing-" + how.replace(" ", "-"))
        self.wait_pictures(how)
        self.compare_still(how)
        self.changes_seen(how, COLOURS if full else COLOURS[:2])
        if full:
            self.sound_rate(how)
            self.stop_and_share()
        else:
            check(self.projector.audio_bytes > 0, "sound bytes arrive %s" % how)
        self.disconnect(how)

    # ------------------------------------------------------------ the road
    def place_colours(self):
        """The colour window: between the screen's left edge and the
        application's window, clear of both."""
        width, height = self.screen.grab().size
        window_left = self.window.box()[0]
        box = (COLOUR_MARGIN, COLOUR_MARGIN, min(window_left - COLOUR_MARGIN, COLOUR_MARGIN + COLOUR_MAX_SIZE[0]),
               min(height - COLOUR_MARGIN, COLOUR_MARGIN + COLOUR_MAX_SIZE[1]))
        if box[2] - box[0] < COLOUR_MIN_SIZE[0] or box[3] - box[1] < COLOUR_MIN_SIZE[1]:
            raise Failure("no room for the colour window left of the application's window (%s)" % (box,))
        self.colour_box = box
        self.colours = desk.ColourWindow(os.environ["DISPLAY"], box)

    def run(self):
        self.first_run()
        self.keep_running_sets_the_login_item()
        self.sharing_on_connection_off()
        self.place_colours()
        self.tone = desk.Tone(os.environ["PULSE_SERVER"])
        try:
            self.session("by code", self.connect_by_code, full=True)
            self.session("by address", self.connect_by_address, full=False)
            # The projector now offers counter mode only: the next search
            # finds it so.
            self.projector.tell("search", "set %s projector_function %s" % (
                os.environ["LUMORA_RUN_PEER_NAME"], json.dumps(e2e_harness.FUNCTIONS_COUNTER_MODE_ONLY)))
            self.session("by code in counter mode", self.connect_by_code, full=False)
            check("EXCHANGE" in " ".join(self.projector.session_lines()), "the counter-mode keys were exchanged")
        finally:
            if not self.tone.alive():
                say("the tone's player ended early:", self.tone.error())
            self.tone.close()
            self.colours.close()

    def report(self):
        for name, value in self.results:
            say("result:", name + ":", value)


def main():
    arguments = sys.argv[1:]
    codec = None
    if arguments[:1] == ["--codec"] and len(arguments) >= 2:
        codec, arguments = arguments[1], arguments[2:]
    if arguments or "LUMORA_RUN_PEER_DIR" not in os.environ:
        sys.stderr.write(__doc__)
        return 2
    codec = codec or os.path.join(os.environ["LUMORA_RUN_BUILD"], "Lumora.app", "Contents", "Frameworks", "libZvq.so")
    road = Road(codec)
    try:
        road.run()
    except (Failure, desk.DesktopError, pj.ProjectorError) as failure:
        say("FAILED:", failure)
        road.report()
        try:
            desk.run_tool("xdpyinfo", limit=10)  # a display that went away would hold the screenshot
            road.shot("failure")
        except Exception as error:  # noqa: BLE001 - the report goes on without the screenshot
            say("no screenshot of the failure:", error)
        say("application running:", road.alive())
        say("session peer (last 30 reports):\n  " + "\n  ".join(road.projector.lines()[-30:]))
        return 1
    except Exception:  # noqa: BLE001 - any fault of the run is a failure with its trace
        say("FAILED:", traceback.format_exc())
        road.report()
        return 1
    road.report()
    say("PASSED")
    return 0


if __name__ == "__main__":
    sys.exit(main())
