#!/usr/bin/env python3
"""The projector's web interface for drawing data, on one loopback address.

Serves HTTPS (self-signed certificate made in --dir) with HTTP digest
authentication (RFC 7616: MD5, qop "auth", nonces it issued and a rising
nonce count) on an ephemeral port, and optionally the projector-information
exchange of the control port on a second ephemeral port. Prints

    READY port=<https port> addresses=<address> pjinfo_port=<port or 0>

then one line per request:

    REQUEST <path> auth=<ok|missing|bad> referer=<value or ->
    DELETED <count>                  after each delete of an offered file
    PJINFO request=<ok|bad> scenario=<name>

The paths (GET only):
    /api/app/internal?cmd=CHECKQDF        "01" while a file is queued, else "00"
    /api/app/internal/tqls?internal.qdf2  the first queued file's bytes
    /api/app/internal?cmd=DELETEQDF       drops the first queued file

--file PATH (repeatable) queues drawing-data files in order. --scenario
changes one behaviour:
    normal          as above
    check_text=T    the check answers the text T (escapes like \\n allowed)
    check_status=N  the check answers status N
    check_delay=S   the check answers after S seconds
    empty_body      the download answers 200 with no body
    download_delay=S  the download answers after S seconds
    trickle         the download sends one byte every 0.5 s (bounded)
    oversize=N      the download sends N bytes (in 64 KiB pieces)
--user/--password set the expected credentials (default: the documented
application credentials); a client with other ones is refused with 401.

--pjinfo SCENARIO starts the control-port responder (34-byte "XCM/QR.net"
request, reply from the protocol table): valid_close (valid reply with the
serial "ABCD1234XYZ", then close), valid_hold (valid reply, then silence
until the bound), status40 (status byte 0x40), silent (never answers),
refuse (the port is closed).

Ends on "QUIT", at the end of standard input, or after --lifetime seconds.
Every loop is bounded in count and time; nothing binds the wildcard address.
"""
import argparse
import hashlib
import http.server
import os
import secrets
import socket
import socketserver
import ssl
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from upload_server import make_certificate  # noqa: E402

CHECK_PATH = "/api/app/internal?cmd=CHECKQDF"
DOWNLOAD_PATH = "/api/app/internal/tqls?internal.qdf2"
DELETE_PATH = "/api/app/internal?cmd=DELETEQDF"
REALM = "projector"
DEFAULT_USER = "CORVANEINTAPP"
DEFAULT_PASSWORD = "KR7m4#pvT2N85*-+=6Z3qWXY!9GhjMBf"
BOUND_SECONDS = 20.0
MAX_REQUESTS = 5000

PJINFO_REQUEST = b"XCM/QR.net" + bytes([0x20, 0x02, 0, 0, 0, 0x01, 0x06, 0x01]) + bytes(16)
PJINFO_SERIAL = b"ABCD1234XYZ"

quit_event = threading.Event()
lock = threading.Lock()


def say(*words):
    with lock:
        print(*words, flush=True)


def md5(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def parse_auth(header):
    """The name=value pairs of a Digest Authorization header, or None."""
    if not header or not header.startswith("Digest "):
        return None
    values = {}
    rest = header[len("Digest "):]
    while rest and len(values) < 32:
        rest = rest.lstrip(" ,")
        name, sep, rest = rest.partition("=")
        if not sep:
            break
        if rest.startswith('"'):
            end = rest.find('"', 1)
            if end < 0:
                return None
            values[name.strip()] = rest[1:end]
            rest = rest[end + 1:]
        else:
            value, _, rest = rest.partition(",")
            values[name.strip()] = value.strip()
    return values


class State:
    def __init__(self, files, scenario, user, password):
        self.files = list(files)
        self.scenario = scenario
        self.user = user
        self.password = password
        self.nonces = {}
        self.deletes = 0
        self.requests = 0


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    state = None
    timeout = 10

    def log_message(self, *args):
        pass

    def check_auth(self):
        state = self.state
        values = parse_auth(self.headers.get("Authorization"))
        if values is None:
            return "missing"
        nonce = values.get("nonce", "")
        try:
            count = int(values.get("nc", ""), 16)
        except ValueError:
            return "bad"
        with lock:
            last = state.nonces.get(nonce)
            if last is None or count <= last:
                return "bad"
            state.nonces[nonce] = count
        if values.get("username") != state.user or values.get("uri") != self.path or values.get("qop") != "auth":
            return "bad"
        if values.get("algorithm", "MD5").upper() != "MD5":
            return "bad"
        ha1 = md5(f"{state.user}:{REALM}:{state.password}")
        ha2 = md5(f"GET:{self.path}")
        expected = md5(f"{ha1}:{nonce}:{values.get('nc')}:{values.get('cnonce', '')}:auth:{ha2}")
        return "ok" if secrets.compare_digest(expected, values.get("response", "")) else "bad"

    def challenge(self):
        nonce = secrets.token_hex(16)
        with lock:
            if len(self.state.nonces) > 1000:
                self.state.nonces.clear()
            self.state.nonces[nonce] = 0
        self.send_response(401)
        self.send_header("WWW-Authenticate",
                         f'Digest realm="{REALM}", qop="auth", algorithm=MD5, nonce="{nonce}", opaque="0"')
        self.send_header("Content-Length", "0")
        self.end_headers()

    def answer(self, status, body=b""):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        state = self.state
        with lock:
            state.requests += 1
            if state.requests > MAX_REQUESTS:
                self.close_connection = True
                return
        auth = self.check_auth()
        say("REQUEST", self.path, f"auth={auth}", f"referer={self.headers.get('Referer') or '-'}")
        if auth != "ok":
            self.challenge()
            return
        name, _, value = state.scenario.partition("=")
        if self.path == CHECK_PATH:
            if name == "check_status":
                self.answer(int(value), b"01")
            elif name == "check_text":
                self.answer(200, value.encode().decode("unicode_escape").encode())
            else:
                if name == "check_delay":
                    time.sleep(min(float(value), BOUND_SECONDS))
                with lock:
                    waiting = bool(state.files)
                self.answer(200, b"01" if waiting else b"00")
        elif self.path == DOWNLOAD_PATH:
            with lock:
                data = state.files[0] if state.files else b""
            if name == "empty_body":
                self.answer(200, b"")
            elif name == "download_delay":
                time.sleep(min(float(value), BOUND_SECONDS))
                self.answer(200, data)
            elif name == "trickle":
                self.trickle(data)
            elif name == "oversize":
                self.oversize(int(value))
            else:
                self.answer(200, data)
        elif self.path == DELETE_PATH:
            with lock:
                if state.files:
                    state.files.pop(0)
                    state.deletes += 1
                count = state.deletes
            say("DELETED", count)
            self.answer(200)
        else:
            self.answer(404)

    def trickle(self, data):
        body = data or b"x" * 64
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        deadline = time.monotonic() + BOUND_SECONDS
        try:
            for byte in body:
                if time.monotonic() > deadline or quit_event.is_set():
                    break
                self.wfile.write(bytes([byte]))
                self.wfile.flush()
                time.sleep(0.5)
        except OSError:
            pass
        self.close_connection = True

    def oversize(self, total):
        total = min(total, 256 * 1024 * 1024)
        self.send_response(200)
        self.send_header("Content-Length", str(total))
        self.end_headers()
        piece = b"\x55" * 65536
        sent = 0
        try:
            while sent < total:
                chunk = piece[:min(len(piece), total - sent)]
                self.wfile.write(chunk)
                sent += len(chunk)
        except OSError:
            pass
        self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def serve_pjinfo(listener, scenario):
    """Answers control-port connections one at a time, each bounded."""
    listener.settimeout(0.2)
    served = 0
    while not quit_event.is_set() and served < 200:
        try:
            connection, _ = listener.accept()
        except socket.timeout:
            continue
        except OSError:
            return
        served += 1
        threading.Thread(target=answer_pjinfo, args=(connection, scenario), daemon=True).start()


def answer_pjinfo(connection, scenario):
    connection.settimeout(5)
    try:
        request = b""
        while len(request) < 34:
            chunk = connection.recv(34 - len(request))
            if not chunk:
                break
            request += chunk
        say("PJINFO", "request=" + ("ok" if request == PJINFO_REQUEST else "bad"), "scenario=" + scenario)
        header = b"XCM/QR.net" + bytes([0x20, 0x02, 0, 0])
        if scenario in ("valid_close", "valid_hold"):
            connection.sendall(header + bytes([0x20, 0x01, 0x06, 0x01]) + PJINFO_SERIAL)
        elif scenario == "status40":
            connection.sendall(header + bytes([0x40, 0x01, 0x06, 0x01]) + PJINFO_SERIAL)
        if scenario in ("valid_hold", "silent"):
            deadline = time.monotonic() + BOUND_SECONDS
            connection.settimeout(0.2)
            while time.monotonic() < deadline and not quit_event.is_set():
                try:
                    if not connection.recv(64) and scenario == "silent":
                        pass
                except socket.timeout:
                    continue
                except OSError:
                    break
    except OSError:
        pass
    finally:
        connection.close()


def read_commands():
    for line in sys.stdin:
        if line.strip() == "QUIT":
            break
    quit_event.set()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--address", default="127.0.0.1",
                        help="address to bind: loopback (127.x.y.z), or the documentation range 192.0.2.x "
                             "that only private network namespaces carry")
    parser.add_argument("--port", type=int, default=0, help="HTTPS port (0: a free one, reported in READY)")
    parser.add_argument("--dir", required=True, help="folder for the certificate")
    parser.add_argument("--file", action="append", default=[], help="a drawing-data file to offer")
    parser.add_argument("--scenario", default="normal")
    parser.add_argument("--user", default=DEFAULT_USER)
    parser.add_argument("--password", default=DEFAULT_PASSWORD)
    parser.add_argument("--pjinfo", default=None, help="control-port responder scenario")
    parser.add_argument("--lifetime", type=float, default=120.0)
    options = parser.parse_args()
    if not (options.address.startswith("127.") or options.address.startswith("192.0.2.")):
        parser.error("loopback or documentation-range addresses only")

    files = []
    for path in options.file:
        with open(path, "rb") as source:
            files.append(source.read())
    Handler.state = State(files, options.scenario, options.user, options.password)
    cert_path, key_path = make_certificate(options.dir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_path, key_path)
    server = Server((options.address, options.port), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)

    pjinfo_port = 0
    listener = None
    if options.pjinfo:
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind((options.address, 0))
        pjinfo_port = listener.getsockname()[1]
        if options.pjinfo == "refuse":
            listener.close()  # the port is now closed: connections are refused
            listener = None
        else:
            listener.listen(8)
            threading.Thread(target=serve_pjinfo, args=(listener, options.pjinfo), daemon=True).start()

    threading.Thread(target=read_commands, daemon=True).start()
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()
    say(f"READY port={server.server_address[1]} addresses={options.address} pjinfo_port={pjinfo_port}")
    quit_event.wait(options.lifetime)
    quit_event.set()
    server.shutdown()
    server.server_close()
    if listener:
        listener.close()


if __name__ == "__main__":
    main()
