#!/usr/bin/env python3
"""Times `ivra-invoke scan_library` against `du -s --apparent-size` over the same game folders.

    bench/steam/scan_vs_du.py [--invoke build/src/tools/ivra-invoke] [--games 100]
                              [--files 2000] [--rounds 7] [--work DIR]

Lays out a fake Steam library (tests/fixtures/steamfix.py, sparse 4 KiB files, so the disk is
barely used), warms the page cache with one run of each, then alternates the two commands and
reports the medians, their ratio, and the scan's peak memory for this library and for one with
a tenth of the files per game (memory should not grow with the number of files). The page
cache is warm in every round; nothing here drops it, since that would disturb the whole machine.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "fixtures"))
sys.path.insert(0, str(ROOT / "bench"))
from benchlib import home_env  # noqa: E402
import steamfix  # noqa: E402


def run(cmd, env=None):
    """Runs `cmd`; returns (seconds, peak RSS in KiB, stdout)."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{cmd[0]} failed")
    return elapsed, usage.ru_maxrss, out.decode()


def make_library(home, games, files):
    spec = steamfix.bench_scan_spec(games=games, files=files)
    described = steamfix.make_steam_home(home, spec)
    return [g["folder"] for g in described["libraries"][0]["games"]]


def measure(invoke, home, folders, rounds, pin=False):
    env = home_env(home)
    prefix = ["taskset", "-c", str(min(os.sched_getaffinity(0)))] if pin else []
    scan_cmd = prefix + [invoke, "scan_library"]
    du_cmd = prefix + ["du", "-s", "--apparent-size", "-B1"] + folders
    run(scan_cmd, env)  # warm the page cache and the journal
    run(du_cmd)
    scans, dus, rss = [], [], 0
    for _ in range(rounds):
        t, r, out = run(scan_cmd, env)
        scans.append(t)
        rss = max(rss, r)
        t, _, _ = run(du_cmd)
        dus.append(t)
    games = out.count('"app_id"')
    return statistics.median(scans), statistics.median(dus), rss, games


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--invoke", default=str(ROOT / "build" / "src" / "tools" / "ivra-invoke"))
    ap.add_argument("--games", type=int, default=100)
    ap.add_argument("--files", type=int, default=2000)
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--work", default=None, help="where to lay out the libraries (removed)")
    args = ap.parse_args()

    work = Path(tempfile.mkdtemp(prefix="ivra-bench-scan-", dir=args.work))
    try:
        small_files = max(1, args.files // 10)
        small = make_library(work / "small", args.games, small_files)
        full = make_library(work / "full", args.games, args.files)
        s_scan, s_du, s_rss, _ = measure(args.invoke, work / "small", small, args.rounds)
        scan, du, rss, games = measure(args.invoke, work / "full", full, args.rounds)
        p_scan, p_du, p_rss, _ = (measure(args.invoke, work / "full", full, args.rounds, True)
                                  if shutil.which("taskset") else (None, None, None, None))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if games != args.games:
        sys.exit(f"the scan listed {games} games, expected {args.games}")

    cores = len(os.sched_getaffinity(0))
    print(f"cores: {cores}")
    print("| library | scan_library | du -s --apparent-size | du / scan | scan peak RSS |")
    print("|---|---|---|---|---|")
    rows = [(f"{args.games} games x {small_files} files", s_scan, s_du, s_rss),
            (f"{args.games} games x {args.files} files", scan, du, rss)]
    if p_scan is not None:
        rows.append((f"{args.games} games x {args.files} files, both on one core", p_scan, p_du,
                     p_rss))
    for label, t_scan, t_du, peak in rows:
        print(f"| {label} | {t_scan * 1000:.0f} ms | {t_du * 1000:.0f} ms | "
              f"{t_du / t_scan:.2f} | {peak / 1024:.1f} MiB |")


if __name__ == "__main__":
    main()
