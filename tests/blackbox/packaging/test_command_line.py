"""The program's options from a terminal without a display: --help and --version answer on
standard output before GTK starts, and an unknown option is refused with the usage."""

import os
import subprocess
import unittest

from packaging_bb import BUILD_DIR, VERSION

PROGRAM = BUILD_DIR / "src" / "shell" / "ivra"


def run(*args):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    return subprocess.run([str(PROGRAM), *args], env=env, capture_output=True, text=True,
                          timeout=30)


@unittest.skipUnless(PROGRAM.exists(), f"{PROGRAM} is not built")
class CommandLine(unittest.TestCase):
    def test_help_and_version_answer_without_a_display(self):
        usage = run("--help")
        self.assertEqual((usage.returncode, usage.stderr), (0, ""))
        self.assertTrue(usage.stdout.startswith("Usage: ivra "), usage.stdout)
        for option in ("--hidden", "--automation", "--help", "--version"):
            self.assertIn(option, usage.stdout)
        self.assertEqual(run("-h").stdout, usage.stdout)

        version = run("--version")
        self.assertEqual((version.returncode, version.stdout, version.stderr),
                         (0, f"Ivra {VERSION}\n", ""))

    def test_an_unknown_option_prints_the_usage_on_stderr_and_exits_2(self):
        usage = run("--help").stdout
        for args in (["--bogus"], ["--help", "--bogus"], ["-hidden"], ["game.tar.zst"]):
            with self.subTest(args=args):
                p = run(*args)
                self.assertEqual((p.returncode, p.stdout), (2, ""))
                first, _, rest = p.stderr.partition("\n")
                self.assertIn(f"'{args[-1]}'", first)
                self.assertEqual(rest, usage)

    def test_without_options_it_needs_the_display(self):
        # The options are read and accepted; the start goes on to GTK, which fails here.
        p = run("--hidden", "--automation")
        self.assertNotIn(p.returncode, (0, 2))
        self.assertNotIn("Usage", p.stdout + p.stderr)
        self.assertIn("GTK", p.stderr)


if __name__ == "__main__":
    unittest.main()
