#!/usr/bin/env python3
"""Hostile ftp-proxy clients from 127.0.0.1 against one honest client from 127.0.0.2.

ftp_abuse.py WEB_PORT FTP_URL SILENT_URL SECONDS
  trickle: 16 connections stream FTP_URL through /ftp-media and read 2 KB a second
  silent:  16 connections ask for SILENT_URL (a server that accepts and never greets), asking
           again as soon as one is answered
Meanwhile the honest client asks for bytes 0-65535 of FTP_URL every 0.5 s. Prints, per attack,
the honest answers by status and the time to a whole 206 (p50, p99).
"""
import socket
import sys
import threading
import time
import urllib.parse

port, ftp_url, silent_url, seconds = int(sys.argv[1]), sys.argv[2], sys.argv[3], float(sys.argv[4])
stop = threading.Event()


def target(url):
    return "/ftp-media?u=" + urllib.parse.quote(url, safe="")


def connect(source):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.bind((source, 0))
    s.settimeout(30)
    s.connect(("127.0.0.1", port))
    return s


def trickler(url):
    while not stop.is_set():
        try:
            s = connect("127.0.0.1")
            s.sendall(f"GET {target(url)} HTTP/1.1\r\nHost: x\r\n\r\n".encode())
            while not stop.is_set():
                if not s.recv(2048):
                    break
                time.sleep(1)
        except OSError:
            time.sleep(0.2)


def asker(url):
    while not stop.is_set():
        try:
            s = connect("127.0.0.1")
            s.sendall(f"GET {target(url)} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n".encode())
            while s.recv(65536):
                pass
        except OSError:
            time.sleep(0.2)


def honest(url, results):
    while not stop.is_set():
        t0 = time.monotonic()
        status = "error"
        try:
            s = connect("127.0.0.2")
            s.sendall(f"GET {target(url)} HTTP/1.1\r\nHost: x\r\nRange: bytes=0-65535\r\n"
                      "Connection: close\r\n\r\n".encode())
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
            status = data.split(b" ", 2)[1].decode() if data.startswith(b"HTTP/") else "garbled"
            if status == "206" and len(data.split(b"\r\n\r\n", 1)[-1]) != 65536:
                status = "short"
        except OSError:
            pass
        results.append((status, time.monotonic() - t0))
        time.sleep(max(0.0, 0.5 - (time.monotonic() - t0)))


def run(name, attacker, url):
    stop.clear()
    results = []
    threads = [threading.Thread(target=attacker, args=(url,), daemon=True) for _ in range(16)]
    for t in threads:
        t.start()
    time.sleep(3)  # the attack is in place before the honest client comes
    h = threading.Thread(target=honest, args=(ftp_url, results), daemon=True)
    h.start()
    time.sleep(seconds)
    stop.set()
    h.join(60)
    by = {}
    for status, _ in results:
        by[status] = by.get(status, 0) + 1
    ok = sorted(t for status, t in results if status == "206")
    pick = lambda p: ok[min(len(ok) - 1, int(len(ok) * p / 100))] if ok else float("nan")
    print(f"{name}: honest answers {len(results)}: " +
          ", ".join(f"{k} x{v}" for k, v in sorted(by.items())) +
          f"; 206 in p50 {pick(50):.2f} s, p99 {pick(99):.2f} s", flush=True)
    time.sleep(2)


run("16 trickling readers", trickler, ftp_url)
run("16 asks of a server that never greets", asker, silent_url)
