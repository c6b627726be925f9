#!/usr/bin/env python3
"""The application loses its X server (a logout ends it). It must end within
10 s without an abort or a sanitizer report, the engine released and its
threads joined, the preferences and the connection history in place. Two
cases, one application run each:

  idle       the engine loaded (its display connections open), no
             connection: the whole exit sequence runs ("Exit sequence done"),
             or, when the toolkit's Xlib display meets the loss first, the
             process ends at once before any static destructor (status 1);
  connected  connected to the harness's projector and capturing the screen:
             the sequence soon waits for a timer, which cannot fire once the
             toolkit's loop has stopped, so the engine may be released
             directly ("Exit without the event loop done").

Run by ctest inside tests/e2e/e2e_harness.py, which provides an Xvfb (ended
by the connected case), the sound server and the projector peers in network
namespaces of their own; the idle case starts an Xvfb of its own there:

  display_loss_exit.py APPLICATION

The connection is made as a person would: the profile's connection history
lists the harness's projector, the row is chosen and its Connect button
pressed (xdotool). The window has a fixed size and no window manager moves
it, so the places are offsets in the window.

Exit status: 0 passed, 1 failed, 77 skipped (no harness, no xdotool).
"""
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
import e2e_harness  # noqa: E402

SKIP = 77
BUNDLE_ID = "com.corvane.projector.lumora"
WINDOW_TITLE = "Corvane Lumora"
WINDOW_SIZE = "532x645"
# The application must be gone this long after its X server ended.
EXIT_LIMIT = 10.0
# Bounded waits for the steps before the server ends.
START_LIMIT = 90.0
CONNECT_LIMIT = 60.0
CAPTURE_LIMIT = 30.0
# Threads of the engine's X11 display system (Platform/Display): its
# reconfiguration watcher (opened when the engine starts) and the frame
# stream's capture thread (while a projector receives the screen).
WATCHER_THREAD = "DisplayWatcher"
CAPTURE_THREAD = "DesktopCaptureQ"
# The harness's projector (tests/e2e/e2e_harness.py: PEER_UNIQUE).
PEER_UNIQUE = "0A-1B-2C-3D-4E-5F"
# Places in the window: a notice's button (the "Wi-Fi is off" notice of a
# machine without Wi-Fi; empty page there when none is shown), the first
# history row and the Connect button it then shows.
NOTICE_BUTTON = (265, 410)
HISTORY_ROW = (108, 279)
HISTORY_CONNECT = (438, 321)
# Output that fails a run. Leaks: see display_loss_lsan.supp.
FAULT_MARKERS = ("AddressSanitizer", "LeakSanitizer", "runtime error:", "malloc", "double free")
SEQUENCE_DONE = "Exit sequence done"
# When the toolkit's own Xlib display meets the loss first, Xlib ends the
# process from inside that call, before the toolkit's warning: the exit
# sequence cannot run, and the runner's guard ends the process at once,
# before the engine's static destructors (status 1, no report).
ENDED_AT_ONCE = "the process ends while the engine runs: it ends at once"
RELEASED_DIRECTLY = "Exit without the event loop done: the engine is released"

HERE = os.path.dirname(os.path.abspath(__file__))


def log(*parts):
    sys.stdout.write("display-loss-exit: " + " ".join(str(p) for p in parts) + "\n")
    sys.stdout.flush()


def skip(reason):
    log("SKIPPED:", reason)
    sys.exit(SKIP)


def wait_for(condition, limit, step=0.1):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return None


def x_server_pid(display):
    """The pid of the X server behind a display name, from the credentials of
    a connection to its socket (abstract first, then the file)."""
    number = display.split(":")[1].split(".")[0]
    for address in ("\0/tmp/.X11-unix/X" + number, "/tmp/.X11-unix/X" + number):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
            try:
                connection.connect(address)
            except OSError:
                continue
            credentials = connection.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
            return struct.unpack("3i", credentials)[0]
    return None


def ended(pid):
    """Gone, or a zombie its parent has not reaped yet."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def thread_names(pid):
    names = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/comm" % (pid, task)) as comm:
                names.append(comm.read().strip())
    except OSError:
        pass
    return names


def report_stuck(pid):
    """The stacks of an application that does not end, when gdb is at hand."""
    if not shutil.which("gdb"):
        return
    try:
        result = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt 20"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=120)
    except subprocess.SubprocessError:
        return
    frames = [line for line in result.stdout.splitlines() if line.startswith(("Thread ", "#"))]
    log("---- its threads")
    sys.stdout.write("\n".join(frames[:600]) + "\n")


class OwnXvfb:
    """An Xvfb of this program (in the harness's PC namespace, as the
    command is); the display number is the server's choice."""

    def __init__(self, folder):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                         "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                                        stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(folder, "idle-xvfb.out"), "wb"),
                                        start_new_session=True)
        os.close(write_end)
        number = e2e_harness.read_display_number(read_end, 20)
        self.display = ":" + number if number else None

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)


class Run:
    """One start of the application on a display, in a profile of its own."""

    def __init__(self, application, name, display):
        self.name = name
        self.display = display
        folder = os.path.join(os.environ["LUMORA_E2E_DIR"], name)
        self.home = os.path.join(folder, "home")
        self.config = os.path.join(self.home, ".config")
        self.data = os.path.join(self.home, ".local", "share")
        self.preferences = os.path.join(self.config, BUNDLE_ID, "preferences.json")
        self.history = os.path.join(self.data, BUNDLE_ID, "connection_history.json")
        self.log_path = os.path.join(folder, "application.log")
        self.write_profile()
        env = dict(os.environ)
        env.update({"DISPLAY": display, "HOME": self.home, "XDG_CONFIG_HOME": self.config,
                    "XDG_DATA_HOME": self.data})
        # libxkbcommon-x11, which Qt's X platform loads, copies a keymap name
        # with strndup past its terminator: no strict string checks here.
        env["ASAN_OPTIONS"] = "detect_leaks=1:abort_on_error=1:strict_string_checks=0:intercept_tls_get_addr=0"
        env["LSAN_OPTIONS"] = ("suppressions=" + os.path.join(HERE, "display_loss_lsan.supp")
                                + ":fast_unwind_on_malloc=0")  # Qt is built without frame pointers
        env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"
        with open(self.log_path, "wb") as out:
            self.process = subprocess.Popen([application, "--verbose"], stdout=out, stderr=subprocess.STDOUT,
                                            env=env, start_new_session=True)

    def write_profile(self):
        os.makedirs(os.path.dirname(self.preferences), exist_ok=True)
        saved = os.path.join(self.home, "saved")
        os.makedirs(saved, exist_ok=True)
        # A second start: the first-run questions answered, not resident,
        # the history shown.
        with open(self.preferences, "w") as out:
            json.dump({"LastCheckedPrivacyStatementVersion": 1, "LastResearchUsageSituationVersion": 1,
                       "ResearchUsageSituation": 0, "ResidentApp": 0, "ShowProjectorHistory": 1,
                       "AnnotationFileFolderPath": saved}, out)
        os.chmod(self.preferences, 0o600)
        os.makedirs(os.path.dirname(self.history), exist_ok=True)
        with open(self.history, "w") as out:
            json.dump([{"index": 0, "pjName": os.environ["LUMORA_E2E_PEER_NAME"],
                        "lastConnectionDate": "12/31 09:05", "ipAddress": os.environ["LUMORA_E2E_PEER_ADDRESS"],
                        "ssid": "", "uniqInfo": PEER_UNIQUE, "nickname": "", "isConnectedManual": True,
                        "isPinned": False, "pinIndex": -1}], out)

    def text(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as source:
            return source.read()

    def running(self):
        return self.process.poll() is None

    def window_origin(self):
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=dict(os.environ, DISPLAY=self.display),
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=20).stdout
        for line in tree.splitlines():
            if '"%s": ("%s"' % (WINDOW_TITLE, WINDOW_TITLE) in line and WINDOW_SIZE in line:
                x, y = line.split()[-1].lstrip("+").split("+")
                return int(x), int(y)
        return None

    def click(self, origin, place):
        subprocess.run(["xdotool", "mousemove", str(origin[0] + place[0]), str(origin[1] + place[1]), "click", "1"],
                       env=dict(os.environ, DISPLAY=self.display), check=True, timeout=20)

    def fail(self, reason):
        log("FAILED (%s): %s" % (self.name, reason))
        lines = self.text().splitlines()
        log("---- application log (%d lines, last 80)" % len(lines))
        for line in lines[-80:]:
            sys.stdout.write("  " + line[:300] + "\n")
        self.stop()
        return False

    def stop(self):
        if self.running():
            report_stuck(self.process.pid)
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(timeout=30)


def start_engine(run):
    origin = wait_for(lambda: run.running() and run.window_origin(), START_LIMIT, 0.2)
    if not origin:
        return run.fail("the window did not appear within %d s" % START_LIMIT)
    if not wait_for(lambda: not run.running() or WATCHER_THREAD in thread_names(run.process.pid), START_LIMIT, 0.2) \
            or not run.running():
        return run.fail("the engine did not open its display connections (no %s thread)" % WATCHER_THREAD)
    return origin


def connect_and_capture(run, origin):
    connected = None
    end = time.monotonic() + CONNECT_LIMIT
    while not connected and time.monotonic() < end and run.running():
        run.click(origin, NOTICE_BUTTON)
        run.click(origin, HISTORY_ROW)
        time.sleep(0.5)
        run.click(origin, HISTORY_CONNECT)
        connected = wait_for(lambda: "ConnectionState.connected()" in run.text(), 15, 0.2)
    if not connected:
        return run.fail("not connected to the projector within %d s" % CONNECT_LIMIT)
    if not wait_for(lambda: CAPTURE_THREAD in thread_names(run.process.pid), CAPTURE_LIMIT, 0.2):
        return run.fail("the screen capture (thread %s) did not start" % CAPTURE_THREAD)
    return True


def end_server_and_check(run, server, connected):
    log("%s: the X server (pid %d) ends" % (run.name, server))
    os.kill(server, signal.SIGTERM)
    started = time.monotonic()
    try:
        status = run.process.wait(timeout=EXIT_LIMIT)
    except subprocess.TimeoutExpired:
        return run.fail("still running %.0f s after its X server ended" % EXIT_LIMIT)
    elapsed = time.monotonic() - started
    if not wait_for(lambda: ended(server), 10):
        return run.fail("the X server did not end")
    text = run.text()
    path = ("the exit sequence" if SEQUENCE_DONE in text else "the direct release" if RELEASED_DIRECTLY in text
            else "the end at once" if ENDED_AT_ONCE in text else None)
    log("%s: ended with status %d, %.2f s after its X server, through %s" % (run.name, status, elapsed, path))
    problems = []
    if status < 0 or status == 134:
        problems.append("ended by a signal or an abort (status %d)" % status)
    for marker in FAULT_MARKERS:
        if marker in text:
            problems.append("%r in its output" % marker)
    if not connected and path not in ("the exit sequence", "the end at once"):
        problems.append('no "%s" in its log' % SEQUENCE_DONE)
    if not path:
        problems.append("neither the exit sequence, the engine's direct release nor the end at once ended")
    if path == "the end at once" and status != 1:
        problems.append("the end at once gave status %d, not 1" % status)
    if path == "the exit sequence" and "uninitialize result: 0" not in text:
        problems.append("the exit sequence did not release the engine")
    for file, kind in ((run.preferences, dict), (run.history, list)):
        try:
            with open(file) as source:
                content = json.load(source)
            if not isinstance(content, kind):
                problems.append(file + " holds no " + kind.__name__)
        except (OSError, ValueError) as error:
            problems.append("%s unreadable: %s" % (file, error))
    with open(run.history) as source:
        if os.environ["LUMORA_E2E_PEER_NAME"] not in source.read():
            problems.append("the projector left the connection history")
    if problems:
        return run.fail("; ".join(problems))
    return True


def idle_case(application):
    xvfb = OwnXvfb(os.environ["LUMORA_E2E_DIR"])
    try:
        if not xvfb.display:
            log("FAILED (idle): an Xvfb of its own did not start")
            return False
        run = Run(application, "idle", xvfb.display)
        if not start_engine(run):
            return False
        return end_server_and_check(run, xvfb.process.pid, connected=False)
    finally:
        xvfb.close()


def connected_case(application):
    server = x_server_pid(os.environ["DISPLAY"])
    if not server:
        log("FAILED (connected): no X server answers on", os.environ["DISPLAY"])
        return False
    run = Run(application, "connected", os.environ["DISPLAY"])
    origin = start_engine(run)
    if not origin or not connect_and_capture(run, origin):
        return False
    return end_server_and_check(run, server, connected=True)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    application = sys.argv[1]
    for variable in ("DISPLAY", "LUMORA_E2E_DIR", "LUMORA_E2E_PEER_ADDRESS", "LUMORA_E2E_PEER_NAME"):
        if not os.environ.get(variable):
            skip("%s is not set: run me through tests/e2e/e2e_harness.py" % variable)
    for tool in ("xdotool", "xwininfo", "Xvfb"):
        if not shutil.which(tool):
            skip(tool + " is not installed")
    if not os.access(application, os.X_OK):
        log("FAILED: the application was not built:", application)
        return 1
    # The idle case first: the connected one ends the harness's server.
    results = [idle_case(application), connected_case(application)]
    if all(results):
        log("passed")
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
