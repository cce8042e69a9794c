"""What the benchmark scripts share: dropping the page cache, the environment of a fixture home
(tests/fixtures/steamfix.py lays the homes out), the home of one benchmark game, an operation
timed with its phases, and the sleep and wake benchmarks' options and loop over the shapes."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "fixtures"))
import steamfix  # noqa: E402


def drop_caches():
    """Syncs, then drops the page cache (root only); answers whether it was dropped."""
    subprocess.run(["sync"], check=False)
    try:
        Path("/proc/sys/vm/drop_caches").write_text("3\n")
        return True
    except OSError:
        return False


def home_env(home):
    """This environment with HOME at `home` and no XDG folders of its own, so that the program
    finds its files below `home`."""
    env = dict(os.environ)
    for var in ("XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"):
        env.pop(var, None)
    env["HOME"] = str(home)
    return env


def bench_home(work, app, shape, scale):
    """A home below `work` with one Steam library holding the benchmark game `app` of `shape`
    and an archive folder chosen: (library, game folder, app manifest, archive folder, env)."""
    home = work / "home"
    described = steamfix.make_steam_home(home, steamfix.bench_game_spec(app, scale, shape))
    library = Path(described["libraries"][0]["path"])
    folder = Path(described["libraries"][0]["games"][0]["folder"])
    manifest = library / "steamapps" / f"appmanifest_{app}.acf"
    archive = work / "archive"
    archive.mkdir()
    config = home / ".config" / "app.ivra.desktop"
    config.mkdir(parents=True)
    (config / "settings.json").write_text(json.dumps({"archive_dir": str(archive)}))
    return library, folder, manifest, archive, home_env(home)


def run_with_phases(argv, env):
    """Runs an operation through ivra-invoke; answers (seconds, exit code, standard output,
    seconds from the start to the first progress event of each phase)."""
    start = time.monotonic()
    p = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    phases = {}

    def read_events():
        for line in p.stderr:
            if line.startswith("event operation-progress "):
                phase = json.loads(line.split(" ", 2)[2])["phase"]
                phases.setdefault(phase, time.monotonic() - start)

    reader = threading.Thread(target=read_events)
    reader.start()
    out = p.stdout.read()
    p.wait()
    took = time.monotonic() - start
    reader.join()
    return took, p.returncode, out, phases


def phase_spans(took, phases):
    """The time of each phase, from its first event to the next phase's (the last to the end),
    after the start before the first: "start 0.10 s, archiving 1.16 s, ..."."""
    marks = sorted(phases.items(), key=lambda kv: kv[1]) + [("end", took)]
    return f"start {marks[0][1]:.2f} s, " + ", ".join(
        f"{name} {marks[i + 1][1] - t:.2f} s" for i, (name, t) in enumerate(marks[:-1]))


def run_shapes(kind, bench_shape):
    """Parses the options of a sleep or wake benchmark and runs `bench_shape(shape, options,
    invoke_bin, work)` for each shape asked, in a temporary folder of its own; answers (options,
    results, load averages before, after)."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--shape", action="append", choices=steamfix.BENCH_SHAPES)
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--dir", default="/var/tmp")
    ap.add_argument("--invoke", default="build/src/tools/ivra-invoke")
    a = ap.parse_args()
    invoke_bin = str(Path(a.invoke).resolve())
    load_before = os.getloadavg()
    results = []
    for shape in a.shape or steamfix.BENCH_SHAPES:
        work = Path(tempfile.mkdtemp(prefix=f"ivra-{kind}-bench-{shape}-", dir=a.dir))
        try:
            results.append(bench_shape(shape, a, invoke_bin, work))
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return a, results, load_before, os.getloadavg()
