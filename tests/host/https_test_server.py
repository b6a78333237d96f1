#!/usr/bin/env python3
"""A small HTTPS server for the host's HTTP client tests.

Makes a self-signed certificate for localhost and 127.0.0.1 in the given folder (with the
openssl command), listens on a free port of 127.0.0.1 and prints "PORT <n>" once it accepts
connections. Routes:
  /bytes/N?chunk=K&pause=MS
                     200 with Content-Length N, sent K bytes at a time, MS ms apart
  /unsized/N?pause=MS
                     200 without Content-Length (chunked encoding), N bytes in 4096-byte
                     chunks, MS ms apart
  /status/C          status C with a short body
  /stall?send=N      200 announcing 1000 bytes, sends N (default 10) and then nothing for a
                     minute
  /short/N?send=M    200 announcing N bytes, sends M of them and closes the connection
  /echo              200 with "METHOD\nheader lines\n\nbody" of the request
Body byte i is i % 251, so a client can check every byte it wrote.
"""

import argparse
import gzip
import http.server
import os
import ssl
import subprocess
import sys
import time
import urllib.parse


def body_bytes(count):
    return bytes(i % 251 for i in range(count))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def do_GET(self):
        self.route()

    def do_POST(self):
        self.route()

    def do_PUT(self):
        self.route()

    def read_body(self):
        length = int(self.headers.get("Content-Length", "0"))
        return self.rfile.read(length) if length else b""

    def route(self):
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.strip("/").split("/")
        query = urllib.parse.parse_qs(url.query)
        request_body = self.read_body()
        pause = int(query.get("pause", ["0"])[0]) / 1000.0
        if parts[0] == "bytes":
            self.send_sized(int(parts[1]), int(query.get("chunk", ["65536"])[0]), pause)
        elif parts[0] == "unsized":
            self.send_chunked(int(parts[1]), pause)
        elif parts[0] == "status":
            self.send_fixed(int(parts[1]), b"status body\n")
        elif parts[0] == "stall":
            self.send_stalled(int(query.get("send", ["10"])[0]))
        elif parts[0] == "short":
            self.send_short(int(parts[1]), int(query["send"][0]))
        elif parts[0] == "gzip":
            self.send_gzip(int(parts[1]))
        elif parts[0] == "echo":
            headers = "".join(f"{name}: {value}\n" for name, value in self.headers.items())
            self.send_fixed(200, f"{self.command}\n{headers}\n".encode() + request_body)
        else:
            self.send_fixed(404, b"no such route\n")

    def send_fixed(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_sized(self, count, chunk, pause):
        self.send_response(200)
        self.send_header("Content-Length", str(count))
        self.end_headers()
        body = body_bytes(count)
        for start in range(0, count, chunk):
            if start:
                time.sleep(pause)
            self.wfile.write(body[start:start + chunk])
            self.wfile.flush()

    def send_chunked(self, count, pause):
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        body = body_bytes(count)
        for start in range(0, count, 4096):
            if start:
                time.sleep(pause)
            piece = body[start:start + 4096]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.flush()
        self.wfile.write(b"0\r\n\r\n")

    def send_gzip(self, count):
        """The body gzipped, whatever the request accepts, as a misconfigured site might."""
        body = gzip.compress(body_bytes(count), mtime=0)
        self.send_response(200)
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_short(self, announced, count):
        self.send_response(200)
        self.send_header("Content-Length", str(announced))
        self.end_headers()
        self.wfile.write(body_bytes(count))
        self.close_connection = True

    def send_stalled(self, count):
        self.send_response(200)
        self.send_header("Content-Length", "1000")
        self.end_headers()
        self.wfile.write(body_bytes(count))
        self.wfile.flush()
        time.sleep(60)


def make_certificate(folder):
    key = os.path.join(folder, "server.key")
    cert = os.path.join(folder, "server.crt")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
         "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
         "-keyout", key, "-out", cert],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert-dir", required=True)
    arguments = parser.parse_args()
    cert, key = make_certificate(arguments.cert_dir)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"PORT {server.server_address[1]}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    sys.exit(0)


if __name__ == "__main__":
    main()
