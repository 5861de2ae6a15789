#!/usr/bin/env python3
"""Logins and history pages from many clients at once, as the program makes them: each client,
on a loopback address of its own (127.0.0.10, .11, ...), registers an account, plays a library
item a few times so its history has lines, then for the given time logs in (GET /check, then
POST /sec2login with the proof) and reads its history page, over and over on kept-alive
connections. Prints one line: logins/s history/s login-p99-ms history-p99-ms errors.
   cluster_load.py --base URL_OF_THE_WEB_SITE [--clients 50] [--seconds 10] [--name PREFIX]
The six sites are at the web site's port + 0..5 (web, vod, login, account, movie, bt)."""
import argparse
import asyncio
import base64
import hashlib
import re
import time
import urllib.parse
import urllib.request


def md5up(text):
    return hashlib.md5(text.encode()).hexdigest().upper()


class Connection:
    """One kept-alive HTTP/1.1 connection from a given source address."""

    def __init__(self, host, port, source):
        self.host, self.port, self.source = host, port, source
        self.reader = self.writer = None

    async def request(self, method, target, body=b"", cookie=""):
        for attempt in range(2):  # a kept-alive connection the server closed is opened again
            if self.writer is None:
                self.reader, self.writer = await asyncio.open_connection(
                    self.host, self.port, local_addr=(self.source, 0))
            head = f"{method} {target} HTTP/1.1\r\nHost: {self.host}:{self.port}\r\n"
            if cookie:
                head += f"Cookie: {cookie}\r\n"
            if method == "POST":
                head += ("Content-Type: application/x-www-form-urlencoded\r\n"
                         f"Content-Length: {len(body)}\r\n")
            self.writer.write(head.encode() + b"\r\n" + body)
            try:
                return await self._answer()
            except (ConnectionError, asyncio.IncompleteReadError):
                self.close()
                if attempt:
                    raise
        raise ConnectionError("unreachable")

    async def _answer(self):
        status_line = await self.reader.readuntil(b"\r\n")
        status = int(status_line.split()[1])
        headers = []
        while (line := await self.reader.readuntil(b"\r\n")) != b"\r\n":
            name, _, value = line.decode("latin-1").partition(":")
            headers.append((name.strip().lower(), value.strip()))
        length = int(dict(headers).get("content-length", "0"))
        body = await self.reader.readexactly(length)
        if dict(headers).get("connection", "").lower() == "close":
            self.close()
        return status, headers, body

    def close(self):
        if self.writer:
            self.writer.close()
        self.reader = self.writer = None


def cookie_value(headers, name):
    for key, value in headers:
        if key == "set-cookie" and value.startswith(name + "="):
            return value.split(";", 1)[0][len(name) + 1:]
    return None


class Client:
    def __init__(self, host, port, source, name):
        self.name = name
        self.web = Connection(host, port, source)
        self.vod = Connection(host, port + 1, source)
        self.login = Connection(host, port + 2, source)
        self.account = Connection(host, port + 3, source)
        self.digest = md5up(md5up("pw-" + name))
        self.session = ""

    async def register(self):
        body = f"account={self.name}&password=pw-{self.name}&password2=pw-{self.name}".encode()
        status, _, page = await self.account.request("POST", "/register", body)
        if status != 200 and "已被注册".encode() not in page:
            raise RuntimeError(f"registration of {self.name}: {status}")

    async def log_in(self):
        status, headers, _ = await self.login.request("GET", f"/check?u={self.name}&cachetime=1")
        code = (cookie_value(headers, "check_result") or "").partition(":")[2]
        proof = md5up(self.digest + code.upper())
        body = (f"u={self.name}&p={proof}&verifycode={code}"
                "&login_enable=0&login_hour=720").encode()
        status, headers, text = await self.login.request("POST", "/sec2login/", body)
        session = cookie_value(headers, "xlsession")
        if status != 200 or b"blogresult=0" not in text or not session:
            raise RuntimeError(f"login of {self.name}: {status} {text[:40]!r}")
        self.session = "xlsession=" + session

    async def play(self, link):
        payload = base64.b64encode(link.encode()).decode()
        status, _, _ = await self.web.request("GET", "/play.html?url=" + payload, cookie=self.session)
        if status != 200:
            raise RuntimeError(f"play page: {status}")

    async def history(self):
        status, _, body = await self.vod.request(
            "GET", "/req_history_play_list/req_num/20/req_offset/0", cookie=self.session)
        if status != 200 or b"file_name" not in body:
            raise RuntimeError(f"history: {status} {body[:60]!r}")


async def run(args):
    base = urllib.parse.urlsplit(args.base)
    start_page = urllib.request.urlopen(args.base + "/start.html", timeout=30).read().decode("latin-1")
    hashes = re.findall(r"btih:([0-9A-F]{40})", start_page)[:1]
    clients = [Client(base.hostname, base.port, f"127.0.0.{10 + i}", f"{args.name}{i}")
               for i in range(args.clients)]

    async def prepare(c):
        await c.register()
        await c.log_in()
        for n in range(args.plays):
            await c.play(f"bt://{hashes[0]}/0")

    await asyncio.gather(*(prepare(c) for c in clients))
    logins, pages, errors = [], [], [0]
    end = time.monotonic() + args.seconds

    async def load(c):
        while time.monotonic() < end:
            try:
                began = time.monotonic()
                await c.log_in()
                logins.append(time.monotonic() - began)
                began = time.monotonic()
                await c.history()
                pages.append(time.monotonic() - began)
            except (RuntimeError, ConnectionError, OSError, asyncio.IncompleteReadError):
                errors[0] += 1

    began = time.monotonic()
    await asyncio.gather(*(load(c) for c in clients))
    took = time.monotonic() - began
    for c in clients:
        for conn in (c.web, c.vod, c.login, c.account):
            conn.close()

    def p99(values):
        values = sorted(values)
        return values[int(len(values) * 0.99)] * 1000 if values else float("nan")

    print(f"{len(logins) / took:.0f} {len(pages) / took:.0f} {p99(logins):.1f} {p99(pages):.1f} "
          f"{errors[0]}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--base", required=True)
    parser.add_argument("--clients", type=int, default=50)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--plays", type=int, default=5)
    parser.add_argument("--name", default="bench")
    asyncio.run(run(parser.parse_args()))


if __name__ == "__main__":
    main()
