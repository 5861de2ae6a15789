#!/usr/bin/env python3
"""The seeks of bench/cloud/load_bench.sh: the same list for every server it is run against.

  seek_plan.py FILE CLIENTS REQUESTS LENGTH SEED OUT_DIR

Client i asks REQUESTS ranges of LENGTH bytes at offsets drawn from SEED, as a player does
that seeks around a video. Writes OUT_DIR/i.ranges ("FIRST-LAST" a line, in order) and
OUT_DIR/i.sha1, the SHA-1 of the bodies one after another.
"""
import hashlib
import os
import random
import sys


def main():
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    path, clients, requests, length, seed, out = sys.argv[1:]
    clients, requests, length = int(clients), int(requests), int(length)
    with open(path, "rb") as f:
        whole = f.read()
    if length > len(whole):
        sys.exit(f"{path} is shorter than {length} bytes")
    draw = random.Random(int(seed))
    for i in range(clients):
        digest = hashlib.sha1()
        with open(os.path.join(out, f"{i}.ranges"), "w") as ranges:
            for _ in range(requests):
                first = draw.randrange(len(whole) - length + 1)
                ranges.write(f"{first}-{first + length - 1}\n")
                digest.update(memoryview(whole)[first:first + length])
        with open(os.path.join(out, f"{i}.sha1"), "w") as f:
            f.write(digest.hexdigest() + "\n")


if __name__ == "__main__":
    main()
