#!/usr/bin/env python3
"""HTTPS stand-in for the log upload server, on 127.0.0.1 only.

Makes a self-signed certificate for 127.0.0.1 in --dir, listens on an
ephemeral port and prints "READY port=<port> addresses=127.0.0.1
certificate=<certificate file>". For every request
it prints one line

    REQUEST <method> <path> <body as hex, or -> <name=value|name=value...>

(header names in lower case, in the order received) once the whole body has
arrived, then answers with the status set for the path (200 by default),
after the delay set for it. A held path gets no answer: the connection stays
open until "RELEASE" arrives on standard input or the hold bound runs out.
The server ends on "QUIT", at the end of its input, or after --lifetime.
"""
import argparse
import datetime
import http.server
import ipaddress
import os
import ssl
import sys
import threading
import time

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

HOST = "127.0.0.1"
MAX_BODY = 16 * 1024 * 1024
HOLD_BOUND_SECONDS = 15.0

release = threading.Event()
quit_event = threading.Event()


def make_certificate(folder):
    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, HOST)])
    now = datetime.datetime.now(datetime.timezone.utc)
    certificate = (
        x509.CertificateBuilder()
        .subject_name(name)
        .issuer_name(name)
        .public_key(key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(now - datetime.timedelta(minutes=5))
        .not_valid_after(now + datetime.timedelta(days=1))
        .add_extension(x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address(HOST))]), critical=False)
        .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
        .sign(key, hashes.SHA256())
    )
    cert_path = os.path.join(folder, "upload_server_cert.pem")
    key_path = os.path.join(folder, "upload_server_key.pem")
    with open(cert_path, "wb") as out:
        out.write(certificate.public_bytes(serialization.Encoding.PEM))
    with open(key_path, "wb") as out:
        out.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                    serialization.NoEncryption()))
    os.chmod(key_path, 0o600)
    return cert_path, key_path


def pairs(values, convert):
    table = {}
    for value in values or []:
        path, _, setting = value.rpartition("=")
        table[path] = convert(setting)
    return table


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    statuses = {}
    delays = {}
    held = set()

    def log_message(self, *args):
        pass

    def do_POST(self):
        length_text = self.headers.get("Content-Length", "0")
        try:
            length = int(length_text)
        except ValueError:
            length = -1
        if length < 0 or length > MAX_BODY:
            self.send_error(400)
            return
        body = self.rfile.read(length) if length else b""
        if len(body) != length:
            return
        headers = "|".join(f"{name.lower()}={value}" for name, value in self.headers.items())
        print(f"REQUEST {self.command} {self.path} {body.hex() if body else '-'} {headers}", flush=True)
        if self.path in self.held:
            release.wait(HOLD_BOUND_SECONDS)
            self.close_connection = True
            return
        delay = self.delays.get(self.path, 0.0)
        if delay:
            time.sleep(min(delay, HOLD_BOUND_SECONDS))
        self.send_response(self.statuses.get(self.path, 200))
        self.send_header("Content-Length", "2")
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(b"ok")
        self.close_connection = True

    do_GET = do_POST


def read_commands():
    for line in sys.stdin:
        command = line.strip()
        if command == "RELEASE":
            release.set()
        elif command == "QUIT":
            break
    quit_event.set()
    release.set()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--status", action="append", help="PATH=CODE")
    parser.add_argument("--delay", action="append", help="PATH=SECONDS")
    parser.add_argument("--hold", action="append", help="PATH")
    parser.add_argument("--lifetime", type=float, default=60.0)
    options = parser.parse_args()

    Handler.statuses = pairs(options.status, int)
    Handler.delays = pairs(options.delay, float)
    Handler.held = set(options.hold or [])
    cert_path, key_path = make_certificate(options.dir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_path, key_path)

    server = http.server.HTTPServer((HOST, 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.timeout = 0.2
    threading.Thread(target=read_commands, daemon=True).start()
    print(f"READY port={server.server_address[1]} addresses={HOST} certificate={cert_path}", flush=True)
    deadline = time.monotonic() + options.lifetime
    while not quit_event.is_set() and time.monotonic() < deadline:
        try:
            server.handle_request()
        except (ssl.SSLError, OSError):
            continue
    server.server_close()


if __name__ == "__main__":
    main()
