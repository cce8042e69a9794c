#!/usr/bin/env python3
"""Wake benchmark: wake_game against the pipeline of common tools that does the same work and
leaves the files on the disk, `zstd -dc X | tar -xf -`, then `b3sum --check`, then `sync -f`,
then `rm -rf` of the archive, side by side in one run, for each shape of game.

    bench/wake/wake_bench.py [--shape large|small|mixed ...] [--scale 1.0] [--rounds 3]
                             [--dir /var/tmp] [--invoke build/src/tools/ivra-invoke]

or `ninja -C build bench_wake` for the defaults (run as root, so that the page cache can be
dropped).

The games (tests/fixtures/steamfix.py, bench_game_spec, as in the sleep benchmark): large,
about 2 GB in 20,005 files; small, 40,000 files of 1 to 16 KiB; mixed, 1.5 GB in 5,000 files
with four packs of 200 MB; each laid out in a temporary folder of --dir, which must be on a
disk (not tmpfs). The archive is made once by sleep_game (balanced level) and kept; every round
wakes a linked copy of it, and the pipeline removes a linked copy too. wake_game runs as a
whole process through ivra-invoke: the checks, the checked extraction with BLAKE3 of every
file, the restored times, everything forced to the disk, the moves and the archive's removal.

Every side of every round starts with the page cache dropped (after a sync, so nothing of the
side before is still being written), so both read the archive from the disk. The pipeline is
timed up to the end of b3sum and again after its sync and rm, so it is shown with and without
them; only the one with the sync leaves the files on the disk, as the wake does. Rounds
alternate the order of the two sides; medians are printed, with a table for
docs/BENCHMARKS.md, and the share of the wake's time in each phase (from its progress events).
The machine's load average is printed too: the figures mean little on a busy machine."""

import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
from benchlib import (bench_home, drop_caches, phase_spans, run_shapes,  # noqa: E402
                      run_with_phases)

APP = 900


def invoke(invoke_bin, env, command, args):
    p = subprocess.run([invoke_bin, command, json.dumps(args)], env=env, capture_output=True,
                       text=True)
    if p.returncode != 0:
        raise SystemExit(f"{command} failed: {p.stdout}{p.stderr[-4000:]}")
    return json.loads(p.stdout.split(" ", 1)[1])


def tool_version(name):
    try:
        out = subprocess.run([name, "--version"], capture_output=True, text=True).stdout
    except OSError:
        return f"{name} ?"
    found = re.search(r"\d+\.\d+(\.\d+)?", out or "")
    return f"{name} {found.group(0) if found else '?'}"


def cpu_model():
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return platform.processor() or "?"


def file_system(path):
    p = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", str(path)], capture_output=True,
                       text=True)
    return p.stdout.strip() or "?"


def run_wake(invoke_bin, env):
    """Runs wake_game; answers (seconds, seconds from the start to the first event of each
    phase)."""
    took, code, out, phases = run_with_phases(
        [invoke_bin, "wake_game", json.dumps({"appId": APP})], env)
    if code != 0:
        raise SystemExit(f"wake_game failed: {out}")
    return took, phases


def bench_shape(shape, a, invoke_bin, work):
    library, folder, manifest, archive, env = bench_home(work, APP, shape, a.scale)

    summary = invoke(invoke_bin, env, "sleep_game",
                     {"appId": APP, "library": str(library), "sizeBytes": 0})
    game_archive = archive / str(APP)
    kept = work / "kept"
    os.rename(game_archive, kept)
    index = json.loads((kept / "files.json").read_text())
    sums = work / "b3sums"
    sums.write_text("".join(f"{f['blake3']}  {f['path']}\n" for f in index["files"]))
    extract = work / "extract"
    linked = work / "linked"

    def wake():
        # A linked copy: the wake removes the archive folder, the links keep the data.
        subprocess.run(["cp", "-al", str(kept), str(game_archive)], check=True)
        cached = drop_caches()
        took, phases = run_wake(invoke_bin, env)
        shutil.rmtree(folder)
        manifest.unlink()
        return cached, took, phases

    def pipeline():
        extract.mkdir()
        subprocess.run(["cp", "-al", str(kept), str(linked)], check=True)
        cached = drop_caches()
        start = time.monotonic()
        subprocess.run(f"zstd -dc '{linked / 'game.tar.zst'}' | tar -xf - -C '{extract}'",
                       shell=True, check=True)
        subprocess.run(["b3sum", "--check", "--quiet", str(sums)], cwd=extract, check=True)
        unsynced = time.monotonic() - start
        subprocess.run(["sync", "-f", str(extract)], check=True)
        subprocess.run(["rm", "-rf", str(linked)], check=True)
        synced = time.monotonic() - start
        shutil.rmtree(extract)
        return cached, (unsynced, synced)

    wakes, plain, synced, phase_rows = [], [], [], []
    dropped = True
    for r in range(a.rounds):
        sides = [("wake", wake), ("pipeline", pipeline)]
        if r % 2:
            sides.reverse()
        for name, side in sides:
            result = side()
            dropped = dropped and result[0]
            if name == "wake":
                wakes.append(result[1])
                phase_rows.append((result[1], result[2]))
                print(f"{shape} round {r + 1}: wake_game {result[1]:.2f} s", flush=True)
            else:
                plain.append(result[1][0])
                synced.append(result[1][1])
                print(f"{shape} round {r + 1}: pipeline {result[1][0]:.2f} s, with sync -f and "
                      f"rm {result[1][1]:.2f} s", flush=True)
    mid = sorted(phase_rows, key=lambda row: row[0])[len(phase_rows) // 2]
    spans = phase_spans(mid[0], mid[1])
    return {"shape": shape, "gb": summary["size_bytes"] / 1e9, "files": summary["file_count"],
            "archive_gb": summary["archive_bytes"] / 1e9, "wakes": wakes, "plain": plain,
            "synced": synced, "dropped": dropped, "spans": spans}


def main():
    a, results, load_before, load_after = run_shapes("wake", bench_shape)
    print()
    print(f"{a.rounds} rounds, alternating, medians"
          + ("" if all(r["dropped"] for r in results) else " (page cache NOT dropped: run as root)"))
    print(f"Machine: {cpu_model()}, {os.cpu_count()} cores, {file_system(a.dir)} "
          f"({a.dir}), Linux {platform.release()}, {tool_version('zstd')}, "
          f"{tool_version('tar')}, {tool_version('b3sum')}")
    print(f"Load average (1, 5, 15 min): before {load_before[0]:.1f} {load_before[1]:.1f} "
          f"{load_before[2]:.1f}, after {load_after[0]:.1f} {load_after[1]:.1f} "
          f"{load_after[2]:.1f}")
    print()
    print("| game | `wake_game` | pipeline with `sync -f` and `rm` | ratio | pipeline without "
          "(files not yet on the disk) | ratio | where the wake's time goes |")
    print("|---|---|---|---|---|---|---|")
    for r in results:
        w, p, s = (statistics.median(x) for x in (r["wakes"], r["plain"], r["synced"]))
        print(f"| {r['shape']}: {r['gb']:.2f} GB in {r['files']:,} files, archive "
              f"{r['archive_gb']:.2f} GB | {w:.2f} s | {s:.2f} s | {w / s:.2f} | {p:.2f} s | "
              f"{w / p:.2f} | {r['spans']} |")
    for r in results:
        print(f"rounds, {r['shape']}: wake_game " + ", ".join(f"{x:.2f}" for x in r["wakes"])
              + "; pipeline with sync " + ", ".join(f"{x:.2f}" for x in r["synced"])
              + "; without " + ", ".join(f"{x:.2f}" for x in r["plain"]))


if __name__ == "__main__":
    main()
