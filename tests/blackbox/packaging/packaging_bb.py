"""What the packaging tests share: the build's installer and icons, readers of a desktop entry
and a PNG's size, and the checks of an entry, of the icons and of the AppStream metadata an
install laid down, and of a program's debug information."""

import filecmp
import json
import os
import struct
import subprocess
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
BUILD_DIR = Path(os.environ.get("IVRA_BUILD_DIR", REPO / "build"))
INSTALL_USER = BUILD_DIR / "packaging" / "install-user"
IDENTIFIER = json.loads((REPO / "config" / "app.json").read_text())["identifier"]
VERSION = json.loads((REPO / "config" / "app.json").read_text())["version"]
ICON_SVG = REPO / "ui" / "public" / "icon.svg"
METAINFO = REPO / "packaging" / f"{IDENTIFIER}.metainfo.xml"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256, 512)


def entry_keys(path):
    """The keys of a desktop entry's [Desktop Entry] group, values as written."""
    keys, group = {}, None
    for line in Path(path).read_text().splitlines():
        if line.startswith("["):
            group = line
        elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
            key, _, value = line.partition("=")
            keys[key] = value
    return keys


def png_size(path):
    """(width, height) from a PNG's header; fails on anything that is not a PNG."""
    data = Path(path).read_bytes()[:24]
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", f"{path} is not a PNG"
    return struct.unpack(">II", data[16:24])


def check_entry_valid(test, path):
    """desktop-file-validate finds nothing to say about the entry at `path`."""
    v = subprocess.run(["desktop-file-validate", str(path)], capture_output=True, text=True)
    test.assertEqual((v.returncode, v.stdout + v.stderr), (0, ""))


def check_icons(test, hicolor):
    """Below the hicolor theme folder `hicolor`: the icon in every size, and the scalable one the
    same as the page's."""
    for size in ICON_SIZES:
        png = Path(hicolor) / f"{size}x{size}/apps/{IDENTIFIER}.png"
        test.assertEqual(png_size(png), (size, size), png)
    svg = Path(hicolor) / f"scalable/apps/{IDENTIFIER}.svg"
    test.assertTrue(filecmp.cmp(svg, ICON_SVG, shallow=False), svg)


def check_metainfo(test, path):
    """The AppStream metadata at `path` is the repository's and appstreamcli finds it valid."""
    test.assertTrue(filecmp.cmp(path, METAINFO, shallow=False), path)
    v = subprocess.run(["appstreamcli", "validate", "--no-net", str(path)], capture_output=True,
                       text=True)
    test.assertEqual(v.returncode, 0, v.stdout + v.stderr)


def elf_sections(path):
    """The names of an ELF file's sections."""
    out = subprocess.run(["readelf", "-S", "-W", str(path)], check=True, capture_output=True,
                         text=True).stdout
    return {line.split("]", 1)[1].split()[0] for line in out.splitlines()
            if line.lstrip().startswith("[") and not line.lstrip().startswith("[Nr]")
            and line.split("]", 1)[1].strip()}


def check_stripped(test, path):
    """The program at `path` carries neither debug information nor a symbol table."""
    sections = elf_sections(path)
    test.assertIn(".text", sections, "not read as an ELF file")
    test.assertEqual({s for s in sections if s.startswith(".debug") or s == ".symtab"}, set(),
                     path)


def wait_for(condition, timeout):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out")
        time.sleep(0.05)
