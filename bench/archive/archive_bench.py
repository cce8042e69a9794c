#!/usr/bin/env python3
"""Archive benchmark: archive_game (scan, pack with BLAKE3, force to disk, read back from the
disk and prove, index and summary, change check) against the pipeline of common tools that does
the same work, `tar -cf - DIR | zstd -T0 -3 -o X`, then `zstd -dc X | b3sum`, side by side.

    bench/archive/archive_bench.py [--shape large|small|mixed] [--scale 1.0] [--rounds 5]
                                   [--dir /var/tmp] [--warm]
                                   [--bench build/bench/archive/ivra-bench-archive]

or `ninja -C build bench_archive` for the defaults.

The game (at scale 1, about 2 GB): three large compressible files of 500 MB, two incompressible
ones of 200 MB and 20,000 files of 4 KiB (--shape small and mixed: the sleep benchmark's other
games), in a temporary folder of --dir, which must be on a
disk (not tmpfs): the archive is written beside it.

Page cache, the same for both sides: every timed run starts with the cache dropped (root
needed), so the game's files come from the disk. archive_game forces the archive to the disk
and drops its cached pages before reading it back; the pipeline is given the same two steps
between its halves (fsync of X, then dropping X's pages), so both read the archive back from the
disk. With --warm the game's files stay in the cache (both sides then run on the processors);
the read-backs are still from the disk. Rounds alternate the order of the two sides; medians
are printed. The fixture writer caps --scale at about 1.3 (one incompressible file in one go)."""

import argparse
import json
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
from benchlib import drop_caches  # noqa: E402
import steamfix  # noqa: E402

APP = 901
TIME = "/usr/bin/time"


def timed(argv):
    """Runs argv under GNU time; returns (wall seconds, peak RSS in KiB, standard output). The
    peak is that of the largest single process of the command (a pipeline's widest stage)."""
    start = time.monotonic()
    p = subprocess.run([TIME, "-f", "%M", *argv], capture_output=True, text=True)
    wall = time.monotonic() - start
    if p.returncode != 0:
        raise SystemExit(f"{argv} failed: {p.stdout}{p.stderr}")
    return wall, int(p.stderr.strip().splitlines()[-1]), p.stdout


def ours(bench, folder, manifest, work, cold):
    working = work / "1.partial"
    shutil.rmtree(working, ignore_errors=True)
    working.mkdir()
    if cold:
        drop_caches()
    wall, rss, out = timed([bench, str(folder), str(manifest), str(working), "3"])
    report = json.loads(out)
    report["archive_path"] = working / "game.tar.zst"
    return wall, rss, report


def pipeline(folder, work, cold):
    x = work / "pipeline.tar.zst"
    x.unlink(missing_ok=True)
    pack = f"tar -cf - -C {folder.parent} {folder.name} | zstd -q -T0 -3 -o {x}"
    # fsync X, then drop its pages: what archive_game does before its read-back.
    settle = (f"python3 -c \"import os, sys; fd = os.open(sys.argv[1], os.O_RDONLY); "
              f"os.fsync(fd); os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)\" {x}")
    check = f"zstd -dcq {x} | b3sum --no-names"
    if cold:
        drop_caches()
    start = time.monotonic()
    pack_s, rss_pack, _ = timed(["bash", "-o", "pipefail", "-c", pack])
    settle_s, _, _ = timed(["bash", "-c", settle])
    check_s, rss_check, _ = timed(["bash", "-o", "pipefail", "-c", check])
    wall = time.monotonic() - start
    return wall, max(rss_pack, rss_check), pack_s, settle_s, check_s, x.stat().st_size


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--shape", choices=steamfix.BENCH_SHAPES, default="large")
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--dir", default="/var/tmp")
    ap.add_argument("--bench", default="build/bench/archive/ivra-bench-archive")
    ap.add_argument("--warm", action="store_true",
                    help="keep the game's files in the page cache (the read-backs stay cold)")
    a = ap.parse_args()
    bench = str(Path(a.bench).resolve())
    work = Path(tempfile.mkdtemp(prefix="ivra-archive-bench-", dir=a.dir))
    try:
        described = steamfix.make_steam_home(work / "home", steamfix.bench_game_spec(APP, a.scale, a.shape))
        game = described["libraries"][0]["games"][0]
        folder, manifest = Path(game["folder"]), Path(game["manifest"])
        cold = not a.warm
        if not drop_caches() and cold:
            print("warning: the page cache cannot be dropped (not root); figures run warm")

        rows = {"ours": [], "pipeline": []}
        report = archive_bytes = None
        if not cold:  # the game's files into the cache once
            subprocess.run(f"find {folder} -type f -exec cat {{}} + > /dev/null", shell=True,
                           check=True)
        for i in range(a.rounds):
            order = ("ours", "pipeline") if i % 2 == 0 else ("pipeline", "ours")
            for side in order:
                if side == "ours":
                    wall, rss, report = ours(bench, folder, manifest, work, cold)
                    rows["ours"].append((wall, rss, report["scan_s"], report["archive_s"]))
                else:
                    wall, rss, pack_s, settle_s, check_s, archive_bytes = pipeline(
                        folder, work, cold)
                    rows["pipeline"].append((wall, rss, pack_s, settle_s, check_s))
            print(f"round {i + 1}: ours {rows['ours'][-1][0]:.2f} s, "
                  f"pipeline {rows['pipeline'][-1][0]:.2f} s", flush=True)

        def med(side, k):
            return statistics.median(r[k] for r in rows[side])

        gb = report["size_bytes"] / 1e9
        ours_s, pipe_s = med("ours", 0), med("pipeline", 0)
        print(f"game: {gb:.2f} GB in {report['file_count']} files; archive "
              f"{report['archive_bytes'] / 1e9:.3f} GB (pipeline's {archive_bytes / 1e9:.3f} GB)")
        print(f"archive_game (whole process): {ours_s:.2f} s ({gb / ours_s:.2f} GB/s), of it scan "
              f"{med('ours', 2):.2f} s and archive_game {med('ours', 3):.2f} s; "
              f"peak RSS {med('ours', 1) / 1024:.1f} MiB")
        print(f"tar | zstd -T0 -3; fsync, drop; zstd -dc | b3sum: {pipe_s:.2f} s "
              f"({gb / pipe_s:.2f} GB/s), of it pack {med('pipeline', 2):.2f} s, fsync and drop "
              f"{med('pipeline', 3):.2f} s, check {med('pipeline', 4):.2f} s; peak RSS of the "
              f"widest stage {med('pipeline', 1) / 1024:.1f} MiB")
        print(f"ratio archive_game / pipeline: {ours_s / pipe_s:.2f}")
        print("all rounds (s): ours " + ", ".join(f"{r[0]:.2f}" for r in rows["ours"]) +
              "; pipeline " + ", ".join(f"{r[0]:.2f}" for r in rows["pipeline"]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
