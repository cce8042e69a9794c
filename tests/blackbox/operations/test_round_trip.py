"""Sleep then wake through ivra-invoke: the archive folder, the listing, Steam's view and the
history, with the archive folder on its own volume."""

import io
import os
import subprocess
import tarfile
import unittest

import ivra_bb
from opsbb import APP, GameHome, game_spec, snapshot

SCRIPT = "#!/bin/sh\nprintf 'ran %s' \"$1\" > \"$(dirname \"$0\")/ran.txt\"\n"


def scanned_ids(home):
    answer = home.invoke("scan_library")
    assert answer.ok, answer
    return [g["app_id"] for g in answer.value["games"]]


@ivra_bb.needs_root
class RoundTrip(unittest.TestCase):
    def test_sleep_then_wake_gives_back_the_identical_game(self):
        g = GameHome(self)
        self.assertIn(APP, scanned_ids(g.home))

        slept = g.sleep()
        self.assertTrue(slept.ok, slept)
        summary = slept.value
        self.assertEqual(summary["app_id"], APP)
        self.assertEqual(summary["library"], str(g.library))
        self.assertEqual(summary["file_count"], len(g.original[1]))
        self.assertFalse(g.folder.exists())
        self.assertFalse(g.manifest.exists())
        self.assertEqual(sorted(p.name for p in g.game_archive.iterdir()),
                         sorted([f"appmanifest_{APP}.acf", "cover.jpg", "files.json",
                                 "game.tar.zst", "ivra.json"]))
        self.assertEqual((g.game_archive / f"appmanifest_{APP}.acf").read_bytes(),
                         g.original_manifest)
        phases = [e["phase"] for e in slept.events]
        self.assertEqual(sorted(set(phases), key=phases.index),
                         ["archiving", "verifying", "waiting_for_steam", "cleaning"])
        self.assertNotIn(APP, scanned_ids(g.home))

        listed = g.home.invoke("list_sleeping")
        self.assertTrue(listed.ok, listed)
        self.assertEqual(len(listed.value), 1)
        self.assertEqual({k: v for k, v in listed.value[0].items() if k != "cover"}, summary)
        self.assertEqual(listed.value[0]["cover"], str(g.game_archive / "cover.jpg"))
        self.assertIn("asset-scope allow-dir " + str(g.archive), listed.stderr)

        woke = g.wake()
        self.assertTrue(woke.ok, woke)
        self.assertEqual(woke.value, summary)
        self.assertEqual(snapshot(g.folder), g.original)
        self.assertEqual(g.manifest.read_bytes(), g.original_manifest)
        self.assertFalse(g.game_archive.exists())
        self.assertEqual(g.leftovers(), [])
        self.assertEqual([e["phase"] for e in woke.events][-2:], ["cleaning", "cleaning"])
        self.assertIn(APP, scanned_ids(g.home))
        self.assertEqual(g.home.invoke("list_sleeping").value, [])

        rows = g.history()
        self.assertEqual([(r["action"], r["status"]) for r in rows],
                         [("wake", "done"), ("sleep", "done")])
        log = g.home.log_file.read_text()
        self.assertIn(f"sleep {APP} (Team Fortress 2) from {g.library}", log)
        self.assertIn(f"wake {APP} (Team Fortress 2) into {g.library}", log)

    def test_programs_and_scripts_keep_their_execute_bits_and_run_after_the_wake(self):
        g = GameHome(self, game=game_spec(files=[
            {"path": "game.sh", "text": SCRIPT, "mode": 0o755},
            {"path": "bin/game.x86_64", "copy": "/bin/true", "mode": 0o755},
            {"path": "bin/tool", "copy": "/bin/true", "mode": 0o744},
            {"path": "data/level.pak", "size": 5000, "mode": 0o644}], file_count=0))
        self.assertTrue(g.sleep().ok)
        woke = g.wake()
        self.assertTrue(woke.ok, woke)
        self.assertEqual(snapshot(g.folder), g.original)
        modes = {p: os.stat(g.folder / p).st_mode & 0o777
                 for p in ("game.sh", "bin/game.x86_64", "bin/tool", "data/level.pak")}
        umask = os.umask(0)
        os.umask(umask)
        # Each file's own bits; one of the usual 0644 is left as it was made.
        self.assertEqual(modes, {"game.sh": 0o755, "bin/game.x86_64": 0o755,
                                 "bin/tool": 0o744, "data/level.pak": 0o644 & ~umask})
        subprocess.run([str(g.folder / "game.sh"), "woken"], check=True, timeout=10)
        self.assertEqual((g.folder / "ran.txt").read_text(), "ran woken")
        subprocess.run([str(g.folder / "bin" / "game.x86_64")], check=True, timeout=10)

    def test_private_and_read_only_files_and_folders_keep_their_modes(self):
        files = {"save/profile.cfg": 0o600, "data/base.pak": 0o444, "bin/run.sh": 0o755,
                 "locked/inside.txt": 0o640}
        folders = {"save": 0o700, "locked": 0o500}
        g = GameHome(self, game=game_spec(files=[
            {"path": p, "size": 100, "mode": m} for p, m in files.items()], file_count=0))
        for folder, mode in folders.items():
            (g.folder / folder).chmod(mode)
        os.chmod(g.folder / "bin" / "run.sh", 0o4755)  # setuid is never archived
        slept = g.sleep()
        self.assertTrue(slept.ok, slept)
        # The headers carry the bits, as tar tools read them.
        data = subprocess.run(["zstd", "-dc", str(g.game_archive / "game.tar.zst")],
                              capture_output=True, check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            headers = {m.name: m.mode for m in archive}
        self.assertEqual({p: headers[p] for p in files}, files)
        self.assertEqual({p: headers[p] for p in folders}, folders)
        woke = g.wake()
        self.assertTrue(woke.ok, woke)
        got = {p: os.stat(g.folder / p).st_mode & 0o7777 for p in list(files) + list(folders)}
        self.assertEqual(got, {**files, **folders})
        (g.folder / "locked").chmod(0o755)

    def test_a_library_in_another_letter_case_is_stored_as_steam_spells_it(self):
        g = GameHome(self)
        args = g.sleep_args()
        args["library"] = str(g.library).upper()
        answer = g.home.invoke("sleep_game", args)
        # Linux paths differ by case, but Steam's list is matched ignoring ASCII case.
        self.assertTrue(answer.ok, answer)
        self.assertEqual(answer.value["library"], str(g.library))
        self.assertEqual(g.history()[0]["library"], str(g.library))


if __name__ == "__main__":
    unittest.main()
