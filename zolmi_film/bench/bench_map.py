"""Figures of zolmi_film, printed (on demand, not in CI):

- map() of 10^7 points in one call beside the plug-in's own computeRays loop
  through the host kit (the same points and parameters, in one run, into
  arrays written before), on one thread, and with 2, 4 and 8 threads (at
  most the machine's cores) against N times that floor; with a new result
  array and with out=;
- import zolmi_film + Plugin() in a fresh interpreter;
- resident memory before and after 10^6 calls of map() on 64 points.

Usage: PYTHONPATH=build/default/python python3 zolmi_film/bench/bench_map.py [POINTS]
"""

import os
import subprocess
import sys
import time

import numpy as np

import zolmi_film

TARGET_RATIO = 0.8


def best_of(runs, fn):
    best = float("inf")
    for _ in range(runs):
        started = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - started)
    return best


def resident_kib():
    with open("/proc/self/status", encoding="ascii") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def verdict(ok):
    return "meets" if ok else "MISSES"


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000_000
    cores = os.cpu_count() or 1
    # Scaling is measured up to 8 threads, on a machine that may be shared.
    thread_counts = sorted({k for k in (1, 2, 4, 8) if k <= cores} | {min(cores, 8)})
    plugin = zolmi_film.Plugin()
    t = plugin.transform(1920, 1080, rotation=0.35, pivotx=0.2, pivoty=-0.35, prescale=0.65,
                         transx=0.1)
    rng = np.random.default_rng(1)
    xy = np.ascontiguousarray(rng.uniform(0, 1920, size=(n, 2)))
    xs = np.ascontiguousarray(xy[:, 0])
    ys = np.ascontiguousarray(xy[:, 1])
    out_x = np.empty(n)
    out_y = np.empty(n)

    print(f"map of {n:,} points, rotation, pivot, prescale, translation; {cores} cores")
    print("  (each figure the best of 5 runs alternating with the floor's, which is measured")
    print("   beside it every time: the machine may be shared)")

    def floor_seconds(k=1):
        return t._session.compute_rays_seconds(xs, ys, out_x, out_y, k)

    def floor_seconds_new_arrays(k=1):
        # The floor writing into new arrays: the kernel's first touch of
        # their pages falls inside its loop, as it does inside a map() that
        # makes its result.
        return t._session.compute_rays_seconds(xs, ys, np.empty(n), np.empty(n), k)

    out_xy = np.empty_like(xy)
    # A new result array costs its first-touch page faults on every call; an
    # `out` array of the caller's is touched once, as the floor's are.
    rows = [("map(xy), new result", lambda k: t.map(xy, threads=k), floor_seconds_new_arrays),
            ("map(xy, out=)", lambda k: t.map(xy, threads=k, out=out_xy), floor_seconds),
            ("map(x, y), new result", lambda k: t.map(xs, ys, threads=k), floor_seconds_new_arrays),
            ("map(x, y, out=)", lambda k: t.map(xs, ys, threads=k, out=(out_x, out_y)),
             floor_seconds)]
    print("  (a new result is held to the floor writing into new arrays, out= to the floor")
    print("   writing into arrays written before)")
    print("  (\"same threads\": beside the floor's own loop split over as many threads, which")
    print("   shows what the machine gives threads, its memory bandwidth and other users)")
    for label, fn, floor_of in rows:
        for threads in thread_counts:
            floor, floor_k, seconds = float("inf"), float("inf"), float("inf")
            for _ in range(5):
                floor = min(floor, floor_of())
                if threads > 1:
                    floor_k = min(floor_k, floor_of(threads))
                seconds = min(seconds, best_of(1, lambda: fn(threads)))
            ratio = floor / (seconds * threads)
            same = "" if threads == 1 else (f"; {floor_k / seconds:4.2f} x the floor on same threads"
                                            f" (which makes {floor / floor_k:4.2f} x its own "
                                            "one-thread figure)")
            print(f"  {label:22} threads {threads:3}  {n / seconds / 1e6:8.1f} M points/s, floor "
                  f"{n / floor / 1e6:6.1f}: {ratio:5.2f} x floor x {threads} (target "
                  f"{TARGET_RATIO}: {verdict(ratio >= TARGET_RATIO)}){same}")
    seconds = best_of(3, lambda: t.map(xy, single=True, threads=1))
    print(f"  map(xy, single=True)     threads   1  {n / seconds / 1e6:8.1f} M points/s")

    code = ("import time; s = time.perf_counter(); import zolmi_film; zolmi_film.Plugin(); "
            "print(time.perf_counter() - s)")
    starts = [float(subprocess.run([sys.executable, "-c", code], capture_output=True, check=True,
                                   env=os.environ).stdout) for _ in range(7)]
    start = sorted(starts)[len(starts) // 2]
    print(f"import zolmi_film + Plugin(): {start * 1e3:.1f} ms (median of 7; target < 50 ms: "
          f"{verdict(start < 0.05)})")

    small = xy[:64].copy()
    t.map(small)
    before = resident_kib()
    for _ in range(1_000_000):
        t.map(small)
    after = resident_kib()
    print(f"10^6 calls of map() on 64 points: resident {before} KiB before, {after} KiB after "
          f"({after - before:+d} KiB)")


if __name__ == "__main__":
    main()
