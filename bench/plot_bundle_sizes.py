#!/usr/bin/env python3
"""Draws ns/point against bundle size from film_bench's JSON output: every
path of the batch form with the setup formed (one colour each), computeRays
through the host, and the division floors of the same widths (dashed).

usage: plot_bundle_sizes.py FILM_BENCH.json OUT.png
"""
import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def figures_of(path):
    """ns per point of every benchmark: the fastest repetition where the run
    has one, else the median, else the single run."""
    with open(path, encoding="utf-8") as f:
        runs = json.load(f)["benchmarks"]
    rank = {"fastest": 3, "median": 2}
    figures = {}
    ranks = {}
    for run in runs:
        if "per_point" not in run:
            continue
        if run.get("run_type") == "aggregate":
            r = rank.get(run.get("aggregate_name"), 0)
        else:
            r = 1
        name = run["run_name"]
        if r > ranks.get(name, 0):
            ranks[name] = r
            # Google Benchmark reports the inverted rate in seconds.
            figures[name] = run["per_point"] * 1e9
    return figures


def series(figures, prefix):
    points = []
    for name, value in figures.items():
        if name.startswith(prefix):
            tail = name[len(prefix):]
            if tail.isdigit():
                points.append((int(tail), value))
    return sorted(points)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: plot_bundle_sizes.py FILM_BENCH.json OUT.png")
    figures = figures_of(sys.argv[1])
    # The fma path runs four lanes, as AVX: its floor is the AVX one.
    colours = {"scalar": "tab:blue", "sse2": "tab:orange", "avx": "tab:green",
               "fma": "tab:red"}
    fig, ax = plt.subplots(figsize=(11, 5.5))
    for path, colour in colours.items():
        for variant, style, label in (
            ("Scaled", "-", "scales 1.5, 0.8: 7 divisions"),
            ("TranslationFirst", ":", "default scales: 3 of 7 divide"),
        ):
            points = series(figures, f"path/{path}/{variant}/")
            if points:
                ax.plot(*zip(*points), style, marker="o", color=colour,
                        label=f"{path} path, {label}")
        floor = series(figures, f"divisionFloor/{path}/7/")
        if floor:
            ax.plot(*zip(*floor), "--", color=colour, alpha=0.6,
                    label=f"{path} 7-division floor")
    host = series(figures, "computeRays/Scaled/consuming/")
    if host:
        ax.plot(*zip(*host), "-", marker="s", color="black",
                label="computeRays through the host, scales 1.5, 0.8")
    if not ax.lines:
        sys.exit(f"plot_bundle_sizes.py: no bundle-size figures in {sys.argv[1]}")
    ax.set_xscale("log", base=2)
    ax.set_yscale("log")
    sizes = sorted({x for line in ax.lines for x in line.get_xdata()})
    ax.set_xticks(sizes)
    ax.set_xticklabels([str(int(s)) for s in sizes])
    low, high = ax.get_ylim()
    ticks = [t for t in (0.5, 1, 1.5, 2, 3, 5, 7, 10, 15, 20, 30, 50, 100) if low <= t <= high]
    ax.set_yticks(ticks)
    ax.set_yticklabels([f"{t:g}" for t in ticks])
    ax.minorticks_off()
    ax.set_xlabel("points per bundle")
    ax.set_ylabel("ns per point (fastest of the repetitions)")
    ax.set_title("Film transform: cost per point against bundle size")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=7, loc="upper left", bbox_to_anchor=(1.01, 1.0))
    fig.tight_layout()
    fig.savefig(sys.argv[2], dpi=110)


if __name__ == "__main__":
    main()
