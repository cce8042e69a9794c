"""Cancel through SIGUSR1 in each phase where it counts and after the wait where it does not,
and an archive drive that another writer fills while the archive is written."""

import os
import subprocess
import time
import unittest

import ivra_bb
from opsbb import GameHome, game_spec, phase_reached, read_events, snapshot, steam_program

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

    def test_a_disk_that_runs_out_beneath_the_library_fails_the_wake_and_keeps_the_archive(self):
        # The library's volume has room, the disk beneath it none: the restored files are taken
        # into the page cache and fail only on their way to the disk, where the wake's flush has
        # to notice before the archive goes.
        g = GameHome(self, library_volume=True, library_mb=1024, library_store_mb=40)
        self.assertTrue(g.sleep().ok)
        archived = snapshot(g.game_archive)
        g.library_volume.use_up_store()
        answer = g.wake()
        self.assertFalse(answer.ok, answer)
        self.assertEqual(answer.value["code"], "write_failed", answer)
        waking = g.folder.parent / (g.folder.name + ".ivra-waking")
        self.assertEqual(answer.value["args"]["path"], str(waking), answer)
        # Every byte was written and checked: it is the flush that failed.
        extracted = [e for e in answer.events if e["phase"] == "extracting"][-1]
        self.assertEqual(extracted["done_bytes"], extracted["total_bytes"], answer.events)
        self.assertEqual([e["phase"] for e in answer.events if e["phase"] != "extracting"], [])
        self.assertEqual(snapshot(g.game_archive), archived)
        self.assertFalse(g.manifest.exists())
        self.assertFalse(g.folder.exists())
        self.assertEqual(g.history()[0]["status"], "failed")


if __name__ == "__main__":
    unittest.main()
