#!/usr/bin/env python3
"""Sleep benchmark: sleep_game against the pipeline of common tools that does the same work,
side by side in one run, for each shape of game.

    bench/sleep/sleep_bench.py [--shape large|small|mixed ...] [--scale 1.0] [--rounds 3]
                               [--dir /var/tmp] [--invoke build/src/tools/ivra-invoke]

or `ninja -C build bench_sleep` for the defaults (run as root, so that the page cache can be
dropped; inside `unshare --pid --fork --mount-proc --mount` on a shared machine).

sleep_game runs as a whole process through ivra-invoke: the checks and the scan, the pack into
game.tar.zst with BLAKE3 of every file, the archive forced to the disk and read back from it
against the index, files.json and ivra.json, the change check, then the removal of the app
manifest and of the game folder. The pipeline does the same work with the common tools:
`tar -cf - DIR | zstd -T0 -3 -o X`, an fsync of X and its pages dropped (so the read-back comes
from the disk, as the sleep's does), `zstd -dc X | b3sum`, then `rm -rf DIR` and `rm` of the
manifest.

The games (tests/fixtures/steamfix.py, bench_game_spec): large, about 2 GB in 20,005 files, five
of them 200 to 500 MB; small, 40,000 files of 1 to 16 KiB (0.35 GB); mixed, 1.5 GB in 5,000
files with four packs of 200 MB. Each is laid out once in a temporary folder of --dir, which
must be on a disk (not tmpfs), and copied into place before every side of every round (not
timed, then flushed with sync). Every side starts with the page cache dropped. Rounds alternate
the order of the two sides; medians are printed with the peak RSS of the sleep (/usr/bin/time),
the share of its time in each phase (from its progress events) and the load average."""

import json
import os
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

APP = 902
TIME = "/usr/bin/time"


def run_sleep(invoke_bin, env, library, rss_file):
    """Runs sleep_game; answers (seconds, peak RSS KiB, seconds from the start to the first
    event of each phase)."""
    args = json.dumps({"appId": APP, "library": str(library), "sizeBytes": 0})
    took, code, out, phases = run_with_phases(
        [TIME, "-f", "%M", "-o", str(rss_file), invoke_bin, "sleep_game", args], env)
    if code != 0 or not out.startswith("ok"):
        raise SystemExit(f"sleep_game failed: {out}")
    return took, int(rss_file.read_text().strip().splitlines()[-1]), phases


def pipeline(folder, manifest, x):
    """Answers (seconds, the seconds of pack, settle, check and removal)."""
    pack = f"tar -cf - -C '{folder.parent}' '{folder.name}' | zstd -q -T0 -3 -o '{x}'"
    settle = (f"python3 -c \"import os, sys; fd = os.open(sys.argv[1], os.O_RDONLY); "
              f"os.fsync(fd); os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)\" '{x}'")
    check = f"zstd -dcq '{x}' | b3sum --no-names > /dev/null"
    remove = f"rm -rf '{folder}' && rm -f '{manifest}'"
    parts = []
    start = time.monotonic()
    for command in (pack, settle, check, remove):
        t = time.monotonic()
        subprocess.run(["bash", "-o", "pipefail", "-c", command], check=True)
        parts.append(time.monotonic() - t)
    return time.monotonic() - start, parts


def bench_shape(shape, a, invoke_bin, work):
    root = work / shape
    library, folder, manifest, archive, env = bench_home(root, APP, shape, a.scale)
    # The game as laid out, copied into place before each side.
    pristine = root / "pristine"
    pristine.mkdir()
    os.rename(folder, pristine / "game")
    shutil.copy2(manifest, pristine / "manifest")
    manifest.unlink()
    count = sum(len(files) for _, _, files in os.walk(pristine / "game"))
    size = sum(f.stat().st_size for f in (pristine / "game").rglob("*") if f.is_file())

    def put_in_place():
        subprocess.run(["cp", "-a", str(pristine / "game"), str(folder)], check=True)
        shutil.copy2(pristine / "manifest", manifest)
        return drop_caches()

    ours, pipe = [], []
    dropped = True
    for r in range(a.rounds):
        sides = ["ours", "pipeline"] if r % 2 == 0 else ["pipeline", "ours"]
        for side in sides:
            dropped = put_in_place() and dropped
            if side == "ours":
                took, rss, phases = run_sleep(invoke_bin, env, library, root / "rss")
                ours.append((took, rss, phases))
                shutil.rmtree(archive / str(APP))
                print(f"{shape} round {r + 1}: sleep_game {took:.2f} s, peak RSS "
                      f"{rss / 1024:.0f} MiB", flush=True)
            else:
                x = root / "pipeline.tar.zst"
                took, parts = pipeline(folder, manifest, x)
                x.unlink()
                pipe.append((took, parts))
                print(f"{shape} round {r + 1}: pipeline {took:.2f} s (pack {parts[0]:.2f}, "
                      f"fsync {parts[1]:.2f}, check {parts[2]:.2f}, rm {parts[3]:.2f})",
                      flush=True)
    o = statistics.median(t for t, _, _ in ours)
    p = statistics.median(t for t, _ in pipe)
    rss = statistics.median(m for _, m, _ in ours) / 1024
    # Phase shares of the median sleep: from each phase's first event to the next one's.
    mid = sorted(ours, key=lambda row: row[0])[len(ours) // 2]
    parts = [statistics.median(row[1][k] for row in pipe) for k in range(4)]
    return {"shape": shape, "files": count, "gb": size / 1e9, "ours": o, "pipeline": p,
            "ratio": o / p, "rss": rss, "spans": phase_spans(mid[0], mid[2]),
            "pipeline_parts": parts, "dropped": dropped,
            "rounds": (", ".join(f"{t:.2f}" for t, _, _ in ours),
                       ", ".join(f"{t:.2f}" for t, _ in pipe))}


def main():
    a, results, load_before, load_after = run_shapes("sleep", bench_shape)
    print()
    print(f"{a.rounds} rounds, alternating, medians; load average (1 min) {load_before[0]:.1f} "
          f"before, {load_after[0]:.1f} after"
          + ("" if all(r["dropped"] for r in results) else " (page cache NOT dropped)"))
    print()
    print("| game | `sleep_game` | pipeline | ratio | sleep peak RSS | where the sleep's time goes "
          "| pipeline: pack, fsync, check, rm |")
    print("|---|---|---|---|---|---|---|")
    for r in results:
        pp = ", ".join(f"{x:.2f}" for x in r["pipeline_parts"])
        print(f"| {r['shape']}: {r['gb']:.2f} GB in {r['files']:,} files | {r['ours']:.2f} s | "
              f"{r['pipeline']:.2f} s | {r['ratio']:.2f} | {r['rss']:.0f} MiB | {r['spans']} | "
              f"{pp} s |")
    for r in results:
        print(f"rounds, {r['shape']}: sleep_game {r['rounds'][0]}; pipeline {r['rounds'][1]}")


if __name__ == "__main__":
    main()
