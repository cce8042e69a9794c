"""ivra-invoke.exe under Wine: the build names Windows, Steam is found through the registry, the
library is scanned with its covers, a game with French and Japanese names sleeps and wakes byte
for byte, a cancel and a killed wake end whole, and the drives are Windows drives."""

import json
import time
import unittest

from winebb import (APP, ARCHIVE_WINDOWS, INSTALL_DIR, INVOKE, MACHINE_STEAM, RUN_KEY,
                    STEAM_REGISTRY, STEAM_WINDOWS, USER_STEAM, Prefix, Program, SteamPrefix,
                    read_until, snapshot)


class WineTest(unittest.TestCase):
    """One Wine prefix for the class (booting one takes seconds); each test starts from no
    program data and no Steam registry values."""

    @classmethod
    def setUpClass(cls):
        cls.prefix = Prefix()

    @classmethod
    def tearDownClass(cls):
        cls.prefix.close()

    def setUp(self):
        self.prefix.reset()


class AppAndSteam(WineTest):
    def test_app_info_names_the_windows_build(self):
        answer = self.prefix.invoke("app_info")
        self.assertTrue(answer.ok, answer)
        self.assertEqual(answer.value["os"], "windows x86_64")

    def test_steam_is_found_through_the_registry_in_order(self):
        g = SteamPrefix(self.prefix)
        missing = "C:\\Steam that was moved"
        # (SteamPath, InstallPath, the folder found: its text as the registry holds it)
        cases = [
            (None, None, None),
            (STEAM_REGISTRY, None, STEAM_REGISTRY),
            (missing, STEAM_WINDOWS, STEAM_WINDOWS),
            (STEAM_REGISTRY, "C:\\Other", STEAM_REGISTRY),
            (missing, None, None),
        ]
        for user, machine, found in cases:
            with self.subTest(user=user, machine=machine):
                self.prefix.reg_delete(USER_STEAM)
                self.prefix.reg_delete(MACHINE_STEAM)
                if user:
                    self.prefix.reg_add(USER_STEAM, "SteamPath", user)
                if machine:
                    self.prefix.reg_add(MACHINE_STEAM, "InstallPath", machine)
                answer = self.prefix.invoke("scan_library")
                if found is None:
                    self.assertFalse(answer.ok, answer)
                    self.assertEqual(answer.value["code"], "steam_not_installed")
                else:
                    self.assertTrue(answer.ok, answer)
                    self.assertEqual(answer.value["steam_path"], found)
                    self.assertEqual([g["app_id"] for g in answer.value["games"]], [APP])
        # A value of another type is skipped for the next candidate.
        self.prefix.reg_delete(USER_STEAM)
        self.prefix.reg_add(USER_STEAM, "SteamPath", "1", kind="REG_DWORD")
        self.prefix.reg_add(MACHINE_STEAM, "InstallPath", STEAM_WINDOWS)
        self.assertEqual(self.prefix.invoke("scan_library").value["steam_path"], STEAM_WINDOWS)

    def test_the_scan_lists_the_game_with_its_cover_and_steam_counts_once(self):
        g = SteamPrefix(self.prefix)
        g.register()
        answer = self.prefix.invoke("scan_library")
        self.assertTrue(answer.ok, answer)
        # Steam's list names its own folder in another spelling: one library, not two.
        self.assertEqual(answer.value["libraries"], [{"path": STEAM_WINDOWS, "online": True}])
        [game] = answer.value["games"]
        self.assertEqual(game["name"], "Le Jeu — ゲーム")
        self.assertEqual(game["library"], STEAM_WINDOWS)
        self.assertEqual(game["install_path"], STEAM_WINDOWS + "\\steamapps\\common\\" + INSTALL_DIR)
        self.assertEqual(game["state"], "ready")
        self.assertEqual(game["size_bytes"], sum(len(b) for b, _ in g.original[1].values()))
        # The cover in Steam's cache, under the Steam folder as the registry spells it.
        self.assertEqual(game["cover"],
                         STEAM_REGISTRY + "\\appcache\\librarycache\\440\\library_600x900.jpg")
        self.assertEqual(str(self.prefix.native(game["cover"])).lower(), str(g.cover).lower())
        self.assertIn("asset-scope allow-dir " + STEAM_REGISTRY + "\\appcache\\librarycache",
                      answer.stderr)

    def test_start_with_windows_is_the_run_entry_with_hidden(self):
        on = self.prefix.invoke("update_preferences", {"patch": {"start_with_windows": True}})
        self.assertTrue(on.ok, on)
        value = self.prefix.reg_query(RUN_KEY, "Ivra")
        self.assertIsNotNone(value)
        self.assertTrue(value.startswith('"') and value.endswith('ivra-invoke.exe" --hidden'),
                        value)
        off = self.prefix.invoke("update_preferences", {"patch": {"start_with_windows": False}})
        self.assertTrue(off.ok, off)
        self.assertIsNone(self.prefix.reg_query(RUN_KEY, "Ivra"))


class Drives(WineTest):
    def test_the_drives_are_windows_drives_without_the_system_drive(self):
        g = SteamPrefix(self.prefix)
        g.register()
        main = self.prefix.invoke("main_drive")
        self.assertTrue(main.ok, main)
        self.assertEqual(main.value["root"], "C:\\")
        self.assertGreater(main.value["total_bytes"], 0)
        self.assertLessEqual(main.value["free_bytes"], main.value["total_bytes"])
        listed = self.prefix.invoke("list_archive_drives")
        self.assertTrue(listed.ok, listed)
        roots = [d["root"] for d in listed.value]
        # Wine maps Z: to the host's root: a fixed drive like any other.
        self.assertIn("Z:\\", roots)
        self.assertNotIn("C:\\", roots, "the system drive is left out")
        for drive in listed.value:
            self.assertRegex(drive["root"], r"^[A-Z]:\\$")
            self.assertFalse(drive["removable"])
            self.assertGreater(drive["total_bytes"], 0)


class SleepAndWake(WineTest):
    def test_a_sleep_then_a_wake_gives_back_every_file_byte_for_byte(self):
        g = SteamPrefix(self.prefix)
        g.register()
        slept = self.prefix.invoke("sleep_game", g.sleep_args())
        self.assertTrue(slept.ok, slept)
        self.assertEqual(slept.value["file_count"], len(g.original[1]))
        self.assertTrue(g.is_asleep())
        self.assertEqual(sorted(p.name for p in g.game_archive.iterdir()),
                         sorted([f"appmanifest_{APP}.acf", "cover.jpg", "files.json",
                                 "game.tar.zst", "ivra.json"]))
        # The names in the archive's list are the games' own, in UTF-8.
        listed = json.loads((g.game_archive / "files.json").read_text(encoding="utf-8"))
        self.assertIn("données/été.txt", json.dumps(listed, ensure_ascii=False))
        sleeping = self.prefix.invoke("list_sleeping")
        self.assertEqual([s["app_id"] for s in sleeping.value], [APP])
        self.assertEqual(sleeping.value[0]["cover"], ARCHIVE_WINDOWS + "\\440\\cover.jpg")

        woke = self.prefix.invoke("wake_game", {"appId": APP})
        self.assertTrue(woke.ok, woke)
        self.assertEqual(snapshot(g.folder), g.original)
        self.assertEqual(g.manifest.read_bytes(), g.original_manifest)
        self.assertFalse(g.game_archive.exists())
        history = self.prefix.invoke("get_history", {"limit": 10}).value
        self.assertEqual([(r["action"], r["status"]) for r in history],
                         [("wake", "done"), ("sleep", "done")])
        self.assertIn(f"wake {APP} (Le Jeu — ゲーム) into {STEAM_WINDOWS}",
                      self.prefix.log_file.read_text(encoding="utf-8"))

    def steam_runs(self):
        steam = Program(self.prefix, "C:\\Program Files\\Valve\\steam.exe")
        self.addCleanup(steam.stop)
        return steam

    def test_a_running_game_is_not_put_to_sleep(self):
        g = SteamPrefix(self.prefix)
        g.register()
        game = Program(self.prefix, STEAM_WINDOWS + "\\steamapps\\common\\" + INSTALL_DIR
                       + "\\bin\\jeu.exe")
        self.addCleanup(game.stop)
        g.original = snapshot(g.folder)
        read_until_running = self.prefix.invoke("sleep_game", g.sleep_args())
        self.assertEqual(read_until_running.value["code"], "game_running", read_until_running)
        game.stop()
        self.assertTrue(g.is_installed_identical())

    def test_a_sleep_cancelled_while_steam_runs_leaves_the_game_installed(self):
        g = SteamPrefix(self.prefix)
        g.register()
        steam = self.steam_runs()
        proc = self.prefix.start("sleep_game", g.sleep_args())
        _, pid = read_until(proc, lambda events, pid: any(e["phase"] == "waiting_for_steam"
                                                          for e in events))
        self.assertIsNotNone(pid, "ivra-invoke told no process id")
        sent = self.prefix.wine([INVOKE, "--cancel", str(pid)], check=False)
        self.assertEqual(sent.returncode, 0, sent.stderr)
        # Under Wine the wait now and then sees the cancel only once the stand-in Steam has
        # ended; the cancel still counts first then.
        time.sleep(2)
        steam.stop()
        answer = self.prefix.finish(proc, timeout=120)
        self.assertEqual(answer.value, {"code": "cancelled", "args": {}}, answer)
        self.assertTrue(g.is_installed_identical())
        self.assertFalse(g.game_archive.exists())
        self.assertEqual(g.running_rows(), [])
        self.assertNotEqual(self.prefix.wine([INVOKE, "--cancel", str(pid)], check=False)
                            .returncode, 0, "no such ivra-invoke any more")

    def test_a_killed_wake_is_recovered_at_the_next_run(self):
        g = SteamPrefix(self.prefix)
        g.register()
        # (phase whose n-th event is awaited, n, Steam runs meanwhile): early in the extraction,
        # and with the game extracted, waiting for Steam to close before it moves into place.
        for phase, nth, steam_runs in (("extracting", 1, False), ("waiting_for_steam", 1, True)):
            with self.subTest(phase=phase):
                slept = self.prefix.invoke("sleep_game", g.sleep_args())
                self.assertTrue(slept.ok, slept)
                steam = self.steam_runs() if steam_runs else None
                proc = self.prefix.start("wake_game", {"appId": APP})
                events, _ = read_until(proc, lambda events, pid: sum(
                    e["phase"] == phase for e in events) >= nth)
                self.assertEqual(sum(e["phase"] == phase for e in events), nth, events)
                proc.kill()
                proc.communicate()
                if steam:
                    steam.stop()
                self.assertNotEqual(g.running_rows(), [], "the killed wake left its row open")
                recovered = self.prefix.invoke("recover_interrupted")
                self.assertTrue(recovered.ok, recovered)
                self.assertEqual(recovered.value["pending"], [])
                self.assertEqual(g.running_rows(), [])
                installed, asleep = g.is_installed_identical(), g.is_asleep()
                self.assertNotEqual(installed, asleep, f"installed={installed} asleep={asleep}")
                if asleep:
                    woke = self.prefix.invoke("wake_game", {"appId": APP})
                    self.assertTrue(woke.ok, woke)
                self.assertTrue(g.is_installed_identical())
                self.assertFalse(g.game_archive.exists())

if __name__ == "__main__":
    unittest.main()
