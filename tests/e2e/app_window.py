"""The application's window as a person works it, from outside the process
(X events, screenshots, the application's log): the first-run pages,
notices, the code entry, Connect, Share, Stop and Disconnect. The window
programs that run.sh --drive starts build on it (app_window_road.py,
app_vanish_road.py); they see the run in the LUMORA_RUN_* variables.
"""
import os
import sys
import time

import desktop_user as desk

WINDOW_NAME = "Corvane Lumora"
WIZARD_SIZE = (650, 600)
MAIN_SIZE = (532, 645)
START_LIMIT = 180.0   # the window of a sanitizer build on a busy machine
STEP_LIMIT = 60.0     # one page or one connection

# Places in the window's own layout (its size is fixed), relative to its
# top-left corner.
WIZARD_RIGHT_BUTTON = (WIZARD_SIZE[0] - 15 - 60, WIZARD_SIZE[1] - 24)  # bar of 48, buttons 15 from the right
SETTINGS_BUTTON = (497, 44)
SETTINGS_BACK = (32, 60)
CODE_FIELD = (143, 150)
CONNECT_BUTTON = (437, 150)
OTHER_METHODS = (457, 70)
IP_FIRST_FIELD = (75, 567)
IP_CONNECT_BUTTON = (420, 566)

# Colours the controls are drawn in.
NOTICE_OK = (34, 140, 255)
NOTICE_ERROR_SIGN = (255, 80, 80)
NOTICE_SIGN_ABOVE = 180  # the sign stands above the text, above the button
SHARE_PILL = (0xAB, 0xDA, 0xF9)
STOP_PILL = (0xFE, 0xC0, 0xC0)
DISCONNECT = (255, 80, 1)
CONNECT_DISABLED = (179, 179, 255)

CONNECTED_LINE = "ConnectionState: ConnectionState.connected()"
DISCONNECTED_LINE = "ConnectionState: ConnectionState.disconnected()"


class Failure(Exception):
    pass


STARTED = time.monotonic()


def say(*parts):
    sys.stdout.write("window: %6.1f s: %s\n" % (time.monotonic() - STARTED, " ".join(str(p) for p in parts)))
    sys.stdout.flush()


def check(condition, what):
    if not condition:
        raise Failure(what)
    say("ok:", what)


class AppLog:
    """The application's log (run.sh starts it verbose), read from a mark."""

    def __init__(self, path):
        self.path = path
        self.mark = 0

    def text(self):
        with open(self.path, encoding="utf-8", errors="replace") as handle:
            return handle.read()

    def set_mark(self):
        self.mark = len(self.text())

    def since_mark(self):
        return self.text()[self.mark:]

    def wait(self, line, limit, what):
        return desk.wait_for(lambda: line in self.since_mark(), limit, what)


class WindowUser:
    """The person at the application's window of one run.sh --drive run."""

    def __init__(self):
        env = os.environ
        self.screen = desk.Screen(env["DISPLAY"], env["LUMORA_RUN_OUT"])
        self.log = AppLog(env["LUMORA_RUN_APP_LOG"])
        self.code = env["LUMORA_RUN_PEER_CODE"]
        self.address = env["LUMORA_RUN_PEER_ADDRESS"]
        self.app_pid = int(env["LUMORA_RUN_APP_PID"])
        self.window = None

    def shot(self, name):
        self.screen.save(name)

    def alive(self):
        try:
            os.kill(self.app_pid, 0)
            return True
        except OSError:
            return False

    def settled_window(self, what):
        return self.screen.settled(self.window.box(), limit=STEP_LIMIT, what=what)

    def press_and_wait_change(self, point, what):
        before = self.settled_window("the window before: " + what)
        self.window.click(*point)
        self.screen.changed(self.window.box(), before, STEP_LIMIT, what)

    # ------------------------------------------------------------ notices
    def notice(self):
        """The notice shown over the page as (box of its button, whether it
        is an error: a red sign above the text), or None."""
        picture = self.window.picture()
        box = desk.colour_box(picture, NOTICE_OK, tolerance=14, minimum=400)
        if box is None:
            return None
        sign = picture.crop((box[0], max(0, box[1] - NOTICE_SIGN_ABOVE), box[2], box[1]))
        return box, desk.colour_box(sign, NOTICE_ERROR_SIGN, tolerance=8, minimum=100) is not None

    def close_notice(self, box):
        self.window.click_box(box)
        desk.wait_for(lambda: desk.colour_box(self.window.picture(), NOTICE_OK, tolerance=14, minimum=400) is None,
                      STEP_LIMIT, "the notice to close")

    def dismiss_notices(self):
        """A warning over the main page (such as the one about Wi-Fi) is
        read and closed with its button, as a person would; an error notice
        ends the road: closing it may end the application."""
        shown = self.notice()
        if shown is None:
            return False
        self.shot("notice")
        box, error = shown
        if error:
            raise Failure("the application shows an error notice (see the screenshot)")
        say("a warning is shown: closed with its button")
        self.close_notice(box)
        return True

    # ------------------------------------------------------------ the first run
    def first_run(self):
        self.window = desk.AppWindow(self.screen, WINDOW_NAME, START_LIMIT)
        self.window.wait_size(*WIZARD_SIZE, START_LIMIT)
        self.settled_window("the privacy statement")
        self.shot("privacy-statement")
        # Agree (the right button; Disagree holds the keyboard focus).
        self.press_and_wait_change(WIZARD_RIGHT_BUTTON, "the usage survey after Agree")
        self.shot("usage-survey")
        # Decline holds the focus: the space bar presses it.
        before = self.settled_window("the usage survey")
        self.window.key("space")
        self.screen.changed(self.window.box(), before, STEP_LIMIT, "the keep-running page after Decline")
        self.shot("keep-running")
        self.press_and_wait_change(WIZARD_RIGHT_BUTTON, "the save location page after Next")
        self.shot("save-location")
        self.window.click(*WIZARD_RIGHT_BUTTON)
        self.window.wait_size(*MAIN_SIZE, STEP_LIMIT)
        self.settled_window("the main page")
        check(True, "the first-run pages were passed: privacy statement, survey, keep running, save location")

    # ------------------------------------------------------------ connecting
    def code_entry(self):
        """The code entry, opened by pointing at it (with the connection
        history shown it stays folded until then): the field and its
        Connect button, not yet enabled."""
        self.window.hover(*CODE_FIELD)
        return self.window.find(CONNECT_DISABLED, "the code entry with its Connect button", limit=STEP_LIMIT,
                                tolerance=4)

    def connect_by_code(self):
        self.dismiss_notices()
        self.code_entry()
        self.window.click(*CODE_FIELD)
        self.window.type(self.code)
        self.shot("code-typed")
        self.window.click(*CONNECT_BUTTON)

    def connect_by_address(self):
        self.dismiss_notices()
        self.press_and_wait_change(OTHER_METHODS, "the other connection methods")
        self.shot("other-methods")
        self.window.click(*IP_FIRST_FIELD)
        self.window.type(self.address)
        self.shot("address-typed")
        self.window.click(*IP_CONNECT_BUTTON)

    def wait_connected(self, how):
        try:
            self.log.wait(CONNECTED_LINE, STEP_LIMIT, "the connection " + how)
        finally:
            self.shot("connected-" + how.replace(" ", "-"))
        self.dismiss_notices()
        check(True, "connected %s" % how)

    def share(self, how):
        box = self.window.find(SHARE_PILL, "the Share button " + how, limit=STEP_LIMIT)
        self.window.click_box(box)
        self.window.find(STOP_PILL, "the Stop button after Share " + how, limit=STEP_LIMIT)

    def stop(self):
        box = self.window.find(STOP_PILL, "the Stop button", limit=STEP_LIMIT)
        self.window.click_box(box)
        stopped = time.monotonic()
        self.window.find(SHARE_PILL, "the Share button after Stop", limit=STEP_LIMIT)
        return stopped

    def disconnect(self, how):
        box = self.window.find(DISCONNECT, "the Disconnect button", limit=STEP_LIMIT)
        self.log.set_mark()
        self.window.click_box(box)
        self.log.wait(DISCONNECTED_LINE, STEP_LIMIT, "the disconnect " + how)
        desk.wait_for(lambda: desk.colour_box(self.window.picture(), DISCONNECT) is None, STEP_LIMIT,
                      "the Disconnect button to go")
        self.shot("disconnected-" + how.replace(" ", "-"))
        self.code_entry()
        self.shot("code-entry-" + how.replace(" ", "-"))
        check(True, "disconnected %s: back to the code entry" % how)
