#!/usr/bin/env python3
"""Loopback HTTPS server for the updater's tests.

Makes a throw-away CA and a server certificate for 127.0.0.1 in FOLDER (ca.pem is what the
client must trust), listens on 127.0.0.1:PORT (0 picks a free port), prints "PORT PID" on one
line and serves:

  /app/Installation_Tamsel_PDF.exe  the bytes of FOLDER/installer.bin, read at each request
  /bytes?size=N                     N bytes with a Content-Length
  /streamed?size=N                  N bytes without a Content-Length (ends at close)
  /truncated                        announces 10000 bytes, sends 100, closes
  /redirect?to=URL                  302 to URL
  /loop                             302 to itself
  /slow                             answers after 30 s
  anything else                     404

It stops by itself after --lifetime seconds, so a crashed test leaves no server behind.
"""

import argparse
import http.server
import os
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

CA_CONFIG = """[req]
distinguished_name = dn
prompt = no
x509_extensions = ca
[dn]
CN = Tamsel Test CA
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
"""

SERVER_EXTENSIONS = """basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""


def make_certificates(folder):
    def path(name):
        return os.path.join(folder, name)

    with open(path("ca.cnf"), "w") as f:
        f.write(CA_CONFIG)
    with open(path("server.ext"), "w") as f:
        f.write(SERVER_EXTENSIONS)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run = lambda *args: subprocess.run(["openssl", *args], check=True, capture_output=True)
    run("req", "-x509", *ec, "-config", path("ca.cnf"), "-days", "2",
        "-keyout", path("ca.key"), "-out", path("ca.pem"))
    run("req", "-new", *ec, "-subj", "/CN=127.0.0.1",
        "-keyout", path("server.key"), "-out", path("server.csr"))
    run("x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
        "-CAcreateserial", "-days", "2", "-extfile", path("server.ext"), "-out", path("server.pem"))


class Handler(http.server.BaseHTTPRequestHandler):
    folder = "."

    def log_message(self, *args):
        pass

    def send_body(self, body, length=True):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        size = int(query.get("size", "0"))
        if url.path == "/app/Installation_Tamsel_PDF.exe":
            try:
                with open(os.path.join(self.folder, "installer.bin"), "rb") as f:
                    self.send_body(f.read())
            except FileNotFoundError:
                self.send_error(404)
        elif url.path == "/bytes":
            self.send_body(b"x" * size)
        elif url.path == "/streamed":
            self.close_connection = True
            self.send_body(b"x" * size, length=False)
        elif url.path == "/truncated":
            self.send_response(200)
            self.send_header("Content-Length", "10000")
            self.end_headers()
            self.wfile.write(b"x" * 100)
            self.close_connection = True
        elif url.path == "/redirect":
            self.redirect(query["to"])
        elif url.path == "/loop":
            self.redirect("/loop")
        elif url.path == "/slow":
            time.sleep(30)
            self.send_body(b"late")
        else:
            self.send_error(404)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--lifetime", type=float, default=120)
    args = parser.parse_args()

    make_certificates(args.folder)
    Handler.folder = args.folder
    # HTTP/1.0 so that a body without a Content-Length ends when the connection closes.
    Handler.protocol_version = "HTTP/1.0"
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(args.folder, "server.pem"),
                            os.path.join(args.folder, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)

    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    print(server.server_address[1], os.getpid(), flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
