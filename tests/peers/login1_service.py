#!/usr/bin/env python3
"""A small stand-in for systemd-logind's login manager on a private bus.

Usage: login1_service.py [--max-seconds N]
Starts its own dbus-daemon (a session-type bus of this run only), owns
org.freedesktop.login1 there and prints "READY address=<bus address>".

The object /org/freedesktop/login1 offers org.freedesktop.login1.Manager's
Inhibit(what, who, why, mode) -> h, handing out one end of a socket pair
per call, and its PrepareForSleep(b) signal.

Commands on standard input, one per line:
  SLEEP true|false   emits PrepareForSleep with that value; prints "SENT"
  COUNT              prints "INHIBITORS held=<open> taken=<calls>"
  QUIT
"""
import argparse
import ctypes
import os
import select
import signal
import socket
import subprocess
import sys
import threading
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

MANAGER = "org.freedesktop.login1.Manager"


def report(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class Manager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/login1")
        self.lock = threading.Lock()
        self.ours = []
        self.taken = 0

    @dbus.service.method(MANAGER, in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        theirs, ours = socket.socketpair()
        with self.lock:
            self.ours.append(ours)
            self.taken += 1
        fd = dbus.types.UnixFd(theirs.fileno())
        theirs.close()
        return fd

    @dbus.service.signal(MANAGER, signature="b")
    def PrepareForSleep(self, start):
        pass

    def held(self):
        with self.lock:
            alive = []
            for sock in self.ours:
                readable, _, _ = select.select([sock], [], [], 0)
                if readable and not sock.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT):
                    sock.close()  # the other end was closed: released
                else:
                    alive.append(sock)
            self.ours = alive
            return len(alive), self.taken


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--max-seconds", type=float, default=120.0)
    args = parser.parse_args()
    # The bus ends with this program, also when it is killed.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    libc = ctypes.CDLL(None, use_errno=True)
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True, preexec_fn=lambda: libc.prctl(1, signal.SIGKILL))
    try:
        address = daemon.stdout.readline().strip()
        DBusGMainLoop(set_as_default=True)
        bus = dbus.bus.BusConnection(address)
        name = dbus.service.BusName("org.freedesktop.login1", bus)
        manager = Manager(bus)
        loop = GLib.MainLoop()
        deadline = time.monotonic() + args.max_seconds

        def command(line):
            words = line.split()
            if not words:
                return False
            if words[0] == "SLEEP" and len(words) == 2:
                manager.PrepareForSleep(words[1] == "true")
                report("SENT")
            elif words[0] == "COUNT":
                held, taken = manager.held()
                report("INHIBITORS held=%d taken=%d" % (held, taken))
            elif words[0] == "QUIT":
                loop.quit()
            return False

        def reader():
            for _ in range(10000):
                line = sys.stdin.readline()
                if not line or time.monotonic() > deadline:
                    break
                GLib.idle_add(command, line)
            GLib.idle_add(loop.quit)

        threading.Thread(target=reader, daemon=True).start()
        GLib.timeout_add(int(args.max_seconds * 1000), loop.quit)
        report("READY address=%s" % address)
        loop.run()
        del name
    finally:
        daemon.terminate()
        daemon.wait(10)


if __name__ == "__main__":
    main()
