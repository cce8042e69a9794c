"""scripts/page-deps, which scripts/build, scripts/install and scripts/test run before the page's
build: npm ci only when the lock file changed since the last successful install, told by the
hash kept beside node_modules. A stand-in npm records its calls."""

import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
PAGE_DEPS = REPO / "scripts" / "page-deps"

# Records its arguments; "npm ci" replaces node_modules as the real one does, or fails while
# the file `fail` exists.
FAKE_NPM = """#!/bin/sh
echo "$*" >> "$CALLS"
[ -e "$FAIL" ] && exit 1
rm -rf node_modules && mkdir node_modules && touch node_modules/installed
"""


class PageDeps(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="ivra-page-deps-"))
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.page = self.dir / "ui"
        self.page.mkdir()
        self.lock = self.page / "package-lock.json"
        self.lock.write_text('{"lockfileVersion": 3, "packages": {}}\n')
        bin_dir = self.dir / "bin"
        bin_dir.mkdir()
        (bin_dir / "npm").write_text(FAKE_NPM)
        (bin_dir / "npm").chmod(0o755)
        self.calls = self.dir / "calls"
        self.fail = self.dir / "fail"
        self.env = {**os.environ, "PATH": f"{bin_dir}:{os.environ['PATH']}",
                    "CALLS": str(self.calls), "FAIL": str(self.fail)}

    def run_deps(self):
        return subprocess.run([str(PAGE_DEPS), str(self.page)], env=self.env, capture_output=True,
                              text=True)

    def installs(self):
        return self.calls.read_text().splitlines() if self.calls.exists() else []

    @property
    def hash_file(self):
        return self.page / "node_modules" / ".ivra-lock-hash"

    def test_installs_once_per_lock_file(self):
        self.assertEqual(self.run_deps().returncode, 0)
        self.assertEqual(self.installs(), ["ci --no-audit --no-fund --loglevel=error"])
        self.assertEqual(self.hash_file.read_text().strip(),
                         hashlib.sha256(self.lock.read_bytes()).hexdigest())

        # Unchanged: nothing to do, also when only the lock file's time changed.
        os.utime(self.lock)
        self.assertEqual(self.run_deps().returncode, 0)
        self.assertEqual(len(self.installs()), 1)

        # A changed lock file, then packages removed by hand: each installs again.
        self.lock.write_text('{"lockfileVersion": 3, "packages": {"": {}}}\n')
        self.assertEqual(self.run_deps().returncode, 0)
        self.assertEqual(len(self.installs()), 2)
        shutil.rmtree(self.page / "node_modules")
        self.assertEqual(self.run_deps().returncode, 0)
        self.assertEqual(len(self.installs()), 3)
        self.assertEqual(self.run_deps().returncode, 0)
        self.assertEqual(len(self.installs()), 3)

    def test_packages_installed_otherwise_are_installed_again(self):
        # node_modules from an npm install of its own, or from before the hash was kept, and a
        # hash of some other lock file.
        (self.page / "node_modules").mkdir()
        (self.page / "node_modules" / ".package-lock.json").write_text("{}")
        self.assertEqual(self.run_deps().returncode, 0)
        self.assertEqual(len(self.installs()), 1)
        self.hash_file.write_text("0" * 64 + "\n")
        self.assertEqual(self.run_deps().returncode, 0)
        self.assertEqual(len(self.installs()), 2)

    def test_a_failed_install_is_tried_again_next_time(self):
        self.fail.touch()
        p = self.run_deps()
        self.assertNotEqual(p.returncode, 0)
        self.assertFalse(self.hash_file.exists())
        self.fail.unlink()
        self.assertEqual(self.run_deps().returncode, 0)
        self.assertEqual(len(self.installs()), 2)
        self.assertTrue(self.hash_file.exists())

    def test_a_page_without_a_lock_file_is_refused(self):
        self.lock.unlink()
        p = self.run_deps()
        self.assertNotEqual(p.returncode, 0)
        self.assertIn("package-lock.json is missing", p.stderr)
        self.assertEqual(self.installs(), [])


if __name__ == "__main__":
    unittest.main()
