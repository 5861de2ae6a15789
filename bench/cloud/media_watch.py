#!/usr/bin/env python3
"""Readings for media_bench.sh that a shell loop cannot take finely enough.

  media_watch.py watch SERVICE_PID DATA_DIR OUT_JSON
      Samples every 50 ms until SIGTERM, then writes JSON: the service's resident memory (its
      own, children excluded), its conversion children's (those whose command line holds
      DATA_DIR) peak VmHWM, the peak of their summed resident memory, their CPU seconds and
      the peak disk use of DATA_DIR/media/conv and DATA_DIR/media/cache.
  media_watch.py first-line PLAYLIST LINE TIMEOUT CMD...
      Starts CMD and prints the seconds until the file PLAYLIST holds the line LINE (ffmpeg's
      HLS playlist lists a segment once it is finished), then ends CMD.
  media_watch.py rusage CMD...
      Runs CMD to its end and prints "wall_s cpu_s maxrss_kib".
"""
import json
import os
import resource
import signal
import subprocess
import sys
import time

TICK = os.sysconf("SC_CLK_TCK")


def status_kib(pid, field):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime, stime
    except (OSError, IndexError, ValueError):
        return 0


def children(pid):
    kids = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                kids += [int(k) for k in f.read().split()]
    except OSError:
        pass
    return kids


def cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


def disk_bytes(top):
    total = 0
    for root, _, files in os.walk(top):
        for name in files:
            try:
                total += os.lstat(os.path.join(root, name)).st_blocks * 512
            except OSError:
                pass  # removed while counted
    return total


def watch(service, data_dir, out):
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    # Segments being written (conv) and finished ones (the shared cache).
    conv = [os.path.join(data_dir, "media", sub) for sub in ("conv", "cache")]
    seen = {}  # child pid -> [peak ticks, peak VmHWM]
    r = {"service_rss_peak_kib": 0, "children_rss_sum_peak_kib": 0, "children_peak_count": 0,
         "conv_du_peak_bytes": 0, "samples": 0}
    while not stop:
        r["service_rss_peak_kib"] = max(r["service_rss_peak_kib"], status_kib(service, "VmRSS"))
        hwm = status_kib(service, "VmHWM")
        if hwm:
            r["service_hwm_kib"] = hwm
        rss_sum = count = 0
        for kid in children(service):
            if data_dir not in cmdline(kid):
                continue  # probes and subtitle jobs
            count += 1
            rss_sum += status_kib(kid, "VmRSS")
            s = seen.setdefault(kid, [0, 0])
            s[0] = max(s[0], cpu_ticks(kid))
            s[1] = max(s[1], status_kib(kid, "VmHWM"))
        r["children_rss_sum_peak_kib"] = max(r["children_rss_sum_peak_kib"], rss_sum)
        r["children_peak_count"] = max(r["children_peak_count"], count)
        r["conv_du_last_bytes"] = sum(disk_bytes(d) for d in conv)
        r["conv_du_peak_bytes"] = max(r["conv_du_peak_bytes"], r["conv_du_last_bytes"])
        r["samples"] += 1
        time.sleep(0.05)
    r["children_seen"] = len(seen)
    r["child_hwm_max_kib"] = max((s[1] for s in seen.values()), default=0)
    r["children_cpu_s"] = sum(s[0] for s in seen.values()) / TICK
    with open(out, "w") as f:
        json.dump(r, f)


def holds_line(path, line):
    try:
        with open(path) as f:
            return line in f.read().splitlines()
    except OSError:
        return False


def first_line(path, line, timeout, cmd):
    start = time.monotonic()
    p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, start_new_session=True)
    try:
        while not holds_line(path, line):
            if p.poll() is not None or time.monotonic() - start > timeout:
                print(f"{path} never listed {line} (exit {p.returncode})", file=sys.stderr)
                return 1
            time.sleep(0.005)
        print(f"{time.monotonic() - start:.3f}")
        return 0
    finally:
        if p.poll() is None:
            os.killpg(p.pid, signal.SIGKILL)
        p.wait()


def rusage(cmd):
    start = time.monotonic()
    code = subprocess.call(cmd, stdin=subprocess.DEVNULL)
    wall = time.monotonic() - start
    ru = resource.getrusage(resource.RUSAGE_CHILDREN)
    print(f"{wall:.3f} {ru.ru_utime + ru.ru_stime:.3f} {ru.ru_maxrss}")
    return code


def main(argv):
    if len(argv) == 5 and argv[1] == "watch":
        watch(int(argv[2]), argv[3], argv[4])
        return 0
    if len(argv) > 5 and argv[1] == "first-line":
        return first_line(argv[2], argv[3], float(argv[4]), argv[5:])
    if len(argv) > 2 and argv[1] == "rusage":
        return rusage(argv[2:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
