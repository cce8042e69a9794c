import json
import os
import shutil
import sqlite3
import subprocess
import threading
import time
import unittest

from ivra_bb import INVOKE, HomeTest

DAY = 86400


class History(HomeTest):
    def test_fresh_home_answers_an_empty_history(self):
        a = self.home.invoke("get_history", {"limit": 30})
        self.assertEqual((a.exit_code, a.kind, a.value), (0, "ok", []))
        self.assertTrue((self.home.config / "journal.db").is_file())

    def test_bad_limits_are_rejected_by_name(self):
        for limit in (-1, 1.5, 4294967296, "30"):
            a = self.home.invoke("get_history", {"limit": limit})
            self.assertEqual((a.exit_code, a.kind), (1, "err"), limit)
            self.assertIsInstance(a.value, str)
            self.assertIn("`limit`", a.value)
            self.assertIn("`get_history`", a.value)

    def test_start_prunes_old_closed_rows_and_history_reads_the_rest(self):
        self.assertTrue(self.home.invoke("get_history", {"limit": 30}).ok)
        now = int(time.time())
        db = sqlite3.connect(self.home.config / "journal.db")
        rows = [
            ("sleep", 220, now - 200 * DAY, None, "running", None),
            ("wake", 570, now - 91 * DAY, now - 91 * DAY, "done", None),
            ("sleep", 10, now - DAY, now - DAY, "failed", '{"code":"already_asleep","args":{}}'),
        ]
        db.executemany(
            "INSERT INTO operations (action, app_id, name, library, install_dir, archive_dir,"
            " size_bytes, started_at, finished_at, status, message)"
            " VALUES (?, ?, 'Game', '/lib', 'Game', '/arch', 5, ?, ?, ?, ?)", rows)
        db.commit()
        db.close()

        a = self.home.invoke("get_history", {"limit": 30})
        self.assertTrue(a.ok, a)
        self.assertEqual([(r["id"], r["status"]) for r in a.value], [(3, "failed"), (1, "running")])
        self.assertEqual(list(a.value[0]), ["id", "action", "app_id", "name", "library",
                                            "install_dir", "archive_dir", "size_bytes",
                                            "started_at", "finished_at", "status", "message"])
        self.assertEqual(a.value[0]["message"], '{"code":"already_asleep","args":{}}')
        log = self.home.log_file.read_text().splitlines()
        forgot = [l for l in log if "forgot" in l]
        self.assertEqual(len(forgot), 1)
        self.assertTrue(forgot[0].endswith("[ivra_lib][INFO] forgot 1 operations older than 90 days"))

    def test_a_journal_that_is_not_a_database_stops_the_start(self):
        self.home.config.mkdir(parents=True)
        (self.home.config / "journal.db").write_bytes(b"not a database" * 512)
        a = self.home.invoke("app_info")
        self.assertEqual((a.exit_code, a.kind), (2, "err"))
        self.assertEqual(a.value["code"], "history_unavailable")
        self.assertIn("detail", a.value["args"])
        lines = self.home.log_file.read_text().splitlines()
        self.assertTrue(lines[-1].endswith("[ivra_lib][INFO] Ivra 0.1.0-beta.8 starting"))


class StartAtLogin(HomeTest):
    def test_on_off_and_query_through_the_autostart_entry(self):
        # A program folder with a blank in its name: the Exec line must quote it.
        folder = self.home.path / "my programs"
        folder.mkdir()
        program = folder / "ivra-invoke"
        shutil.copy(INVOKE, program)
        entry = self.home.path / ".config" / "autostart" / "app.ivra.desktop.desktop"

        def run(command, args=None):
            cmd = [str(program), command] + ([json.dumps(args)] if args is not None else [])
            p = subprocess.run(cmd, env=self.home.env, capture_output=True, text=True, timeout=60)
            kind, _, text = p.stdout.strip().partition(" ")
            return kind, json.loads(text)

        self.assertEqual(run("get_preferences")[1]["start_with_windows"], False)
        kind, view = run("update_preferences", {"patch": {"start_with_windows": True}})
        self.assertEqual((kind, view["start_with_windows"]), ("ok", True))
        exec_lines = [l for l in entry.read_text().splitlines() if l.startswith("Exec=")]
        self.assertEqual(exec_lines, [f'Exec="{program}" --hidden'])
        self.assertEqual(run("get_preferences")[1]["start_with_windows"], True)

        kind, view = run("update_preferences", {"patch": {"start_with_windows": False}})
        self.assertEqual((kind, view["start_with_windows"]), ("ok", False))
        self.assertFalse(entry.exists())
        self.assertEqual(run("get_preferences")[1]["start_with_windows"], False)


class Profile(HomeTest):
    def settings(self):
        return json.loads((self.home.config / "settings.json").read_text())

    def test_avatar_and_sign_out_keep_every_other_setting(self):
        others = {
            "archive_dir": "/mnt/games/Ivra",
            "drive_speeds": {"/mnt/games|1000": {"read_bytes_per_sec": 1,
                                                 "write_bytes_per_sec": 2, "measured_at": 3}},
            "minimize_to_tray": True,
            "notifications": False,
            "compression": "smallest",
        }
        self.home.settings(**others)
        picture = self.home.path / "Me.PNG"
        picture.write_bytes(b"\x89PNG" + b"x" * 100)
        a = self.home.invoke("set_avatar", {"source": str(picture)})
        self.assertTrue(a.ok, a)
        copy = a.value["profile"]["avatar"]
        self.assertRegex(os.path.basename(copy), r"^avatar-\d{13}\.png$")
        self.assertEqual(os.path.dirname(copy), str(self.home.config))
        with open(copy, "rb") as f:
            self.assertEqual(f.read(), picture.read_bytes())
        self.assertIn(f"asset-scope allow-file {copy}", a.stderr)

        self.assertTrue(self.home.invoke("set_profile", {"name": " Ada ", "email": "a@b"}).ok)
        b = self.home.invoke("sign_out")
        self.assertEqual((b.exit_code, b.value), (0, None))
        s = self.settings()
        self.assertEqual(s["profile"], {"name": "", "email": "", "avatar": None})
        self.assertEqual({k: v for k, v in s.items() if k != "profile"}, others)
        self.assertFalse(os.path.exists(copy))
        self.assertTrue(self.home.log_file.read_text().rstrip().endswith(
            "[ivra_lib::preferences][INFO] signed out"))

    def test_start_readmits_a_picture_or_forgets_a_missing_one(self):
        kept = self.home.config / "avatar-1.png"
        self.home.settings(profile={"name": "Ada", "email": "", "avatar": str(kept)},
                           compression="fast")
        kept.write_bytes(b"png")
        a = self.home.invoke("app_info")
        self.assertIn(f"asset-scope allow-file {kept}", a.stderr)
        self.assertEqual(self.settings()["profile"]["avatar"], str(kept))

        kept.unlink()
        a = self.home.invoke("app_info")
        self.assertNotIn("asset-scope", a.stderr)
        s = self.settings()
        self.assertEqual(s["profile"], {"name": "Ada", "email": "", "avatar": None})
        self.assertEqual(s["compression"], "fast")


class SettingsFile(HomeTest):
    def test_two_processes_saving_at_once_never_lose_the_archive_folder(self):
        self.home.settings(archive_dir="/mnt/games/Ivra", compression="smallest")
        failures = []

        def saver(switch):
            for i in range(300):
                a = self.home.invoke("update_preferences", {"patch": {switch: i % 2 == 0}})
                if not a.ok:
                    failures.append(a)

        threads = [threading.Thread(target=saver, args=(s,))
                   for s in ("minimize_to_tray", "notifications")]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(failures, [])
        s = json.loads((self.home.config / "settings.json").read_text())
        self.assertEqual((s["archive_dir"], s["compression"]), ("/mnt/games/Ivra", "smallest"))
        # No temporary file is left; the lock file stays beside the settings.
        self.assertEqual(sorted(p.name for p in self.home.config.iterdir()
                                if p.name.startswith("settings")),
                         ["settings.json", "settings.json.lock"])

    def test_processes_changing_different_settings_at_once_keep_every_change(self):
        folders = [self.home.path / "archive-a", self.home.path / "archive-b"]
        for f in folders:
            f.mkdir()
        for round_ in range(40):
            on = round_ % 2 == 0
            changes = [("update_preferences", {"patch": {"notifications": on}}),
                       ("update_preferences", {"patch": {"minimize_to_tray": on}}),
                       ("set_profile", {"name": f"round {round_}", "email": ""}),
                       ("set_archive_dir", {"path": str(folders[round_ % 2])})]
            procs = [self.home.start(command, args) for command, args in changes]
            answers = [self.home.finish(p) for p in procs]
            self.assertTrue(all(a.ok for a in answers), answers)
            s = json.loads((self.home.config / "settings.json").read_text())
            self.assertEqual((s["notifications"], s["minimize_to_tray"], s["profile"]["name"],
                              s["archive_dir"]),
                             (on, on, f"round {round_}", str(folders[round_ % 2])),
                             f"round {round_}")

    def test_a_file_that_cannot_be_used_is_kept_before_the_next_save(self):
        self.home.config.mkdir(parents=True)
        bad = '{"archive_dir": "/mnt/games/Ivra", "compression": "ultra"}'
        (self.home.config / "settings.json").write_text(bad)
        a = self.home.invoke("get_preferences")
        self.assertEqual(a.value["compression"], "balanced")
        self.assertEqual((self.home.config / "settings.json").read_text(), bad)
        a = self.home.invoke("update_preferences", {"patch": {"notifications": False}})
        self.assertTrue(a.ok, a)
        self.assertEqual((self.home.config / "settings.json.bad").read_text(), bad)
        self.assertFalse(json.loads((self.home.config / "settings.json").read_text())[
            "notifications"])
        kept = [l for l in self.home.log_file.read_text().splitlines() if "settings.json" in l]
        self.assertEqual(len(kept), 1, kept)
        self.assertIn("[ivra_lib][WARN]", kept[0])
        self.assertIn("kept as " + str(self.home.config / "settings.json.bad"), kept[0])


if __name__ == "__main__":
    unittest.main()
