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


def medians(path):
    with open(path, encoding="utf-8") as f:
        runs = json.load(f)["benchmarks"]
    figures = {}
    for run in runs:
        if run.get("run_type") == "aggregate" and run.get("aggregate_name") != "median":
            continue
        if "per_point" in run:
            # Google Benchmark reports the inverted rate in seconds.
            figures[run["run_name"]] = run["per_point"] * 1e9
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
    figures = medians(sys.argv[1])
    colours = {"scalar": "tab:blue", "sse2": "tab:orange", "avx": "tab:green"}
    fig, ax = plt.subplots(figsize=(8, 5.5))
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
    ax.set_xlabel("points per bundle")
    ax.set_ylabel("ns per point (median)")
    ax.set_title("Film transform: cost per point against bundle size")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=7, loc="upper right")
    fig.tight_layout()
    fig.savefig(sys.argv[2], dpi=110)


if __name__ == "__main__":
    main()
