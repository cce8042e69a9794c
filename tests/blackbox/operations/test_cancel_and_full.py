"""Cancel through SIGUSR1 in each phase where it counts and after the wait where it does not,
and an archive drive that another writer fills while the archive is written."""

import os
import subprocess
import time
import unittest

import ivra_bb
from opsbb import GameHome, game_spec, phase_reached, read_events, steam_program

BIG_GAME = game_spec(files=[{"path": "tf/big.vpk", "size": 60_000_000, "compressible": False}],
                     file_count=200, file_size=1000)


def cancel_when(home, proc, phase, nth=1):
    read_events(proc, phase_reached(phase, nth))
    home.cancel(proc)
    return home.finish(proc, timeout=120)


@ivra_bb.needs_root
class Cancel(unittest.TestCase):
    def test_a_cancelled_sleep_leaves_the_game_installed(self):
        g = GameHome(self, game=BIG_GAME)
        for phase, nth, steam in (("archiving", 2, False), ("verifying", 2, False),
                                  ("waiting_for_steam", 1, True)):
            with self.subTest(phase=phase):
                program = steam_program(self, g.home) if steam else None
                answer = cancel_when(g.home, g.start_sleep(), phase, nth)
                if program:
                    program.stop()
                self.assertEqual(answer.value, {"code": "cancelled", "args": {}}, answer)
                self.assertTrue(g.is_installed_identical())
                self.assertFalse(g.game_archive.exists())
                self.assertEqual(g.leftovers(), [])
                row = g.history()[0]
                self.assertEqual((row["status"], row["message"]),
                                 ("failed", '{"code":"cancelled","args":{}}'))

    def test_a_cancelled_wake_leaves_the_game_asleep_and_after_the_wait_none_counts(self):
        g = GameHome(self, game=BIG_GAME)
        self.assertTrue(g.sleep().ok)
        for phase, nth, steam in (("extracting", 2, False), ("waiting_for_steam", 1, True)):
            with self.subTest(phase=phase):
                program = steam_program(self, g.home) if steam else None
                answer = cancel_when(g.home, g.start_wake(), phase, nth)
                if program:
                    program.stop()
                self.assertEqual(answer.value, {"code": "cancelled", "args": {}}, answer)
                self.assertTrue(g.is_asleep())
                self.assertEqual(g.leftovers(), [])
        answer = cancel_when(g.home, g.start_wake(), "cleaning")
        self.assertTrue(answer.ok, answer)
        self.assertTrue(g.is_installed_identical())
        answer = cancel_when(g.home, g.start_sleep(), "cleaning")
        self.assertTrue(answer.ok, answer)
        self.assertTrue(g.is_asleep())


@ivra_bb.needs_root
class FullWhileWriting(unittest.TestCase):
    def test_a_drive_filled_meanwhile_fails_the_write_and_keeps_the_game(self):
        # Room for the game and the margin at the check; another writer takes it all as soon
        # as the archive is being written.
        g = GameHome(self, game=BIG_GAME, archive_mb=700)
        proc = g.start_sleep()
        read_events(proc, phase_reached("archiving"))
        filler = g.archive_volume.mount / "filler"
        subprocess.run(["fallocate", "-l", str(g.archive_volume.free_bytes() - 4096),
                        str(filler)], check=True)
        answer = g.home.finish(proc, timeout=120)
        self.assertFalse(answer.ok, answer)
        self.assertEqual(answer.value["code"], "write_failed", answer)
        self.assertTrue(g.is_installed_identical())
        self.assertFalse((g.archive / "440.partial").exists())
        self.assertFalse(g.game_archive.exists())
        self.assertEqual(g.history()[0]["status"], "failed")
        os.remove(filler)
        time.sleep(0.1)
        self.assertTrue(g.sleep().ok)


if __name__ == "__main__":
    unittest.main()
