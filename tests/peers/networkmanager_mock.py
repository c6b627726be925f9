#!/usr/bin/env python3
"""NetworkManager on a private bus, for the Wi-Fi radio's tests.

Usage: networkmanager_mock.py [--max-seconds N] [--no-networkmanager]

Starts its own dbus-daemon (a bus of this run only; the radio reaches it as
its system bus through DBUS_SYSTEM_BUS_ADDRESS), serves python-dbusmock's
"networkmanager" template there and prints "READY address=<bus address>".
With --no-networkmanager nothing takes NetworkManager's name.

The template has no LastScan, ignores RequestScan, names access points by
text, answers GetPermissions with nothing and activates every connection at
once. This stand-in adds, with dbusmock's AddMethod and AddProperty:
  - RequestScan sets the device's LastScan a moment later (see SCAN);
  - access points with any SSID bytes;
  - GetPermissions with the enable-disable-wifi answer of PERMISSION;
  - AddAndActivateConnection2, ActivateConnection and DeactivateConnection
    that go through the active connection states with StateChanged
    signals, after the reply; a volatile connection goes when it
    deactivates, as NetworkManager does.

Commands on standard input, one per line; each is answered with one line
("ERROR <why>" when it cannot be done):
  WIFI <name> <interface>        a Wi-Fi device; "OK <path>"
  ETHERNET <name> <interface>    a wired device; "OK <path>"
  AP <device> <name> <ssid hex or -> <strength> <flags> <wpa> <rsn> <mode>
                                 an access point; "OK <path>"
  PSK <ap> <hex or ->            the pass phrase a join of that access point
                                 needs ("-": none); "OK"
  OUTCOME <ap> check|hang|deactivate <reason>
                                 what a join of it does: check (default) the
                                 pass phrase (a wrong one fails the device with
                                 NO_SECRETS, then deactivates with reason 3);
                                 hang stays activating; deactivate ends with
                                 that reason; "OK"
  SCAN update|silent|fail        what RequestScan does; "OK"
  SAVED <device> <name> <ap>     a saved connection of the user for that access
                                 point's network, active on the device;
                                 "OK <connection path> <active path>"
  PERMISSION <answer>            "OK"
  STATE                          "STATE power=<0|1> active=<active>:<connection>:<state>,...
                                  connections=<path>:saved|volatile,..."
  LASTJOIN                       the last AddAndActivateConnection2:
                                 "LASTJOIN persist=<> device=<> specific=<> ssid=<hex> mode=<>
                                  autoconnect=<0|1> keymgmt=<or -> psk=<hex or ->"
  LASTACTIVATE                   the last ActivateConnection:
                                 "LASTACTIVATE connection=<> device=<> specific=<>"
  CALLS <method>                 "CALLS <count>" of the manager's or devices' calls
  QUIT
"""
import argparse
import ctypes
import signal
import subprocess
import sys
import threading
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

import dbusmock
from dbusmock import mockobject
from dbusmock.templates import networkmanager as template

MANAGER_PATH = template.MANAGER_OBJ
MANAGER = template.MANAGER_IFACE
DEVICE = template.DEVICE_IFACE
WIRELESS = template.WIRELESS_DEVICE_IFACE
ACCESS_POINT = template.ACCESS_POINT_IFACE
ACTIVE = template.ACTIVE_CONNECTION_IFACE
SETTINGS_PATH = template.SETTINGS_OBJ
SETTINGS = template.SETTINGS_IFACE
CONNECTION = template.CSETTINGS_IFACE

ACTIVATING, ACTIVATED, DEACTIVATED = 1, 2, 4
DEVICE_DISCONNECTED, DEVICE_ACTIVATED, DEVICE_FAILED = 30, 100, 120
STEP_MS = 20


def report(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def hex_of(data):
    return bytes(bytearray(int(b) for b in data)).hex() if data is not None else "-"


class World:
    def __init__(self, main):
        self.main = main
        self.manager = dbusmock.get_object(MANAGER_PATH)
        self.required_psk = {}   # access point path -> bytes, or None for open
        self.outcome = {}        # access point path -> (kind, reason)
        self.scan_mode = "update"
        self.permission = ""
        self.connections = {}    # settings path -> {"settings": dict, "volatile": bool}
        self.active = {}         # active path -> {"connection", "device", "state"}
        self.counter = 0
        self.calls = {}
        self.last_join = None
        self.last_activate = None
        # dbusmock runs plain functions (not bound methods) as method bodies.
        self.manager.AddMethod(MANAGER, "GetPermissions", "", "a{ss}", lambda obj: self.get_permissions(obj))
        self.manager.AddMethod(MANAGER, "AddAndActivateConnection2", "a{sa{sv}}ooa{sv}", "ooa{sv}",
                               lambda obj, *args: self.add_and_activate(obj, *args))
        self.manager.AddMethod(MANAGER, "ActivateConnection", "ooo", "o",
                               lambda obj, *args: self.activate(obj, *args))
        self.manager.AddMethod(MANAGER, "DeactivateConnection", "o", "", lambda obj, *args: self.deactivate(obj, *args))

    def count(self, name):
        self.calls[name] = self.calls.get(name, 0) + 1

    # ---------------------------------------------------------------- devices

    def add_wifi(self, name, interface):
        path = self.main.AddWiFiDevice(name, interface, DEVICE_DISCONNECTED)
        device = dbusmock.get_object(path)
        device.AddProperty(WIRELESS, "LastScan", dbus.Int64(-1))
        device.AddMethod(WIRELESS, "RequestScan", "a{sv}", "", lambda obj, *args: self.request_scan(obj, *args))
        return path

    def add_ethernet(self, name, interface):
        return self.main.AddEthernetDevice(name, interface, DEVICE_DISCONNECTED)

    def add_access_point(self, device_name, name, ssid, strength, flags, wpa, rsn, mode):
        device_path = "/org/freedesktop/NetworkManager/Devices/" + device_name
        device = dbusmock.get_object(device_path)
        path = "/org/freedesktop/NetworkManager/AccessPoint/" + name
        self.main.AddObject(path, ACCESS_POINT, {
            "Ssid": dbus.ByteArray(ssid),
            "HwAddress": dbus.String("02:00:00:00:00:%02x" % (len(device.access_points) + 1)),
            "Flags": dbus.UInt32(flags),
            "WpaFlags": dbus.UInt32(wpa),
            "RsnFlags": dbus.UInt32(rsn),
            "Mode": dbus.UInt32(mode),
            "Frequency": dbus.UInt32(2412),
            "MaxBitrate": dbus.UInt32(54000),
            "Strength": dbus.Byte(strength),
            "LastSeen": dbus.Int32(1),
        }, [])
        device.access_points.append(path)
        device.Set(WIRELESS, "AccessPoints", dbus.Array(device.access_points, signature="o"))
        return path

    def request_scan(self, device, _options):
        self.count("RequestScan")
        if self.scan_mode == "fail":
            raise dbus.exceptions.DBusException("Scanning not allowed while unavailable",
                                                name="org.freedesktop.NetworkManager.Device.NotAllowed")
        if self.scan_mode == "update":
            def done():
                now = dbus.Int64(int(time.clock_gettime(time.CLOCK_BOOTTIME) * 1000))
                device.Set(WIRELESS, "LastScan", now)
                return False
            GLib.timeout_add(STEP_MS, done)

    # ------------------------------------------------------------ connections

    def add_connection(self, settings, volatile):
        self.counter += 1
        path = "%s/%d" % (SETTINGS_PATH, self.counter)
        self.main.AddObject(path, CONNECTION, {"Unsaved": dbus.Boolean(volatile)}, [
            ("GetSettings", "", "a{sa{sv}}", lambda _self: self.public_settings(path)),
        ])
        self.connections[path] = {"settings": settings, "volatile": volatile}
        self.publish_connections()
        return path

    def public_settings(self, path):
        # Secrets never leave through GetSettings.
        settings = self.connections[path]["settings"]
        return {name: {key: value for key, value in group.items() if key != "psk"}
                for name, group in settings.items()}

    def remove_connection(self, path):
        del self.connections[path]
        self.main.RemoveObject(path)
        self.publish_connections()

    def publish_connections(self):
        settings = dbusmock.get_object(SETTINGS_PATH)
        settings.Set(SETTINGS, "Connections", dbus.Array(list(self.connections), signature="o"))

    def add_saved(self, device_name, name, ap_path):
        ssid = dbusmock.get_object(ap_path).Get(ACCESS_POINT, "Ssid")
        settings = {
            "connection": {"id": name, "type": "802-11-wireless", "uuid": "saved-" + name},
            "802-11-wireless": {"ssid": dbus.ByteArray(bytes(bytearray(int(b) for b in ssid))),
                                "mode": "infrastructure"},
        }
        connection = self.add_connection(settings, volatile=False)
        device = "/org/freedesktop/NetworkManager/Devices/" + device_name
        active = self.new_active(connection, device, ap_path)
        self.set_state(active, ACTIVATED, 1)
        return connection, active

    # ------------------------------------------------------ active connections

    def new_active(self, connection, device, specific):
        self.counter += 1
        path = "/org/freedesktop/NetworkManager/ActiveConnection/%d" % self.counter
        self.main.AddObject(path, ACTIVE, {
            "Connection": dbus.ObjectPath(connection),
            "SpecificObject": dbus.ObjectPath(specific),
            "Devices": dbus.Array([dbus.ObjectPath(device)], signature="o"),
            "State": dbus.UInt32(ACTIVATING),
            "Type": "802-11-wireless",
            "Id": str(self.connections[connection]["settings"]["connection"].get("id", "")),
            "Uuid": "",
            "Vpn": False,
            "Default": False,
            "Default6": False,
            "Master": dbus.ObjectPath("/"),
        }, [])
        self.active[path] = {"connection": connection, "device": device, "state": ACTIVATING}
        self.publish_active()
        device_object = dbusmock.get_object(device)
        old = device_object.Get(DEVICE, "ActiveConnection")
        if old != "/" and str(old) in self.active:
            self.set_state(str(old), DEACTIVATED, 2)  # the device takes one connection
        device_object.Set(DEVICE, "ActiveConnection", dbus.ObjectPath(path))
        return path

    def publish_active(self):
        self.manager.Set(MANAGER, "ActiveConnections", dbus.Array(list(self.active), signature="o"))

    def device_state(self, device, state, reason):
        device_object = dbusmock.get_object(device)
        old = device_object.Get(DEVICE, "State")
        device_object.Set(DEVICE, "State", dbus.UInt32(state))
        device_object.Set(DEVICE, "StateReason", dbus.Struct((dbus.UInt32(state), dbus.UInt32(reason)), signature="uu"))
        device_object.EmitSignal(DEVICE, "StateChanged", "uuu",
                                 [dbus.UInt32(state), dbus.UInt32(old), dbus.UInt32(reason)])

    def set_state(self, path, state, reason):
        entry = self.active.get(path)
        if entry is None or entry["state"] == DEACTIVATED:
            return
        entry["state"] = state
        active = dbusmock.get_object(path)
        active.Set(ACTIVE, "State", dbus.UInt32(state))
        active.EmitSignal(ACTIVE, "StateChanged", "uu", [dbus.UInt32(state), dbus.UInt32(reason)])
        device = dbusmock.get_object(entry["device"])
        if state == ACTIVATED:
            self.device_state(entry["device"], DEVICE_ACTIVATED, 0)
        elif state == DEACTIVATED:
            if device.Get(DEVICE, "ActiveConnection") == path:
                device.Set(DEVICE, "ActiveConnection", dbus.ObjectPath("/"))
                self.device_state(entry["device"], DEVICE_DISCONNECTED, 0)
            del self.active[path]
            self.publish_active()
            self.main.RemoveObject(path)
            if self.connections.get(entry["connection"], {}).get("volatile"):
                self.remove_connection(entry["connection"])

    def later(self, *steps):
        """Runs the steps one after another, each a moment after the reply."""
        def run(index):
            steps[index]()
            if index + 1 < len(steps):
                GLib.timeout_add(STEP_MS, run, index + 1)
            return False
        GLib.timeout_add(STEP_MS, run, 0)

    # ---------------------------------------------------------------- methods

    def get_permissions(self, _manager):
        self.count("GetPermissions")
        answers = {"org.freedesktop.NetworkManager.network-control": "yes"}
        if self.permission:
            answers["org.freedesktop.NetworkManager.enable-disable-wifi"] = self.permission
        return dbus.Dictionary(answers, signature="ss")

    def add_and_activate(self, _manager, settings, device, specific, options):
        self.count("AddAndActivateConnection2")
        wireless = settings.get("802-11-wireless", {})
        security = settings.get("802-11-wireless-security", {})
        psk = security.get("psk")
        given = str(psk).encode("utf-8") if psk is not None else None
        self.last_join = "LASTJOIN persist=%s device=%s specific=%s ssid=%s mode=%s autoconnect=%d keymgmt=%s psk=%s" % (
            options.get("persist", "-"), device, specific, hex_of(wireless.get("ssid")), wireless.get("mode", "-"),
            1 if settings.get("connection", {}).get("autoconnect", True) else 0,
            security.get("key-mgmt", "-"), given.hex() if given is not None else "-")
        if str(specific) not in dbusmock.get_object(device).access_points:
            raise dbus.exceptions.DBusException("no such access point",
                                                name="org.freedesktop.NetworkManager.UnknownConnection")
        connection = self.add_connection(settings, volatile=options.get("persist") == "volatile")
        active = self.new_active(connection, str(device), str(specific))
        kind, reason = self.outcome.get(str(specific), ("check", 0))
        if kind == "check":
            if given == self.required_psk.get(str(specific)):
                self.later(lambda: self.set_state(active, ACTIVATED, 1))
            else:
                self.later(lambda: self.device_state(str(device), DEVICE_FAILED, 7),
                           lambda: self.set_state(active, DEACTIVATED, 3))
        elif kind == "deactivate":
            self.later(lambda: self.set_state(active, DEACTIVATED, reason))
        return (dbus.ObjectPath(connection), dbus.ObjectPath(active), dbus.Dictionary({}, signature="sv"))

    def activate(self, _manager, connection, device, specific):
        self.count("ActivateConnection")
        self.last_activate = "LASTACTIVATE connection=%s device=%s specific=%s" % (connection, device, specific)
        if connection == "/":
            saved = [path for path, entry in self.connections.items() if not entry["volatile"]]
            if not saved:
                raise dbus.exceptions.DBusException("no connection for the device",
                                                    name="org.freedesktop.NetworkManager.UnknownConnection")
            connection = saved[0]
        if str(connection) not in self.connections:
            raise dbus.exceptions.DBusException("no such connection",
                                                name="org.freedesktop.NetworkManager.UnknownConnection")
        active = self.new_active(str(connection), str(device), str(specific))
        self.later(lambda: self.set_state(active, ACTIVATED, 1))
        return dbus.ObjectPath(active)

    def deactivate(self, _manager, active):
        self.count("DeactivateConnection")
        if str(active) not in self.active:
            raise dbus.exceptions.DBusException("not active",
                                                name="org.freedesktop.NetworkManager.ConnectionNotActive")
        self.set_state(str(active), DEACTIVATED, 2)

    # --------------------------------------------------------------- commands

    def state(self):
        power = 1 if self.manager.Get(MANAGER, "WirelessEnabled") else 0
        active = ",".join("%s:%s:%d" % (path, entry["connection"], entry["state"])
                          for path, entry in self.active.items())
        connections = ",".join("%s:%s" % (path, "volatile" if entry["volatile"] else "saved")
                               for path, entry in self.connections.items())
        return "STATE power=%d active=%s connections=%s" % (power, active, connections)

    def command(self, words):
        name = words[0]
        if name == "WIFI" and len(words) == 3:
            return "OK " + self.add_wifi(words[1], words[2])
        if name == "ETHERNET" and len(words) == 3:
            return "OK " + self.add_ethernet(words[1], words[2])
        if name == "AP" and len(words) == 9:
            ssid = b"" if words[3] == "-" else bytes.fromhex(words[3])
            return "OK " + self.add_access_point(words[1], words[2], ssid, *[int(w, 0) for w in words[4:]])
        if name == "PSK" and len(words) == 3:
            path = "/org/freedesktop/NetworkManager/AccessPoint/" + words[1]
            self.required_psk[path] = None if words[2] == "-" else bytes.fromhex(words[2])
            return "OK"
        if name == "OUTCOME" and len(words) in (3, 4):
            path = "/org/freedesktop/NetworkManager/AccessPoint/" + words[1]
            self.outcome[path] = (words[2], int(words[3]) if len(words) == 4 else 0)
            return "OK"
        if name == "SCAN" and len(words) == 2:
            self.scan_mode = words[1]
            return "OK"
        if name == "SAVED" and len(words) == 4:
            connection, active = self.add_saved(words[1], words[2],
                                                "/org/freedesktop/NetworkManager/AccessPoint/" + words[3])
            return "OK %s %s" % (connection, active)
        if name == "PERMISSION" and len(words) == 2:
            self.permission = words[1]
            return "OK"
        if name == "STATE":
            return self.state()
        if name == "LASTJOIN":
            return self.last_join or "LASTJOIN none"
        if name == "LASTACTIVATE":
            return self.last_activate or "LASTACTIVATE none"
        if name == "CALLS" and len(words) == 2:
            return "CALLS %d" % self.calls.get(words[1], 0)
        return "ERROR unknown command " + " ".join(words)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--max-seconds", type=float, default=120.0)
    parser.add_argument("--no-networkmanager", action="store_true")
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
        world = None
        name = None
        if not args.no_networkmanager:
            name = dbus.service.BusName(template.BUS_NAME, bus, allow_replacement=True, replace_existing=True,
                                        do_not_queue=True)
            main_object = mockobject.DBusMockObject(name, template.MAIN_OBJ, mockobject.OBJECT_MANAGER_IFACE, {},
                                                    "/dev/null", True)
            mockobject.objects[template.MAIN_OBJ] = main_object
            main_object.AddTemplate("networkmanager", {})
            world = World(main_object)
        loop = GLib.MainLoop()

        def command(line):
            words = line.split()
            if not words:
                return False
            if words[0] == "QUIT":
                loop.quit()
                return False
            if world is None:
                report("ERROR no NetworkManager")
                return False
            try:
                report(world.command(words))
            except Exception as error:  # the test reads why
                report("ERROR %s" % error)
            return False

        def reader():
            for _ in range(100000):
                line = sys.stdin.readline()
                if not line:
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
