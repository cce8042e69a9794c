import os
import signal
import time
import unittest
from pathlib import Path

from ivra_bb import HomeTest


def wait_for(path, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if path.exists() and path.read_text():
            return True
        time.sleep(0.02)
    return False


class OpenSteam(HomeTest):
    def test_without_steam(self):
        a = self.home.invoke("open_steam")
        self.assertEqual((a.exit_code, a.value), (1, {"code": "steam_not_installed", "args": {}}))

    def test_starts_steam_sh_and_returns_at_once(self):
        steam = Path(self.home.steam({"steam_sh_sleep": 30})["steam_dir"])
        # The timeout is shorter than the life of steam.sh.
        a = self.home.invoke("open_steam", timeout=20)
        self.assertEqual((a.exit_code, a.value), (0, None))
        self.assertTrue(wait_for(steam / "steam.sh.pid"), "steam.sh did not start")
        pid = int((steam / "steam.sh.pid").read_text())
        self.addCleanup(lambda: os.kill(pid, signal.SIGKILL))
        # Still running, so ivra-invoke did not wait for it.
        os.kill(pid, 0)
        self.assertEqual((steam / "steam.sh.log").read_text(), "started\n")

    def test_steam_from_path_when_the_folder_has_no_steam_sh(self):
        self.home.steam({"steam_sh": False})
        bin_dir = self.home.path / "bin"
        bin_dir.mkdir()
        marker = self.home.path / "path-steam-started"
        (bin_dir / "steam").write_text(f"#!/bin/sh\necho yes > '{marker}'\n")
        (bin_dir / "steam").chmod(0o755)
        self.home.env["PATH"] = f"{bin_dir}:/usr/bin:/bin"
        a = self.home.invoke("open_steam")
        self.assertEqual((a.exit_code, a.value), (0, None))
        self.assertTrue(wait_for(marker))

        self.home.env["PATH"] = str(self.home.path / "empty")
        a = self.home.invoke("open_steam")
        self.assertEqual(a.value, {"code": "steam_start_failed",
                                   "args": {"detail": "No such file or directory (os error 2)"}})

    def test_a_steam_sh_that_cannot_run_is_a_start_failure(self):
        self.home.steam({"steam_sh_mode": 0o644})
        a = self.home.invoke("open_steam")
        self.assertEqual((a.exit_code, a.value),
                         (1, {"code": "steam_start_failed",
                              "args": {"detail": "Permission denied (os error 13)"}}))


if __name__ == "__main__":
    unittest.main()
