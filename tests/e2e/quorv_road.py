#!/usr/bin/env python3
"""The whole road through the engine library's C interface (the QuorvUtils_
entry points), as the application drives it: the library is loaded from the
bundle tree with ctypes, the listeners are plain C function pointers called
on engine threads. Started by e2e_harness.py inside the PC namespace:

  e2e_harness.py -- python3 quorv_road.py <bundle>/Contents/Frameworks/KDL_ZEVI.framework/KDL_ZEVI
  e2e_harness.py --no-pulse -- python3 quorv_road.py --no-sound <same path>

The first runs search, connect, pictures with a rectangle drawn on the
screen, sound after a tone, the waiting image on a projection stop and the
disconnect; the second checks that Initialize answers -2 when no sound
server can be reached. Every wait is bounded (e2e_common.SHORT / LONG).
"""
import ctypes
import os
import sys
import threading
import traceback
import time

import e2e_common as e2e
from e2e_common import Failure, check, say

PROJECTION_PLAY = 0
PROJECTION_STOP = 1
SEARCH_SUCCESS = 0


class PjInfo(ctypes.Structure):
    _fields_ = [
        ("id", ctypes.c_int32),
        ("ssid", ctypes.c_wchar * 128),
        ("name", ctypes.c_wchar * 64),
        ("ipAddress", ctypes.c_wchar * 46),
        ("uniqInfo", ctypes.c_ubyte * 6),
        ("pjStatus", ctypes.c_int32),
        ("securityType", ctypes.c_int32),
        ("needKeyword", ctypes.c_int32),
        ("isFindManualMode", ctypes.c_int32),
        ("isFindEasyMode", ctypes.c_int32),
        ("bNetworkPathWireless", ctypes.c_int32),
        ("randomData", ctypes.c_ubyte * 6),
        ("otherAppInfo", ctypes.c_int32),
        ("nRWDVersion", ctypes.c_int32),
    ]


class ConnectInfo(ctypes.Structure):
    _fields_ = [
        ("connectMode", ctypes.c_int32),
        ("userName", ctypes.c_wchar * 256),
        ("keyword", ctypes.c_wchar * 16),
    ]


SEARCH_END = ctypes.CFUNCTYPE(None, ctypes.c_int)
SEARCH_PJ_INFO = ctypes.CFUNCTYPE(None, ctypes.POINTER(PjInfo))
CONNECTED = ctypes.CFUNCTYPE(None)
CONNECT_FAILED = ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.c_int)
DISCONNECTED = ctypes.CFUNCTYPE(None, ctypes.c_int)
NO_ARGUMENT = ctypes.CFUNCTYPE(None)


class Listeners:
    """The eight listeners; each records its calls (engine threads)."""

    def __init__(self):
        self.lock = threading.Lock()
        self.calls = []  # (name, arguments)
        self.found = {}  # id -> PjInfo copy
        self.search_end = SEARCH_END(lambda result: self.record("searchEnd", result))
        self.search_pj_info = SEARCH_PJ_INFO(self.on_pj_info)
        self.connected = CONNECTED(lambda: self.record("connected"))
        self.failed = CONNECT_FAILED(lambda reason, code: self.record("connectFailed", reason, code))
        self.disconnected = DISCONNECTED(lambda reason: self.record("disconnected", reason))
        self.multi_client = NO_ARGUMENT(lambda: self.record("multiClientConnected"))
        self.client_mode = NO_ARGUMENT(lambda: self.record("becomeClientMode"))
        self.suspend = NO_ARGUMENT(lambda: self.record("notifySuspendOS"))

    def record(self, name, *arguments):
        with self.lock:
            self.calls.append((name, arguments))
        say("listener:", name, *arguments)

    def on_pj_info(self, pointer):
        # Copied on the engine thread, as the application's binding does.
        copy = PjInfo()
        ctypes.memmove(ctypes.byref(copy), pointer, ctypes.sizeof(PjInfo))
        with self.lock:
            self.found[copy.id] = copy
        self.record("searchPjInfo", copy.id, copy.name, copy.ipAddress)

    def named(self, name):
        with self.lock:
            return [arguments for called, arguments in self.calls if called == name]


class Library:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        lib = self.lib
        lib.QuorvUtils_Initialize.argtypes = [ctypes.c_wchar_p, ctypes.c_wchar_p, ctypes.c_wchar_p]
        lib.QuorvUtils_SetSearchEventListener.argtypes = [SEARCH_END, SEARCH_PJ_INFO]
        lib.QuorvUtils_SetSearchEventListener.restype = None
        lib.QuorvUtils_SetConnectEventListener.argtypes = [CONNECTED, CONNECT_FAILED, DISCONNECTED, NO_ARGUMENT,
                                                           NO_ARGUMENT, NO_ARGUMENT]
        lib.QuorvUtils_SetConnectEventListener.restype = None
        lib.QuorvUtils_ClearSearchEventListener.restype = None
        lib.QuorvUtils_ClearConnectEventListener.restype = None
        lib.QuorvUtils_StartAutoSearch.argtypes = [ctypes.c_bool]
        lib.QuorvUtils_StartConnect.argtypes = [ctypes.POINTER(PjInfo), ctypes.POINTER(ConnectInfo)]
        for name in ("QuorvUtils_SetAudioTransfer", "QuorvUtils_SetProjectionStatus",
                     "QuorvUtils_SetScreenSharingOnConnect"):
            getattr(lib, name).argtypes = [ctypes.c_int]

    def __getattr__(self, name):
        return getattr(self.lib, "QuorvUtils_" + name)


def settings_folder():
    path = os.path.join(e2e.DIR, "settings")
    os.makedirs(path, exist_ok=True)
    return path


def full_road(path):
    quorv = Library(path)
    listeners = Listeners()
    initialized = quorv.Initialize(settings_folder(), "LumoraE2E", "en")
    # Bit 1: no Wi-Fi interface here (the veth is not wireless), so the
    # network is set up without one; bit 2 clear: the sound server answers.
    check(initialized == 1, "QuorvUtils_Initialize returns 1 (got %d)" % initialized)
    try:
        road(quorv, listeners)
    finally:
        # Also after a failure, so that no engine thread outlives the run.
        quorv.ClearSearchEventListener()
        quorv.ClearConnectEventListener()
        ended = e2e.run_in_thread_with_limit(quorv.Uninitialize, e2e.LONG, "QuorvUtils_Uninitialize")
        check(ended == 0, "QuorvUtils_Uninitialize returns 0 (got %s)" % ended)


def road(quorv, listeners):
    quorv.SetSearchEventListener(listeners.search_end, listeners.search_pj_info)
    quorv.SetConnectEventListener(listeners.connected, listeners.failed, listeners.disconnected,
                                  listeners.multi_client, listeners.client_mode, listeners.suspend)

    # ---- search
    check(quorv.StartAutoSearch(False) == 0, "QuorvUtils_StartAutoSearch returns 0")
    e2e.wait_until(lambda: listeners.named("searchEnd"), e2e.LONG, "callbackSearchEnd")
    found = [pj for pj in listeners.found.values() if pj.name == e2e.PEER_NAME]
    check(found and found[0].ipAddress == e2e.PEER_ADDRESS,
          "callbackSearchPjInfo reported the peer by name and address")
    check(listeners.named("searchEnd")[0] == (SEARCH_SUCCESS,), "callbackSearchEnd(0)")
    check(listeners.named("searchPjInfo")[0][0] == found[0].id, "the projector was reported before the search end")
    quorv.StopSearch()

    # ---- connect
    projector = e2e.Projector()
    screen = e2e.Screen()
    try:
        screen.fill(0, 0, e2e.SCREEN_WIDTH, e2e.SCREEN_HEIGHT, e2e.BACKGROUND)
        info = ConnectInfo()
        info.connectMode = 0
        info.userName = "E2E User"
        check(quorv.SetScreenSharingOnConnect(1) == 0, "QuorvUtils_SetScreenSharingOnConnect(1) returns 0")
        pj = found[0]
        check(quorv.StartConnect(ctypes.byref(pj), ctypes.byref(info)) == 0, "QuorvUtils_StartConnect returns 0")
        e2e.wait_until(lambda: listeners.named("connected") or listeners.named("connectFailed"), e2e.LONG,
                       "callbackConnectConnected")
        check(listeners.named("connected") and not listeners.named("connectFailed"), "callbackConnectConnected")
        connect = projector.peer.log.find("CONNECT ")
        check(connect and "5=E2E User/" in connect[0], "the peer received the connect request with the user name")

        # ---- pictures with a rectangle
        projector.draw_and_wait_for_rectangle(screen)

        # ---- sound
        check(quorv.SetAudioTransfer(1) == 0, "QuorvUtils_SetAudioTransfer(1) returns 0")
        projector.wait_for_tone(e2e.play_tone)

        # ---- projection stop: the waiting image
        check(quorv.SetProjectionStatus(PROJECTION_STOP) == 0, "QuorvUtils_SetProjectionStatus(stop) returns 0")
        projector.wait_for_waiting_image()
    finally:
        screen.close()

    # ---- disconnect
    check(quorv.StartDisconnect() == 0, "QuorvUtils_StartDisconnect returns 0")
    e2e.wait_until(lambda: listeners.named("disconnected"), e2e.LONG, "callbackConnectDisconnected")
    time.sleep(2.0)  # a second report would come within this
    check(len(listeners.named("disconnected")) == 1,
          "callbackConnectDisconnected came once (%s)" % listeners.named("disconnected"))
    check(not listeners.named("connectFailed"), "no callbackConnectFailed on the way")
    # Closed by the PC (CLOSED), or by the projector after answering the
    # disconnect request (CLOSE).
    projector.peer.log.wait("CLOSE", e2e.LONG, "the session connection closed")


def no_sound_road(path):
    quorv = Library(path)
    initialized = quorv.Initialize(settings_folder(), "LumoraE2E", "en")
    try:
        check(initialized == -2, "QuorvUtils_Initialize returns -2 without a sound server (got %d)" % initialized)
    finally:
        ended = e2e.run_in_thread_with_limit(quorv.Uninitialize, e2e.LONG, "QuorvUtils_Uninitialize")
        check(ended == 0, "QuorvUtils_Uninitialize returns 0 (got %s)" % ended)


def main():
    arguments = sys.argv[1:]
    no_sound = bool(arguments) and arguments[0] == "--no-sound"
    if no_sound:
        arguments = arguments[1:]
    if len(arguments) != 1:
        sys.stderr.write(__doc__)
        return 2
    check(ctypes.sizeof(PjInfo) == 1004 and ctypes.sizeof(ConnectInfo) == 1092, "the records' sizes")

    def body():
        try:
            (no_sound_road if no_sound else full_road)(arguments[0])
        except Exception as failure:  # noqa: BLE001 - reported before the engine is ended
            say("FAILED:", failure if isinstance(failure, Failure) else traceback.format_exc())
            raise

    return e2e.run_main(body)


if __name__ == "__main__":
    sys.exit(main())
