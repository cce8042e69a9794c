"""Shared pieces of the sleep and wake black-box tests: loop-mounted volumes, a game in a fixture
home with its archive folder, snapshots of install folders, and stand-ins for running programs."""

import json
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import ivra_bb

APP = 440
NAME = "Team Fortress 2"
INSTALL_DIR = "Team Fortress 2"
LEFTOVER_SUFFIXES = (".partial", ".ivra-waking", ".ivra-tmp", ".removing")


class LoopVolume:
    """An ext4 image mounted on a loop device (root only); `unplug` unmounts it. With `store_mb`
    the image lies on a tmpfs of that size, far smaller than the volume, like a thin-provisioned
    disk: `use_up_store` then leaves no room beneath, and data fails only as it goes to the disk."""

    def __init__(self, megabytes, label="ivra-test", store_mb=None):
        self.dir = Path(tempfile.mkdtemp(prefix="ivra-vol-"))
        self.store = None
        mkfs, self.options = [], []
        if store_mb:
            self.store = self.dir / "store"
            self.store.mkdir()
            subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={store_mb}m", "tmpfs",
                            str(self.store)], check=True)
            # Nothing written ahead that the store would have to hold, and no journal commit
            # of its own while a test runs.
            mkfs = ["-E", "lazy_itable_init=1,lazy_journal_init=1"]
            self.options = ["-o", "noinit_itable,commit=60,discard"]
        self.image = (self.store or self.dir) / "image.ext4"
        self.mount = self.dir / "mnt"
        self.mount.mkdir()
        subprocess.run(["truncate", "-s", f"{megabytes}M", str(self.image)], check=True)
        subprocess.run(["mkfs.ext4", "-q", "-F", "-m", "0", *mkfs, "-L", label, str(self.image)],
                       check=True)
        self.device = subprocess.run(["losetup", "--find", "--show", str(self.image)],
                                     check=True, capture_output=True, text=True).stdout.strip()
        self.plugged = False
        self.plug()

    def plug(self):
        subprocess.run(["mount", *self.options, self.device, str(self.mount)], check=True)
        self.plugged = True

    def use_up_store(self):
        """Gives the volume's free blocks back to the store, then takes all of the store."""
        subprocess.run(["sync", "-f", str(self.mount)], check=True)
        subprocess.run(["fstrim", str(self.mount)], check=True)
        st = os.statvfs(self.store)
        subprocess.run(["fallocate", "-l", str(st.f_bavail * st.f_frsize),
                        str(self.store / "filler")], check=True)

    def unplug(self):
        if self.plugged:
            subprocess.run(["umount", str(self.mount)], check=True)
            self.plugged = False

    def free_bytes(self):
        st = os.statvfs(self.mount)
        return st.f_bavail * st.f_frsize

    def close(self):
        self.unplug()
        subprocess.run(["losetup", "-d", self.device], check=False)
        if self.store:
            subprocess.run(["umount", str(self.store)], check=False)
        shutil.rmtree(self.dir, ignore_errors=True)


def game_spec(**overrides):
    game = {"appid": APP, "name": NAME, "installdir": INSTALL_DIR, "cover": "app",
            "dirs": ["maps/empty"],
            "files": [{"path": "tf/big.vpk", "size": 3_000_000, "compressible": False,
                       "mtime": 1_600_000_000},
                      {"path": "tf/zero.bin", "size": 0},
                      {"path": "bin/" + "n" * 110 + ".so", "size": 5000}],
            "file_count": 40, "file_size": 2000}
    game.update(overrides)
    return game


class GameHome:
    """A fixture home with one game in a library and an archive folder chosen in the settings.
    The archive folder (and with `library_volume` the library) lies on its own loop volume."""

    def __init__(self, test, game=None, archive_mb=1024, library_volume=False, library_mb=1024,
                 library_store_mb=None):
        self.home = ivra_bb.Home()
        test.addCleanup(self.home.close)
        self.archive_volume = LoopVolume(archive_mb, "ivra-archive")
        test.addCleanup(self.archive_volume.close)
        self.archive = self.archive_volume.mount / "Ivra"
        self.archive.mkdir()
        libraries = [{"games": []}]
        self.library_volume = None
        if library_volume:
            self.library_volume = LoopVolume(library_mb, "ivra-library", library_store_mb)
            test.addCleanup(self.library_volume.close)
            libraries.append({"path": str(self.library_volume.mount), "games": [game or game_spec()]})
        else:
            libraries[0]["games"] = [game or game_spec()]
        described = self.home.steam({"libraries": libraries})
        self.steam_dir = Path(described["steam_dir"])
        lib = described["libraries"][-1]
        self.library = Path(lib["path"])
        self.folder = Path(lib["games"][0]["folder"])
        self.manifest = self.library / "steamapps" / f"appmanifest_{APP}.acf"
        self.home.settings(archive_dir=str(self.archive))
        self.original = snapshot(self.folder)
        self.original_manifest = self.manifest.read_bytes()

    @property
    def game_archive(self):
        return self.archive / str(APP)

    def sleep_args(self):
        return {"appId": APP, "library": str(self.library), "sizeBytes": 1}

    def sleep(self):
        return self.home.invoke("sleep_game", self.sleep_args())

    def wake(self):
        return self.home.invoke("wake_game", {"appId": APP})

    def start_sleep(self):
        return self.home.start("sleep_game", self.sleep_args())

    def start_wake(self):
        return self.home.start("wake_game", {"appId": APP})

    def history(self):
        return self.home.invoke("get_history", {"limit": 1000}).value

    def running_rows(self):
        """The history's rows still marked running."""
        return [r for r in self.history() if r["status"] == "running"]

    def leftovers(self):
        found = []
        for folder in (self.archive, self.library / "steamapps", self.library / "steamapps" / "common"):
            if folder.is_dir():
                found += [p.name for p in folder.iterdir() if p.name.endswith(LEFTOVER_SUFFIXES)]
        return found

    def is_installed_identical(self):
        return (self.folder.is_dir() and self.manifest.is_file()
                and snapshot(self.folder) == self.original
                and self.manifest.read_bytes() == self.original_manifest)

    def is_asleep(self):
        return (not self.folder.exists() and not self.manifest.exists()
                and all((self.game_archive / n).is_file() for n in
                        ("game.tar.zst", "files.json", "ivra.json", f"appmanifest_{APP}.acf")))


def snapshot(folder):
    """Every folder, and every file's bytes, last-write second and owner's execute bit, below
    `folder`."""
    folder = Path(folder)
    dirs, files = set(), {}
    for root, dirnames, filenames in os.walk(folder):
        for d in dirnames:
            dirs.add(os.path.relpath(os.path.join(root, d), folder))
        for f in filenames:
            path = os.path.join(root, f)
            st = os.stat(path)
            files[os.path.relpath(path, folder)] = (Path(path).read_bytes(), int(st.st_mtime),
                                                    bool(st.st_mode & 0o100))
    return dirs, files


class Program:
    """A copy of `sleep` under another name (such as "steam") or inside a game folder."""

    def __init__(self, path, seconds=600):
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy("/bin/sleep", path)
        self.proc = subprocess.Popen([str(path), str(seconds)], cwd=str(path.parent),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.path = path

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def steam_program(test, home):
    """A running "steam" (a copy of sleep under that name), stopped at the end of the test."""
    program = Program(Path(home.path) / "bin" / "steam")
    test.addCleanup(program.stop)
    return program


def read_events(proc, until, timeout=120):
    """Reads the events on `proc`'s standard error until `until(events)` is true or the
    process ends; returns (events, other stderr lines)."""
    events, other = [], []
    deadline = time.monotonic() + timeout
    for line in proc.stderr:
        if line.startswith("event "):
            events.append(json.loads(line.split(" ", 2)[2]))
            if until(events):
                break
        else:
            other.append(line)
        if time.monotonic() > deadline:
            break
    return events, other


def phase_reached(phase, count=1):
    return lambda events: sum(1 for e in events if e["phase"] == phase) >= count


def reach_moment(proc, phase, nth, delay):
    """Waits until `proc` has told the `nth` event of `phase`, then `delay` seconds more; the
    phase "start" waits only the delay after the start. Moment tables list (phase, nth, delay,
    Steam runs meanwhile)."""
    if phase != "start":
        read_events(proc, phase_reached(phase, nth))
    time.sleep(delay)
