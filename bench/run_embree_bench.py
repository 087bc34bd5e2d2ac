#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Tessel's sphere search beside Embree 3's rtcIntersect1 on the same rays.

For the 477-sphere scene of bench/ and the million-sphere scene of bench/run_bench.py
(generated in the build folder), bench/embree_bench.cpp records the rays of a small render
with their in-order answers, then traces them all by Embree and by tessel's search in
alternating rounds on one thread, failing when tessel's answers differ from the recorded
ones. Prints a Markdown report: processor time per ray, and how often Embree, in single
precision, agrees with the exact answer.
"""
import argparse
import os
import subprocess
import sys

from run_bench import ROOT, build, load, write_million_spheres

# Each scene with the frame whose rays are recorded: WIDTH, HEIGHT, samples per pixel. The
# million spheres get fewer rays, as their in-order answers take about a millisecond each.
SCENES = [("bench/many_spheres.json", "477 spheres", (150, 100, 8)),
          (None, "1,000,000 spheres", (100, 67, 4))]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--rounds", type=int, default=5, help="alternating rounds of Embree and tessel")
    parser.add_argument("--no-build", action="store_true")
    args = parser.parse_args()
    build_dir = os.path.abspath(args.build_dir)
    if not args.no_build:
        build(build_dir, targets=["tessel_embree_bench"])
    million = os.path.join(build_dir, "million_spheres.json")
    if not os.path.exists(million):
        print(f"  writing {million}", file=sys.stderr, flush=True)
        write_million_spheres(million)

    print(f"Processor time per ray of one thread, median of {args.rounds} alternating rounds (best in brackets).")
    print(f"Load average before: {load()}")
    print()
    print("| Scene (rays of a frame of) | Rays (hits) | Embree rtcIntersect1 (ns/ray) | Tessel Nearest (ns/ray) | Tessel / Embree "
          "| Embree agrees: hit or miss, sphere of the hits | Embree build (s) |")
    print("|---|---:|---:|---:|---:|---|---:|")
    for path, label, (width, height, samples) in SCENES:
        path = path or million
        command = [os.path.join(build_dir, "bench", "tessel_embree_bench"), path, str(width), str(height),
                   str(samples), str(args.rounds)]
        print("  " + " ".join(command[1:]), file=sys.stderr, flush=True)
        result = subprocess.run(command, cwd=ROOT, capture_output=True, text=True)
        if result.returncode != 0:
            sys.exit(f"{label}: {result.stderr.strip()}")
        r = dict(field.split("=", 1) for field in result.stdout.split())
        rays, hits = int(r["rays"]), int(r["hits"])
        embree, tessel = float(r["embree_ns"]), float(r["tessel_ns"])
        print(f"| {label} ({int(r['spheres']):,} with the ground; {width} x {height}, {samples} per pixel) "
              f"| {rays:,} ({hits:,}) "
              f"| {embree:.0f} ({float(r['embree_best_ns']):.0f}) | {tessel:.0f} ({float(r['tessel_best_ns']):.0f}) "
              f"| {tessel / embree:.2f}x | {100 * int(r['embree_agree_hit']) / rays:.2f} %, "
              f"{100 * int(r['embree_agree_sphere']) / max(int(r['both_hit']), 1):.2f} % "
              f"| {float(r['embree_build_s']):.2f} |", flush=True)
    print()
    print(f"Load average after: {load()}. Tessel's answers equal the in-order list's on every ray (root bits and "
          "sphere), or the benchmark fails.")


if __name__ == "__main__":
    main()
