#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Whole-render benchmark of Tessel.

Renders the two scenes of bench/ with each engine side by side, in alternating rounds: the
scalar engine through the in-order list (the reference every lane result must equal), the
scalar engine through the sphere set, and the lane engine compiled for each instruction set
this processor runs. Every engine renders on one thread (-p 1 -t 1), so its samples per
processor-second are its own. Then the lane engine on one and on two processors, tessel's
whole default run (default scene, 1200 x 800, wall time of the process), and the peak memory
of tessel at 3840 x 2160. Prints a Markdown report in the form of bench/RESULTS.md.

The in-order reference of the 477-sphere scene renders a smaller image (--reference-scale),
or it would take minutes: samples per processor-second hardly depend on the image size.
Other jobs on the machine show in the load averages printed and in the spread of the
rounds; processor time rather than wall time keeps the per-engine figures fair.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCENES = [("bench/three_spheres.json", "3 spheres", 1),
          ("bench/many_spheres.json", "477 spheres", None)]
# The frame buffer of a 3840 x 2160 render: one Vec3 of three doubles per pixel.
BIG_WIDTH, BIG_HEIGHT = 3840, 2160
FRAME_BUFFER_BYTES = BIG_WIDTH * BIG_HEIGHT * 3 * 8
LANE_TARGETS = ["AVX3", "AVX2", "EMU128", "SCALAR"]


def build(build_dir):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DTESSEL_ARCH=native", "-DTESSEL_BUILD_BENCHMARKS=ON", "-DTESSEL_BUILD_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j2", "--target", "tessel", "tessel_render_bench"],
                   check=True, stdout=subprocess.DEVNULL)


def render(build_dir, engine, scene, *options):
    """One render by `engine`; None when this processor cannot run it."""
    command = [os.path.join(build_dir, "bench", "tessel_render_bench"), engine, "-j", scene, *options]
    print("  " + " ".join(command[1:]), file=sys.stderr, flush=True)
    result = subprocess.run(command, cwd=ROOT, capture_output=True, text=True)
    if result.returncode in (2, 3):
        return None
    result.check_returncode()
    return dict(field.split("=", 1) for field in result.stdout.split())


def lane_engines(build_dir):
    """The lane engines of the instruction sets this processor runs, widest first."""
    engines = []
    for target in LANE_TARGETS:
        if render(build_dir, "lanes-" + target, SCENES[0][0], "-wi", "128", "-hi", "128", "-p", "1", "-t", "1"):
            engines.append("lanes-" + target)
    return engines


def whole_default_run(build_dir):
    with tempfile.TemporaryDirectory() as scratch:
        command = [os.path.join(build_dir, "tessel"), "-fn", os.path.join(scratch, "default.ppm")]
        print("  " + " ".join(command), file=sys.stderr, flush=True)
        start = time.monotonic()
        subprocess.run(command, cwd=ROOT, check=True, capture_output=True)
        return time.monotonic() - start


def peak_memory_kib(build_dir):
    with tempfile.TemporaryDirectory() as scratch:
        command = ["/usr/bin/time", "-v", os.path.join(build_dir, "tessel"), "-j", "bench/three_spheres.json",
                   "-wi", str(BIG_WIDTH), "-hi", str(BIG_HEIGHT), "-fn", os.path.join(scratch, "big.ppm")]
        print("  " + " ".join(command[2:]), file=sys.stderr, flush=True)
        err = subprocess.run(command, cwd=ROOT, check=True, capture_output=True, text=True).stderr
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", err).group(1))


def machine(build_dir):
    lscpu = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
    model = re.search(r"Model name:\s*(.+)", lscpu).group(1).strip()
    cpus = re.search(r"^CPU\(s\):\s*(\d+)", lscpu, re.M).group(1)
    cache = open(os.path.join(build_dir, "CMakeCache.txt")).read()
    compiler = re.search(r"CMAKE_CXX_COMPILER:\w+=(.+)", cache).group(1).strip()
    version = subprocess.run([compiler, "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    return model, cpus, version


def load():
    one, five, fifteen = os.getloadavg()
    return f"{one:.2f} {five:.2f} {fifteen:.2f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--size", default="1200x800", help="image size of the per-engine renders, WIDTHxHEIGHT")
    parser.add_argument("--reference-scale", type=int, default=4,
                        help="the in-order reference of the 477-sphere scene renders a size this many times smaller")
    parser.add_argument("--rounds", type=int, default=2, help="rounds of alternating renders")
    args = parser.parse_args()
    width, height = (int(part) for part in args.size.split("x"))
    build_dir = os.path.abspath(args.build_dir)
    build(build_dir)

    loads = [load()]
    engines = ["in-order", "sphere-set"] + lane_engines(build_dir)
    one_thread = ["-p", "1", "-t", "1"]
    # rates[(scene, engine)]: samples per processor-second of each round.
    rates = {}
    for _ in range(args.rounds):
        for scene, description, reference_scale in SCENES:
            for engine in engines:
                scale = reference_scale or (args.reference_scale if engine == "in-order" else 1)
                size = ["-wi", str(width // scale), "-hi", str(height // scale)]
                result = render(build_dir, engine, scene, *size, *one_thread)
                rates.setdefault((description, engine), []).append(float(result["samples_per_cpu_second"]))
        loads.append(load())

    # Two processors against one, the lane engine as tessel runs it, in alternation.
    scaling = {}
    for _ in range(args.rounds):
        for processes in ("1", "2"):
            result = render(build_dir, "lanes", SCENES[0][0], "-wi", str(width), "-hi", str(height), "-p", processes)
            scaling.setdefault(processes, []).append(float(result["seconds"]))
    loads.append(load())
    default_seconds = whole_default_run(build_dir)
    peak = peak_memory_kib(build_dir)
    loads.append(load())

    model, cpus, compiler = machine(build_dir)
    print(f"Machine: {model}, {cpus} logical processors; {compiler}; built with -O3 -march=native.")
    print(f"Load average (1, 5, 15 min) at the start and after each stage: {'; '.join(loads)}.")
    print()
    print(f"Samples per processor-second, each engine on one thread, {width} x {height} (the in-order reference "
          f"of the 477-sphere scene at {width // args.reference_scale} x {height // args.reference_scale}), "
          f"100 samples per pixel; one column per round, then the best and its ratio to the in-order reference.")
    print()
    rounds = " | ".join(f"round {r + 1}" for r in range(args.rounds))
    print(f"| Scene | Engine | {rounds} | best | against in-order |")
    print("|---|---|" + "---:|" * (args.rounds + 2))
    for _, description, _ in SCENES:
        reference = max(rates[(description, "in-order")])
        for engine in engines:
            values = rates[(description, engine)]
            cells = " | ".join(f"{value:.4g}" for value in values)
            print(f"| {description} | {engine} | {cells} | {max(values):.4g} | {max(values) / reference:.2f}x |")
    print()
    one = min(scaling["1"])
    two = min(scaling["2"])
    print(f"Lane engine, 3-sphere scene at {width} x {height}, wall time: -p 1 "
          f"{', '.join(f'{s:.2f}' for s in scaling['1'])} s; -p 2 {', '.join(f'{s:.2f}' for s in scaling['2'])} s; "
          f"best against best {one / two:.2f}x.")
    print()
    print(f"Whole default run (default scene, 1200 x 800, default options), wall time of the process: "
          f"{default_seconds:.2f} s.")
    print()
    print(f"Peak memory at {BIG_WIDTH} x {BIG_HEIGHT}: {peak / 1024:.1f} MiB, against a frame buffer of "
          f"{FRAME_BUFFER_BYTES / 2**20:.1f} MiB ({(peak * 1024 / FRAME_BUFFER_BYTES - 1) * 100:+.1f}%).")


if __name__ == "__main__":
    main()
