"""The Debian package for system-wide installs, built by CPack from the build folder: its control
fields, its exact file list, what lintian says of it, its copyright file, changelog and manual
page, its AppStream metadata, and the menu entry and icons it carries."""

import email.utils
import filecmp
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

from packaging_bb import (BUILD_DIR, ICON_SIZES, IDENTIFIER, INSTALL_USER, METAINFO, REPO,
                          VERSION, check_entry_valid, check_icons, check_metainfo, check_stripped,
                          entry_keys)

CPACK_CONFIG = BUILD_DIR / "CPackConfig.cmake"
PROGRAM = BUILD_DIR / "src" / "shell" / "ivra"
# A pre-release sorts before its release only with "~"; the package's own revision follows.
DEB_VERSION = VERSION.replace("-", "~") + "-1"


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
        version = DEB_VERSION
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
        summary, *extended = fields["Description"].splitlines()
        self.assertEqual(summary, "frees disk space by putting Steam games to sleep")
        self.assertGreater(len(extended), 1)
        for line in extended:
            # lintian's width, the leading space included.
            self.assertLessEqual(len(line), 80, line)
            self.assertTrue(line.startswith(" ") and line.strip(), repr(line))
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
        docs = {path: ("-rw-r--r--", None) for path in (
            "usr/share/doc/ivra/copyright", "usr/share/doc/ivra/changelog.Debian.gz",
            "usr/share/man/man1/ivra.1.gz", f"usr/share/metainfo/{IDENTIFIER}.metainfo.xml",
            "usr/share/lintian/overrides/ivra")}
        self.assertEqual(listed, {
            "usr/bin/ivra": ("lrwxrwxrwx", "-> ../lib/ivra/ivra"),
            # A folder of its own, with the marker that refuses updates and no uninstaller: the
            # package manager updates and removes the program.
            "usr/lib/ivra/ivra": ("-rwxr-xr-x", None),
            "usr/lib/ivra/package-managed": ("-rw-r--r--", None),
            f"usr/share/applications/{IDENTIFIER}.desktop": ("-rw-r--r--", None),
            **icons,
            **docs,
        })
        check_stripped(self, self.root / "usr/lib/ivra/ivra")

    def test_lintian_finds_no_error_or_warning(self):
        # Information too, to see that the hardening flags reached the program.
        p = subprocess.run(["lintian", "--display-info", "--no-tag-display-limit", str(self.deb)],
                           capture_output=True, text=True)
        tags = [line for line in p.stdout.splitlines() if re.match(r"^[EWIXPO]: ", line)]
        self.assertEqual([t for t in tags if t[0] in "EW"], [], p.stdout + p.stderr)
        self.assertEqual([t for t in tags if "hardening" in t], [])
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        # The one override is the first upload's bug to close, which a package Debian does not
        # carry has none of.
        overrides = (self.root / "usr/share/lintian/overrides/ivra").read_text()
        rules = [line for line in overrides.splitlines() if line and not line.startswith("#")]
        self.assertEqual(rules, ["ivra: initial-upload-closes-no-bugs"])

    def test_copyright_is_machine_readable_with_every_licence_given(self):
        text = (self.root / "usr/share/doc/ivra/copyright").read_text()
        paragraphs = [dict(re.findall(r"^([A-Za-z-]+):[ ]?(.*(?:\n[ \t].*)*)", p, re.M))
                      for p in text.strip().split("\n\n")]
        header, *rest = paragraphs
        self.assertEqual(header["Format"],
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(header["Upstream-Name"], "Ivra")
        files = [p for p in rest if "Files" in p]
        self.assertEqual((files[0]["Files"], files[0]["License"]), ("*", "MIT"))
        # Every licence a Files paragraph names is given, with its text, in its own paragraph.
        given = {p["License"].split("\n")[0]: p["License"] for p in rest if "Files" not in p}
        for p in files:
            self.assertTrue(p["Copyright"].strip(), p)
            for name in re.split(r" or | and ", p["License"]):
                self.assertIn(name, given)
                self.assertGreater(len(given[name].splitlines()), 1, name)
        # The repository's own licence, word for word.
        mit = (REPO / "LICENSE").read_text().split("\n\n", 2)[2].split()
        self.assertEqual([w for w in given["MIT"].split()[1:] if w != "."], mit)

    def test_changelog_names_this_version_first(self):
        with gzip.open(self.root / "usr/share/doc/ivra/changelog.Debian.gz", "rt") as f:
            lines = f.read().splitlines()
        self.assertRegex(lines[0], rf"^ivra \({re.escape(DEB_VERSION)}\) unstable; urgency=\w+$")
        trailer = next(line for line in lines if line.startswith(" -- "))
        self.assertRegex(trailer, r"^ -- Ivra <support@ivra\.app>  \w{3}, \d{1,2} \w{3} \d{4} ")
        released = email.utils.parsedate_to_datetime(trailer.split("  ", 1)[1])
        # The AppStream metadata names the same release on the same day.
        release = ET.parse(METAINFO).find("releases/release")
        self.assertEqual((release.get("version"), release.get("date")),
                         (VERSION, released.date().isoformat()))

    def test_manual_page_tells_the_options_and_the_files(self):
        page = self.root / "usr/share/man/man1/ivra.1.gz"
        env = {**os.environ, "MANWIDTH": "80", "LC_ALL": "C.UTF-8"}
        shown = subprocess.run(["man", "--warnings", "-l", str(page)], env=env,
                               capture_output=True, text=True)
        self.assertEqual((shown.returncode, shown.stderr), (0, ""))
        text = re.sub(r".\x08", "", shown.stdout)
        self.assertRegex(text, r"ivra - put Steam games to sleep")
        self.assertIn(f"Ivra {VERSION}", text)
        # Every option the program's usage names, and where its files are.
        usage = subprocess.run([str(PROGRAM), "--help"], capture_output=True, text=True).stdout
        options = set(re.findall(r"(?<![\w-])--?[a-z][a-z-]*", usage))
        self.assertTrue({"--hidden", "--help", "--version"} <= options, options)
        for option in options:
            self.assertIn(option, text)
        for folder in ("~/.config/app.ivra.desktop/", "~/.local/state/app.ivra.desktop/logs/",
                       "~/.local/share/ivra/", "/usr/lib/ivra/ivra", "~/.local/lib/ivra/uninstall"):
            self.assertIn(folder, text)

    def test_appstream_metadata_is_valid_and_launches_the_packaged_entry(self):
        check_metainfo(self, self.root / f"usr/share/metainfo/{IDENTIFIER}.metainfo.xml")
        # The tree as installed: the metadata with the entry it names.
        v = subprocess.run(["appstreamcli", "validate-tree", "--no-net", str(self.root)],
                           capture_output=True, text=True)
        self.assertEqual(v.returncode, 0, v.stdout + v.stderr)
        component = ET.parse(METAINFO).getroot()
        self.assertEqual(component.findtext("id"), IDENTIFIER)
        self.assertEqual(component.find("launchable").get("type"), "desktop-id")
        entry = component.findtext("launchable")
        self.assertTrue((self.root / "usr/share/applications" / entry).is_file(), entry)
        self.assertEqual(component.findtext("project_license"), "MIT")
        self.assertEqual(component.findtext("provides/binary"), "ivra")
        self.assertTrue(component.findtext("screenshots/screenshot/image").startswith("https://"))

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
