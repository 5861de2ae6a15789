#!/usr/bin/env python3
"""Viewers that play an HLS stream in real time, for viewers_bench.sh.

  paced_viewers.py URL_TEMPLATE SEGMENTS VIEWERS SECONDS OUT_JSON

URL_TEMPLATE holds {n} where the segment number goes (http://127.0.0.1:PORT/hls/.../{n}.ts).
Viewer v of VIEWERS starts at a segment spread over the stream and at a moment spread over
the first 2 s, on one keep-alive connection of its own (a new one when the server closes it)
from an address of its own on loopback (127.1.x.y).
Like a player it fetches its first 3 segments at once, then one every 2 s of real time, for
SECONDS. The startup is the time for those 3 (when all were answered). Segment k >= 3 is due
2 * (k - 2) s after the first 3 arrived: its answer is late when it ends more than 2 s after
that, which is when a player with 3 segments of buffer would stall. An answer that is not a
200 of MPEG-TS, a closed connection or 20 s of silence counts as unanswered. Writes the counts
and latency percentiles (send to last byte) as JSON.
"""
import asyncio
import json
import sys
import time
from urllib.parse import urlsplit

SEGMENT_S = 2.0  # the service's segment length (cloud/media/hls_plan.h)
FIRST = 3  # segments a player fetches before it starts
ANSWER_TIMEOUT_S = 20.0


class Unanswered(Exception):
    pass


class Connection:
    def __init__(self, host, port, local=None):
        self.host, self.port, self.local = host, port, local
        self.reader = self.writer = None

    async def close(self):
        if self.writer:
            self.writer.close()
            try:
                await self.writer.wait_closed()
            except OSError:
                pass
        self.reader = self.writer = None

    async def get(self, path):
        """Status and body length of one GET; the body is read and dropped."""
        if not self.writer:
            self.reader, self.writer = await asyncio.open_connection(
                self.host, self.port, local_addr=(self.local, 0) if self.local else None)
        self.writer.write(f"GET {path} HTTP/1.1\r\nHost: {self.host}\r\n\r\n".encode())
        await self.writer.drain()
        status_line = await self.reader.readline()
        if not status_line:
            raise Unanswered("closed")
        status = int(status_line.split()[1])
        headers = {}
        while True:
            line = await self.reader.readline()
            if line in (b"\r\n", b"\n", b""):
                break
            name, _, value = line.decode("latin-1").partition(":")
            headers[name.strip().lower()] = value.strip()
        first, size = await self.body(headers)
        if headers.get("connection", "").lower() == "close":
            await self.close()
        return status, first, size

    async def body(self, headers):
        if headers.get("transfer-encoding", "").lower() == "chunked":
            first, size = b"", 0
            while True:
                length = int((await self.reader.readline()).split(b";")[0], 16)
                if length == 0:
                    await self.reader.readline()
                    return first, size
                chunk = await self.reader.readexactly(length)
                first = first or chunk[:1]
                size += length
                await self.reader.readexactly(2)
        length = int(headers.get("content-length", "0"))
        first = b""
        left = length
        while left:
            chunk = await self.reader.read(min(left, 1 << 16))
            if not chunk:
                raise Unanswered("short body")
            first = first or chunk[:1]
            left -= len(chunk)
        return first, length


class Tally:
    def __init__(self):
        self.latencies, self.startups = [], []
        self.requests = self.unanswered = self.late = self.bytes = 0
        self.statuses = {}

    def as_json(self, viewers, seconds):
        def pct(values, p):
            if not values:
                return None
            values = sorted(values)
            return values[max(0, min(len(values) - 1, (len(values) * p + 99) // 100 - 1))]

        return {
            "viewers": viewers,
            "seconds": seconds,
            "requests": self.requests,
            "unanswered": self.unanswered,
            "late": self.late,
            "latency_p50_s": pct(self.latencies, 50),
            "latency_p99_s": pct(self.latencies, 99),
            "startup_p50_s": pct(self.startups, 50),
            "startup_p99_s": pct(self.startups, 99),
            "mib": self.bytes / 1048576,
            "statuses": self.statuses,
        }


async def fetch(conn, template, n, tally):
    """Seconds the answer took, or None when it counts as unanswered."""
    tally.requests += 1
    sent = time.monotonic()
    try:
        status, first, size = await asyncio.wait_for(
            conn.get(urlsplit(template.format(n=n)).path), ANSWER_TIMEOUT_S)
    except (asyncio.TimeoutError, OSError, Unanswered, ValueError, IndexError,
            asyncio.IncompleteReadError) as e:
        await conn.close()
        tally.unanswered += 1
        kind = "timeout" if isinstance(e, asyncio.TimeoutError) else "closed"
        tally.statuses[kind] = tally.statuses.get(kind, 0) + 1
        return None
    tally.statuses[str(status)] = tally.statuses.get(str(status), 0) + 1
    if status != 200 or first != b"\x47":  # an MPEG-TS packet starts with its sync byte
        tally.unanswered += 1
        return None
    took = time.monotonic() - sent
    tally.latencies.append(took)
    tally.bytes += size
    return took


async def viewer(v, args, tally, stop_at):
    template, segments, viewers, seconds = args
    paced = int(seconds / SEGMENT_S)
    start = v * max(1, segments - FIRST - paced - 1) // viewers
    await asyncio.sleep(SEGMENT_S * v / viewers)
    split = urlsplit(template)
    # Each viewer from an address of its own on loopback, as viewers on the internet are: a
    # server that counts what one address may ask sees each of them.
    conn = Connection(split.hostname, split.port or 80, f"127.1.{v // 250}.{v % 250 + 1}")
    began = time.monotonic()
    answered = 0
    for n in range(start, start + FIRST):
        answered += await fetch(conn, template, n, tally) is not None
    started = time.monotonic()
    if answered == FIRST:
        tally.startups.append(started - began)
    for k in range(FIRST, FIRST + paced):
        due = started + SEGMENT_S * (k - FIRST + 1)
        if due > stop_at:
            break
        await asyncio.sleep(max(0.0, due - time.monotonic()))
        if await fetch(conn, template, start + k, tally) is not None:
            if time.monotonic() - due > SEGMENT_S:
                tally.late += 1
    await conn.close()


async def main():
    template, segments, viewers, seconds, out = sys.argv[1:6]
    args = (template, int(segments), int(viewers), float(seconds))
    tally = Tally()
    stop_at = time.monotonic() + SEGMENT_S + float(seconds)
    await asyncio.gather(*(viewer(v, args, tally, stop_at) for v in range(args[2])))
    with open(out, "w") as f:
        json.dump(tally.as_json(args[2], args[3]), f)


if __name__ == "__main__":
    asyncio.run(main())
