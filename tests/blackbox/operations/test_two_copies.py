"""Two copies of the program on one home: a wake running in one process while the other starts
(and recovers interrupted operations) at spread moments, and a second sleep or wake of the game
meanwhile. The running wake is never taken for an interrupted one."""

import unittest

import ivra_bb
from opsbb import GameHome, game_spec, phase_reached, reach_moment, read_events, steam_program

# Long enough to be met in every phase: a large incompressible file and many small ones.
RACE_GAME = game_spec(files=[{"path": "tf/big.vpk", "size": 30_000_000, "compressible": False},
                             {"path": "tf/zero.bin", "size": 0}],
                      file_count=600, file_size=1000)

# (phase whose n-th event is awaited, n, seconds waited after it, Steam runs meanwhile)
MOMENTS = [
    ("start", 0, 0.0, False), ("start", 0, 0.01, False), ("start", 0, 0.03, False),
    ("start", 0, 0.06, False),
    ("extracting", 1, 0.0, False), ("extracting", 1, 0.005, False), ("extracting", 2, 0.0, False),
    ("extracting", 3, 0.0, False), ("extracting", 4, 0.002, False),
    ("waiting_for_steam", 1, 0.0, False), ("waiting_for_steam", 1, 0.002, False),
    ("waiting_for_steam", 1, 0.2, True), ("waiting_for_steam", 1, 1.0, True),
    ("cleaning", 1, 0.0, False), ("cleaning", 1, 0.0005, False), ("cleaning", 1, 0.001, False),
    ("cleaning", 1, 0.002, False), ("cleaning", 1, 0.004, False), ("cleaning", 1, 0.008, False),
    ("cleaning", 1, 0.015, False), ("cleaning", 2, 0.0, False), ("cleaning", 2, 0.01, False),
]


@ivra_bb.needs_root
class TwoCopies(unittest.TestCase):
    def setUp(self):
        self.g = GameHome(self, game=RACE_GAME)

    def test_a_running_wake_survives_the_recovery_of_a_second_copy(self):
        g = self.g
        overlapped = 0
        for phase, nth, delay, steam_runs in MOMENTS:
            moment = (phase, nth, delay, steam_runs)
            with self.subTest(moment=moment):
                if not g.is_asleep():
                    self.assertTrue(g.sleep().ok)
                steam = steam_program(self, g.home) if steam_runs else None
                wake = g.start_wake()
                reach_moment(wake, phase, nth, delay)
                running = wake.poll() is None
                recovered = g.home.invoke("recover_interrupted")
                if steam:
                    steam.stop()
                woke = g.home.finish(wake, timeout=120)
                self.assertTrue(recovered.ok, recovered)
                if running:
                    overlapped += 1
                    # Alive in the other copy: neither resolved nor pending.
                    self.assertEqual(recovered.value, {"resolved": [], "pending": []}, moment)
                self.assertTrue(woke.ok, f"{moment}: {woke}")
                self.assertTrue(g.is_installed_identical(), f"{moment}: a file is missing")
                self.assertFalse(g.game_archive.exists(), moment)
                self.assertEqual(g.leftovers(), [], moment)
                self.assertEqual(g.running_rows(), [], moment)
        self.assertGreaterEqual(overlapped, 15, "too few tries met the wake while it ran")

    def test_a_second_sleep_or_wake_of_the_game_is_busy(self):
        g = self.g
        self.assertTrue(g.sleep().ok)
        steam = steam_program(self, g.home)
        wake = g.start_wake()
        read_events(wake, phase_reached("waiting_for_steam"))
        for answer in (g.wake(), g.sleep()):
            self.assertEqual(answer.value, {"code": "busy", "args": {}}, answer)
        self.assertEqual([(r["action"], r["status"]) for r in g.history()][:2],
                         [("wake", "running"), ("sleep", "done")])
        steam.stop()
        woke = g.home.finish(wake, timeout=120)
        self.assertTrue(woke.ok, woke)
        self.assertTrue(g.is_installed_identical())


if __name__ == "__main__":
    unittest.main()
