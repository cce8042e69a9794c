"""scripts/check-core-headers over small planted trees: each include that points the wrong way,
and each disk step of the core past the injected platform, fails the check; what the layers allow
passes it."""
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

    def test_disk_steps_past_the_platform_fail(self):
        lines = [
            "  std::filesystem::remove(path, ec);",
            "  fs::remove_all(path, ec);",
            "  fs::create_directories(dir, ec);",
            "  std::filesystem::create_directory(dir);",
            "  fs::rename(from, to);",
            "  std::filesystem::copy_file(from, to, ec);",
            "  fs::permissions(p, fs::perms::owner_all);",
            "  fs::last_write_time(p, when);",
            "  std::ofstream out(file_, std::ios::app);",
            "  FILE* f = fopen(name, \"w\");",
            "  auto f = platform::File::open(path, platform::File::Mode::write_truncate);",
            "  auto f = File::open(path, File::Mode::read);",
            "  auto t = File::open_regular_timed(path);",
            "  auto v = platform::VolumeFlush::open(folder);",
            "  (void)platform::sync_directory(folder);",
            "  if (auto r = platform::rename_replacing(a, b); !r) return r;",
            "  return platform::remove_tree_parallel(dir, 8, nullptr);",
            "  (void)set_modified_unix_nanos(target, nanos);",
        ]
        for line in lines:
            with self.subTest(line=line):
                result = run_check("src/core/operations/planted.cpp", line)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("planted", result.stderr)

    def test_disk_steps_through_the_platform_and_queries_pass(self):
        lines = [
            "  (void)platform.sync_directory(folder);",
            "  auto r = state.platform.rename_replacing(a, b);",
            "  return host->remove_tree_parallel(dir, 8, nullptr);",
            "  auto f = platform_.open_file(path, platform::File::Mode::read, {});",
            "  auto v = platform.open_volume_flush(folder);",
            "  (void)platform.remove(path);",
            "  const bool there = fs::exists(fs::symlink_status(path, ec));",
            "  for (fs::directory_iterator it(dir, ec), end; it != end; it.increment(ec)) {}",
            "  auto meta = platform::entry_meta(path);",
            "  tl::expected<void, IoError> remove_tree(platform::Platform& platform, const Path& p);",
        ]
        for line in lines:
            with self.subTest(line=line):
                result = run_check("src/core/operations/planted.cpp", line)
                self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
