#!/usr/bin/env python3
"""Hosts of the end-to-end runs: a PC network namespace and a projector
namespace joined by a veth pair and to nothing else (the documentation range:
the PC 192.0.2.1, the projector 192.0.2.20), a private Xvfb and a private
PulseAudio server started inside the PC namespace, and the projector peers
(search side and session side) inside the projector namespace. Runs one
command in the PC namespace and ends everything it started, even on failure.

Usage: e2e_harness.py [--no-pulse] [--keep DIR] [--preload LIB] [--session-peer FILE]
                      [--peer-lifetime SECONDS] [--counter-mode] -- COMMAND [ARGS...]

--preload LIB  the command runs with LIB preloaded (the AddressSanitizer
               runtime, for an interpreter that loads instrumented libraries);
               leak detection is then off for the command, whose interpreter
               keeps its own allocations to the end
--session-peer FILE  the session side is this program of the peers' folder
               (same configuration) instead of session_peer_trv10.py
--peer-lifetime SECONDS  the peers end themselves after this long (240)
--counter-mode the projector is a current one (CURRENT_PROJECTOR) that offers
               counter-mode encryption only, so every session exchanges keys

The command sees:
  DISPLAY                 the private Xvfb
  PULSE_SERVER            the private sound server ("unix:/nonexistent/..."
                          with --no-pulse, so that nothing is reachable)
  LUMORA_E2E_DIR          a private folder: the peers' report files
                          (search.log, session.log), their command pipes
                          (search.in, session.in) and the session peer's
                          channel dumps
  LUMORA_E2E_PEER_ADDRESS the projector's address
  LUMORA_E2E_PEER_NAME    the projector's name
  LUMORA_E2E_PEER_CODE    the connection code the projector shows (its
                          name with its published random data)
  LUMORA_E2E_PJ_NAMESPACE the projector's network namespace (for a peer
                          the command starts there itself)
  HOME, XDG_RUNTIME_DIR   private folders

Exit status: the command's, or 77 (skipped) when the namespaces, Xvfb or the
sound server cannot be had here, with the reason on standard output.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import e2e_common

SKIP = 77
PC_ADDRESS = "192.0.2.1"
PEER_ADDRESS = "192.0.2.20"
BROADCAST = "192.0.2.255"
PEER_NAME = "E2E-PJ"
PEER_UNIQUE = "0a1b2c3d4e5f"
# The random data the projector publishes in its search replies: six
# printable bytes, so that all six go into its connection code.
PEER_RANDOM = "K7Q2M9"
PEER_PANEL = (1280, 800)
# The keyword a PC signs under counter mode when the projector asks for none
# and does not support the connection identifier.
PEER_KEYWORD = "9064"
# The projector's capability item 8: special connection (bit 1: dynamic
# resolution change), encryption (bit 1 AES, bit 2 counter mode), rectangle
# encoding, extra, largest rectangle. Platforms up to 8 have their encryption
# and rectangle encodings filled in by the PC from the platform; from 9 on a
# projector states them itself.
FUNCTIONS_CLEAR = [2, 0, 0, 0, 0]
FUNCTIONS_AES = [2, 2, 0, 0, 0]
FUNCTIONS_COUNTER_MODE_ONLY = [2, 4, 0, 0, 0]
# A current projector (the demo of run.sh): it states its own capabilities,
# takes 32-bit frames of its panel's size, decodes the image codec, JPEG and
# plain 32-bit rectangles, and offers AES.
CURRENT_PROJECTOR = {"platform": 9, "projector_function": FUNCTIONS_AES,
                     "framebuffer": [[8, PEER_PANEL[0], PEER_PANEL[1]]],
                     "rect_encodings": [[7, 11], [7, 9], [0, 0]]}
START_LIMIT = 20.0
# The command's own limit, below the test's time-out, so that everything is
# still ended here when a run hangs.
COMMAND_LIMIT = int(os.environ.get("LUMORA_E2E_LIMIT", "480"))

HERE = os.path.dirname(os.path.abspath(__file__))
PEERS = os.environ.get("LUMORA_PEERS_DIR") or os.path.join(os.path.dirname(HERE), "peers")
PYTHON = os.environ.get("LUMORA_PYTHON") or sys.executable
SOURCE = os.path.dirname(os.path.dirname(HERE))
CODE_CONSTANTS = os.path.join(SOURCE, "app", "qor_app", "Entity", "ConnectionCodeConstants.h")
# Bounded, so that the peers end even when whoever started them cannot end them.
PEER_LIFETIME = 240


def peer_code():
    """The 4-digit connection code the projector shows: its name salted with
    its own random data, as the application matches a typed code."""
    sys.path.insert(0, PEERS)
    import connection_code
    return connection_code.code(PEER_NAME, PEER_RANDOM, False, connection_code.read_suffix(CODE_CONSTANTS))


def log(*parts):
    sys.stdout.write("e2e-harness: " + " ".join(str(p) for p in parts) + "\n")
    sys.stdout.flush()


def skip(reason):
    log("SKIPPED:", reason)
    sys.exit(SKIP)


def run(*args, check=True):
    result = subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=30)
    if check and result.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(args), result.stdout.strip()))
    return result


def wait_for(condition, limit):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.05)
    return False


def read_display_number(read_end, limit):
    """The display number an Xvfb started with -displayfd writes into the
    pipe's read end, or None when none comes within `limit` seconds. Closes
    the read end."""
    number = b""
    end = time.monotonic() + limit
    os.set_blocking(read_end, False)
    while time.monotonic() < end and not number.endswith(b"\n"):
        try:
            chunk = os.read(read_end, 64)
            if not chunk:
                break
            number += chunk
        except BlockingIOError:
            time.sleep(0.05)
    os.close(read_end)
    return number.strip().decode() if number.strip().isdigit() else None


class Hosts:
    def __init__(self, no_pulse, keep, preload=None, screen="1024x768", session_peer="session_peer_trv10.py",
                 lifetime=PEER_LIFETIME, capabilities=None):
        self.no_pulse = no_pulse
        self.screen = screen
        self.preload = preload
        self.session_peer = session_peer
        self.lifetime = lifetime
        self.capabilities = capabilities
        tag = "lume2e%d" % os.getpid()
        self.pc = tag + "pc"
        self.pj = tag + "pj"
        self.pc_link = "e2e%da" % (os.getpid() % 10000000)
        self.pj_link = "e2e%db" % (os.getpid() % 10000000)
        self.namespaces = []
        self.processes = []
        self.dir = keep or tempfile.mkdtemp(prefix="lumora-e2e-")
        self.keep = bool(keep)
        os.makedirs(self.dir, exist_ok=True)
        os.chmod(self.dir, 0o700)
        self.display = None
        self.pulse_server = None
        self.search_input = None
        self.session_input = None

    # ------------------------------------------------------------ network
    def make_network(self):
        if os.geteuid() != 0:
            skip("network namespaces need root (ip netns); not root here")
        # The first namespaces of a machine race to set up the shared mount
        # under /run/netns: a harness started at the same moment as another
        # may lose that race once, which says nothing about this machine.
        for attempt in range(3):
            made = run("ip", "netns", "add", self.pc, check=False)
            if made.returncode == 0:
                break
            time.sleep(0.2 * (attempt + 1))
        else:
            skip("ip netns add failed: network namespaces cannot be made here: %s" % made.stdout.strip())
        self.namespaces.append(self.pc)
        run("ip", "netns", "add", self.pj)
        self.namespaces.append(self.pj)
        # The pair is made inside the PC namespace with its other end placed
        # straight into the projector's: nothing touches the root namespace.
        run("ip", "-n", self.pc, "link", "add", self.pc_link, "type", "veth", "peer", "name", self.pj_link,
            "netns", self.pj)
        for ns, link, address in ((self.pc, self.pc_link, PC_ADDRESS), (self.pj, self.pj_link, PEER_ADDRESS)):
            run("ip", "-n", ns, "link", "set", "lo", "up")
            run("ip", "-n", ns, "addr", "add", address + "/24", "broadcast", BROADCAST, "dev", link)
            run("ip", "-n", ns, "link", "set", link, "up")
        # The link comes up a moment after both ends are set up.
        wait_for(lambda: "state UP" in run("ip", "-n", self.pc, "link", "show", self.pc_link).stdout, 5)
        log("network: %s (%s) <-> %s (%s)" % (self.pc, PC_ADDRESS, self.pj, PEER_ADDRESS))

    def in_pc(self, *args):
        return ["ip", "netns", "exec", self.pc] + list(args)

    def in_pj(self, *args):
        return ["ip", "netns", "exec", self.pj] + list(args)

    def start(self, args, name, **kwargs):
        out = open(os.path.join(self.dir, name + ".out"), "wb")
        process = subprocess.Popen(args, stdout=kwargs.pop("stdout", out), stderr=out, start_new_session=True,
                                   **kwargs)
        self.processes.append((name, process))
        return process

    # ------------------------------------------------------------ display
    def start_xvfb(self):
        if not shutil.which("Xvfb"):
            skip("Xvfb is not installed")
        read_end, write_end = os.pipe()
        self.start(self.in_pc("Xvfb", "-displayfd", str(write_end), "-screen", "0", self.screen + "x24", "-nolisten",
                              "tcp", "-noreset"), "xvfb", pass_fds=(write_end,))
        os.close(write_end)
        number = read_display_number(read_end, START_LIMIT)
        if number is None:
            skip("the private Xvfb did not start")
        self.display = ":" + number
        log("display:", self.display)

    # ------------------------------------------------------------ sound
    def start_pulse(self):
        runtime = os.path.join(self.dir, "pulse")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        socket_path = os.path.join(runtime, "native")
        if self.no_pulse:
            self.pulse_server = "unix:" + socket_path
            log("sound: none (nothing listens on %s)" % socket_path)
            return
        if not shutil.which("pulseaudio") or not shutil.which("pactl"):
            skip("pulseaudio is not installed")
        env = {"HOME": self.dir, "XDG_RUNTIME_DIR": runtime, "PULSE_RUNTIME_PATH": runtime,
               "XDG_CONFIG_HOME": os.path.join(self.dir, ".config"), "PATH": "/usr/bin:/bin",
               # On a shared session bus a second server of the machine would
               # find its well-known name taken and exit.
               "DBUS_SESSION_BUS_ADDRESS": "disabled:"}
        self.start(self.in_pc("pulseaudio", "--daemonize=no", "-n", "--use-pid-file=no", "--exit-idle-time=-1",
                              "--realtime=no", "--high-priority=no", "--log-target=stderr",
                              "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_path,
                              "--load=module-null-sink sink_name=speaker"), "pulseaudio", env=env)
        self.pulse_server = "unix:" + socket_path
        answered = wait_for(lambda: subprocess.run(
            ["pactl", "--server=" + self.pulse_server, "info"], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, timeout=10).returncode == 0, START_LIMIT)
        if not answered:
            skip("the private PulseAudio server did not answer")
        run("pactl", "--server=" + self.pulse_server, "set-default-sink", "speaker", check=False)
        log("sound:", self.pulse_server)

    # ------------------------------------------------------------ peers
    def start_peers(self, lifetime=None, capabilities=None, session_options=None):
        """The projector: search replies with its random data and a
        1280 x 800 panel, sound offered; by default of platform 5 (whose
        encryption and encodings the PC fills in), or with the given
        capability fields (CURRENT_PROJECTOR); search.in takes "set E2E-PJ
        <field> <json>" to change them. A session side that starts the
        sharing itself, after the key exchange under counter mode; its
        projector entry takes `session_options` on top (e.g. "pcon_arrivals")."""
        lifetime = lifetime or self.lifetime
        capabilities = capabilities or self.capabilities
        projector = {
            "address": PEER_ADDRESS, "name": PEER_NAME, "unique": PEER_UNIQUE, "tcp": False,
            "platform": 5, "panel": list(PEER_PANEL), "status": 1, "dynamic_resolution": True,
            "projector_function": FUNCTIONS_CLEAR, "audio_encoding": [1, 1, 0x1B], "type": 5,
            "random": PEER_RANDOM.encode("ascii").hex(),
        }
        projector.update(capabilities or {})
        search = {
            "port": 3620, "reply_port": 3620, "broadcast": BROADCAST, "max_seconds": lifetime,
            "projectors": [projector],
        }
        session = {
            "session": True, "max_seconds": lifetime,
            "projectors": [{
                "name": PEER_NAME, "address": PEER_ADDRESS, "tcp_port": 3620, "udp_port": None,
                "pcon": True, "pcon_identifier": True, "pcon_dump_dir": self.dir, "pcon_dump_consume": True,
                "multiuser": {"require_pictures": True, "keyword": PEER_KEYWORD, "answer_disconnect": True},
                "connect": {"generation": "trv10", "user_id": 4660, "flags": 8},
            }],
        }
        session["projectors"][0].update(session_options or {})
        self.search_input = self.command_pipe("search.in")
        search_log = open(os.path.join(self.dir, "search.log"), "wb")
        search_peer = self.start(self.in_pj(PYTHON, "-u", os.path.join(PEERS, "projector_peer.py"),
                                            json.dumps(search)), "search", stdout=search_log,
                                 stdin=self.search_input)
        self.session_input = self.command_pipe("session.in")
        session_log = open(os.path.join(self.dir, "session.log"), "wb")
        session_peer = self.start(self.in_pj(PYTHON, "-u", os.path.join(PEERS, self.session_peer),
                                             json.dumps(session)), "session", stdout=session_log,
                                  stdin=self.session_input)
        for name, process, path in (("search", search_peer, "search.log"), ("session", session_peer, "session.log")):
            ready = wait_for(lambda: process.poll() is not None or self.ready_line(path), START_LIMIT)
            if not ready or process.poll() is not None:
                raise RuntimeError("the %s peer did not start: %s %s" % (name, self.read(path),
                                                                        self.read(name + ".out")))
        log("peers ready:", self.ready_line("search.log"), "|", self.ready_line("session.log"))

    def command_pipe(self, name):
        pipe = os.path.join(self.dir, name)
        os.mkfifo(pipe, 0o600)
        # Held open for reading and writing, so the peer never sees the end
        # of its input between the command program's writes.
        return os.open(pipe, os.O_RDWR)

    def close_command_pipes(self):
        for name in ("search_input", "session_input"):
            descriptor = getattr(self, name, None)
            if descriptor is not None:
                os.close(descriptor)
                setattr(self, name, None)

    def ready_line(self, name):
        return next((line for line in self.read(name).splitlines() if line.startswith("READY")), None)

    def read(self, name):
        try:
            with open(os.path.join(self.dir, name), encoding="utf-8", errors="replace") as handle:
                return handle.read()
        except OSError:
            return ""

    # ------------------------------------------------------------ the command
    def run_command(self, command):
        home = os.path.join(self.dir, "home")
        os.makedirs(home, exist_ok=True)
        env = dict(os.environ)
        env.update({
            "DISPLAY": self.display, "PULSE_SERVER": self.pulse_server, "LUMORA_E2E_DIR": self.dir,
            "LUMORA_E2E_PEER_ADDRESS": PEER_ADDRESS, "LUMORA_E2E_PEER_NAME": PEER_NAME, "LUMORA_E2E_PJ_NAMESPACE": self.pj,
            "LUMORA_E2E_PEER_CODE": peer_code(),
            "HOME": home, "XDG_RUNTIME_DIR": os.path.join(self.dir, "pulse"),
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        })
        env.pop("XAUTHORITY", None)
        if self.preload:
            env["LD_PRELOAD"] = self.preload
            env["ASAN_OPTIONS"] = e2e_common.python_host_asan_options(env.get("ASAN_OPTIONS"))
        for variable in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
            env.pop(variable, None)
        process = subprocess.Popen(self.in_pc(*command), env=env, start_new_session=True)
        self.processes.append(("command", process))
        try:
            return process.wait(timeout=COMMAND_LIMIT)
        except subprocess.TimeoutExpired:
            log("FAILED: the command did not end within %d s; its threads:" % COMMAND_LIMIT)
            self.report_stuck(process.pid)
            return 1

    def report_stuck(self, pid):
        """The stacks of a command that hangs, when gdb is at hand."""
        if not shutil.which("gdb"):
            return
        try:
            for child in [pid] + [int(p) for p in run("pgrep", "-P", str(pid), check=False).stdout.split()]:
                result = subprocess.run(["gdb", "-p", str(child), "-batch", "-ex", "thread apply all bt 16"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=120)
                frames = [line for line in result.stdout.splitlines() if line.startswith(("Thread ", "#"))]
                sys.stdout.write("\n".join(frames[:400]) + "\n")
        except (subprocess.SubprocessError, OSError, ValueError):
            pass

    # ------------------------------------------------------------ the end
    def close(self):
        for name, process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except OSError:
                    pass
        for name, process in reversed(self.processes):
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait(timeout=10)
                except (OSError, subprocess.TimeoutExpired):
                    log("could not end", name, process.pid)
        # Whatever is left in the namespaces (a child that left its group).
        for ns in self.namespaces:
            for pid in run("ip", "netns", "pids", ns, check=False).stdout.split():
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except (OSError, ValueError):
                    pass
        for ns in reversed(self.namespaces):
            run("ip", "netns", "delete", ns, check=False)
        self.close_command_pipes()
        if not self.keep:
            shutil.rmtree(self.dir, ignore_errors=True)

    def dump(self):
        for name in ("search.log", "session.log", "search.out", "session.out", "pulseaudio.out", "xvfb.out"):
            text = self.read(name)
            if text:
                lines = text.splitlines()
                log("---- %s (%d lines, last 60)" % (name, len(lines)))
                for line in lines[-60:]:
                    sys.stdout.write("  " + line[:300] + "\n")


def main():
    args = sys.argv[1:]
    no_pulse = False
    keep = None
    preload = None
    session_peer = "session_peer_trv10.py"
    lifetime = PEER_LIFETIME
    capabilities = None
    while args and args[0] != "--":
        if args[0] == "--no-pulse":
            no_pulse = True
        elif args[0] == "--preload":
            preload = args[1]
            args = args[1:]
        elif args[0] == "--session-peer":
            session_peer = os.path.basename(args[1])
            args = args[1:]
        elif args[0] == "--peer-lifetime":
            lifetime = int(args[1])
            args = args[1:]
        elif args[0] == "--counter-mode":
            capabilities = dict(CURRENT_PROJECTOR, projector_function=FUNCTIONS_COUNTER_MODE_ONLY)
        elif args[0] == "--keep":
            keep = args[1]
            args = args[1:]
        else:
            sys.stderr.write(__doc__)
            return 2
        args = args[1:]
    command = args[1:]
    if not command:
        sys.stderr.write(__doc__)
        return 2
    hosts = Hosts(no_pulse, keep, preload, session_peer=session_peer, lifetime=lifetime, capabilities=capabilities)
    status = 1

    def ended_from_outside(number, _frame):
        raise SystemExit(128 + number)

    signal.signal(signal.SIGTERM, ended_from_outside)
    signal.signal(signal.SIGINT, ended_from_outside)
    try:
        hosts.make_network()
        hosts.start_xvfb()
        hosts.start_pulse()
        hosts.start_peers()
        status = hosts.run_command(command)
        log("command ended with", status)
    except SystemExit as ended:
        status = ended.code
    except Exception as error:  # noqa: BLE001 - reported, then everything is ended
        log("FAILED:", error)
        status = 1
    finally:
        if status not in (0, SKIP):
            hosts.dump()
        hosts.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
