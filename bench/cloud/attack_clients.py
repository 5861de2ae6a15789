#!/usr/bin/env python3
"""Hostile HTTP clients for bench/cloud/attack_bench.sh.

  attack_clients.py slow  HOST PORT COUNT INTERVAL STATUS_FILE
  attack_clients.py flood HOST PORT COUNT LINE_BYTES STATUS_FILE

slow: COUNT connections each send a request header that never ends, one byte every INTERVAL
seconds; one cut within INTERVAL is opened again after INTERVAL. flood: COUNT connections each send a request line, then header lines of LINE_BYTES as
fast as the server reads them. Both keep COUNT connections up: one the server cuts is opened
again. They run until SIGTERM or SIGINT, rewrite STATUS_FILE about once a second while they attack
and print a summary line of key=value pairs at the end.
"""
import asyncio
import os
import random
import signal
import socket
import sys
import threading
import time


class Tally:
    """What the server did to the attack, shared by all its connections."""

    def __init__(self):
        self.lock = threading.Lock()
        self.open = 0
        self.opened = 0
        self.connect_failed = 0
        self.cut_answered = 0  # the server wrote something (e.g. 408, 431), then closed
        self.cut_closed = 0  # closed without a word
        self.cut_reset = 0
        self.stalled = 0  # the server stopped reading without closing
        self.sent = 0
        self.lifetimes = []

    def add(self, name, n=1):
        with self.lock:
            setattr(self, name, getattr(self, name) + n)

    def cut(self, kind, lifetime):
        with self.lock:
            setattr(self, kind, getattr(self, kind) + 1)
            self.open -= 1
            self.lifetimes.append(lifetime)

    def line(self):
        with self.lock:
            cuts = self.cut_answered + self.cut_closed + self.cut_reset + self.stalled
            life = sorted(self.lifetimes)
            median = life[len(life) // 2] if life else 0.0
            return (f"open={self.open} opened={self.opened} cut={cuts} "
                    f"cut_answered={self.cut_answered} cut_closed={self.cut_closed} "
                    f"cut_reset={self.cut_reset} stalled={self.stalled} "
                    f"connect_failed={self.connect_failed} sent_bytes={self.sent} "
                    f"median_life_s={median:.1f}")


def write_status(path, tally):
    with open(path + ".tmp", "w") as f:
        f.write(tally.line() + "\n")
    os.replace(path + ".tmp", path)


# A header line that never ends: the server can neither answer nor tell it is malformed.
SLOW_HEADER = b"GET /notice.html HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "


async def slow_client(host, port, interval, tally, stop, first):
    while not stop.is_set():
        try:
            reader, writer = await asyncio.wait_for(asyncio.open_connection(host, port), 10)
        except (OSError, asyncio.TimeoutError):
            tally.add("connect_failed")
            await asyncio.sleep(0.5)
            continue
        tally.add("opened")
        tally.add("open")
        born = time.monotonic()
        if first:  # spread the first bytes over one interval
            first = False
            await asyncio.sleep(random.uniform(0, interval))
        kind = None
        sent = 0
        while kind is None and not stop.is_set():
            byte = SLOW_HEADER[sent:sent + 1] or b"a"
            try:
                writer.write(byte)
                await asyncio.wait_for(writer.drain(), interval)
                sent += 1
                tally.add("sent")
                got = await asyncio.wait_for(reader.read(4096), interval)
                kind = "cut_answered" if got else "cut_closed"
            except asyncio.TimeoutError:
                pass  # still open, nothing said: the next byte is due
            except ConnectionResetError:
                kind = "cut_reset"
            except OSError:
                kind = "cut_closed"
        writer.close()
        if kind is None:
            break
        life = time.monotonic() - born
        tally.cut(kind, life)
        if life < interval:  # refused at once: a slow attacker stays slow, no busy loop
            await asyncio.sleep(interval)


async def run_slow(host, port, count, interval, tally, status_path):
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    clients = [asyncio.create_task(slow_client(host, port, interval, tally, stop, True))
               for _ in range(count)]
    while not stop.is_set():
        write_status(status_path, tally)
        try:
            await asyncio.wait_for(stop.wait(), 1)
        except asyncio.TimeoutError:
            pass
    for c in clients:
        c.cancel()
    await asyncio.gather(*clients, return_exceptions=True)


def flood_client(host, port, chunk, tally, stop):
    while not stop.is_set():
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        # A small send buffer: against a service that cuts at once, a large one would only fill
        # kernel buffers with megabytes nobody reads, and that copying would take the two cores
        # from the service and the notice client instead of pressing the service.
        s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 65536)
        s.settimeout(5)
        try:
            s.connect((host, port))
        except OSError:
            s.close()
            tally.add("connect_failed")
            stop.wait(0.5)
            continue
        tally.add("opened")
        tally.add("open")
        born = time.monotonic()
        kind = None
        try:
            s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
            while not stop.is_set():
                s.sendall(chunk)
                tally.add("sent", len(chunk))
        except socket.timeout:
            kind = "stalled"
        except ConnectionResetError:
            kind = "cut_reset"
        except OSError:
            kind = "cut_closed"
        if kind == "cut_closed":  # did it say why before it closed?
            try:
                s.settimeout(0.2)
                if s.recv(1):
                    kind = "cut_answered"
            except OSError:
                pass
        s.close()
        if kind is not None:
            tally.cut(kind, time.monotonic() - born)
        else:
            tally.add("open", -1)


def run_flood(host, port, count, line_bytes, tally, status_path):
    stop = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stop.set())
    line = b"X-a: " + b"a" * max(1, line_bytes - 7) + b"\r\n"
    chunk = line * max(1, 65536 // len(line))
    threads = [threading.Thread(target=flood_client, args=(host, port, chunk, tally, stop))
               for _ in range(count)]
    for t in threads:
        t.start()
    while not stop.is_set():
        write_status(status_path, tally)
        stop.wait(1)
    for t in threads:
        t.join()


def main():
    if len(sys.argv) != 7 or sys.argv[1] not in ("slow", "flood"):
        sys.exit(__doc__)
    mode, host, port, count, knob, status_path = sys.argv[1:]
    tally = Tally()
    started = time.monotonic()
    if mode == "slow":
        asyncio.run(run_slow(host, int(port), int(count), float(knob), tally, status_path))
    else:
        run_flood(host, int(port), int(count), int(knob), tally, status_path)
    print(f"{tally.line()} seconds={time.monotonic() - started:.1f}")


if __name__ == "__main__":
    main()
