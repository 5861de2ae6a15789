#!/usr/bin/env python3
"""Many open-ended Range streams of one file at once, for bench/cloud/load_bench.sh.

  range_streams.py URL FILE COUNT

Opens COUNT connections together; stream i asks `Range: bytes=OFFSET-` with the offsets spread
evenly over FILE, and every byte of every answer is compared with FILE. A process a core, each
with epoll and one read buffer, so the client costs little more than the kernel's copies.
Prints one line of key=value pairs: ok streams, failed ones (refused, reset, cut short, stalled
30 s) and wrong ones (status, lengths or bytes); exits 1 when one was wrong.
"""
import multiprocessing
import os
import selectors
import socket
import sys
import time
import urllib.parse

READ = 256 * 1024
PROCESSES = 2  # one a core: receiving is most of the work, and one process would cap nginx
HEADER_LIMIT = 64 * 1024


class Stream:
    def __init__(self, sock, offset, size):
        self.sock = sock
        self.bytes_from = offset
        self.pos = offset  # file offset of the next body byte
        self.end = size
        self.head = b""
        self.in_body = False
        self.problem = None
        self.failure = None  # the server let go of it, without a wrong byte


def parse_head(stream, head, offset):
    """Checks the status line and the lengths; returns None or what is wrong."""
    lines = head.split(b"\r\n")
    if not lines[0].startswith(b"HTTP/1.1 206"):
        return "status " + lines[0].decode("latin-1")
    fields = {}
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        fields[name.strip().lower()] = value.strip()
    want = f"bytes {offset}-{stream.end - 1}/{stream.end}".encode()
    if fields.get(b"content-range") != want:
        return f"content-range {fields.get(b'content-range')!r}, wanted {want!r}"
    if fields.get(b"content-length") != str(stream.end - offset).encode():
        return f"content-length {fields.get(b'content-length')!r}"
    return None


def take(stream, data, whole):
    """Consumes received bytes; returns True when the stream has ended (done or wrong)."""
    if not stream.in_body:
        stream.head += bytes(data)
        cut = stream.head.find(b"\r\n\r\n")
        if cut < 0:
            if len(stream.head) > HEADER_LIMIT:
                stream.problem = "endless header"
                return True
            return False
        data = stream.head[cut + 4:]
        stream.problem = parse_head(stream, stream.head[:cut], stream.pos)
        stream.in_body = True
        if stream.problem:
            return True
    if len(data) > stream.end - stream.pos:
        stream.problem = "body longer than the range"
        return True
    if not whole.startswith(data, stream.pos):  # compares in place, no copy of the slice
        stream.problem = f"wrong bytes near offset {stream.pos}"
        return True
    stream.pos += len(data)
    return stream.pos == stream.end


def run(url, whole, count, part, parts, results):
    """Streams part, part + parts, ... of count; puts (bytes, wrong, failed) on results."""
    size = len(whole)
    step = size // count
    sel = selectors.DefaultSelector()
    for i in range(part, count, parts):  # connecting, asking and reading all go on together
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setblocking(False)
        sock.connect_ex((url.hostname, url.port))
        sel.register(sock, selectors.EVENT_WRITE, Stream(sock, i * step, size))
    buffer = bytearray(READ)  # one for all: each read is checked before the next
    view = memoryview(buffer)
    left = len(sel.get_map())
    total = 0
    done = []
    while left:
        events = sel.select(timeout=30)
        if not events:
            break
        for key, mask in events:
            s = key.data
            if mask & selectors.EVENT_WRITE:
                error = s.sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR)
                if not error:
                    request = (f"GET {url.path} HTTP/1.1\r\nHost: {url.netloc}\r\n"
                               f"Range: bytes={s.pos}-\r\nConnection: close\r\n\r\n")
                    try:
                        s.sock.send(request.encode())
                        sel.modify(s.sock, selectors.EVENT_READ, s)
                        continue
                    except OSError as e:
                        error = e.errno
                s.failure = f"connect failed: {os.strerror(error)}"
                data = b""
            else:
                try:
                    data = view[:s.sock.recv_into(buffer)]
                except BlockingIOError:
                    continue
                except OSError as e:
                    data, s.failure = b"", f"receive failed: {os.strerror(e.errno)}"
            if data and not take(s, data, whole):
                continue
            if not s.problem and not s.failure and s.pos != s.end:
                s.failure = f"closed after {s.pos - s.bytes_from} of {s.end - s.bytes_from} bytes"
            total += s.pos - s.bytes_from
            sel.unregister(s.sock)
            s.sock.close()
            left -= 1
            done.append(s)
    for key in list(sel.get_map().values()):  # nothing moved for 30 s
        if key.events & selectors.EVENT_WRITE:
            key.data.failure = "not connected after 30 s idle"
        elif not key.data.in_body:
            key.data.failure = "no answer after 30 s idle"
        else:
            key.data.failure = "stalled in the body for 30 s"
        total += key.data.pos - key.data.bytes_from
        done.append(key.data)
    results.put((total, [s.problem for s in done if s.problem],
                 [s.failure for s in done if s.failure and not s.problem]))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    url = urllib.parse.urlsplit(sys.argv[1])
    with open(sys.argv[2], "rb") as f:
        whole = f.read()
    count = int(sys.argv[3])
    fork = multiprocessing.get_context("fork")  # the children share the file's bytes
    results = fork.Queue()
    started = time.monotonic()
    parts = [fork.Process(target=run, args=(url, whole, count, p, PROCESSES, results))
             for p in range(PROCESSES)]
    for p in parts:
        p.start()
    total, wrong, failed = 0, [], []
    for _ in parts:
        t, w, f = results.get()
        total, wrong, failed = total + t, wrong + w, failed + f
    seconds = time.monotonic() - started
    for p in parts:
        p.join()
    print(f"streams={count} ok={count - len(wrong) - len(failed)} failed={len(failed)} "
          f"wrong={len(wrong)} bytes={total} seconds={seconds:.3f}")
    for kind, problems in (("wrong", wrong), ("failed", failed)):
        for problem in sorted(set(problems)):
            print(f"{kind}: {problem} (x{problems.count(problem)})", file=sys.stderr)
    sys.exit(1 if wrong else 0)


if __name__ == "__main__":
    main()
