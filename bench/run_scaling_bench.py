#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Scaling benchmark of Tessel: how much of N processors a render gets.

For N = 1, 2, 4, 8 and every processor of the machine, three scenes (the default scene at
1200 x 800, the 477-sphere scene of bench/ at 600 x 400 and a million small spheres at 300 x
200) render with -p N at the default -t 4, with -t 1 and with -t 16. Each rendering time (the
one tessel logs) is set against the machine's own ceiling for N: N single-thread renders of
the same scene run side by side, whose mean time divided by N is what N processors could do
if the work split perfectly. That also catches a machine whose processors share units or
slow down together. tessel-mpi with N ranks (-p 1 -t 1 each, --bind-to none) follows where it
is built. The efficiencies are the mean of the rounds.

Then the queue model: every row's cost measured alone on one thread, and the bands of -p P
-t T taken by P processors, first come first served in the order the tasks start (the old
order) against dearest first by the render's own prediction, for P = this machine's count,
32, 64 and 128. Being computed from measured row costs, it does not depend on the machine's
load. Last, the render of huge thread counts, the cost of the prediction, and how far the
time left of the progress line is from the truth.

Other jobs on the machine disturb the timed renders: the load averages are printed.
"""
import argparse
import heapq
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_bench import write_million_spheres  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_THREADS = 4
THREAD_COUNTS = [DEFAULT_THREADS, 1, 16]
MODEL_PROCESSORS = [32, 64, 128]
PROGRESS_RUNS = 3
LARGEST = 9223372036854775807


def load():
    return " ".join(f"{value:.2f}" for value in os.getloadavg())


def duration_seconds(text):
    """Seconds of a duration as tessel logs it: 1h2m3.5s, 4m0.25s, 12s, 850.5ms, 12.3µs, 7ns."""
    match = re.fullmatch(r"(?:(\d+)h)?(?:(\d+)m(?!s))?([\d.]+)(s|ms|µs|ns)", text)
    if not match:
        raise ValueError(f"not a duration: {text!r}")
    hours, minutes, value, unit = match.groups()
    scale = {"s": 1, "ms": 1e-3, "µs": 1e-6, "ns": 1e-9}[unit]
    return int(hours or 0) * 3600 + int(minutes or 0) * 60 + float(value) * scale


def rendering_time(stderr):
    match = re.search(r"Tessel Rendering Time: (\S+)", stderr)
    if not match:
        raise RuntimeError("no rendering time in:\n" + stderr)
    return duration_seconds(match.group(1))


def tessel_command(build_dir, scene, size, *options, output):
    return [os.path.join(build_dir, "tessel"), "-j", scene, "-wi", str(size[0]), "-hi", str(size[1]),
            *options, "-fn", output]


def render(build_dir, scratch, scene, size, *options):
    command = tessel_command(build_dir, scene, size, *options, output=os.path.join(scratch, "out.ppm"))
    print("  " + " ".join(command[1:]), file=sys.stderr, flush=True)
    result = subprocess.run(command, cwd=ROOT, capture_output=True, text=True, check=True)
    return rendering_time(result.stderr)


def side_by_side(build_dir, scratch, scene, size, count):
    """The mean rendering time of `count` single-thread renders run at once."""
    print(f"  {count} x -p 1 -t 1 side by side: {scene} {size[0]}x{size[1]}", file=sys.stderr, flush=True)
    processes = [subprocess.Popen(tessel_command(build_dir, scene, size, "-p", "1", "-t", "1",
                                                 output=os.path.join(scratch, f"alone{i}.ppm")),
                                  cwd=ROOT, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                 for i in range(count)]
    times = []
    for process in processes:
        _, stderr = process.communicate()
        if process.returncode != 0:
            raise RuntimeError(stderr)
        times.append(rendering_time(stderr))
    return sum(times) / len(times)


def mpi_render(mpi_binary, scratch, scene, size, ranks):
    command = ["mpirun", "-q", "--bind-to", "none", "--oversubscribe", "-np", str(ranks)]
    if os.geteuid() == 0:
        command.insert(1, "--allow-run-as-root")
    command += [mpi_binary, "-j", scene, "-wi", str(size[0]), "-hi", str(size[1]), "-p", "1", "-t", "1",
                "-fn", os.path.join(scratch, "mpi.ppm")]
    print("  " + " ".join(command), file=sys.stderr, flush=True)
    result = subprocess.run(command, cwd=ROOT, capture_output=True, text=True, check=True)
    return rendering_time(result.stderr + result.stdout)


def split(start, end, count, index):
    """Part `index` of `count` of the rows [start, end), as the renderer splits them."""
    part = (end - start) // count
    first = start + index * part
    return first, end if index == count - 1 else first + part


def bands_with_rows(rows, processes, threads):
    """The thread bands that hold rows, in the order their tasks start."""
    def parts_with_rows(start, end, count):
        # Only the last part holds rows when the parts have none each.
        for index in range(count) if (end - start) // count else [count - 1]:
            part = split(start, end, count, index)
            if part[0] < part[1]:
                yield part

    return [band for process in parts_with_rows(0, rows, processes) for band in parts_with_rows(*process, threads)]


def makespan(costs, processors):
    """When the last of `processors` ends, each taking the next of `costs` as it comes free."""
    free = [0.0] * min(processors, len(costs))
    heapq.heapify(free)
    for cost in costs:
        heapq.heappush(free, heapq.heappop(free) + cost)
    return max(free) if free else 0.0


def model(measured, predicted, processors, threads):
    """The efficiency of -p processors -t threads on `processors`, first come first served and
    dearest first by the prediction: the perfect split's time against the last to end."""
    bands = bands_with_rows(len(measured), processors, threads)
    cost = [sum(measured[a:b]) for a, b in bands]
    guess = [sum(predicted[a:b]) for a, b in bands]
    dearest = sorted(range(len(bands)), key=lambda i: -guess[i])
    ideal = sum(measured) / processors
    return ideal / makespan(cost, processors), ideal / makespan([cost[i] for i in dearest], processors)


def row_costs(build_dir, scene, size):
    command = [os.path.join(build_dir, "bench", "tessel_schedule_bench"), "rows", "-j", scene,
               "-wi", str(size[0]), "-hi", str(size[1])]
    print("  " + " ".join(command[1:]), file=sys.stderr, flush=True)
    return json.loads(subprocess.run(command, cwd=ROOT, capture_output=True, text=True, check=True).stdout)


def progress(build_dir, scene, size):
    command = [os.path.join(build_dir, "bench", "tessel_schedule_bench"), "progress", "-j", scene,
               "-wi", str(size[0]), "-hi", str(size[1])]
    print("  " + " ".join(command[1:]), file=sys.stderr, flush=True)
    return json.loads(subprocess.run(command, cwd=ROOT, capture_output=True, text=True, check=True).stdout)


def time_left_errors(run, share_index, first=0.1, last=0.95):
    """The largest shortfall and excess of the time left that the progress line would show,
    against the truth, from `first` to `last` of the work done by the given share."""
    low, high = float("inf"), float("-inf")
    total = run["seconds"]
    for sample in run["samples"]:
        now, share = sample[0], sample[share_index]
        if first <= share <= last and total - now > 0:
            error = now * (1 - share) / share / (total - now) - 1
            low, high = min(low, error), max(high, error)
    return low, high


def whole_run(build_dir, scratch, *options):
    command = tessel_command(build_dir, "scenes/default_scene.json", (128, 128), *options,
                             output=os.path.join(scratch, "huge.ppm"))
    start = time.monotonic()
    subprocess.run(command, cwd=ROOT, check=True, capture_output=True)
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default="build-bench", help="a Release build with benchmarks")
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--mpi-binary", default="build-mpi/mpi/tessel-mpi",
                        help="tessel-mpi to run with N ranks, when it exists")
    parser.add_argument("--processors", help="comma-separated N to measure (default 1,2,4,8 and all)")
    args = parser.parse_args()
    build_dir = os.path.join(ROOT, args.build_dir)
    machine = os.cpu_count()
    counts = ([int(n) for n in args.processors.split(",")] if args.processors
              else sorted({n for n in (1, 2, 4, 8) if n <= machine} | {machine}))
    million = os.path.join(build_dir, "million_spheres.json")
    if not os.path.exists(million):
        print(f"  writing {million}", file=sys.stderr, flush=True)
        write_million_spheres(million)
    scenes = [("default scene", "scenes/default_scene.json", (1200, 800)),
              ("477 spheres", "bench/many_spheres.json", (600, 400)),
              ("1,000,000 spheres", million, (300, 200))]
    mpi_binary = os.path.join(ROOT, args.mpi_binary)
    has_mpi = os.path.exists(mpi_binary) and shutil.which("mpirun")
    loads = [load()]

    # efficiencies[(scene, N, column)] over the rounds
    efficiencies = {}
    with tempfile.TemporaryDirectory() as scratch:
        for _ in range(args.rounds):
            for name, scene, size in scenes:
                for n in counts:
                    ceiling = side_by_side(build_dir, scratch, scene, size, n) / n
                    for threads in THREAD_COUNTS:
                        options = ["-p", str(n)] + ([] if threads == DEFAULT_THREADS else ["-t", str(threads)])
                        seconds = render(build_dir, scratch, scene, size, *options)
                        efficiencies.setdefault((name, n, f"-t {threads}"), []).append(ceiling / seconds)
                    if has_mpi:
                        seconds = mpi_render(mpi_binary, scratch, scene, size, n)
                        efficiencies.setdefault((name, n, "mpi"), []).append(ceiling / seconds)
            loads.append(load())
        huge = {label: whole_run(build_dir, scratch, *options)
                for label, options in [("-t 4", []), (f"-t {LARGEST}", ["-t", str(LARGEST)]),
                                       ("-p 1000000 -t 1000000000", ["-p", "1000000", "-t", "1000000000"])]}
    costs = {name: row_costs(build_dir, scene, size) for name, scene, size in scenes}
    progress_runs = [progress(build_dir, "bench/many_spheres.json", (1200, 800)) for _ in range(PROGRESS_RUNS)]
    loads.append(load())

    print(f"Machine: {machine} logical processors. Load average (1, 5, 15 min) at the start and after "
          f"each stage: {'; '.join(loads)}.")
    print()
    columns = [f"-t {t}" for t in THREAD_COUNTS] + (["mpi"] if has_mpi else [])
    print(f"Efficiency: the machine's ceiling (N single-thread renders side by side, their mean time / N) "
          f"against the rendering time of -p N, mean of {args.rounds} rounds (-t 4 is the default"
          f"{'; mpi: tessel-mpi, N ranks of -p 1 -t 1, --bind-to none' if has_mpi else ''}).")
    print()
    print("| Scene | N | " + " | ".join(columns) + " |")
    print("|---|---:|" + "---:|" * len(columns))
    for name, _, size in scenes:
        for n in counts:
            cells = []
            for column in columns:
                values = efficiencies.get((name, n, column))
                cells.append(f"{sum(values) / len(values):.2f}" if values else "")
            print(f"| {name} {size[0]}x{size[1]} | {n} | " + " | ".join(cells) + " |")
    print()

    print("Queue model from each row's measured cost (rendered alone on one thread): efficiency of -p P "
          "-t T on P processors, first come first served in the order the tasks start / dearest first "
          "by the render's prediction.")
    print()
    model_counts = sorted({machine, *MODEL_PROCESSORS})
    print("| Scene | P | " + " | ".join(f"-t {t}" for t in THREAD_COUNTS) + " |")
    print("|---|---:|" + "---:|" * len(THREAD_COUNTS))
    for name, _, size in scenes:
        measured, predicted = costs[name]["measured"], costs[name]["predicted"]
        for p in model_counts:
            cells = " | ".join("%.2f / %.2f" % model(measured, predicted, p, t) for t in THREAD_COUNTS)
            print(f"| {name} {size[0]}x{size[1]} | {p} | {cells} |")
    print()
    for name, _, size in scenes:
        row = costs[name]
        single = sum(row["measured"]) / 1e9
        print(f"- {name}: rows cost {min(row['measured']) / 1e6:.2f} to {max(row['measured']) / 1e6:.2f} ms; "
              f"the prediction took {row['predict_seconds'] * 1e3:.1f} ms on {machine} processors, threads "
              f"started, against {single:.2f} s on one ({single / machine * 1e3:.0f} ms on {machine} at best).")
    shares = ", ".join(f"{run['predicted_at'] * 1e3:.1f} ms of {run['seconds']:.2f} s "
                       f"({run['predicted_at'] / run['seconds'] * 100:.2f} %)" for run in progress_runs)
    print(f"- The prediction inside {PROGRESS_RUNS} renders of the 477-sphere scene at 1200 x 800 on {machine} "
          f"processors, with the start of the threads: {shares}.")
    for label, index in (("predicted schedule", 2), ("count of rows", 1)):
        spans = []
        for last in (0.9, 0.95):
            errors = [time_left_errors(run, index, last=last) for run in progress_runs]
            low, high = min(e[0] for e in errors), max(e[1] for e in errors)
            spans.append(f"{low * 100:+.0f} % to {high * 100:+.0f} % from 10 % to {last * 100:.0f} % done")
        print(f"- Time left on the progress line from the {label}, against the truth, over those renders: "
              f"{'; '.join(spans)}.")
    print("- Whole runs at 128 x 128, wall time: " +
          "; ".join(f"{label} {value:.3f} s" for label, value in huge.items()) + ".")


if __name__ == "__main__":
    main()
