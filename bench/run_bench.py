#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Whole-render benchmark of Tessel.

Renders the two scenes of bench/, the shipped default scene and a scene of a million small
spheres (generated in the build folder) with each engine side by side, in alternating
rounds: the scalar engine through the in-order list (the reference every lane result must
equal; not on the million spheres, where it would take hours), the scalar engine through the
sphere hierarchy, and the lane engine compiled for each instruction set this processor runs. With --baseline-rev, the
same benchmark built from an earlier revision of the tree renders beside them ("before:"),
so that today's engine and an earlier one are measured in one run. Every engine renders on
one thread (-p 1 -t 1), so its samples per processor-second are its own; then the lane
engines, before and now, on two threads. Then the lane engine on one and on two processors,
tessel's whole default run (default scene, 1200 x 800, wall time of the process), and the
peak memory of tessel at 3840 x 2160 and on the million spheres. Prints a Markdown report in
the form of bench/RESULTS.md.

The in-order reference of the 477-sphere scene renders a smaller image (--reference-scale),
or it would take minutes, and the million spheres render at --million-size: samples per
processor-second hardly depend on the image size. Other jobs on the machine show in the load
averages printed and in the spread of the rounds; processor time rather than wall time keeps
the per-engine figures fair.
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCENES = [("bench/three_spheres.json", "3 spheres", 1),
          ("bench/many_spheres.json", "477 spheres", None),
          ("scenes/default_scene.json", "default scene", 1)]
MILLION = "1,000,000 spheres"
# The frame buffer of a 3840 x 2160 render: one Vec3 of three doubles per pixel.
BIG_WIDTH, BIG_HEIGHT = 3840, 2160
FRAME_BUFFER_BYTES = BIG_WIDTH * BIG_HEIGHT * 3 * 8
LANE_TARGETS = ["AVX3", "AVX2", "EMU128", "SCALAR"]


def build(build_dir, source=ROOT, targets=("tessel", "tessel_render_bench")):
    subprocess.run(["cmake", "-S", source, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DTESSEL_ARCH=native", "-DTESSEL_BUILD_BENCHMARKS=ON", "-DTESSEL_BUILD_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j2", "--target", *targets],
                   check=True, stdout=subprocess.DEVNULL)


def build_baseline(build_dir, revision):
    """The benchmark of an earlier revision, built in the build folder; its folder."""
    source = os.path.join(build_dir, "baseline", "source")
    shutil.rmtree(source, ignore_errors=True)
    os.makedirs(source)
    archive = subprocess.run(["git", "-C", ROOT, "archive", revision], check=True, capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", source], input=archive, check=True)
    baseline = os.path.join(build_dir, "baseline", "build")
    build(baseline, source)
    return baseline


def write_million_spheres(path):
    """1,000,000 diffuse spheres of radius 0.2 and albedo 0.5, centres uniform in x and z
    from -500 to 500 and in y from 0.2 to 50: most paths hit the ground, then cross the cloud
    on their way to the sky."""
    rng = random.Random(20261214)
    with open(path, "w") as out:
        out.write('{"Spheres": [')
        for i in range(1_000_000):
            out.write('%s{"Center": {"X": %.6f, "Y": %.6f, "Z": %.6f}, "Radius": 0.2, "Material": '
                      '{"MaterialType": 0, "Color": {"X": 0.5, "Y": 0.5, "Z": 0.5}}}'
                      % (", " if i else "", rng.uniform(-500, 500), rng.uniform(0.2, 50), rng.uniform(-500, 500)))
        out.write("]}\n")


def render(build_dir, engine, scene, *options):
    """One render by `engine` (a "before:" engine from the baseline's build); None when this
    processor cannot run it, or that build has no such engine."""
    if engine.startswith("before:"):
        build_dir = os.path.join(build_dir, "baseline", "build")
        engine = engine[len("before:"):]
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


def peak_memory_kib(build_dir, scene="bench/three_spheres.json", width=BIG_WIDTH, height=BIG_HEIGHT):
    with tempfile.TemporaryDirectory() as scratch:
        command = ["/usr/bin/time", "-v", os.path.join(build_dir, "tessel"), "-j", scene,
                   "-wi", str(width), "-hi", str(height), "-fn", os.path.join(scratch, "big.ppm")]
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
    parser.add_argument("--million-size", default="200x133", help="image size of the million-sphere renders")
    parser.add_argument("--rounds", type=int, default=2, help="rounds of alternating renders")
    parser.add_argument("--baseline-rev", help="an earlier revision whose engines render beside today's")
    parser.add_argument("--baseline-build", help="instead of --baseline-rev, a build folder of an earlier revision "
                                                 "with its benchmarks already built")
    args = parser.parse_args()
    width, height = (int(part) for part in args.size.split("x"))
    million_width, million_height = (int(part) for part in args.million_size.split("x"))
    build_dir = os.path.abspath(args.build_dir)
    build(build_dir)
    before = []
    if args.baseline_rev or args.baseline_build:
        baseline = os.path.join(build_dir, "baseline", "build")
        if args.baseline_build:
            os.makedirs(os.path.dirname(baseline), exist_ok=True)
            if os.path.lexists(baseline):
                os.remove(baseline)
            os.symlink(os.path.abspath(args.baseline_build), baseline)
        else:
            build_baseline(build_dir, args.baseline_rev)
        # The baseline's scalar engine: the sphere set before the hierarchy, the hierarchy since.
        scalar = next((engine for engine in ("before:sphere-set", "before:hierarchy")
                       if render(build_dir, engine, SCENES[0][0], "-wi", "16", "-hi", "16", "-p", "1", "-t", "1")),
                      None)
        if scalar is None:
            sys.exit("the baseline's benchmark has neither the sphere-set nor the hierarchy engine")
        before = [scalar, "before:lanes"]
    million = os.path.join(build_dir, "million_spheres.json")
    if not os.path.exists(million):
        print(f"  writing {million}", file=sys.stderr, flush=True)
        write_million_spheres(million)
    scenes = SCENES + [(million, MILLION, None)]

    loads = [load()]
    lanes = lane_engines(build_dir)
    engines = ["in-order"] + before + ["hierarchy"] + lanes
    one_thread = ["-p", "1", "-t", "1"]
    two_threads = ["-p", "2", "-t", "2"]
    # Lane engines on two threads: the earlier one and today's as tessel picks it.
    two_thread_engines = [e for e in before if "lanes" in e] + ["lanes"]
    # rates[(scene, engine)]: samples per processor-second of each round; walls[...]: per second.
    rates = {}
    walls = {}
    for _ in range(args.rounds):
        for scene, description, reference_scale in scenes:
            for engine in engines:
                if description == MILLION:
                    if engine == "in-order":
                        continue
                    size = ["-wi", str(million_width), "-hi", str(million_height)]
                else:
                    scale = reference_scale or (args.reference_scale if engine == "in-order" else 1)
                    size = ["-wi", str(width // scale), "-hi", str(height // scale)]
                result = render(build_dir, engine, scene, *size, *one_thread)
                rates.setdefault((description, engine), []).append(float(result["samples_per_cpu_second"]))
            for engine in two_thread_engines:
                size = (["-wi", str(million_width), "-hi", str(million_height)] if description == MILLION
                        else ["-wi", str(width), "-hi", str(height)])
                result = render(build_dir, engine, scene, *size, *two_threads)
                key = (description, engine + ", 2 threads")
                rates.setdefault(key, []).append(float(result["samples_per_cpu_second"]))
                walls.setdefault(key, []).append(float(result["samples_per_second"]))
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
    million_peak = peak_memory_kib(build_dir, million, million_width, million_height)
    loads.append(load())

    model, cpus, compiler = machine(build_dir)
    print(f"Machine: {model}, {cpus} logical processors; {compiler}; built with -O3 -march=native.")
    print(f"Load average (1, 5, 15 min) at the start and after each stage: {'; '.join(loads)}.")
    if before:
        print(f"Engines marked before: built from {args.baseline_rev or args.baseline_build}.")
    print()
    print(f"Samples per processor-second, each engine on one thread, {width} x {height} (the in-order reference "
          f"of the 477-sphere scene at {width // args.reference_scale} x {height // args.reference_scale}, the "
          f"million spheres at {million_width} x {million_height}), 100 samples per pixel; one column per round, "
          f"then the best and its ratio to the in-order reference, or on the million spheres to the earlier lane "
          f"engine (else the first engine listed). Lines marked 2 threads render on two (-p 2 -t 2); their wall-time rate follows in brackets.")
    print()
    rounds = " | ".join(f"round {r + 1}" for r in range(args.rounds))
    print(f"| Scene | Engine | {rounds} | best | against the reference |")
    print("|---|---|" + "---:|" * (args.rounds + 2))
    for _, description, _ in scenes:
        keys = [engine for (scene, engine) in rates if scene == description]
        reference_engine = "before:lanes" if description == MILLION and "before:lanes" in keys else keys[0]
        reference = max(rates[(description, reference_engine)])
        for engine in keys:
            values = rates[(description, engine)]
            cells = " | ".join(f"{value:.4g}" for value in values)
            wall = walls.get((description, engine))
            extra = f" ({max(wall):.4g} per second)" if wall else ""
            print(f"| {description} | {engine} | {cells} | {max(values):.4g}{extra} | {max(values) / reference:.2f}x |")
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
    print()
    print(f"Peak memory of tessel rendering the million spheres at {million_width} x {million_height}: "
          f"{million_peak / 1024:.1f} MiB.")


if __name__ == "__main__":
    main()
