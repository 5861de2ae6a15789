#!/usr/bin/env python3
"""Compares the codecs with Python's urllib.parse, base64 and GBK codec on generated inputs."""
import base64
import random
import subprocess
import sys
import urllib.parse

CLI = sys.argv[1]
rng = random.Random(936)
PUNCT = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"


def run(op, inputs):
    data = "".join(x.hex() + "\n" for x in inputs)
    out = subprocess.run([CLI, op], input=data, capture_output=True, text=True, check=True)
    return [bytes.fromhex(line) for line in out.stdout.splitlines()]


def gbk_text():
    """A text of ASCII and GBK characters, as GBK bytes and as str."""
    chars = []
    for _ in range(rng.randint(0, 24)):
        kind = rng.random()
        if kind < 0.4:
            chars.append(chr(rng.randint(0x20, 0x7E)))
        elif kind < 0.5:
            chars.append(rng.choice("\t\n\r\x01\x7f"))
        else:
            while True:
                c = chr(rng.randint(0x4E00, 0x9FA5))
                try:
                    c.encode("gbk")
                    chars.append(c)
                    break
                except UnicodeEncodeError:
                    pass
    s = "".join(chars)
    return s.encode("gbk"), s


def ref_url_encode(s):
    out = []
    for ch in s:
        if ord(ch) < 0x80:
            if ch in PUNCT or ch in "\t\n\r":
                out.append("%%%02X" % ord(ch))
            else:
                out.append(ch)
        else:
            out.append(urllib.parse.quote(ch.encode("utf-8"), safe=""))
    return "".join(out).encode("ascii")


def ref_url_encode_ansi(b):
    q = urllib.parse.quote_from_bytes(b, safe="")
    for c in "-._~":
        q = q.replace(c, "%%%02X" % ord(c))
    return q.encode("ascii")


failures = 0


def check(op, inputs, expected):
    global failures
    got = run(op, inputs)
    for i, (g, e) in enumerate(zip(got, expected)):
        if g != e:
            failures += 1
            if failures < 10:
                print(f"{op}: input {inputs[i]!r}: got {g!r}, expected {e!r}")
    if len(got) != len(expected):
        failures += 1
        print(f"{op}: {len(got)} results for {len(expected)} inputs")


texts = [gbk_text() for _ in range(300)]
check("UrlEncode", [b for b, _ in texts], [ref_url_encode(s) for _, s in texts])
check("UrlEncodeAnsi", [b for b, _ in texts], [ref_url_encode_ansi(b) for b, _ in texts])

quoted = [urllib.parse.quote(s.encode("utf-8"), safe="") for _, s in texts]
check("UrlDecodeUtf8", [q.encode() for q in quoted], [s.encode("gbk") for _, s in texts])
lower = [q.lower() for q in quoted]
check("UrlDecode", [q.encode() for q in lower],
      [urllib.parse.unquote_to_bytes(q).replace(b"\0", b"") for q in lower])

blobs = [bytes(rng.randint(0, 255) for _ in range(rng.randint(0, 40))) for _ in range(300)]
# Inputs start at the hex line format, which cannot carry an empty line well: skip empties.
blobs = [b for b in blobs if b]
check("Base64Encode", blobs, [base64.b64encode(b) for b in blobs])
check("Base64Decode", [base64.b64encode(b) for b in blobs], blobs)

print(f"{'FAILED' if failures else 'ok'}: {failures} mismatches")
sys.exit(1 if failures else 0)
