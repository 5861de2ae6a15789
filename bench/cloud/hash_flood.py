#!/usr/bin/env python3
"""Lists COUNT random info hashes over SECONDS, evenly spaced, each from one of the source
addresses given (round robin), without waiting for the answers before the next; prints how
many were answered with each status code.
   hash_flood.py VOD_BASE COUNT SECONDS SOURCE_ADDRESS...   (VOD_BASE: http://127.0.0.1:PORT)"""
import http.client
import os
import sys
import threading
import time
import urllib.parse
from collections import Counter

base, count, seconds, sources = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4:]
url = urllib.parse.urlparse(base)
codes = Counter()
lock = threading.Lock()


def ask(source):
    path = f"/req_subBT/info_hash/{os.urandom(20).hex().upper()}/req_num/1000/req_offset/0"
    try:
        conn = http.client.HTTPConnection(url.hostname, url.port, timeout=30,
                                          source_address=(source, 0))
        conn.request("GET", path)
        status = conn.getresponse().status
        conn.close()
    except OSError:
        status = "error"
    with lock:
        codes[status] += 1


threads = []
start = time.monotonic()
for i in range(count):
    delay = start + i * seconds / count - time.monotonic()
    if delay > 0:
        time.sleep(delay)
    t = threading.Thread(target=ask, args=(sources[i % len(sources)],))
    t.start()
    threads.append(t)
for t in threads:
    t.join()
print(" ".join(f"{code}:{n}" for code, n in sorted(codes.items(), key=str)))
