"""ivra-invoke.exe under Wine, beside test_invoke_wine.py: Steam found through the registry in
the candidates' order with its text as read, the library scanned with its cover and Steam's own
folder counted once, start with Windows as the Run entry, a running game refused, and the
system drive left out of the archive drives."""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from winebb import (APP, INSTALL_DIR, MACHINE_STEAM, RUN_KEY, STEAM_REGISTRY,  # noqa: E402
                    STEAM_WINDOWS, USER_STEAM, Prefix, Program, SteamPrefix, snapshot)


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


class Sleep(WineTest):
    def test_a_running_game_is_not_put_to_sleep(self):
        g = SteamPrefix(self.prefix)
        g.register()
        game = Program(self.prefix, STEAM_WINDOWS + "\\steamapps\\common\\" + INSTALL_DIR
                       + "\\bin\\jeu.exe")
        self.addCleanup(game.stop)
        g.original = snapshot(g.folder)  # the running program is part of the game now
        answer = self.prefix.invoke("sleep_game", g.sleep_args())
        self.assertEqual(answer.value["code"], "game_running", answer)
        game.stop()
        self.assertTrue(g.is_installed_identical())


if __name__ == "__main__":
    unittest.main()
