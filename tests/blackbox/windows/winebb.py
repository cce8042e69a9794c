"""Black-box helpers for ivra-invoke.exe under Wine: a fresh Wine prefix (its own registry,
drive C: and user folders), a Steam installation in it known only through the registry, and the
program's answers read as on Linux."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(HERE.parent.parent / "fixtures"))
from ivra_bb import Answer  # noqa: E402
import steamfix  # noqa: E402

WINE = os.environ.get("IVRA_WINE", "/usr/lib/wine/wine64")
INVOKE = os.environ.get("IVRA_INVOKE_EXE", "build-windows/src/tools/ivra-invoke.exe")

USER_STEAM = r"HKCU\Software\Valve\Steam"
MACHINE_STEAM = r"HKLM\SOFTWARE\WOW6432Node\Valve\Steam"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"


class Prefix:
    """A fresh Wine prefix, booted, without a display; removed by `close`."""

    def __init__(self):
        self.path = Path(tempfile.mkdtemp(prefix="ivra-wine-"))
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update(WINEPREFIX=str(self.path), WINEDEBUG="-all", WINEARCH="win64",
                        WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d")
        self.wine([ "wineboot", "--init"])
        users = [p for p in (self.path / "drive_c" / "users").iterdir()
                 if p.name.lower() != "public"]
        assert len(users) == 1, users
        self.user = users[0]

    def run(self, argv, timeout):
        """Runs `argv` to its end; its output goes through files, since Wine's helper processes
        started meanwhile may keep a pipe open long after the program has ended."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            p = subprocess.run(argv, env=self.env, stdout=out, stderr=err, timeout=timeout)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(argv, p.returncode,
                                               out.read().decode("utf-8", "replace"),
                                               err.read().decode("utf-8", "replace"))

    def wine(self, argv, timeout=120, check=True):
        p = self.run([WINE, *argv], timeout)
        if check and p.returncode != 0:
            raise subprocess.CalledProcessError(p.returncode, p.args, p.stdout, p.stderr)
        return p

    def native(self, windows_path):
        """The host path of a path on drive C: of the prefix."""
        drive, _, rest = windows_path.partition(":")
        assert drive.upper() == "C", windows_path
        return self.path / "drive_c" / Path(*[p for p in rest.replace("\\", "/").split("/") if p])

    @property
    def app_data(self):
        return self.user / "AppData" / "Roaming" / "app.ivra.desktop"

    @property
    def log_file(self):
        return self.user / "AppData" / "Local" / "app.ivra.desktop" / "logs" / "ivra.log"

    def reg_add(self, key, name, data, kind="REG_SZ"):
        self.wine(["reg", "add", key, "/v", name, "/t", kind, "/d", data, "/f"])

    def reg_delete(self, key):
        self.wine(["reg", "delete", key, "/f"], check=False)

    def reg_query(self, key, name):
        """The value's data as `reg query` shows it, or None."""
        p = self.wine(["reg", "query", key, "/v", name], check=False)
        if p.returncode != 0:
            return None
        for line in p.stdout.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[0] == name:
                return parts[2]
        return None

    def settings(self, **values):
        self.app_data.mkdir(parents=True, exist_ok=True)
        (self.app_data / "settings.json").write_text(json.dumps(values, indent=2))

    def reset(self):
        """Forgets the program's data and every Steam registry value."""
        shutil.rmtree(self.app_data, ignore_errors=True)
        shutil.rmtree(self.log_file.parent.parent, ignore_errors=True)
        self.reg_delete(USER_STEAM)
        self.reg_delete(MACHINE_STEAM)

    def command(self, command, args=None):
        return [WINE, INVOKE, command] + ([json.dumps(args, ensure_ascii=False)]
                                          if args is not None else [])

    def invoke(self, command, args=None, timeout=300):
        p = self.run(self.command(command, args), timeout)
        return Answer(p.returncode, p.stdout, p.stderr)

    def close(self):
        subprocess.run([str(Path(WINE).parent / "wineserver"), "-k"], env=self.env, check=False,
                       capture_output=True)
        shutil.rmtree(self.path, ignore_errors=True)


class Program:
    """A program running in the prefix from `windows_path` (a copy of Wine's cmd.exe waiting on
    its input), so that a process of that name and image path runs: "steam.exe" makes Steam run,
    one inside a game folder the game."""

    def __init__(self, prefix, windows_path):
        path = prefix.native(windows_path)
        path.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(prefix.path / "drive_c" / "windows" / "system32" / "cmd.exe", path)
        self.proc = subprocess.Popen([WINE, windows_path, "/k"], env=prefix.env,
                                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def snapshot(folder):
    """Every folder, and every file's bytes and last-write second, below `folder`."""
    folder = Path(folder)
    dirs, files = set(), {}
    for root, dirnames, filenames in os.walk(folder):
        for d in dirnames:
            dirs.add(os.path.relpath(os.path.join(root, d), folder))
        for f in filenames:
            path = os.path.join(root, f)
            files[os.path.relpath(path, folder)] = (Path(path).read_bytes(),
                                                    int(os.stat(path).st_mtime))
    return dirs, files


APP = 440
# Steam writes its folder with "/" and in lower case; the folder holds non-ASCII too.
STEAM_WINDOWS = "C:\\Jeux vidéo\\Steam"
STEAM_REGISTRY = "c:/jeux vidéo/steam"
INSTALL_DIR = "Jeu été ゲーム"
ARCHIVE_WINDOWS = "C:\\Archives Ivra"
GAME = {"appid": APP, "name": "Le Jeu — ゲーム", "installdir": INSTALL_DIR, "last_played": 1700000000,
        "dirs": ["sauvegardes/vide", "空のフォルダ"],
        "files": [{"path": "données/été.txt", "text": "Ça marche : été, œuvre, naïve.\n",
                   "mtime": 1_600_000_000},
                  {"path": "ゲーム/セーブ.dat", "size": 70_000, "compressible": False,
                   "mtime": 1_650_000_000},
                  {"path": "Ça va.bin", "size": 3_000_000, "compressible": False},
                  {"path": "vide.txt", "size": 0}],
        "file_count": 60, "file_size": 3000}


class SteamPrefix:
    """A prefix with a Steam folder on drive C: holding one game with French and Japanese names,
    a cover in Steam's cache, and an archive folder chosen in the settings. The registry names
    the Steam folder only when `register` is called."""

    def __init__(self, prefix, game=None):
        self.prefix = prefix
        self.steam = prefix.native(STEAM_WINDOWS)
        self.folder = self.steam / "steamapps" / "common" / INSTALL_DIR
        self.manifest = self.steam / "steamapps" / f"appmanifest_{APP}.acf"
        self.archive = prefix.native(ARCHIVE_WINDOWS)
        shutil.rmtree(self.steam.parent, ignore_errors=True)
        shutil.rmtree(self.archive, ignore_errors=True)
        (self.steam / "steamapps").mkdir(parents=True)
        self.archive.mkdir(parents=True)
        steamfix.write_library_folders(self.steam, [STEAM_WINDOWS])
        game = game or GAME
        steamfix.write_manifest(self.steam, game)
        steamfix.write_game_files(self.folder, game)
        self.cover = steamfix.write_cover(self.steam, APP, "app")
        prefix.settings(archive_dir=ARCHIVE_WINDOWS)
        self.original = snapshot(self.folder)
        self.original_manifest = self.manifest.read_bytes()

    def register(self, value=STEAM_REGISTRY):
        self.prefix.reg_add(USER_STEAM, "SteamPath", value)

    def sleep_args(self):
        return {"appId": APP, "library": STEAM_WINDOWS, "sizeBytes": 1}

    def is_installed_identical(self):
        return (self.folder.is_dir() and self.manifest.is_file()
                and snapshot(self.folder) == self.original
                and self.manifest.read_bytes() == self.original_manifest)
