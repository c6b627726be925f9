#!/usr/bin/env python3
"""The whole road through the engine's plain C functions (Engine_…), against
the projector peer: search, connect, pictures with a rectangle drawn on the
screen, sound after a tone, the waiting image on a projection stop,
disconnect. Started by e2e_harness.py inside the PC namespace:

  e2e_harness.py -- python3 engine_road.py <path of KDL_ZEVI>

Every wait is bounded (e2e_common.SHORT / LONG).
"""
import ctypes
import subprocess
import sys
import threading
import traceback

import e2e_common as e2e
from e2e_common import Failure, check, say

INIT_SIZE = 19920
SEARCH_EVENT_END = 0
SEARCH_EVENT_FOUND = 1
PARAM_AUDIOTRANSFER = 5
PARAM_AUDIODRIVER = 9
NETWORK_ENV_INIT = 1

SEARCH_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
STATUS_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p)


def wide(text, length):
    return (text + "\0" * length)[:length].encode("utf-32-le")


def read_wide(address, offset, length):
    raw = ctypes.string_at(address + offset, length * 4)
    text = raw.decode("utf-32-le", errors="replace")
    return text.split("\0", 1)[0]


class Events:
    def __init__(self):
        self.lock = threading.Lock()
        self.found = []     # (id, name, address)
        self.search_end = []
        self.status = []    # (event, size, nRetCode or None)

    def snapshot(self, name):
        with self.lock:
            return list(getattr(self, name))


def mangled(library_path, prefix):
    out = subprocess.run(["nm", "-D", "--defined-only", library_path], stdout=subprocess.PIPE, text=True,
                         timeout=30).stdout
    for line in out.splitlines():
        parts = line.split()
        if parts and parts[-1].startswith(prefix):
            return parts[-1]
    raise Failure("no symbol %s… in %s" % (prefix, library_path))


class Engine:
    def __init__(self, path):
        self.path = path
        self.lib = ctypes.CDLL(path)
        self.events = Events()
        lib = self.lib
        lib.Engine_CreateIEngineInst.restype = ctypes.c_void_p
        for name in ("Engine_Initialize", "Engine_Destroy", "Engine_GetParametersInfo", "Engine_SetParametersInfo",
                     "Engine_SetTRVNetworkEnv", "Engine_ConnectProjectorEx", "Engine_DisConnectProjector",
                     "Engine_SetProjectionMode", "Engine_EndSearchProjector"):
            getattr(lib, name).restype = ctypes.c_int
        lib.Engine_DeleteIEngineInst.argtypes = [ctypes.c_void_p]
        lib.Engine_Initialize.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        lib.Engine_Destroy.argtypes = [ctypes.c_void_p]
        lib.Engine_GetParametersInfo.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p,
                                                 ctypes.POINTER(ctypes.c_int)]
        lib.Engine_SetParametersInfo.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        lib.Engine_SetTRVNetworkEnv.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        lib.Engine_ConnectProjectorEx.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_wchar_p]
        lib.Engine_DisConnectProjector.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]
        lib.Engine_SetProjectionMode.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        lib.Engine_EndSearchProjector.argtypes = [ctypes.c_void_p]
        # C++ linkage: (engine, bool onlyManual, int mode, callback, user).
        self.start_search = getattr(lib, mangled(path, "_Z27Engine_StartSearchProjector"))
        self.start_search.restype = ctypes.c_int
        self.start_search.argtypes = [ctypes.c_void_p, ctypes.c_bool, ctypes.c_int, SEARCH_CALLBACK,
                                      ctypes.c_void_p]
        self.search_callback = SEARCH_CALLBACK(self.on_search)
        self.status_callback = STATUS_CALLBACK(self.on_status)
        self.engine = lib.Engine_CreateIEngineInst()
        if not self.engine:
            raise Failure("Engine_CreateIEngineInst gave no engine")

    # ------------------------------------------------------------ callbacks (engine threads)
    def on_search(self, event, data, _user):
        if event == SEARCH_EVENT_FOUND and data:
            record = (ctypes.c_int.from_address(data + 4).value, read_wide(data, 8, 64), read_wide(data, 272, 46))
            with self.events.lock:
                self.events.found.append(record)
        elif event == SEARCH_EVENT_END:
            result = ctypes.c_int.from_address(data).value if data else None
            with self.events.lock:
                self.events.search_end.append(result)
        return 0

    def on_status(self, event, data, size, _user):
        code = ctypes.c_int.from_address(data + 12).value if data and size >= 16 else None
        with self.events.lock:
            self.events.status.append((event, size, code))
        say("status event", event, "size", size, "code", code)
        return 0

    # ------------------------------------------------------------ calls
    def initialize(self, settings):
        info = (ctypes.c_ubyte * INIT_SIZE)()
        ctypes.memmove(info, INIT_SIZE.to_bytes(4, "little") + (3).to_bytes(4, "little") + (5).to_bytes(4, "little"), 12)
        info[6209] = 1
        path = wide(settings, 260)
        ctypes.memmove(ctypes.addressof(info) + 4112, path, len(path))
        ctypes.memmove(ctypes.addressof(info) + 18872, b"TQLS100\0", 8)
        locale = wide("en", 260)  # the waiting image of this locale is in the bundle
        ctypes.memmove(ctypes.addressof(info) + 18880, locale, len(locale))
        ctypes.c_void_p.from_address(ctypes.addressof(info) + 6192).value = ctypes.cast(
            self.status_callback, ctypes.c_void_p).value
        self.info = info
        return self.lib.Engine_Initialize(self.engine, info)

    def parameter(self, pid):
        block = (ctypes.c_int * 4)(16, pid, -1, 0)
        size = ctypes.c_int(16)
        result = self.lib.Engine_GetParametersInfo(self.engine, pid, block, ctypes.byref(size))
        return result, block[3]

    def set_parameter(self, pid, value):
        block = (ctypes.c_int * 4)(16, pid, -1, value)
        return self.lib.Engine_SetParametersInfo(self.engine, pid, block, 16)

    def connect(self, projector_id, user):
        connect_list = (ctypes.c_ubyte * 360)()
        base = ctypes.addressof(connect_list)
        ctypes.c_uint32.from_address(base).value = 360
        ctypes.c_int32.from_address(base + 272).value = 3
        ctypes.c_uint32.from_address(base + 280).value = 1
        ctypes.c_uint32.from_address(base + 284).value = 76
        ctypes.c_int32.from_address(base + 288).value = projector_id
        ctypes.c_int32.from_address(base + 284 + 72).value = -1
        ex = (ctypes.c_ubyte * 24)()
        ctypes.c_uint32.from_address(ctypes.addressof(ex)).value = 24
        ctypes.c_void_p.from_address(ctypes.addressof(ex) + 8).value = base
        self.connect_records = (connect_list, ex)
        import os
        if os.environ.get("E2E_PLAIN"):
            self.lib.Engine_ConnectProjector.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_wchar_p]
            return self.lib.Engine_ConnectProjector(self.engine, connect_list, user)
        return self.lib.Engine_ConnectProjectorEx(self.engine, ex, user)


def road(library):
    engine = Engine(library)
    try:
        road_steps(engine)
    except Exception as failure:  # noqa: BLE001 - reported before the engine is ended
        say("FAILED:", failure if isinstance(failure, Failure) else traceback.format_exc())
        raise
    finally:
        # Also after a failure: the process must not end with engine threads running.
        if engine.engine:
            e2e.run_in_thread_with_limit(lambda: engine.lib.Engine_Destroy(engine.engine), e2e.LONG,
                                         "Engine_Destroy")
            engine.lib.Engine_DeleteIEngineInst(engine.engine)
            engine.engine = None


def road_steps(engine):
    peer = e2e.SessionPeer()
    search_log = e2e.PeerLog("search.log")
    settings = e2e.DIR + "/settings"
    import os
    os.makedirs(settings, exist_ok=True)

    check(engine.initialize(settings) == 0, "Engine_Initialize returns 0")
    result, driver = engine.parameter(PARAM_AUDIODRIVER)
    say("audio driver parameter:", result, driver)
    check(result == 0 and driver == 0, "the audio driver parameter reads 0 with the private sound server")
    check(engine.lib.Engine_SetTRVNetworkEnv(engine.engine, NETWORK_ENV_INIT, -1) == 0,
          "Engine_SetTRVNetworkEnv(INIT, -1) returns 0")

    # ---- search
    check(engine.start_search(engine.engine, False, 0, engine.search_callback, None) == 0,
          "Engine_StartSearchProjector returns 0")
    e2e.wait_until(lambda: engine.events.snapshot("search_end"), e2e.LONG, "the search end event")
    found = engine.events.snapshot("found")
    say("found:", found, "end:", engine.events.snapshot("search_end"))
    check(any(name == e2e.PEER_NAME and address == e2e.PEER_ADDRESS for _, name, address in found),
          "the search found the peer by name and address")
    check(engine.events.snapshot("search_end")[0] == 0, "the search ended with result 0")
    check(search_log.find("UDP"), "the peer received the search datagram")
    projector_id = [pid for pid, name, _ in found if name == e2e.PEER_NAME][0]

    # ---- connect
    projector = e2e.Projector()
    screen = e2e.Screen()
    try:
        screen.fill(0, 0, e2e.SCREEN_WIDTH, e2e.SCREEN_HEIGHT, e2e.BACKGROUND)
        connected = engine.connect(projector_id, "E2E User")
        check(connected == 0, "Engine_ConnectProjectorEx returns 0 (got %d)" % connected)
        e2e.wait_until(lambda: [e for e in engine.events.snapshot("status") if e[0] == 1], e2e.LONG,
                       "the connect-success event (1)")
        check(peer.log.find("CONNECT "), "the peer received the connect request")

        # ---- pictures with a rectangle
        projector.draw_and_wait_for_rectangle(screen)

        # ---- sound
        check(engine.set_parameter(PARAM_AUDIOTRANSFER, 1) == 0, "audio transfer on")
        projector.wait_for_tone(e2e.play_tone)

        # ---- projection stop: the waiting image
        check(engine.lib.Engine_SetProjectionMode(engine.engine, -1, 2) == 0, "projection mode stop")
        projector.wait_for_waiting_image()
    finally:
        screen.close()

    # ---- disconnect
    check(engine.lib.Engine_DisConnectProjector(engine.engine, None, 0) == 0, "Engine_DisConnectProjector returns 0")
    e2e.wait_until(lambda: [e for e in engine.events.snapshot("status") if e[0] == 3], e2e.LONG,
                   "the connect-close event (3)")
    say("status events:", engine.events.snapshot("status"))


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    return e2e.run_main(lambda: road(sys.argv[1]))


if __name__ == "__main__":
    sys.exit(main())
