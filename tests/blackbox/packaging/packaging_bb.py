"""What the packaging tests share: the build's installer and icons, and readers of a desktop
entry and a PNG's size."""

import json
import os
import struct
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


def wait_for(condition, timeout):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out")
        time.sleep(0.05)
