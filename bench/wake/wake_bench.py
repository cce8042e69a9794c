#!/usr/bin/env python3
"""Wake benchmark: wake_game against the pipeline of common tools that does the same work and
leaves the files on the disk, `zstd -dc X | tar -xf -`, then `b3sum --check`, then `sync -f`,
side by side in one run.

    bench/wake/wake_bench.py [--scale 1.0] [--rounds 5] [--dir /var/tmp]
                             [--invoke build/src/tools/ivra-invoke]

or `ninja -C build bench_wake` for the defaults (run as root, so that the page cache can be
dropped).

The game (at scale 1, about 2 GB): three compressible files of 500 MB, two incompressible ones
of 200 MB and 20,000 incompressible files of 4 KiB, like the archive benchmark's, laid out in a
temporary folder of --dir, which must be on a disk (not tmpfs). The archive is made once by
sleep_game (balanced level) and kept; every round wakes a linked copy of it. wake_game runs as
a whole process through ivra-invoke: the checks, the checked extraction with BLAKE3 of every
file, the restored times, everything forced to the disk, the moves and the archive's removal.

Every side of every round starts with the page cache dropped (after a sync, so nothing of the
side before is still being written), so both read the archive from the disk. The pipeline is
timed up to the end of b3sum and again after its sync, so it is shown with and without the
sync; only the one with the sync leaves the files on the disk, as the wake does. Rounds
alternate the order of the two sides; medians are printed, with a table for
docs/BENCHMARKS.md. The machine's load average is printed too: the figures mean little on a
busy machine."""

import argparse
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "tests" / "fixtures"))
sys.path.insert(0, str(HERE.parent))
from benchlib import drop_caches, home_env  # noqa: E402
import steamfix  # noqa: E402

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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--dir", default="/var/tmp")
    ap.add_argument("--invoke", default="build/src/tools/ivra-invoke")
    a = ap.parse_args()
    invoke_bin = str(Path(a.invoke).resolve())
    work = Path(tempfile.mkdtemp(prefix="ivra-wake-bench-", dir=a.dir))
    load_before = os.getloadavg()
    try:
        home = work / "home"
        described = steamfix.make_steam_home(home, steamfix.bench_game_spec(APP, a.scale))
        library = Path(described["libraries"][0]["path"])
        folder = Path(described["libraries"][0]["games"][0]["folder"])
        manifest = library / "steamapps" / f"appmanifest_{APP}.acf"
        archive = work / "archive"
        archive.mkdir()
        config = home / ".config" / "app.ivra.desktop"
        config.mkdir(parents=True)
        (config / "settings.json").write_text(json.dumps({"archive_dir": str(archive)}))
        env = home_env(home)

        summary = invoke(invoke_bin, env, "sleep_game",
                         {"appId": APP, "library": str(library), "sizeBytes": 0})
        game_archive = archive / str(APP)
        kept = work / "kept"
        os.rename(game_archive, kept)
        index = json.loads((kept / "files.json").read_text())
        sums = work / "b3sums"
        sums.write_text("".join(f"{f['blake3']}  {f['path']}\n" for f in index["files"]))
        extract = work / "extract"

        def wake():
            # A linked copy: the wake removes the archive folder, the links keep the data.
            subprocess.run(["cp", "-al", str(kept), str(game_archive)], check=True)
            cached = drop_caches()
            start = time.monotonic()
            invoke(invoke_bin, env, "wake_game", {"appId": APP})
            took = time.monotonic() - start
            shutil.rmtree(folder)
            manifest.unlink()
            return cached, took

        def pipeline():
            extract.mkdir()
            cached = drop_caches()
            start = time.monotonic()
            subprocess.run(f"zstd -dc '{kept / 'game.tar.zst'}' | tar -xf - -C '{extract}'",
                           shell=True, check=True)
            subprocess.run(["b3sum", "--check", "--quiet", str(sums)], cwd=extract, check=True)
            unsynced = time.monotonic() - start
            subprocess.run(["sync", "-f", str(extract)], check=True)
            synced = time.monotonic() - start
            shutil.rmtree(extract)
            return cached, (unsynced, synced)

        wakes, plain, synced = [], [], []
        dropped = True
        for r in range(a.rounds):
            sides = [("wake", wake), ("pipeline", pipeline)]
            if r % 2:
                sides.reverse()
            for name, side in sides:
                cached, took = side()
                dropped = dropped and cached
                if name == "wake":
                    wakes.append(took)
                    print(f"round {r + 1}: wake_game {took:.2f} s", flush=True)
                else:
                    plain.append(took[0])
                    synced.append(took[1])
                    print(f"round {r + 1}: pipeline {took[0]:.2f} s, with sync -f {took[1]:.2f} s",
                          flush=True)
        load_after = os.getloadavg()

        gb = summary["size_bytes"] / 1e9
        w, p, s = (statistics.median(x) for x in (wakes, plain, synced))
        print()
        print(f"Game: {gb:.2f} GB in {summary['file_count']:,} files, archive "
              f"{summary['archive_bytes'] / 1e9:.2f} GB; {a.rounds} rounds, medians"
              + ("" if dropped else " (page cache NOT dropped: run as root)"))
        print(f"Machine: {cpu_model()}, {os.cpu_count()} cores, {file_system(work)} "
              f"({a.dir}), Linux {platform.release()}, {tool_version('zstd')}, "
              f"{tool_version('tar')}, {tool_version('b3sum')}")
        print(f"Load average (1, 5, 15 min): before {load_before[0]:.1f} {load_before[1]:.1f} "
              f"{load_before[2]:.1f}, after {load_after[0]:.1f} {load_after[1]:.1f} "
              f"{load_after[2]:.1f}")
        print()
        print("| run | time | throughput | rounds |")
        print("|---|---|---|---|")
        for name, median, all_rounds in (
                ("`wake_game`", w, wakes),
                ("`zstd -dc \\| tar -xf -`, `b3sum --check`, `sync -f`", s, synced),
                ("`zstd -dc \\| tar -xf -`, `b3sum --check` (files not yet on the disk)", p,
                 plain)):
            rounds = ", ".join(f"{x:.2f}" for x in all_rounds)
            print(f"| {name} | {median:.2f} s | {gb / median:.2f} GB/s | {rounds} |")
        print(f"| ratio `wake_game` / pipeline with sync | {w / s:.2f} | | |")
        print(f"| ratio `wake_game` / pipeline without sync | {w / p:.2f} | | |")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
