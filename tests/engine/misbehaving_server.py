#!/usr/bin/env python3
"""A small HTTP server that misbehaves on purpose, for the download engine's tests.

Listens on 127.0.0.1 on a free port and prints the port on its first line of output.
Every path is /<behaviour>/<size>[/<name>]; the body is a fixed pseudo-random pattern of
<size> bytes (version 0) that the tests can rebuild. Behaviours:
  ok        ranges, ETag, Last-Modified, If-Range honoured
  cut       the first two responses of each name stop half-way and close the connection
  stall     the first response of each name sends a quarter, then nothing for 30 s
  drip      one byte every 200 ms, each well inside any stall time (a server that
            would hold a client for SIZE / 5 seconds)
  flaky     the first two requests of each name get 500, then ok
  fail      always 500
  missing   always 404
  noranges  ignores Range: always 200 with the whole body, no validators
  changing  like ok, but content and ETag follow the version set by POST /bump/<name>
  paced     like ok, but each connection sends at most PACE bytes a second, held across
            the requests on it (a server that limits each connection)
  cap503, cap429, capdrop
            paced, and at most CAP connections at once for a name: a further one is
            answered 503 or 429, or closed unanswered
`--pace BYTES` and `--cap N` set those (1 MiB/s and 4 by default).
`--dump SIZE VERSION FILE` writes a body to a file instead.
GET /stats/<name> answers "<requests> <body bytes sent>" for that name, and
GET /connections/<name> "<most connections at once> <connections refused>".
"""
import hashlib
import http.server
import random
import re
import sys
import threading
import time

lock = threading.Lock()
counts = {}   # name -> requests seen
sent = {}     # name -> body bytes sent
versions = {}  # name -> content version
cache = {}
open_now = {}  # name -> connections open that asked for it
peak = {}      # name -> most of them at once
refused = {}   # name -> connections refused
PACE = 1 << 20
CAP = 4


def body(size, version):
    key = (size, version)
    if key not in cache:
        rnd = random.Random(size * 1000003 + version)
        cache[key] = rnd.randbytes(size)
    return cache[key]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        self.counted = None  # the name this connection is counted for
        self.next_send = 0.0

    def finish(self):
        if self.counted:
            with lock:
                open_now[self.counted] -= 1
        super().finish()

    # Counts this connection for `name`; false when the cap refuses it.
    def admit(self, name, capped):
        if self.counted:
            return True
        with lock:
            if capped and open_now.get(name, 0) >= CAP:
                refused[name] = refused.get(name, 0) + 1
                return False
            self.counted = name
            open_now[name] = open_now.get(name, 0) + 1
            peak[name] = max(peak.get(name, 0), open_now[name])
        return True

    def do_POST(self):
        m = re.fullmatch(r"/bump/([\w.-]+)", self.path)
        if not m:
            self.send_error(404)
            return
        with lock:
            versions[m.group(1)] = versions.get(m.group(1), 0) + 1
        self.send_response(204)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        m = re.fullmatch(r"/stats/([\w.-]+)", self.path)
        if m:
            with lock:
                text = f"{counts.get(m.group(1), 0)} {sent.get(m.group(1), 0)}".encode()
            self.reply(200, {}, text)
            return
        m = re.fullmatch(r"/connections/([\w.-]+)", self.path)
        if m:
            with lock:
                text = f"{peak.get(m.group(1), 0)} {refused.get(m.group(1), 0)}".encode()
            self.reply(200, {}, text)
            return
        m = re.fullmatch(r"/(\w+)/(\d+)(?:/([\w.-]+))?", self.path)
        if not m:
            self.send_error(404)
            return
        mode, size, name = m.group(1), int(m.group(2)), m.group(3) or m.group(0)
        with lock:
            counts[name] = counts.get(name, 0) + 1
            nth = counts[name]
            version = versions.get(name, 0) if mode == "changing" else 0
        data = body(size, version)
        if not self.admit(name, mode.startswith("cap")):
            if mode == "capdrop":
                self.close_connection = True
                return
            self.close_connection = True
            self.reply(503 if mode == "cap503" else 429, {"Connection": "close"}, b"busy")
            return
        if mode == "missing":
            self.reply(404, {}, b"not here")
            return
        if mode == "fail" or (mode == "flaky" and nth <= 2):
            self.reply(500, {}, b"server error")
            return
        etag = '"v%d-%s"' % (version, hashlib.sha1(data).hexdigest()[:12])
        headers = {}
        first, last, status = 0, size - 1, 200
        if mode != "noranges":
            headers = {"ETag": etag, "Last-Modified": "Sun, 13 Dec 2026 00:00:%02d GMT" % version,
                       "Accept-Ranges": "bytes"}
            rng = self.headers.get("Range")
            if_range = self.headers.get("If-Range")
            if rng and (if_range is None or if_range == etag):
                r = re.fullmatch(r"bytes=(\d+)-(\d*)", rng)
                if r:
                    first = int(r.group(1))
                    last = min(int(r.group(2)) if r.group(2) else size - 1, size - 1)
                    if first >= size:
                        self.reply(416, {"Content-Range": "bytes */%d" % size}, b"")
                        return
                    status = 206
                    headers["Content-Range"] = "bytes %d-%d/%d" % (first, last, size)
        part = data[first:last + 1]
        if mode == "cut" and nth <= 2:
            self.reply(status, headers, part, stop_at=len(part) // 2, name=name)
            return
        if mode == "stall" and nth == 1:
            self.reply(status, headers, part, stop_at=len(part) // 4, name=name, stall=30)
            return
        paced = mode == "paced" or mode.startswith("cap")
        self.reply(status, headers, part, name=name, paced=paced, drip=mode == "drip")

    def reply(self, status, headers, data, stop_at=None, name=None, stall=0, paced=False, drip=False):
        self.send_response(status)
        for k, v in headers.items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        end = len(data) if stop_at is None else stop_at
        pos = 0
        try:
            while pos < end:
                chunk = data[pos:min(end, pos + (1 if drip else 16384 if paced else 65536))]
                if drip:
                    self.wfile.flush()
                    time.sleep(0.2)
                if paced:
                    # No credit for idle time: a new request on the connection starts at
                    # the pace too.
                    now = time.monotonic()
                    self.next_send = max(self.next_send, now)
                    if self.next_send > now:
                        time.sleep(self.next_send - now)
                    self.next_send += len(chunk) / PACE
                self.wfile.write(chunk)
                pos += len(chunk)
                if name:
                    with lock:
                        sent[name] = sent.get(name, 0) + len(chunk)
            self.wfile.flush()
            if stall:
                time.sleep(stall)
        except (BrokenPipeError, ConnectionResetError):
            pass
        if stop_at is not None:
            self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that hang up early are part of the game


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--dump":
        # --dump SIZE VERSION FILE: the body the server sends, for the tests to compare.
        with open(sys.argv[4], "wb") as f:
            f.write(body(int(sys.argv[2]), int(sys.argv[3])))
        return 0
    global PACE, CAP
    args = sys.argv[1:]
    while len(args) >= 2 and args[0] in ("--pace", "--cap"):
        if args[0] == "--pace":
            PACE = int(args[1])
        else:
            CAP = int(args[1])
        args = args[2:]
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
