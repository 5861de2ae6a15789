#!/usr/bin/env python3
"""A minimal HTTP BitTorrent tracker for the swarm benchmark: remembers who announced each info
hash and answers with every other peer in compact form. Loopback only; no state on disk."""
import socket
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

peers = {}  # info hash -> {(ip, port)}


class Tracker(BaseHTTPRequestHandler):
    def do_GET(self):
        query = urllib.parse.urlparse(self.path).query
        params = urllib.parse.parse_qs(query, encoding="latin-1")
        info_hash = params.get("info_hash", [""])[0]
        port = int(params.get("port", ["0"])[0])
        known = peers.setdefault(info_hash, set())
        me = (self.client_address[0], port)
        if params.get("event", [""])[0] != "stopped" and port:
            known.add(me)
        compact = b"".join(socket.inet_aton(ip) + p.to_bytes(2, "big")
                           for ip, p in known if (ip, p) != me)
        body = b"d8:intervali30e5:peers" + str(len(compact)).encode() + b":" + compact + b"e"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Tracker).serve_forever()
