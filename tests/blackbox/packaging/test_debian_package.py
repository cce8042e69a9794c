"""The Debian package for system-wide installs, built by CPack from the build folder: its control
fields, its exact file list, and the menu entry and icons it carries."""

import filecmp
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from packaging_bb import (BUILD_DIR, ICON_SIZES, IDENTIFIER, INSTALL_USER, VERSION,
                          check_entry_valid, check_icons, entry_keys)

CPACK_CONFIG = BUILD_DIR / "CPackConfig.cmake"


def dpkg_deb(*args):
    return subprocess.run(["dpkg-deb", *args], check=True, capture_output=True, text=True).stdout


@unittest.skipUnless(CPACK_CONFIG.exists() and INSTALL_USER.exists(),
                     "the desktop shell and its packaging are not built")
class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = Path(tempfile.mkdtemp(prefix="ivra-deb-"))
        subprocess.run(["cpack", "--config", str(CPACK_CONFIG), "-B", str(cls.dir)], check=True,
                       capture_output=True)
        debs = list(cls.dir.glob("*.deb"))
        assert len(debs) == 1, debs
        cls.deb = debs[0]
        cls.root = cls.dir / "root"
        dpkg_deb("-x", str(cls.deb), str(cls.root))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_control_fields(self):
        arch = subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True,
                              text=True).stdout.strip()
        # A pre-release sorts before its release only with "~".
        version = VERSION.replace("-", "~")
        self.assertEqual(self.deb.name, f"ivra_{version}_{arch}.deb")
        fields = {}
        for name in ("Package", "Version", "Architecture", "Maintainer", "Section", "Depends",
                     "Description"):
            fields[name] = dpkg_deb("-f", str(self.deb), name).strip()
        self.assertEqual(fields["Package"], "ivra")
        self.assertEqual(fields["Version"], version)
        self.assertEqual(fields["Architecture"], arch)
        self.assertEqual(fields["Maintainer"], "Ivra <support@ivra.app>")
        self.assertEqual(fields["Section"], "utils")
        self.assertTrue(fields["Description"].startswith("frees disk space"), fields["Description"])
        # The libraries the program links, found by dpkg-shlibdeps.
        depends = {d.strip().split(" ")[0] for d in fields["Depends"].split(",")}
        for package in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libayatana-appindicator3-1",
                        "libsqlite3-0", "libzstd1", "libcurl4", "libsodium23"):
            self.assertIn(package, depends)
        p = subprocess.run(["dpkg", "--compare-versions", version, "lt", VERSION.split("-")[0]])
        self.assertEqual(p.returncode, 0, "the pre-release sorts before its release")

    def test_file_list(self):
        listed = {}
        for line in dpkg_deb("-c", str(self.deb)).splitlines():
            mode, _owner, _size, _date, _time, path, *link = line.split(maxsplit=6)
            if not mode.startswith("d"):
                listed[path.removeprefix("./")] = (mode, link[0] if link else None)
        icons = {f"usr/share/icons/hicolor/{s}x{s}/apps/{IDENTIFIER}.png": ("-rw-r--r--", None)
                 for s in ICON_SIZES}
        icons[f"usr/share/icons/hicolor/scalable/apps/{IDENTIFIER}.svg"] = ("-rw-r--r--", None)
        self.assertEqual(listed, {
            "usr/bin/ivra": ("lrwxrwxrwx", "-> ../lib/ivra/ivra"),
            # A folder of its own, with the marker that refuses updates and no uninstaller: the
            # package manager updates and removes the program.
            "usr/lib/ivra/ivra": ("-rwxr-xr-x", None),
            "usr/lib/ivra/package-managed": ("-rw-r--r--", None),
            f"usr/share/applications/{IDENTIFIER}.desktop": ("-rw-r--r--", None),
            **icons,
        })

    def test_the_entry_and_icons_are_the_per_user_installs(self):
        entry = self.root / f"usr/share/applications/{IDENTIFIER}.desktop"
        check_entry_valid(self, entry)
        system = entry_keys(entry)
        self.assertEqual((system["Exec"], system["TryExec"]), ("ivra", "ivra"))

        with tempfile.TemporaryDirectory(prefix="ivra-deb-home-") as home:
            env = {"HOME": home, "PATH": "/usr/bin:/bin"}
            subprocess.run([str(INSTALL_USER)], env=env, check=True, capture_output=True)
            data = Path(home) / ".local/share"
            user = entry_keys(data / f"applications/{IDENTIFIER}.desktop")
            self.assertEqual({k: v for k, v in user.items() if k not in ("Exec", "TryExec")},
                             {k: v for k, v in system.items() if k not in ("Exec", "TryExec")})
            for icon in (data / "icons/hicolor").rglob(f"{IDENTIFIER}.*"):
                packaged = self.root / "usr/share/icons/hicolor" / icon.relative_to(
                    data / "icons/hicolor")
                self.assertTrue(filecmp.cmp(icon, packaged, shallow=False), packaged)
        check_icons(self, self.root / "usr/share/icons/hicolor")


if __name__ == "__main__":
    unittest.main()
