"""What the packaging tests share: the build's installer and icons, readers of a desktop entry
and a PNG's size, and the checks of an entry and of the icons an install laid down."""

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


def wait_for(condition, timeout):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out")
        time.sleep(0.05)
