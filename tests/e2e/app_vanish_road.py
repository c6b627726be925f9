#!/usr/bin/env python3
"""A projector that vanishes while the application shares with it, seen
through the real window: started by

  run.sh --projector --returning --screen 1920x1080 --drive python3 app_vanish_road.py --case CASE

(app_vanish_e2e.py runs every case, as often as asked). The application is
connected by the projector's code and shares a window of changing colours
and a tone; then the projector vanishes, one way per case:

  alive      it stays (the reference)
  killed     its programs (search and sessions) end with SIGKILL: the
             kernel answers the PC with FIN and RST
  silent     its answers go nowhere (a blackhole route to the PC in its
             namespace): no reset, no ICMP, the PC's sends only pile up
  link-down  the PC's end of the link is set down
  reconnect  its programs are killed, the window is left open until it
             shows the loss; then the code is typed again and the
             restarted projector is connected to and shared with, and the
             application is asked to quit a few seconds later

2 s after the vanishing (in "reconnect", after the new session's start)
the application gets SIGTERM, as at logout, and the time until its process
is gone is measured, with no debugger attached. A process still there after
QUIT_CAP seconds has its threads' kernel stacks written out (and with
LUMORA_VANISH_GDB=1, only then, their stacks through gdb) and is killed, so
that the run ends. The figures go to result.json in $LUMORA_RUN_OUT.
Exit status 0 when every goal holds, 1 otherwise.
"""
import json
import os
import signal
import subprocess
import sys
import threading
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import desktop_user as desk  # noqa: E402
import e2e_harness  # noqa: E402
import projector_screen as pj  # noqa: E402
from app_window import (CONNECTED_LINE, DISCONNECTED_LINE, MAIN_SIZE, START_LIMIT,  # noqa: E402
                        STEP_LIMIT, WINDOW_NAME, Failure, WindowUser, check, say)

CASES = ("alive", "killed", "silent", "link-down", "reconnect")
QUIT_GOAL = 5.0        # the application quits within this long of SIGTERM, whatever the case
QUIT_CAP = float(os.environ.get("LUMORA_VANISH_QUIT_CAP", "30"))  # then its stacks are taken
VANISHED_FOR = 2.0     # the projector gone this long before the quit request
SHARED_FOR = 3.0       # the new session of "reconnect" shares this long before the quit request
LOSS_LIMIT = 30.0      # the window shows the loss of the session within
CHANNEL_PICTURE = 0
CHANNEL_AUDIO = 1
IDENTIFIER_SIZE = 36
# Lines of the exit sequence in the application's log, for the quit's figures.
QUIT_STEPS = (("exit sequence", "Exit sequence\n"), ("disconnected", DISCONNECTED_LINE),
              ("exit sequence done", "Exit sequence done"))
CONNECTION_ERROR_LINE = "ConnectionState: ConnectionState.connectionError"
PEER_PROGRAMS = ("projector_peer.py", "session_peer")  # the search side and the session side

# Content that keeps both channels busy: a window whose colour changes
# this often, left of the application's, and a tone.
COLOUR_BOX = (80, 80, 560, 440)
COLOUR_PERIOD = 0.1
COLOURS = (0x2060C0, 0xE03020, 0x20B040, 0xF0D020)


def run(*args):
    result = subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=30,
                            env=desk.tool_environment())
    if result.returncode != 0:
        raise Failure("%s: %s" % (" ".join(args), result.stdout.strip()))
    return result.stdout


# ---------------------------------------------------------------- the process

def process_state(pid):
    """The state letter of a process ("R", "S", "Z", ...), None when gone."""
    try:
        with open("/proc/%d/stat" % pid, encoding="ascii", errors="replace") as handle:
            return handle.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return None


def process_gone(pid):
    return process_state(pid) in (None, "Z", "X")


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as handle:
            return handle.read().strip()
    except OSError as error:
        return "(%s)" % error.strerror


def kernel_stacks(pid):
    """Each thread's name, where it sleeps and its kernel stack, threads in
    the same place grouped: read from /proc, without stopping anything."""
    places = {}
    try:
        tasks = sorted(os.listdir("/proc/%d/task" % pid), key=int)
    except OSError:
        return "(the process is gone)"
    for task in tasks:
        folder = "/proc/%d/task/%s" % (pid, task)
        stack = [line.split(" ", 1)[-1] for line in read_text(folder + "/stack").splitlines()[:8]]
        key = (read_text(folder + "/wchan"), " < ".join(stack))
        places.setdefault(key, []).append("%s(%s)" % (read_text(folder + "/comm"), task))
    lines = []
    for (wchan, stack), threads in sorted(places.items(), key=lambda item: -len(item[1])):
        lines.append("%d in %s: %s\n      %s" % (len(threads), wchan, ", ".join(threads), stack))
    return "\n  ".join(lines)


def debugger_stacks(pid):
    """The threads' stacks through gdb: attaching releases blocked sends, so
    only ever after the measurement."""
    try:
        result = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt 24"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=300,
                                env=desk.tool_environment())
    except (OSError, subprocess.SubprocessError) as error:
        return "(gdb: %s)" % error
    return "\n".join(line for line in result.stdout.splitlines() if line.startswith(("Thread ", "#")))


# ---------------------------------------------------------------- the projector's side

class VanishingProjector:
    """The demo projector of run.sh and the link to it, made to vanish from
    outside its programs."""

    def __init__(self):
        env = os.environ
        self.folder = env["LUMORA_RUN_PEER_DIR"]
        self.name = env["LUMORA_RUN_PEER_NAME"]
        self.pc_namespace = env["LUMORA_RUN_PC_NAMESPACE"]
        self.pj_namespace = env["LUMORA_RUN_PJ_NAMESPACE"]
        self.killed = set()

    def programs(self):
        """The projector's search and session programs in its namespace."""
        found = []
        for pid in run("ip", "netns", "pids", self.pj_namespace).split():
            words = read_text("/proc/%s/cmdline" % pid).split("\0")
            if any(os.path.basename(word).startswith(PEER_PROGRAMS) for word in words):
                found.append(int(pid))
        return found

    def kill(self):
        programs = self.programs()
        if len(programs) < 2:
            raise Failure("the projector's search and session programs were not found (%s)" % programs)
        for pid in programs:
            os.kill(pid, signal.SIGKILL)
        self.killed.update(programs)
        say("projector: its programs %s killed" % programs)

    def silence(self):
        run("ip", "-n", self.pj_namespace, "route", "add", "blackhole", e2e_harness.PC_ADDRESS + "/32")
        say("projector: its answers to %s go nowhere" % e2e_harness.PC_ADDRESS)

    def link_down(self):
        links = [line.split(":")[1].strip().split("@")[0]
                 for line in run("ip", "-n", self.pc_namespace, "-o", "link", "show", "type", "veth").splitlines()]
        if len(links) != 1:
            raise Failure("the PC's end of the link was not found (%s)" % links)
        run("ip", "-n", self.pc_namespace, "link", "set", links[0], "down")
        say("projector: the PC's end of the link (%s) is down" % links[0])

    def session_folder(self):
        """The folder of the programs that run now: run_projector.py starts
        a fresh pair in a folder of its own when one ends."""
        folders = [self.folder] + sorted((os.path.join(self.folder, name) for name in os.listdir(self.folder)
                                          if name.startswith("peers")), key=os.path.getmtime)
        return folders[-1]

    def restarted(self):
        """Whether programs other than the killed ones answer again."""
        folder = self.session_folder()
        ready = all(any(line.startswith("READY") for line in read_text(os.path.join(folder, name)).splitlines())
                    for name in ("search.log", "session.log"))
        programs = set(self.programs())
        return folder != self.folder and ready and len(programs) >= 2 and not programs & self.killed

    def receiving(self):
        """Whether the current session's picture and audio channels both
        carry more than their identifiers."""
        dumps = pj.Projector(self.session_folder(), self.name, None).dumps()
        sizes = {kind: os.path.getsize(path) for kind, path in dumps.items() if os.path.exists(path)}
        return all(sizes.get(kind, 0) > IDENTIFIER_SIZE for kind in (CHANNEL_PICTURE, CHANNEL_AUDIO))


# ---------------------------------------------------------------- content

class ChangingColours:
    """A window whose colour changes every COLOUR_PERIOD, on its own thread."""

    def __init__(self):
        self.window = desk.ColourWindow(os.environ["DISPLAY"], COLOUR_BOX)
        self.running = True
        self.thread = threading.Thread(target=self.change, daemon=True)
        self.thread.start()

    def change(self):
        turn = 0
        while self.running:
            self.window.show(COLOURS[turn % len(COLOURS)])
            turn += 1
            time.sleep(COLOUR_PERIOD)

    def close(self):
        self.running = False
        self.thread.join(timeout=10)
        self.window.close()


# ---------------------------------------------------------------- one run

class VanishRoad(WindowUser):
    def __init__(self, case):
        super().__init__()
        self.case = case
        self.projector = VanishingProjector()
        self.result = {"case": case}

    def main_page(self):
        self.window = desk.AppWindow(self.screen, WINDOW_NAME, START_LIMIT)
        self.window.wait_size(*MAIN_SIZE, START_LIMIT)
        self.settled_window("the main page")
        if COLOUR_BOX[2] >= self.window.box()[0]:
            raise Failure("no room for the colour window left of the application's window")

    def watch(self, condition, limit, what):
        """Waits for a condition while the application runs and shows no
        error notice; the time it took."""
        start = time.monotonic()

        def settled():
            if process_gone(self.app_pid):
                raise Failure("the application ended while waiting for %s" % what)
            shown = self.notice()
            if shown is not None and shown[1]:
                self.shot("error-notice")
                raise Failure("an error notice while waiting for %s (see the screenshot)" % what)
            return condition()
        desk.wait_for(settled, limit, what, step=0.05)
        return time.monotonic() - start

    def connect_and_share(self, how):
        self.log.set_mark()
        self.connect_by_code()
        clicked = time.monotonic()

        def connected():
            text = self.log.since_mark()
            failed = [line for line in text.splitlines() if CONNECTION_ERROR_LINE in line]
            if failed:
                self.shot("connection-failed")
                raise Failure("the connection %s failed: %s" % (how, failed[0].strip()))
            return CONNECTED_LINE in text
        self.watch(connected, STEP_LIMIT, "the connection " + how)
        # A returning profile leaves sharing on connection off: Share starts it.
        self.share(how)
        self.watch(self.projector.receiving, STEP_LIMIT, "pictures and sound at the projector " + how)
        self.shot("sharing-" + how.replace(" ", "-"))
        took = time.monotonic() - clicked
        check(True, "connected by code and sharing %s (%.1f s after Connect)" % (how, took))
        return took

    def vanish(self):
        if self.case in ("killed", "reconnect"):
            self.projector.kill()
        elif self.case == "silent":
            self.projector.silence()
        elif self.case == "link-down":
            self.projector.link_down()
        return time.monotonic()

    def loss_shown(self, vanished):
        """The notice of the lost session (any kind), its time after the
        projector vanished; then the notice is closed with its button."""
        def shown():
            if process_gone(self.app_pid):
                raise Failure("the application ended after the projector vanished")
            return self.notice()
        box, error = desk.wait_for(shown, LOSS_LIMIT, "the window to show the lost session", step=0.05)
        took = time.monotonic() - vanished
        self.shot("loss-shown")
        self.result["loss_shown"] = round(took, 2)
        check(True, "the window shows the lost session (%s notice) %.1f s after the projector vanished"
              % ("an error" if error else "a", took))
        desk.wait_for(self.projector.restarted, STEP_LIMIT, "the projector's programs to start again")
        self.result["projector_back"] = round(time.monotonic() - vanished, 2)
        self.close_notice(box)

    def quit(self):
        """SIGTERM, then the time until the process is gone; None when it
        is still there after QUIT_CAP seconds (then it is killed)."""
        self.log.set_mark()
        steps = {}
        asked = time.monotonic()
        os.kill(self.app_pid, signal.SIGTERM)
        while not process_gone(self.app_pid) and time.monotonic() - asked < QUIT_CAP:
            self.note_quit_steps(steps, asked)
            time.sleep(0.02)
        self.note_quit_steps(steps, asked)
        self.result["quit_steps"] = steps
        if process_gone(self.app_pid):
            took = time.monotonic() - asked
            self.result["quit"] = round(took, 2)
            say("the application quit %.2f s after SIGTERM (log lines seen at %s)" % (took, steps))
            return took
        self.result["quit"] = None
        say("the application still runs %.0f s after SIGTERM; its threads (kernel side):\n  %s"
            % (QUIT_CAP, kernel_stacks(self.app_pid)))
        if os.environ.get("LUMORA_VANISH_GDB") == "1":
            say("its threads (gdb, after the measurement):\n" + debugger_stacks(self.app_pid))
        os.kill(self.app_pid, signal.SIGKILL)
        return None

    def note_quit_steps(self, steps, asked):
        """When each step of the exit sequence first showed in the log."""
        text = self.log.since_mark()
        for name, line in QUIT_STEPS:
            if name not in steps and line in text:
                steps[name] = round(time.monotonic() - asked, 2)

    def run(self):
        self.main_page()
        colours = ChangingColours()
        tone = desk.Tone(os.environ["PULSE_SERVER"])
        try:
            self.result["connect"] = round(self.connect_and_share("by code"), 2)
            vanished = self.vanish()
            if self.case == "reconnect":
                self.loss_shown(vanished)
                self.result["reconnect"] = round(self.connect_and_share("again by code"), 2)
                time.sleep(SHARED_FOR)  # the condition itself: sharing this long on the new session
            else:
                time.sleep(VANISHED_FOR)  # the condition itself: the projector gone this long
            took = self.quit()
        finally:
            tone.close()
            colours.close()
        check(took is not None and took <= QUIT_GOAL,
              "the application quits within %.0f s of SIGTERM (%s)" % (
                  QUIT_GOAL, "%.2f s" % took if took is not None else "still running after %.0f s" % QUIT_CAP))
        check("Exit sequence done" in self.log.text(), "the exit sequence ran")


def main():
    arguments = sys.argv[1:]
    if len(arguments) != 2 or arguments[0] != "--case" or arguments[1] not in CASES or \
            "LUMORA_RUN_PEER_DIR" not in os.environ:
        sys.stderr.write(__doc__)
        return 2
    road = VanishRoad(arguments[1])
    status = 1
    try:
        road.run()
        status = 0
        say("PASSED")
    except (Failure, desk.DesktopError, pj.ProjectorError) as failure:
        road.result["failure"] = str(failure)
        say("FAILED:", failure)
    except Exception:  # noqa: BLE001 - any fault of the run is a failure with its trace
        road.result["failure"] = traceback.format_exc()
        say("FAILED:", road.result["failure"])
    finally:
        if status != 0 and "quit" not in road.result and not process_gone(road.app_pid):
            # The quit is measured after a failure as well, so that a
            # wedged application is seen as such and the run ends.
            road.quit()
        road.result["passed"] = status == 0
        with open(os.path.join(os.environ["LUMORA_RUN_OUT"], "result.json"), "w", encoding="utf-8") as handle:
            json.dump(road.result, handle)
    return status


if __name__ == "__main__":
    sys.exit(main())
