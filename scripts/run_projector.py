#!/usr/bin/env python3
"""The projector of `run.sh --projector`: the end-to-end hosts' projector
peers (search and sessions, tests/e2e/e2e_harness.py) and the projector's web
interface (tests/peers/projector_web_peer.py, HTTPS on port 443 with one
drawing-data file queued), all started inside the given projector namespace.
It plays a current projector (e2e_harness.CURRENT_PROJECTOR): a 1280 x 800
panel, random data in its search replies (so its code is its own), AES, and
the sharing started by the projector itself once a session (and under
counter mode the key exchange) is done. Its folder holds the peers' reports,
their command pipes (search.in, session.in) and the data channels' dumps.
Prints the projector's name, connection code and address, then runs until
SIGTERM or SIGINT and ends every peer it started.

Usage: run_projector.py PC_NAMESPACE PJ_NAMESPACE FOLDER
       run_projector.py --search    (inside the PC namespace: exit 0 when
                                     the projector answers a unicast search)
"""
import os
import signal
import socket
import struct
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "peers"))

import e2e_harness  # noqa: E402

WEB_PORT = 443
# The peers' own bound on their life; a fresh pair takes over when it ends.
PEER_LIFETIME = 3600


def search():
    """One unicast search request as the engine sends it (header "TQLS",
    version "01", command 2, no body), from the PC's search port; the peer
    answers to the sender's address on that port."""
    request = b"TQLS" + b"01" + bytes(6) + struct.pack("<II", 2, 0)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.bind((e2e_harness.PC_ADDRESS, 3620))
        sock.settimeout(1.0)
        for _ in range(10):
            sock.sendto(request, (e2e_harness.PEER_ADDRESS, 3620))
            try:
                data, sender = sock.recvfrom(65536)
            except socket.timeout:
                continue
            if sender[0] == e2e_harness.PEER_ADDRESS and data[:4] == b"TQLS":
                return 0
    return 1


def main():
    if sys.argv[1:] == ["--search"]:
        return search()
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    pc_ns, pj_ns, folder = sys.argv[1:]
    os.makedirs(folder, exist_ok=True)
    hosts = e2e_harness.Hosts(no_pulse=True, keep=folder)
    hosts.pc, hosts.pj = pc_ns, pj_ns  # run.sh made (and removes) the namespaces
    ended = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: ended.set())
    signal.signal(signal.SIGINT, lambda *_: ended.set())
    status = 0
    try:
        hosts.start_peers(PEER_LIFETIME, e2e_harness.CURRENT_PROJECTOR)
        drawing = os.path.join(folder, "sample.qdf2")
        subprocess.run([sys.executable, os.path.join(HERE, "sample_drawing.py"), drawing], check=True, timeout=60)
        web_log = open(os.path.join(folder, "web.log"), "wb")
        web = hosts.start(hosts.in_pj(sys.executable, "-u", os.path.join(SOURCE, "tests", "peers",
                                                                          "projector_web_peer.py"),
                                      "--address", e2e_harness.PEER_ADDRESS, "--port", str(WEB_PORT),
                                      "--dir", folder, "--file", drawing, "--lifetime", "86400"),
                          "web", stdout=web_log, stdin=subprocess.PIPE)
        if not e2e_harness.wait_for(lambda: web.poll() is not None or hosts.ready_line("web.log"),
                                    e2e_harness.START_LIMIT) or web.poll() is not None:
            raise RuntimeError("the web peer did not start: " + hosts.read("web.out"))
        code = e2e_harness.peer_code()
        print("Projector: name %s, connection code %s, address %s (web interface on port %d)"
              % (e2e_harness.PEER_NAME, code, e2e_harness.PEER_ADDRESS, WEB_PORT), flush=True)
        print("PROJECTOR-READY", flush=True)
        round_number = 0
        while not ended.wait(0.5):
            if web.poll() is not None:
                raise RuntimeError("the web peer ended (%s)" % web.returncode)
            if any(p.poll() is not None for name, p in hosts.processes if name in ("search", "session")):
                # The harness's peers end themselves after a bounded lifetime:
                # a fresh pair takes over in a folder of its own.
                round_number += 1
                for name, process in hosts.processes:
                    if name in ("search", "session") and process.poll() is None:
                        process.terminate()
                        process.wait(timeout=10)
                hosts.processes = [(n, p) for n, p in hosts.processes if n not in ("search", "session")]
                hosts.close_command_pipes()
                hosts.dir = os.path.join(folder, "peers%d" % round_number)
                os.makedirs(hosts.dir)
                hosts.start_peers(PEER_LIFETIME, e2e_harness.CURRENT_PROJECTOR)
    except Exception as error:  # noqa: BLE001 - reported, then every peer is ended
        print("run_projector: FAILED: %s" % error, file=sys.stderr, flush=True)
        hosts.dump()
        status = 1
    finally:
        hosts.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
