#!/usr/bin/env python3
"""Whole-render benchmark of Tessel.

Renders the two scenes of bench/ at 1200 x 800 (or --size) with tessel's default options, once with the
sphere set (what tessel renders with) and once with the in-order list (the straightforward
search it must agree with), then with the sphere set on one processor (-p 1), and measures
the peak memory of tessel itself at 3840 x 2160. Prints a Markdown report in the form of
bench/RESULTS.md.

Renders with the in-order list of the large scene take minutes. The machine should be idle:
the report gives the load average before and after, and each render's processor time
beside its wall time, which shows how much of the machine it had.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCENES = [("bench/three_spheres.json", "3 spheres on the ground"),
          ("bench/many_spheres.json", "477 spheres on the ground")]
# The frame buffer of a 3840 x 2160 render: one Vec3 of three doubles per pixel.
BIG_WIDTH, BIG_HEIGHT = 3840, 2160
FRAME_BUFFER_BYTES = BIG_WIDTH * BIG_HEIGHT * 3 * 8


def build(build_dir):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DTESSEL_ARCH=native", "-DTESSEL_BUILD_BENCHMARKS=ON", "-DTESSEL_BUILD_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j2", "--target", "tessel", "tessel_render_bench"],
                   check=True, stdout=subprocess.DEVNULL)


def render(build_dir, world, scene, *options):
    command = [os.path.join(build_dir, "bench", "tessel_render_bench"), world, "-j", scene, *options]
    print("  " + " ".join(command[1:]), file=sys.stderr, flush=True)
    out = subprocess.run(command, cwd=ROOT, check=True, capture_output=True, text=True).stdout
    return dict(field.split("=", 1) for field in out.split())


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--size", default="1200x800", help="image size of the timed renders, WIDTHxHEIGHT")
    args = parser.parse_args()
    width, height = args.size.split("x")
    size = ["-wi", width, "-hi", height]
    build_dir = os.path.abspath(args.build_dir)
    build(build_dir)

    load_before = os.getloadavg()
    rows = []
    ratios = []
    for scene, description in SCENES:
        fast = render(build_dir, "sphere-set", scene, *size)
        plain = render(build_dir, "in-order", scene, *size)
        single = render(build_dir, "sphere-set", scene, *size, "-p", "1")
        rows += [(description, "sphere set", fast), (description, "in-order list", plain),
                 (description, "sphere set", single)]
        ratios.append((description, float(plain["seconds"]) / float(fast["seconds"]),
                       float(single["seconds"]) / float(fast["seconds"]), fast["processes"]))
    peak = peak_memory_kib(build_dir)
    load_after = os.getloadavg()

    model, cpus, compiler = machine(build_dir)
    print(f"Machine: {model}, {cpus} logical processors; {compiler}; built with -O3 -march=native.")
    print(f"Load average (1, 5, 15 min) before: {load_before[0]:.2f} {load_before[1]:.2f} {load_before[2]:.2f}; "
          f"after: {load_after[0]:.2f} {load_after[1]:.2f} {load_after[2]:.2f}.")
    print()
    print(f"Renders of {width} x {height}, 100 samples per pixel, at most 50 tests of the world per path.")
    print()
    print("| Scene | World | -p | -t | Render time (s) | Processor time (s) | Samples/s | Path segments/s |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    for description, world, r in rows:
        print(f"| {description} | {world} | {r['processes']} | {r['threads']} | {float(r['seconds']):.2f} | "
              f"{float(r['cpu_seconds']):.2f} | {float(r['samples_per_second']):.4g} | "
              f"{float(r['segments_per_second']):.4g} |")
    print()
    print("| Scene | Sphere set against in-order list | -p " + ratios[0][3] + " against -p 1 |")
    print("|---|---:|---:|")
    for description, speedup, scaling, _ in ratios:
        print(f"| {description} | {speedup:.2f}x | {scaling:.2f}x |")
    print()
    print(f"Peak memory at {BIG_WIDTH} x {BIG_HEIGHT}: {peak / 1024:.1f} MiB, against a frame buffer of "
          f"{FRAME_BUFFER_BYTES / 2**20:.1f} MiB ({(peak * 1024 / FRAME_BUFFER_BYTES - 1) * 100:+.1f}%).")


if __name__ == "__main__":
    main()
