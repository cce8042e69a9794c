"""ivra-invoke.exe under Wine: the Windows build's commands on the Windows platform. Run by
scripts/test-windows, which gives the Wine loader (IVRA_WINE), the program (IVRA_INVOKE_EXE) and
a fresh prefix (WINEPREFIX)."""
import hashlib
import json
import os
import subprocess
import unittest
from pathlib import Path

WINE = os.environ.get("IVRA_WINE", "")
INVOKE = os.environ.get("IVRA_INVOKE_EXE", "")
PREFIX = Path(os.environ.get("WINEPREFIX", "/nonexistent"))
DRIVE_C = PREFIX / "drive_c"

STEAM = "Jeux\\St\u00e9am \u65e5\u672c"  # below C:\, a name in French and Japanese
GAME_DIR = "Caf\u00e9 \u30b2\u30fc\u30e0"
FILES = {
    "\u00e9t\u00e9.txt": b"summer",
    "Sauvegardes/\u00c9cole \u0153uvre.sav": bytes(range(256)) * 300,
    "\u30c7\u30fc\u30bf/\u8a2d\u5b9a.ini": "[\u8a2d\u5b9a]".encode(),
    "\U0001f3ae/\U0001f600 save.dat": b"\0\1\2",
}


def windows(path):
    return "C:\\" + path


def host(path):
    return DRIVE_C / path.replace("\\", "/")


def user_folder():
    users = [p for p in (DRIVE_C / "users").iterdir() if p.name != "Public"]
    return users[0]


def invoke(command, args=None):
    argv = [WINE, INVOKE, command] + ([json.dumps(args)] if args is not None else [])
    done = subprocess.run(argv, capture_output=True, timeout=300)
    out = done.stdout.decode("utf-8").strip().splitlines()
    last = out[-1] if out else ""
    status, _, payload = last.partition(" ")
    return status, json.loads(payload) if payload else None, done


def tree(root):
    out = {}
    for path in sorted(root.rglob("*")):
        rel = path.relative_to(root).as_posix()
        out[rel] = "dir" if path.is_dir() else hashlib.sha256(path.read_bytes()).hexdigest()
    return out


@unittest.skipUnless(WINE and INVOKE, "run by scripts/test-windows")
class InvokeUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        steam = host(STEAM)
        (steam / "steamapps" / "common").mkdir(parents=True, exist_ok=True)
        quoted = windows(STEAM).replace("\\", "\\\\")
        (steam / "steamapps" / "libraryfolders.vdf").write_text(
            '"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"' + quoted + '"\n\t}\n}\n',
            encoding="utf-8")
        (steam / "steamapps" / "appmanifest_70.acf").write_text(
            '"AppState"\n{\n\t"appid"\t\t"70"\n\t"name"\t\t"Caf\u00e9"\n\t"installdir"\t\t"'
            + GAME_DIR + '"\n\t"StateFlags"\t\t"4"\n}\n', encoding="utf-8")
        game = steam / "steamapps" / "common" / GAME_DIR
        for rel, data in FILES.items():
            (game / rel).parent.mkdir(parents=True, exist_ok=True)
            (game / rel).write_bytes(data)
        cls.game = game
        # Steam is known only through the registry.
        subprocess.run([WINE, "reg", "add", "HKCU\\Software\\Valve\\Steam", "/v", "SteamPath",
                        "/d", windows(STEAM).replace("\\", "/"), "/f"],
                       check=True, capture_output=True, timeout=120)
        host("Archive\\Ivra").mkdir(parents=True, exist_ok=True)
        app_data = user_folder() / "AppData" / "Roaming" / "app.ivra.desktop"
        app_data.mkdir(parents=True, exist_ok=True)
        (app_data / "settings.json").write_text(
            json.dumps({"archive_dir": windows("Archive\\Ivra")}), encoding="utf-8")

    def test_app_info_names_windows(self):
        status, value, done = invoke("app_info")
        self.assertEqual(status, "ok", done.stderr)
        self.assertEqual(value["os"], "windows x86_64")

    def test_the_drives_are_drive_letters(self):
        # Steam's drive is C: (the main drive); the others are offered for archives.
        status, main, done = invoke("main_drive")
        self.assertEqual(status, "ok", done.stderr)
        self.assertEqual(main["root"], "C:\\")
        self.assertGreater(main["total_bytes"], 0)
        status, drives, done = invoke("list_archive_drives")
        self.assertEqual(status, "ok", done.stderr)
        for d in drives:
            self.assertRegex(d["root"], r"^[A-Z]:\\$")

    def test_sleep_then_wake_gives_back_every_file(self):
        before = tree(self.game)
        self.assertEqual(len([k for k, v in before.items() if v != "dir"]), len(FILES))
        status, scan, done = invoke("scan_library")
        self.assertEqual(status, "ok", done.stderr)
        games = [g for g in scan["games"] if g["app_id"] == 70]
        self.assertEqual(len(games), 1, scan)
        self.assertEqual(games[0]["name"], "Caf\u00e9")

        status, value, done = invoke(
            "sleep_game", {"appId": 70, "library": games[0]["library"], "sizeBytes": 1})
        self.assertEqual(status, "ok", (value, done.stderr))
        self.assertFalse(self.game.exists())
        self.assertTrue((host("Archive\\Ivra") / "70" / "game.tar.zst").is_file())

        status, value, done = invoke("wake_game", {"appId": 70})
        self.assertEqual(status, "ok", (value, done.stderr))
        self.assertEqual(tree(self.game), before)


def start(command, args):
    return subprocess.Popen([WINE, INVOKE, command, json.dumps(args)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, encoding="utf-8")


def kill_at(proc, phase, nth):
    """Kills `proc` once it has told the `nth` event of `phase` (or has ended), and waits for
    Wine to have let it go."""
    seen = 0
    for line in proc.stderr:
        if line.startswith("event ") and json.loads(line.split(" ", 2)[2]).get("phase") == phase:
            seen += 1
            if seen >= nth:
                break
    proc.kill()
    proc.communicate()
    subprocess.run([str(Path(WINE).parent / "wineserver"), "-w"], timeout=60)


@unittest.skipUnless(WINE and INVOKE, "run by scripts/test-windows")
class KilledUnderWine(unittest.TestCase):
    """A sleep or a wake killed midway, then the recovery at the next run: the game ends either
    installed as it was or asleep with its archive, never between."""

    APP = 80
    DIR = "Tué 途中"

    @classmethod
    def setUpClass(cls):
        InvokeUnderWine.setUpClass()
        steamapps = host(STEAM) / "steamapps"
        (steamapps / f"appmanifest_{cls.APP}.acf").write_text(
            f'"AppState"\n{{\n\t"appid"\t\t"{cls.APP}"\n\t"name"\t\t"Tué"\n'
            f'\t"installdir"\t\t"{cls.DIR}"\n\t"StateFlags"\t\t"4"\n}}\n', encoding="utf-8")
        cls.game = steamapps / "common" / cls.DIR
        for i in range(8):
            part = cls.game / f"données {i}" / f"ファイル{i}.bin"
            part.parent.mkdir(parents=True, exist_ok=True)
            part.write_bytes(os.urandom(4 << 20))
        cls.before = tree(cls.game)
        status, scan, _ = invoke("scan_library")
        cls.library = [g for g in scan["games"] if g["app_id"] == cls.APP][0]["library"]

    def sleep_args(self):
        return {"appId": self.APP, "library": self.library, "sizeBytes": 1}

    def recover_and_settle(self, moment):
        status, value, done = invoke("recover_interrupted")
        self.assertEqual(status, "ok", (moment, value, done.stderr))
        self.assertEqual(value["pending"], [], moment)
        installed = self.game.exists() and tree(self.game) == self.before
        asleep = not self.game.exists() and (host("Archive\\Ivra") / str(self.APP)).is_dir()
        self.assertNotEqual(installed, asleep, f"{moment}: installed={installed} asleep={asleep}")
        if asleep:
            status, value, done = invoke("wake_game", {"appId": self.APP})
            self.assertEqual(status, "ok", (moment, value, done.stderr))
        self.assertEqual(tree(self.game), self.before, moment)

    def test_a_killed_sleep_or_wake_is_recovered(self):
        for action, phase, nth in [("sleep", "archiving", 2), ("sleep", "verifying", 1),
                                   ("wake", "extracting", 1), ("wake", "extracting", 4),
                                   ("wake", "waiting_for_steam", 1)]:
            moment = (action, phase, nth)
            with self.subTest(moment=moment):
                if action == "wake":
                    status, value, done = invoke("sleep_game", self.sleep_args())
                    self.assertEqual(status, "ok", (value, done.returncode, done.stderr))
                    kill_at(start("wake_game", {"appId": self.APP}), phase, nth)
                else:
                    kill_at(start("sleep_game", self.sleep_args()), phase, nth)
                self.recover_and_settle(moment)


if __name__ == "__main__":
    unittest.main()
