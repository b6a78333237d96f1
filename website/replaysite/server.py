"""The HTTPS server: one thread per connection, TLS handshakes off the accepting thread."""

import socket
import socketserver
import ssl
import sys
from http.server import ThreadingHTTPServer
from pathlib import Path

from .handler import ReplaySiteHandler, SiteConfig


def tls_context(certificate: Path, key: Path) -> ssl.SSLContext:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    return context


class ReplaySiteServer(ThreadingHTTPServer):
    # A stalled client must not keep the site from stopping.
    daemon_threads = True

    def __init__(self, host: str, port: int, context: ssl.SSLContext, config: SiteConfig) -> None:
        self.address_family = socket.AF_INET6 if ":" in host else socket.AF_INET
        self.tls = context
        self.config = config
        super().__init__((host, port), ReplaySiteHandler)

    def server_bind(self) -> None:
        # HTTPServer.server_bind asks DNS for the host's full name, which can stall start-up
        # and is used for nothing here.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def get_request(self):
        connection, address = self.socket.accept()
        # The handshake waits for the client; done here it would let one silent client stop
        # every other from being accepted, so the request's own thread does it (handler setup).
        return self.tls.wrap_socket(connection, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address) -> None:
        error = sys.exc_info()[1]
        sys.stderr.write(f"Replay site: connection from {client_address[0]} failed: {error!r}\n")
