#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Scene loading benchmark of Tessel.

Generates, in the build folder (never in the source tree), a scene of a million spheres and
three files that end in a syntax error after a long run of white space, then loads each
with bench/load_bench.cpp: reading, decoding and, for the scene, building the world. Prints
a Markdown report: MB/s from file to built world, and the peak resident memory against the
size of the file.
"""
import argparse
import os
import random
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1024 * 1024


def write_spheres(path, count):
    """`count` spheres with the material mix of bench/many_spheres.json, written as
    json.dump writes without indentation, about 177 bytes a sphere."""
    rng = random.Random(20261214)
    side = int(count ** 0.5) + 1
    with open(path, "w") as out:
        out.write('{"Spheres": [')
        for i in range(count):
            x = (i % side) * 2.5 + 0.9 * rng.random()
            z = (i // side) * 2.5 + 0.9 * rng.random()
            choice = rng.random()
            if choice < 0.75:
                material = ('{"MaterialType": 0, "Color": {"X": %.6g, "Y": %.6g, "Z": %.6g}}'
                            % (rng.random() * rng.random(), rng.random() * rng.random(), rng.random() * rng.random()))
            elif choice < 0.92:
                material = ('{"MaterialType": 1, "Color": {"X": %.6g, "Y": %.6g, "Z": %.6g}, "Fuzz": %.6g}'
                            % (0.5 + 0.5 * rng.random(), 0.5 + 0.5 * rng.random(), 0.5 + 0.5 * rng.random(),
                               0.5 * rng.random()))
            else:
                material = '{"MaterialType": 2, "RefractiveIndex": 1.5}'
            out.write('%s{"Center": {"X": %.6f, "Y": 0.2, "Z": %.6f}, "Radius": 0.2, "Material": %s}'
                      % (", " if i else "", x, z, material))
        out.write("]}\n")


def write_bad(path, filler, size):
    with open(path, "wb") as out:
        out.write(b'{"Spheres": [')
        chunk = filler * MIB
        for _ in range(size // MIB):
            out.write(chunk)
        out.write(b"x]}\n")


def build(build_dir):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DTESSEL_ARCH=native", "-DTESSEL_BUILD_BENCHMARKS=ON", "-DTESSEL_BUILD_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j2", "--target", "tessel_load_bench"],
                   check=True, stdout=subprocess.DEVNULL)


def load(binary, path):
    command = [binary, path]
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    return dict(field.split("=", 1) for field in out.split())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--spheres", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--no-build", action="store_true")
    parser.add_argument("--binary", help="another build's tessel_load_bench, to compare (implies --no-build)")
    args = parser.parse_args()
    binary = args.binary or os.path.join(args.build_dir, "bench", "tessel_load_bench")
    args.no_build = args.no_build or bool(args.binary)
    if not args.no_build:
        build(args.build_dir)
    print(f"`{os.path.relpath(binary, ROOT)}`, best of {args.runs} runs each by processor time (wall time: the best; peak: the largest).")
    scratch = os.path.join(args.build_dir, "load-bench")
    os.makedirs(scratch, exist_ok=True)

    scene = os.path.join(scratch, f"spheres_{args.spheres}.json")
    if not os.path.exists(scene):
        print(f"  writing {scene}", file=sys.stderr, flush=True)
        write_spheres(scene, args.spheres)
    bad = [(os.path.join(scratch, "line_feeds_then_error.json"), b"\n", 32 * MIB, "32 MiB of line feeds, then an error"),
           (os.path.join(scratch, "spaces_then_error.json"), b" ", 100 * MIB, "100 MiB of spaces, then an error")]
    for path, filler, size, _ in bad:
        if not os.path.exists(path):
            write_bad(path, filler, size)

    print(f"Load average before: {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} {os.getloadavg()[2]:.2f}")
    print()
    print("| File | Size (MiB) | Result | Wall time (s) | MB/s | Processor time (s): read and decode + CreateWorld "
          "| MB/s of processor time | Peak (MiB) | Peak / size | Hierarchy alone: wall (processor) s "
          "| Held for rendering (MiB): all (hierarchy) |")
    print("|---|---:|---|---:|---:|---|---:|---:|---:|---:|---:|")

    def row(label, path):
        size = os.path.getsize(path)
        runs = [load(binary, path) for _ in range(args.runs)]
        best = min(runs, key=lambda r: float(r["total_cpu_s"]))
        wall = min(float(r["total_s"]) for r in runs)
        cpu = float(best["total_cpu_s"])
        steps = " + ".join(f"{float(best[step + '_cpu_s']):.2f}" for step in ("decode", "world") if step + "_cpu_s" in best)
        peak = max(int(r["peak_kib"]) for r in runs) * 1024
        result = "syntax error" if "refused" in best else f"{best['spheres']} spheres"
        # The hierarchy built again from the world's arrays, timed apart; the best of the runs.
        hierarchy = "-"
        if "hierarchy_s" in best:
            hierarchy = (f"{min(float(r['hierarchy_s']) for r in runs):.2f} "
                         f"({min(float(r['hierarchy_cpu_s']) for r in runs):.2f})")
        held = "-"
        if "world_resident_kib" in best:
            held = f"{int(best['world_resident_kib']) / 1024:.0f} ({int(best.get('hierarchy_kib', 0)) / 1024:.0f})"
        print(f"| {label} | {size / MIB:.1f} | {result} | {wall:.2f} | {size / 1e6 / wall:.0f} | {cpu:.2f}: {steps} | "
              f"{size / 1e6 / cpu:.0f} | {peak / MIB:.0f} | {peak / size:.2f}x | {hierarchy} | {held} |", flush=True)

    row(f"{args.spheres:,} spheres", scene)
    for path, _, _, label in bad:
        row(label, path)
    print()
    print(f"Load average after: {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} {os.getloadavg()[2]:.2f}")


if __name__ == "__main__":
    main()
