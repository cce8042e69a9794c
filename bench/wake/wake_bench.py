#!/usr/bin/env python3
"""Wake benchmark: wake_game's restore of a game folder against `zstd -dc | tar -xf -` followed
by `b3sum --check` of the extracted files, and the cost of forcing every small file to disk.

    bench/wake/wake_bench.py [--scale 1.0] [--dir /var/tmp] [--invoke build/src/tools/ivra-invoke]

The game (at scale 1, about 2 GB): three large compressible files, two incompressible ones and
20,000 small files, like the archive benchmark's. The archive is made once by sleep_game; every
timed run starts with the page cache dropped where that is allowed (root), so both sides read
the archive from the disk."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "tests" / "fixtures"))
import steamfix  # noqa: E402

APP = 900


def drop_caches():
    subprocess.run(["sync"], check=False)
    try:
        Path("/proc/sys/vm/drop_caches").write_text("3\n")
    except OSError:
        pass


def run(invoke, env, command, args):
    p = subprocess.run([invoke, command, json.dumps(args)], env=env, capture_output=True,
                       text=True)
    if p.returncode != 0:
        raise SystemExit(f"{command} failed: {p.stdout}{p.stderr}")
    return json.loads(p.stdout.split(" ", 1)[1])


def timed(fn):
    drop_caches()
    start = time.monotonic()
    fn()
    return time.monotonic() - start


def sync_cost(folder, count, size):
    """Seconds to write `count` files of `size` bytes, without and with fsync per file."""
    data = os.urandom(size)
    out = []
    for sync in (False, True):
        target = Path(folder) / ("synced" if sync else "plain")
        target.mkdir()
        start = time.monotonic()
        for i in range(count):
            fd = os.open(target / f"f{i:05d}", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            os.write(fd, data)
            if sync:
                os.fsync(fd)
            os.close(fd)
        out.append(time.monotonic() - start)
        shutil.rmtree(target)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--dir", default="/var/tmp")
    ap.add_argument("--invoke", default="build/src/tools/ivra-invoke")
    a = ap.parse_args()
    invoke = str(Path(a.invoke).resolve())
    work = Path(tempfile.mkdtemp(prefix="ivra-wake-bench-", dir=a.dir))
    try:
        home = work / "home"
        described = steamfix.make_steam_home(home, steamfix.bench_game_spec(APP, a.scale))
        library = described["libraries"][0]["path"]
        folder = Path(described["libraries"][0]["games"][0]["folder"])
        archive = work / "archive"
        archive.mkdir()
        config = home / ".config" / "app.ivra.desktop"
        config.mkdir(parents=True)
        (config / "settings.json").write_text(json.dumps({"archive_dir": str(archive)}))
        env = dict(os.environ, HOME=str(home))
        for var in ("XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"):
            env.pop(var, None)

        summary = run(invoke, env, "sleep_game", {"appId": APP, "library": library,
                                                   "sizeBytes": 0})
        game_archive = archive / str(APP)
        index = json.loads((game_archive / "files.json").read_text())
        sums = work / "b3sums"
        sums.write_text("".join(f"{f['blake3']}  {f['path']}\n" for f in index["files"]))
        # Keep a copy of the archive folder: the wake removes it.
        keep = work / "kept"
        shutil.copytree(game_archive, keep)

        wake_s = timed(lambda: run(invoke, env, "wake_game", {"appId": APP}))

        extract = work / "extract"
        extract.mkdir()

        def baseline():
            subprocess.run(f"zstd -dc {keep / 'game.tar.zst'} | tar -xf - -C {extract}",
                           shell=True, check=True)
            subprocess.run(["b3sum", "--check", "--quiet", str(sums)], cwd=extract, check=True)

        base_s = timed(baseline)
        plain_s, synced_s = sync_cost(work, index_count := sum(
            1 for f in index["files"] if f["path"].startswith("bin/")), 4096)
        gb = summary["size_bytes"] / 1e9
        print(f"game: {gb:.2f} GB in {summary['file_count']} files, archive "
              f"{summary['archive_bytes'] / 1e9:.2f} GB")
        print(f"wake_game (restore, hash, times, fsync per file): {wake_s:.2f} s "
              f"({gb / wake_s:.2f} GB/s)")
        print(f"zstd -dc | tar -xf - ; b3sum --check:             {base_s:.2f} s "
              f"({gb / base_s:.2f} GB/s)")
        print(f"ratio wake / baseline: {wake_s / base_s:.2f}")
        print(f"{index_count} small files of 4 KiB: written {plain_s:.2f} s, written and fsynced "
              f"{synced_s:.2f} s (fsync adds {synced_s - plain_s:.2f} s)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
