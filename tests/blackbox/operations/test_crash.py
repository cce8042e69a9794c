"""Crash safety: the process running a sleep, and in another series a wake, is killed with
SIGKILL at fixed moments spread over every phase, a wake at each of its steps on the disk
from the last restored write to the archive's removal, and the recovery of a game left in two
states at each of its own steps; the recovery then leaves the game either
installed and identical or asleep in an archive that wakes cleanly, never both and never
neither, with no working name left and the row closed."""

import json
import re
import shutil
import subprocess
import unittest

import ivra_bb
from opsbb import GameHome, game_spec, phase_reached, reach_moment, read_events, steam_program

# A game whose phases last long enough to be hit: one large incompressible file (several
# progress events per phase) and many small ones (a removal that takes a moment).
CRASH_GAME = game_spec(files=[{"path": "tf/big.vpk", "size": 40_000_000, "compressible": False,
                               "mtime": 1_600_000_000}, {"path": "tf/zero.bin", "size": 0}],
                       file_count=600, file_size=1000)

# (phase whose n-th event is awaited, n, seconds waited after it, Steam runs meanwhile).
SLEEP_MOMENTS = [
    ("start", 0, 0.0, False), ("start", 0, 0.02, False), ("start", 0, 0.06, False),
    ("archiving", 1, 0.0, False), ("archiving", 2, 0.0, False), ("archiving", 3, 0.002, False),
    ("archiving", 5, 0.0, False),
    ("verifying", 1, 0.0, False), ("verifying", 3, 0.0, False), ("verifying", 5, 0.001, False),
    ("waiting_for_steam", 1, 0.0, False), ("waiting_for_steam", 1, 0.5, True),
    ("waiting_for_steam", 1, 0.003, False), ("waiting_for_steam", 1, 0.01, False),
    ("waiting_for_steam", 1, 0.0, True), ("waiting_for_steam", 1, 1.6, True),
    ("cleaning", 1, 0.0, False), ("cleaning", 1, 0.001, False), ("cleaning", 1, 0.003, False),
    ("cleaning", 1, 0.008, False), ("cleaning", 1, 0.02, False), ("cleaning", 2, 0.0, False),
    ("cleaning", 2, 0.05, False),
]
WAKE_MOMENTS = [
    ("start", 0, 0.0, False), ("start", 0, 0.02, False), ("start", 0, 0.06, False),
    ("extracting", 1, 0.0, False), ("extracting", 1, 0.01, False), ("extracting", 2, 0.0, False),
    ("extracting", 3, 0.0, False), ("extracting", 5, 0.002, False), ("extracting", 6, 0.0, False),
    ("waiting_for_steam", 1, 0.0, False), ("waiting_for_steam", 1, 0.5, True),
    ("waiting_for_steam", 1, 0.001, False), ("waiting_for_steam", 1, 0.004, False),
    ("waiting_for_steam", 1, 0.0, True), ("waiting_for_steam", 1, 1.6, True),
    ("cleaning", 1, 0.0, False), ("cleaning", 1, 0.0005, False), ("cleaning", 1, 0.001, False),
    ("cleaning", 1, 0.002, False), ("cleaning", 1, 0.005, False), ("cleaning", 1, 0.01, False),
    ("cleaning", 2, 0.0, False), ("cleaning", 2, 0.05, False),
]


# The system calls that change what is on the disk or force it there. strace counts each system
# call for each thread on its own, so the n-th write (or rename...) of the wake's worker thread
# is one fixed step.
DISK_STEPS = ("write,utimensat,fsync,fdatasync,syncfs,rename,renameat,renameat2,unlink,"
              "unlinkat,rmdir,mkdir,mkdirat")
STEP_LINE = re.compile(r"^(\d+)\s+(\w+)\(")


def worker_steps(trace):
    """The disk steps of the thread that moved the waking folder into place, in order."""
    return thread_steps(trace, lambda name, line: name.startswith("rename")
                        and ".ivra-waking\"" in line)


def kill_at(proc, phase, nth, delay):
    reach_moment(proc, phase, nth, delay)
    proc.kill()
    proc.communicate()


@ivra_bb.needs_root
class CrashSeries(unittest.TestCase):
    def setUp(self):
        self.g = GameHome(self, game=CRASH_GAME)

    def recover_and_check(self, moment, steam_first):
        g = self.g
        if steam_first and any(r["action"] == "wake" for r in g.running_rows()):
            steam = steam_program(self, g.home)
            before = (sorted(p.name for p in g.archive.iterdir()),
                      sorted(p.name for p in (g.library / "steamapps" / "common").iterdir()))
            answer = g.home.invoke("recover_interrupted")
            self.assertTrue(answer.ok, answer)
            self.assertIn("recovery_close_steam", [m["code"] for m in answer.value["pending"]])
            after = (sorted(p.name for p in g.archive.iterdir()),
                     sorted(p.name for p in (g.library / "steamapps" / "common").iterdir()))
            self.assertEqual(before, after, "files changed while Steam ran")
            steam.stop()
        answer = g.home.invoke("recover_interrupted")
        self.assertTrue(answer.ok, answer)
        self.assertEqual(answer.value["pending"], [], moment)
        self.assertEqual(g.running_rows(), [], moment)
        self.assertEqual(g.leftovers(), [], moment)
        installed, asleep = g.is_installed_identical(), g.is_asleep()
        self.assertNotEqual(installed, asleep, f"{moment}: installed={installed} asleep={asleep}")
        if installed:
            self.assertFalse(g.game_archive.exists(), moment)
        else:
            woke = g.wake()
            self.assertTrue(woke.ok, f"{moment}: {woke}")
            self.assertTrue(g.is_installed_identical(), moment)
        return "asleep" if asleep else "installed"

    def run_series(self, moments, start, prepare, steam_first):
        outcomes = []
        for phase, nth, delay, steam_runs in moments:
            moment = (phase, nth, delay, steam_runs)
            with self.subTest(moment=moment):
                prepare()
                steam = steam_program(self, self.g.home) if steam_runs else None
                kill_at(start(), phase, nth, delay)
                if steam:
                    steam.stop()
                outcomes.append(self.recover_and_check(moment, steam_first))
        # The schedule reaches both ends: some kills leave the game installed, some asleep.
        self.assertIn("installed", outcomes)
        self.assertIn("asleep", outcomes)

    def test_killed_sleeps_end_whole(self):
        self.run_series(SLEEP_MOMENTS, self.g.start_sleep, lambda: None, steam_first=False)

    @unittest.skipUnless(shutil.which("strace"), "needs strace")
    def test_a_wake_killed_at_each_step_from_its_last_write_to_the_archive_removal(self):
        g = self.g

        def asleep():
            answer = g.sleep()
            self.assertTrue(answer.ok, answer)

        def traced_wake(*strace_args):
            argv = ["strace", "-f", "-qq", "-e", f"trace={DISK_STEPS}", *strace_args,
                    ivra_bb.INVOKE, "wake_game", '{"appId": 440}']
            return subprocess.run(argv, env=g.home.env, capture_output=True, text=True,
                                  timeout=300)

        asleep()
        trace_file = g.home.path / "wake.trace"
        done = traced_wake("-y", "-o", str(trace_file))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        steps = worker_steps(trace_file.read_text())
        last_write = max(i for i, (name, line) in enumerate(steps)
                         if name == "write" and ".ivra-waking/" in line)
        removal = min(i for i, (name, line) in enumerate(steps)
                      if name in ("unlink", "unlinkat", "rmdir") and ".removing" in line)
        # From the step after the last write up to the second one of the archive's removal.
        # Each round starts from the game installed, as the check of the round before leaves it.
        outcomes = []
        for index in range(last_write + 1, removal + 2):
            name, line = steps[index]
            when = sum(1 for n, _ in steps[:index + 1] if n == name)
            step = line[:160]
            with self.subTest(step=step):
                asleep()
                killed = traced_wake("-o", "/dev/null", "-e",
                                     f"inject={name}:signal=KILL:when={when}")
                self.assertNotEqual(killed.returncode, 0, f"not killed before {step}")
                outcomes.append(self.recover_and_check(step, steam_first=False))
        # The kills reach both sides of the point of no return.
        self.assertIn("installed", outcomes)
        self.assertIn("asleep", outcomes)

    @unittest.skipUnless(shutil.which("strace"), "needs strace")
    def test_a_sleep_killed_at_steps_of_its_removal_ends_asleep(self):
        """The game folder goes on several threads, each removing its share: a kill at the n-th
        removal of whichever thread gets there first (the app manifest's, a file's or a
        folder's) leaves a game that the recovery puts to sleep whole."""
        g = self.g

        def traced_sleep(*strace_args):
            argv = ["strace", "-f", "-qq", *strace_args, ivra_bb.INVOKE, "sleep_game",
                    json.dumps(g.sleep_args())]
            return subprocess.run(argv, env=g.home.env, capture_output=True, text=True,
                                  timeout=300)

        removals = "unlink,unlinkat,rmdir"
        trace_file = g.home.path / "sleep.trace"
        done = traced_sleep("-e", f"trace={removals}", "-o", str(trace_file))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        by_thread = {}
        for line in trace_file.read_text().splitlines():
            m = STEP_LINE.match(line)
            if m:
                by_thread.setdefault(m.group(1), []).append(m.group(2))
        # The removal is shared out: more than one thread removes entries of the game.
        self.assertGreater(sum(1 for steps in by_thread.values() if "unlinkat" in steps), 1)
        self.assertTrue(g.wake().ok)
        outcomes = []
        # The removal shares its files out in batches of 128, and bin/00 holds 500: in every run
        # some thread makes at least 128 removals, so each of these kills happens.
        for when in (1, 2, 3, 5, 10, 30, 60, 100, 127):
            with self.subTest(when=when):
                killed = traced_sleep("-o", "/dev/null", "-e", f"trace={removals}", "-e",
                                      f"inject=unlinkat:signal=KILL:when={when}")
                self.assertNotEqual(killed.returncode, 0, f"not killed at unlinkat {when}")
                outcomes.append(self.recover_and_check(f"unlinkat {when}", steam_first=False))
        self.assertIn("asleep", outcomes)

    def test_a_wake_killed_in_the_wait_while_steam_reinstalls_keeps_the_archive(self):
        g = self.g
        common = g.library / "steamapps" / "common"
        # Steam has begun the reinstall (a folder), or has put its manifest back as well.
        for with_manifest in (False, True):
            with self.subTest(with_manifest=with_manifest):
                self.assertTrue(g.sleep().ok)
                archived = (g.game_archive / "game.tar.zst").read_bytes()
                steam = steam_program(self, g.home)
                wake = g.start_wake()
                read_events(wake, phase_reached("waiting_for_steam"))
                (g.folder / "tf").mkdir(parents=True)
                (g.folder / "tf" / "big.vpk").write_bytes(b"steam's download")
                if with_manifest:
                    g.manifest.write_text("steam's manifest")
                wake.kill()
                wake.communicate()
                steam.stop()
                answer = g.home.invoke("recover_interrupted")
                self.assertTrue(answer.ok, answer)
                self.assertEqual(answer.value["resolved"],
                                 [{"code": "recovered_wake_restoring",
                                   "args": {"game": "Team Fortress 2"}}])
                self.assertEqual(answer.value["pending"], [])
                self.assertEqual((g.game_archive / "game.tar.zst").read_bytes(), archived)
                self.assertFalse((common / (g.folder.name + ".ivra-waking")).exists())
                self.assertEqual((g.folder / "tf" / "big.vpk").read_bytes(), b"steam's download")
                self.assertEqual(g.manifest.exists(), with_manifest)
                if with_manifest:
                    self.assertEqual(g.manifest.read_text(), "steam's manifest")
                    g.manifest.unlink()
                # Once Steam's copy is gone, the archive wakes whole.
                shutil.rmtree(g.folder)
                self.assertTrue(g.wake().ok)
                self.assertTrue(g.is_installed_identical())

    def test_killed_wakes_end_whole_also_when_steam_runs_at_the_recovery(self):
        def prepare():
            answer = self.g.sleep()
            self.assertTrue(answer.ok, answer)
        self.run_series(WAKE_MOMENTS, self.g.start_wake, prepare, steam_first=True)


# A small game for the recovery's own steps, so that each removal of one of its entries can be
# cut short in its own round.
SMALL_GAME = game_spec(dirs=["maps/empty"], file_count=0,
                       files=[{"path": "tf/a.bin", "size": 3000}, {"path": "tf/zero.bin", "size": 0},
                              {"path": "bin/b.so", "size": 5000}, {"path": "readme.txt",
                                                                   "size": 10}])


def thread_steps(trace, marked):
    """The disk steps, in order, of the thread that made a step for which `marked(name, line)`."""
    by_thread = {}
    for line in trace.splitlines():
        m = STEP_LINE.match(line)
        if m:
            by_thread.setdefault(m.group(1), []).append((m.group(2), line))
    for steps in by_thread.values():
        if any(marked(name, line) for name, line in steps):
            return steps
    raise AssertionError("no thread made the marked step")


@ivra_bb.needs_root
@unittest.skipUnless(shutil.which("strace") and shutil.which("chattr"), "needs strace and chattr")
class RecoveryOfTwoStatesCrashSeries(unittest.TestCase):
    """The recovery that settles a game left in two states, killed before each of its steps on
    the disk; the next recovery ends the game in the one state the first was heading for."""

    def setUp(self):
        self.g = GameHome(self, game=SMALL_GAME, library_volume=True)

    def chattr(self, flag, path):
        subprocess.run(["chattr", flag, str(path)], check=True)

    def traced_recovery(self, *strace_args):
        argv = ["strace", "-f", "-qq", "-e", f"trace={DISK_STEPS}", *strace_args,
                ivra_bb.INVOKE, "recover_interrupted"]
        return subprocess.run(argv, env=self.g.home.env, capture_output=True, text=True,
                              timeout=300)

    def run_series(self, prepare, marked, check):
        prepare()
        trace_file = self.g.home.path / "recovery.trace"
        done = self.traced_recovery("-y", "-o", str(trace_file))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        steps = thread_steps(trace_file.read_text(), marked)
        check("traced")
        self.assertGreater(len(steps), 1)
        for index, (name, line) in enumerate(steps):
            when = sum(1 for n, _ in steps[:index + 1] if n == name)
            step = line[:160]
            with self.subTest(step=step):
                prepare()
                killed = self.traced_recovery("-o", "/dev/null", "-e",
                                              f"inject={name}:signal=KILL:when={when}")
                self.assertNotEqual(killed.returncode, 0, f"not killed before {step}")
                answer = self.g.home.invoke("recover_interrupted")
                self.assertTrue(answer.ok, answer)
                self.assertEqual(answer.value["pending"], [], step)
                check(step)

    def test_a_kept_archive_removal_killed_at_each_step(self):
        g = self.g

        def prepare():
            self.assertTrue(g.sleep().ok)
            self.chattr("+i", g.game_archive)
            woke = g.wake()
            self.chattr("-i", g.game_archive)
            self.assertEqual(woke.value["code"], "awake_but_archive_kept", woke)

        def installed(step):
            self.assertTrue(g.is_installed_identical(), step)
            self.assertFalse(g.game_archive.exists(), step)
            self.assertEqual(g.leftovers(), [], step)

        self.run_series(prepare, lambda name, line: name.startswith("rename")
                        and ".removing" in line, installed)

    def test_a_removal_of_what_a_sleep_left_killed_at_each_step(self):
        g = self.g
        stuck = g.folder / "tf" / "zero.bin"

        def prepare():
            self.chattr("+i", stuck)
            slept = g.sleep()
            self.chattr("-i", stuck)
            self.assertEqual(slept.value["code"], "archived_but_not_removed", slept)

        def asleep(step):
            self.assertTrue(g.is_asleep(), step)
            self.assertEqual(g.leftovers(), [], step)
            woke = g.wake()
            self.assertTrue(woke.ok, f"{step}: {woke}")
            self.assertTrue(g.is_installed_identical(), step)

        self.run_series(prepare, lambda name, line: name.startswith("unlink")
                        and "/steamapps/common/" in line, asleep)


if __name__ == "__main__":
    unittest.main()
