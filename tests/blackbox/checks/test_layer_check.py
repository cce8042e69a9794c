"""scripts/check-core-headers over small planted trees: each include that points the wrong way
fails the check, and the includes the layers allow pass it."""
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[3] / "scripts" / "check-core-headers"


def run_check(file: str, line: str) -> subprocess.CompletedProcess:
    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp)
        (root / "scripts").mkdir()
        shutil.copy(SCRIPT, root / "scripts" / SCRIPT.name)
        for folder in ("src/base", "src/core", "src/platform"):
            (root / folder).mkdir(parents=True)
        (root / file).parent.mkdir(parents=True, exist_ok=True)
        (root / file).write_text(f"{line}\nint planted;\n")
        return subprocess.run([root / "scripts" / SCRIPT.name], capture_output=True, text=True)


class LayerCheck(unittest.TestCase):
    def test_includes_that_point_the_wrong_way_fail(self):
        cases = [
            ("src/core/operations/planted.cpp", '#include "shell/bridge.hpp"'),
            ("src/core/planted.cpp", '#include "platform/linux/linux_platform.hpp"'),
            ("src/core/planted.hpp", '#  include "platform/windows/windows_platform.hpp"'),
            ("src/core/planted.cpp", '#include "platform/fake/fake_platform.hpp"'),
            ("src/core/planted.cpp", "#include <gtk/gtk.h>"),
            ("src/core/planted.cpp", "#include <unistd.h>"),
            ("src/base/planted.cpp", '#include "core/app.hpp"'),
            ("src/base/planted.cpp", '#include "platform/platform.hpp"'),
            ("src/platform/linux/planted.cpp", '#include "core/settings.hpp"'),
            ("src/platform/planted.cpp", '#include "shell/window.hpp"'),
            ("src/core/archive/planted.cpp", '#include "core/operations/progress.hpp"'),
            ("src/core/archive/planted.hpp", '#include "core/journal/journal.hpp"'),
            ("src/core/archive/planted.cpp", '#include "core/steam/steam.hpp"'),
            ("src/core/archive/planted.cpp", '#include "core/app.hpp"'),
        ]
        for file, line in cases:
            with self.subTest(file=file, line=line):
                result = run_check(file, line)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("planted", result.stderr)

    def test_includes_the_layers_allow_pass(self):
        cases = [
            ("src/core/planted.cpp", '#include "platform/platform.hpp"'),
            ("src/core/planted.cpp", '#include "platform/file.hpp"'),
            ("src/core/planted.cpp", '#include "base/message.hpp"'),
            ("src/core/planted.cpp", "#include <filesystem>"),
            ("src/platform/linux/planted.cpp", "#include <unistd.h>"),
            ("src/platform/linux/planted.cpp", '#include "base/io_error.hpp"'),
            ("src/core/archive/planted.cpp", '#include "core/path_text.hpp"'),
            ("src/core/archive/planted.cpp", '#include "core/archive/tar.hpp"'),
            ("src/core/operations/planted.cpp", '#include "core/journal/journal.hpp"'),
        ]
        for file, line in cases:
            with self.subTest(file=file, line=line):
                result = run_check(file, line)
                self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
