"""A game left both asleep and installed by an operation that could not finish its removal: a
wake whose archive could not be removed (an immutable archive folder), a sleep that could not
remove all of the game (an immutable file). Once the cause is gone the next recovery ends each
in one state, and it keeps both when what is installed is not what the archive holds."""

import json
import subprocess
import unittest

import ivra_bb
from opsbb import APP, NAME, GameHome, snapshot


def chattr(flag, path):
    subprocess.run(["chattr", flag, str(path)], check=True)


def game_message(code):
    return {"code": code, "args": {"game": NAME}}


@ivra_bb.needs_root
class TwoStates(unittest.TestCase):
    def recover(self, g):
        answer = g.home.invoke("recover_interrupted")
        self.assertTrue(answer.ok, answer)
        return answer.value

    def immutable(self, path):
        chattr("+i", path)
        self.addCleanup(subprocess.run, ["chattr", "-i", str(path)], check=False)

    def wake_keeping_the_archive(self, g):
        self.assertTrue(g.sleep().ok)
        self.immutable(g.game_archive)
        woke = g.wake()
        self.assertEqual(woke.value, {"code": "awake_but_archive_kept", "args": {
            "detail": "Operation not permitted (os error 1)", "path": str(g.game_archive)}})
        self.assertTrue(g.is_installed_identical())

    def sleep_leaving_part(self, g, stuck):
        self.immutable(stuck)
        slept = g.sleep()
        self.assertEqual(slept.value["code"], "archived_but_not_removed", slept)
        self.assertFalse(g.manifest.exists())
        self.assertTrue(stuck.is_file())

    def test_a_wake_whose_archive_could_not_be_removed_ends_awake(self):
        g = GameHome(self)
        self.wake_keeping_the_archive(g)
        # While the cause lasts the recovery says so and changes nothing.
        pending = self.recover(g)["pending"]
        self.assertEqual([m["code"] for m in pending], ["remove_failed"])
        self.assertEqual(pending[0]["args"]["path"], str(g.game_archive))
        chattr("-i", g.game_archive)
        self.assertEqual(self.recover(g), {"resolved": [game_message("recovered_wake_finished")],
                                           "pending": []})
        self.assertFalse(g.game_archive.exists())
        self.assertEqual(g.leftovers(), [])
        self.assertTrue(g.is_installed_identical())
        self.assertEqual(g.home.invoke("list_sleeping").value, [])
        # One state: the game sleeps again.
        self.assertTrue(g.sleep().ok)
        self.assertTrue(g.is_asleep())

    def test_a_kept_archive_stays_when_the_installed_game_differs_from_it(self):
        g = GameHome(self)
        self.wake_keeping_the_archive(g)
        chattr("-i", g.game_archive)
        # Changed at its size: only the digest tells.
        big = g.folder / "tf" / "big.vpk"
        data = bytearray(big.read_bytes())
        data[0] ^= 0xFF
        big.write_bytes(bytes(data))
        installed = snapshot(g.folder)
        archived = (g.game_archive / "game.tar.zst").read_bytes()
        self.assertEqual(self.recover(g), {"resolved": [], "pending": []})
        self.assertEqual(snapshot(g.folder), installed)
        self.assertEqual((g.game_archive / "game.tar.zst").read_bytes(), archived)
        self.assertTrue(g.manifest.is_file())
        # Never both refused: the game sleeps, its new archive in the old one's place, and
        # wakes as it was installed.
        slept = g.sleep()
        self.assertTrue(slept.ok, slept)
        self.assertTrue(g.is_asleep())
        self.assertEqual(g.leftovers(), [])
        self.assertTrue(g.wake().ok)
        self.assertEqual(snapshot(g.folder), installed)

    def test_a_sleep_that_left_part_of_the_game_ends_asleep_and_wakes_whole(self):
        g = GameHome(self, library_volume=True)
        stuck = g.folder / "tf" / "zero.bin"
        self.sleep_leaving_part(g, stuck)
        pending = self.recover(g)["pending"]
        self.assertEqual([m["code"] for m in pending], ["remove_failed"])
        self.assertTrue(stuck.is_file())
        chattr("-i", stuck)
        self.assertEqual(self.recover(g), {"resolved": [game_message("recovered_sleep_finished")],
                                           "pending": []})
        self.assertTrue(g.is_asleep())
        self.assertEqual(g.leftovers(), [])
        woke = g.wake()
        self.assertTrue(woke.ok, woke)
        self.assertTrue(g.is_installed_identical())

    def test_what_a_sleep_left_stays_while_it_holds_a_file_of_the_users(self):
        g = GameHome(self, library_volume=True)
        stuck = g.folder / "tf" / "zero.bin"
        self.sleep_leaving_part(g, stuck)
        chattr("-i", stuck)
        mine = g.folder / "tf" / "mine.cfg"
        mine.write_text("the user's own")
        left = snapshot(g.folder)
        index = (g.game_archive / "files.json").read_bytes()
        self.assertEqual(self.recover(g), {"resolved": [], "pending": [
            {"code": "archived_but_not_removed", "args": {
                "detail": "tf/mine.cfg is not in the archive", "path": str(g.folder)}}]})
        self.assertEqual(snapshot(g.folder), left)
        self.assertEqual((g.game_archive / "files.json").read_bytes(), index)
        # Once the user's file is moved away, the rest goes and the game wakes whole.
        mine.unlink()
        self.assertEqual(self.recover(g)["resolved"], [game_message("recovered_sleep_finished")])
        self.assertTrue(g.is_asleep())
        self.assertTrue(g.wake().ok)
        self.assertTrue(g.is_installed_identical())
        rows = [(r["action"], r["status"], json.loads(r["message"])["code"] if r["message"]
                 else None) for r in g.history()]
        self.assertEqual(rows, [("wake", "done", None),
                                ("sleep", "failed", "archived_but_not_removed")])


if __name__ == "__main__":
    unittest.main()
