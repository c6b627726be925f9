#!/usr/bin/env python3
"""The C interface's records as the application sees them, written from the
interface tables, checked against what the engine library reads and writes
through ctypes.

Usage: quorv_records.py ENGINE_LIBRARY PROBE_LIBRARY
"""
import ctypes
import sys

c_int32 = ctypes.c_int32
c_uint8 = ctypes.c_uint8
c_wchar = ctypes.c_wchar

# (field, ctype, offset) in table order; sizes from the tables.
PJINFO = [
    ("id", c_int32, 0),
    ("ssid", c_wchar * 128, 4),
    ("name", c_wchar * 64, 516),
    ("ipAddress", c_wchar * 46, 772),
    ("uniqInfo", c_uint8 * 6, 956),
    ("pjStatus", c_int32, 964),
    ("securityType", c_int32, 968),
    ("needKeyword", c_int32, 972),
    ("isFindManualMode", c_int32, 976),
    ("isFindEasyMode", c_int32, 980),
    ("bNetworkPathWireless", c_int32, 984),
    ("randomData", c_uint8 * 6, 988),
    ("otherAppInfo", c_int32, 996),
    ("nRWDVersion", c_int32, 1000),
]
CONNECTINFO = [
    ("connectMode", c_int32, 0),
    ("userName", c_wchar * 256, 4),
    ("keyword", c_wchar * 16, 1028),
]
PRESEARCHINFO = [
    ("connectMode", c_int32, 0),
    ("wszPassPhrase", c_wchar * 64, 4),
    ("bSavePassPhrase", c_int32, 260),
]
SIZES = {"_PjInfo": 1004, "_ConnectInfo": 1092, "_ConnectPreSearchInfo": 264}

# Value sets.
SEARCH_RESULT = {"success": 0, "errorChangeSSID": 1, "errorNicNotFound": 2}
CONNECT_FAILED = {"versionError": 0, "illegalKeyword": 1, "other": 7}
DISCONNECT = {"none": 0, "networkError": 1, "pjPowerOff": 2, "other": 4}
PJ_STATUS = {"standby": 0, "using": 1, "mirroring": 2, "appUsing": 3, "notSupport": 4, "search": 5,
             "needPreConnectSearch": 6, "nothing": 7}

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)


def record(name, table):
    cls = type(name, (ctypes.Structure,), {"_fields_": [(f, t) for f, t, _ in table]})
    check(ctypes.sizeof(cls) == SIZES[name], "%s size %d" % (name, ctypes.sizeof(cls)))
    for field, _, offset in table:
        check(getattr(cls, field).offset == offset, "%s.%s at %d" % (name, field, getattr(cls, field).offset))
    return cls


PjInfo = record("_PjInfo", PJINFO)
ConnectInfo = record("_ConnectInfo", CONNECTINFO)
ConnectPreSearchInfo = record("_ConnectPreSearchInfo", PRESEARCHINFO)
check(ctypes.sizeof(c_wchar) == 4 and ctypes.sizeof(ctypes.c_bool) == 1, "wchar_t 4 and bool 1 byte")

SearchEnd = ctypes.CFUNCTYPE(None, ctypes.c_int)
SearchPjInfo = ctypes.CFUNCTYPE(None, ctypes.POINTER(PjInfo))
Notify = ctypes.CFUNCTYPE(None)
ConnectFailed = ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.c_int)
Disconnected = ctypes.CFUNCTYPE(None, ctypes.c_int)


def main(engine_path, probe_path):
    engine = ctypes.CDLL(engine_path, mode=ctypes.RTLD_GLOBAL)
    probe = ctypes.CDLL(probe_path)
    probe.Probe_Install()

    engine.QuorvUtils_Initialize.argtypes = [ctypes.c_wchar_p] * 3
    engine.QuorvUtils_StartAutoSearch.argtypes = [ctypes.c_bool]
    engine.QuorvUtils_StartConnect.argtypes = [ctypes.POINTER(PjInfo), ctypes.POINTER(ConnectInfo)]
    engine.QuorvUtils_StartConnectPreSearch.argtypes = [ctypes.POINTER(PjInfo),
                                                        ctypes.POINTER(ConnectPreSearchInfo)]
    engine.QuorvUtils_DeletePjInfo.argtypes = [ctypes.POINTER(PjInfo)]
    engine.QuorvUtils_GetWLANPowerStatus.argtypes = [ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
    check(engine.QuorvUtils_Initialize("/tmp/settings", None, "en_US") == 0, "Initialize")

    events = []
    found = []

    def on_found(pointer):
        # Copied on the engine thread, as the application's binding does.
        copy = PjInfo()
        ctypes.memmove(ctypes.byref(copy), pointer, ctypes.sizeof(PjInfo))
        found.append((ctypes.addressof(pointer.contents), copy))

    listeners = [SearchEnd(lambda r: events.append(("searchEnd", r))), SearchPjInfo(on_found),
                 Notify(lambda: events.append(("connected",))),
                 ConnectFailed(lambda reason, code: events.append(("failed", reason, code))),
                 Disconnected(lambda reason: events.append(("disconnected", reason))),
                 Notify(lambda: events.append(("multi",))), Notify(lambda: events.append(("client",))),
                 Notify(lambda: events.append(("suspend",)))]
    engine.QuorvUtils_SetSearchEventListener(listeners[0], listeners[1])
    engine.QuorvUtils_SetConnectEventListener(*listeners[2:])

    # A found projector, read at the table's offsets.
    check(engine.QuorvUtils_StartAutoSearch(True) == 0, "StartAutoSearch")
    probe.Probe_FireFound(31, 4)
    probe.Probe_FireFound(31, 1)
    check(len(found) == 2 and found[0][0] == found[1][0], "found twice at one address")
    address, info = found[-1]
    raw = bytes(info)
    check(int.from_bytes(raw[0:4], "little", signed=True) == 31, "id bytes")
    check(raw[516:516 + 24].decode("utf-32-le") == "Room 4", "name bytes")
    check(info.name == "Room 4" and info.ipAddress == "192.0.2.10" and info.ssid == "PJ-AP", "texts")
    check(list(info.uniqInfo) == [1, 2, 3, 4, 5, 6], "uniqInfo")
    check(raw[962:964] == b"\0\0" and raw[994:996] == b"\0\0", "gaps zero")
    check(info.pjStatus == PJ_STATUS["standby"], "pjStatus %d" % info.pjStatus)
    check(info.securityType == 2 and info.needKeyword == 1, "security and keyword")
    check(info.isFindManualMode == 1 and info.isFindEasyMode == 1 and info.bNetworkPathWireless == 1, "modes")
    check(list(info.randomData) == [0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6], "randomData")
    check(info.otherAppInfo == 3 and info.nRWDVersion == 0x10203, "app info and version")
    for code, result in ((-326, "errorChangeSSID"), (-307, "errorNicNotFound"), (-5, "success")):
        probe.Probe_FireSearchEnd(code)
        check(events[-1] == ("searchEnd", SEARCH_RESULT[result]), "search end %d" % code)

    # The pre-connect search request as the engine received it.
    pre = ConnectPreSearchInfo(connectMode=1, wszPassPhrase="pass-phrase-9", bSavePassPhrase=1)
    check(engine.QuorvUtils_StartConnectPreSearch(ctypes.byref(info), ctypes.byref(pre)) == 0, "PreSearch")
    target = ctypes.create_string_buffer(1272)
    check(probe.Probe_LastSearchTarget(target, 1272) == 1272, "target size")
    target = target.raw
    check(target[960:960 + 13 * 4].decode("utf-32-le") == "pass-phrase-9", "pass phrase")
    check(target[1216] == 1, "keep flag")
    check(int.from_bytes(target[1244:1248], "little", signed=True) == 31, "projector id")
    check(int.from_bytes(target[1252:1256], "little") == 1, "easy")

    # The connect request as the engine received it.
    request = ConnectInfo(connectMode=0, userName="Zoë", keyword="K3yw0rd")
    check(engine.QuorvUtils_StartConnect(ctypes.byref(info), ctypes.byref(request)) == 0, "StartConnect")
    listbuf = ctypes.create_string_buffer(360)
    name = ctypes.create_unicode_buffer(300)
    check(probe.Probe_LastConnectList(listbuf, 360, name, 300) == 360, "connect list")
    check(name.value == "Zoë", "user name %r" % name.value)
    raw_list = listbuf.raw
    check(int.from_bytes(raw_list[4:8], "little") == 0, "manual mode")
    check(int.from_bytes(raw_list[288:292], "little") == 31, "entry id")
    check(raw_list[292:356] == bytes(request)[1028:1092], "keyword bytes")

    # Listener signatures: reason and code as 32-bit integers.
    probe.Probe_FireConnect(2, -402)
    check(events[-1] == ("failed", CONNECT_FAILED["illegalKeyword"], -402), "failed %r" % (events[-1],))
    probe.Probe_FireConnect(3, 0)
    check(events[-1][0] == "failed", "no disconnect after a failed attempt")
    check(engine.QuorvUtils_StartConnect(ctypes.byref(info), ctypes.byref(request)) == 0, "connect again")
    probe.Probe_FireConnect(1, 0)
    check(events[-1] == ("connected",), "connected")
    probe.Probe_FireConnect(3, -403)
    check(events[-1] == ("disconnected", DISCONNECT["pjPowerOff"]), "disconnected %r" % (events[-1],))

    status = ctypes.c_int(-7)
    check(engine.QuorvUtils_GetWLANPowerStatus(2, ctypes.byref(status)) == 0 and status.value == 3, "power")
    check(engine.QuorvUtils_DeletePjInfo(ctypes.byref(info)) == 0, "delete")
    check(engine.QuorvUtils_DeletePjInfo(None) == -1, "delete null")

    engine.QuorvUtils_ClearSearchEventListener()
    engine.QuorvUtils_ClearConnectEventListener()
    check(engine.QuorvUtils_Uninitialize() == 0, "Uninitialize")
    probe.Probe_Remove()

    for failure in failures:
        print("FAIL:", failure)
    print("records: %d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
