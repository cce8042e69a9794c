"""The per-user install and its uninstaller, run from the build as a user would: what they lay
down and remove, the stripped program, the menu entry as the desktop reads it, the icons, the
AppStream metadata, and the caches."""

import filecmp
import os
import shutil
import stat
import subprocess
import unittest
from pathlib import Path

import ivra_bb
from packaging_bb import (BUILD_DIR, IDENTIFIER, INSTALL_USER, check_entry_valid, check_icons,
                          check_metainfo, check_stripped, elf_sections, entry_keys, wait_for)

PROGRAM_BUILT = BUILD_DIR / "src" / "shell" / "ivra"
# What the install copies: the built program without its debug information.
PROGRAM_STRIPPED = BUILD_DIR / "packaging" / "user" / "ivra"


def files_below(root):
    """Every file and link below `root`, as paths relative to it."""
    return sorted(str(p.relative_to(root)) for p in root.rglob("*")
                  if p.is_symlink() or not p.is_dir())


@unittest.skipUnless(INSTALL_USER.exists(), f"{INSTALL_USER} is not built")
class PerUserInstall(ivra_bb.HomeTest):
    def setUp(self):
        super().setUp()
        self.env = self.home.env
        self.data = self.home.path / ".local" / "share"

    def install(self, check=True):
        p = subprocess.run([str(INSTALL_USER)], env=self.env, capture_output=True, text=True)
        if check:
            self.assertEqual(p.returncode, 0, p.stderr)
        return p

    @property
    def program_dir(self):
        return Path(self.env["HOME"]) / ".local" / "lib" / "ivra"

    @property
    def entry(self):
        return self.data / "applications" / f"{IDENTIFIER}.desktop"

    @property
    def launcher(self):
        return Path(self.env["HOME"]) / ".local" / "bin" / "ivra"

    def uninstall(self, uninstaller=None):
        p = subprocess.run([str(uninstaller or self.program_dir / "uninstall")], env=self.env,
                           capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)

    def test_lays_down_program_uninstaller_link_entry_icons_and_metadata(self):
        # A HOME that needs quoting in the entry, and a data home of its own elsewhere.
        for home, data in [(None, None), ("my $games home", "data home")]:
            with self.subTest(home=home, data=data):
                if home:
                    self.env["HOME"] = str(self.home.path / home)
                    self.data = self.home.path / data
                    self.env["XDG_DATA_HOME"] = str(self.data)
                self.install()

                program = self.program_dir / "ivra"
                self.assertEqual(sorted(os.listdir(self.program_dir)), ["ivra", "uninstall"])
                self.assertTrue(filecmp.cmp(program, PROGRAM_STRIPPED, shallow=False))
                check_stripped(self, program)
                for f in ("ivra", "uninstall"):
                    self.assertEqual(stat.S_IMODE((self.program_dir / f).stat().st_mode), 0o755)
                self.assertEqual(os.readlink(self.launcher), str(program))

                check_entry_valid(self, self.entry)
                keys = entry_keys(self.entry)
                self.assertEqual(keys["Icon"], IDENTIFIER)
                self.assertEqual(keys["StartupWMClass"], IDENTIFIER)
                self.assertEqual(keys["TryExec"], str(program))
                check_icons(self, self.data / "icons/hicolor")
                check_metainfo(self, self.data / "metainfo" / f"{IDENTIFIER}.metainfo.xml")

    def test_the_stripped_program_is_the_builds_own(self):
        # The build keeps its debug information; the copy only lacks it, and still runs.
        self.assertIn(".debug_info", elf_sections(PROGRAM_BUILT))
        built = {s for s in elf_sections(PROGRAM_BUILT)
                 if not s.startswith(".debug") and s not in (".symtab", ".strtab")}
        self.assertEqual(elf_sections(PROGRAM_STRIPPED), built)
        p = subprocess.run([str(PROGRAM_STRIPPED), "--version"], capture_output=True, text=True)
        self.assertEqual((p.returncode, p.stdout.split(" ")[0]), (0, "Ivra"))

    def test_the_desktop_starts_the_installed_program_from_the_entry(self):
        # GLib's own reading of Exec, on a path that needs quoting and escapes. (GLib looks for
        # the program without undoing "%%", so a "%" in the path would hide the entry.)
        self.env["HOME"] = str(self.home.path / "it's a \"$HOME\" `x` (back\\slash)")
        self.env["XDG_DATA_HOME"] = str(Path(self.env["HOME"]) / "share")
        self.data = Path(self.env["XDG_DATA_HOME"])
        self.install()
        program = self.program_dir / "ivra"
        marker = self.home.path / "started"
        program.write_text(f'#!/bin/sh\nprintf "%s|%s" "$0" "$*" > "{marker}"\n')
        self.env.pop("DISPLAY", None)
        subprocess.run(["gio", "launch", str(self.entry)], env=self.env, check=True, timeout=30)
        wait_for(marker.exists, timeout=10)
        self.assertEqual(marker.read_text(), f"{program}|")

    def test_a_launcher_that_is_not_a_link_stops_the_install_before_anything_is_laid_down(self):
        self.launcher.parent.mkdir(parents=True)
        self.launcher.write_text("#!/bin/sh\necho my own ivra\n")
        p = self.install(check=False)
        self.assertNotEqual(p.returncode, 0)
        self.assertIn("is not a link", p.stderr)
        self.assertFalse(self.program_dir.exists())
        self.assertFalse(self.entry.exists())
        self.assertEqual(self.launcher.read_text(), "#!/bin/sh\necho my own ivra\n")

    def test_a_failure_midway_leaves_no_temporary_file_and_the_uninstaller_cleans_up(self):
        # The menu entry cannot be written: a folder stands in its place.
        (self.entry / "x").mkdir(parents=True)
        p = self.install(check=False)
        self.assertNotEqual(p.returncode, 0)
        self.assertEqual(sorted(os.listdir(self.entry.parent)), [self.entry.name])
        self.assertEqual(sorted(os.listdir(self.program_dir)), ["ivra", "uninstall"])
        self.uninstall()
        self.assertFalse(self.program_dir.exists())
        self.assertTrue((self.entry / "x").is_dir(), "not a file the install laid down")

    def test_a_link_of_that_name_is_replaced(self):
        self.launcher.parent.mkdir(parents=True)
        self.launcher.symlink_to("/somewhere/else/ivra")
        self.install()
        self.assertEqual(os.readlink(self.launcher), str(self.program_dir / "ivra"))

    def user_files(self):
        """What the user has before any install: Ivra's data, an archive, others' files."""
        config = self.home.path / ".config" / IDENTIFIER
        made = {
            config / "settings.json": '{"archive_dir": "/archive"}',
            config / "journal.db": "journal",
            config / "avatars" / "avatar-1.png": "picture",
            self.home.path / ".local/state" / IDENTIFIER / "logs" / "ivra.log": "log",
            # The web view's storage of the page (language, onboarding) and its caches, and the
            # tray icon's picture, where the program keeps them.
            self.data / "ivra" / "storage" / "salt": "page",
            self.home.path / ".cache" / "ivra" / "hsts-storage.sqlite": "cache",
            self.home.path / ".cache" / IDENTIFIER / "ivra-tray.png": "tray",
            self.home.path / "Ivra archive/440/game.tar.zst": "archive",
            self.home.path / "Ivra archive/440/ivra.json": "{}",
            self.data / "applications" / "other.desktop": "[Desktop Entry]\n",
            self.data / "icons/hicolor/48x48/apps/other.png": "png",
        }
        for path, text in made.items():
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        return made

    def test_uninstall_removes_what_the_install_laid_down_and_keeps_the_users_files(self):
        made = self.user_files()
        before = files_below(self.home.path)
        self.install()
        # Turned on from the installed program; an interrupted update left a file behind.
        autostart = self.home.path / ".config/autostart" / f"{IDENTIFIER}.desktop"
        autostart.parent.mkdir(parents=True)
        autostart.write_text("[Desktop Entry]\n")
        (self.program_dir / ".ivra.update-Ab12Cd").write_text("half")
        self.assertGreater(len(files_below(self.home.path)), len(before))
        saved = self.home.path / "uninstall-copy"
        shutil.copy(self.program_dir / "uninstall", saved)

        self.uninstall()
        after = [f for f in files_below(self.home.path) if f != "uninstall-copy"]
        # The desktop database's cache is the tool's, not the install's.
        after = [f for f in after if not f.endswith("applications/mimeinfo.cache")]
        self.assertEqual(after, before)
        for path, text in made.items():
            self.assertEqual(path.read_text(), text)
        self.assertFalse(self.program_dir.exists())
        self.assertFalse((self.data / "metainfo" / f"{IDENTIFIER}.metainfo.xml").exists())
        self.assertFalse((self.data / "icons/hicolor/16x16").exists(), "an emptied size folder")
        self.assertTrue((self.data / "icons/hicolor/48x48/apps").is_dir(), "a folder still used")

        # Again, from a copy: nothing more goes, and it still succeeds.
        self.uninstall(saved)
        self.assertEqual([f for f in files_below(self.home.path) if f in before], before)

    def test_uninstall_leaves_a_launcher_that_is_no_longer_its_own(self):
        self.install()
        self.launcher.unlink()
        self.launcher.symlink_to("/opt/another/ivra")
        self.uninstall()
        self.assertEqual(os.readlink(self.launcher), "/opt/another/ivra")
        self.assertFalse(self.program_dir.exists())

    def test_caches_are_refreshed_on_install_and_on_uninstall(self):
        # A theme folder whose cache another program's icon made.
        hicolor = self.data / "icons" / "hicolor"
        (hicolor / "48x48/apps").mkdir(parents=True)
        shutil.copy(BUILD_DIR / f"packaging/icons/hicolor/48x48/apps/{IDENTIFIER}.png",
                    hicolor / "48x48/apps/other.png")
        subprocess.run(["gtk-update-icon-cache", "-q", "-t", "-f", str(hicolor)], check=True)
        cache = hicolor / "icon-theme.cache"
        # Record the desktop database tool's calls, then let it do its work.
        shims = self.home.path / "shims"
        shims.mkdir()
        calls = self.home.path / "calls"
        real = shutil.which("update-desktop-database")
        shim = shims / "update-desktop-database"
        shim.write_text(f'#!/bin/sh\necho "$@" >> "{calls}"\nexec "{real}" "$@"\n')
        shim.chmod(0o755)
        self.env["PATH"] = f"{shims}:{self.env['PATH']}"

        self.install()
        self.assertIn(IDENTIFIER.encode(), cache.read_bytes())
        self.uninstall()
        self.assertNotIn(IDENTIFIER.encode(), cache.read_bytes())
        expected = f"-q -- {self.data / 'applications'}"
        self.assertEqual(calls.read_text().splitlines(), [expected, expected])


if __name__ == "__main__":
    unittest.main()
