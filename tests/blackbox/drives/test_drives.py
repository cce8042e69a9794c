"""Drives, the archive folder and the speed test on real loop-mounted ext4 volumes."""

import json
import os
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from ivra_bb import HomeTest, is_root, needs_root  # noqa: E402
from loopvol import LoopVolume, Tmpfs  # noqa: E402


class VolumeTest(HomeTest):
    def volume(self, name, megabytes=32, label="", read_only=False):
        """A mounted volume at HOME/name; unmounted and detached when the test ends."""
        vol = LoopVolume(self.home.path / (name + ".img"), self.home.path / name)
        self.addCleanup(vol.unmount)
        error = vol.mount(megabytes, label, read_only)
        if error:
            self.skipTest(error)
        return vol

    def drive(self, root):
        a = self.home.invoke("list_archive_drives")
        self.assertEqual(a.exit_code, 0, a)
        found = [d for d in a.value if d["root"] == root]
        return found[0] if found else None

    def ram(self, name, megabytes=200):
        """A size-limited tmpfs at HOME/name; unmounted when the test ends."""
        ram = Tmpfs(self.home.path / name)
        self.addCleanup(ram.unmount)
        error = ram.mount(megabytes)
        if error:
            self.skipTest(error)
        return ram

    def stored_archive_dir(self):
        return json.loads((self.home.config / "settings.json").read_text())["archive_dir"]


NO_VOLUME = {"drive_label": "/", "kind": "unknown", "removable": False, "free_bytes": 0,
             "total_bytes": 0, "shares_drive_with_library": False}


@needs_root
class DriveList(VolumeTest):
    def test_lists_the_volume_until_it_is_unmounted(self):
        vol = self.volume("games", 48, "Ivra Games")
        d = self.drive(vol.root)
        self.assertIsNotNone(d, "the loop volume is not listed")
        self.assertEqual(list(d), ["root", "name", "kind", "removable", "total_bytes",
                                   "free_bytes", "has_steam_library"])
        self.assertEqual(d["name"], "Ivra Games")
        self.assertIn(d["kind"], ("ssd", "hdd"))
        self.assertFalse(d["removable"])
        self.assertTrue(0 < d["free_bytes"] < d["total_bytes"] <= 48 * 1024 * 1024)
        self.assertFalse(d["has_steam_library"])
        self.assertNotIn("/", [x["root"] for x in self.home.invoke("list_archive_drives").value])

        vol.unmount()
        self.assertIsNone(self.drive(vol.root))

    def test_steam_library_and_main_drive(self):
        vol = self.volume("steamvol", 32, "Steam Disk")
        a = self.home.invoke("main_drive")
        self.assertEqual((a.exit_code, a.value["root"]), (0, "/"))

        self.home.steam({"steam_dir": "steamvol/Steam"})
        self.assertTrue(self.drive(vol.root)["has_steam_library"])
        a = self.home.invoke("main_drive")
        self.assertEqual(a.exit_code, 0, a)
        self.assertEqual(list(a.value), ["root", "kind", "total_bytes", "free_bytes"])
        self.assertEqual(a.value["root"], vol.root)
        self.assertGreater(a.value["total_bytes"], 0)

    def test_read_only_volume_is_not_offered(self):
        vol = self.volume("ro", 16, "RO", read_only=True)
        self.assertIsNone(self.drive(vol.root))


@needs_root
class ArchiveFolderChoice(VolumeTest):
    def test_checks_keep_the_old_choice(self):
        vol = self.volume("archive", 32, "Archive")
        a = self.home.invoke("get_archive_drive")
        self.assertEqual((a.exit_code, a.value), (0, None))

        chosen = vol.mount_point / "Ivra"
        chosen.mkdir()
        a = self.home.invoke("set_archive_dir", {"path": str(chosen)})
        self.assertEqual(a.exit_code, 0, a)
        self.assertEqual(a.value["path"], str(chosen))
        self.assertTrue(a.value["online"] and a.value["writable"])
        self.assertEqual(a.value["drive_label"], vol.root + " (Archive)")
        self.assertFalse(a.value["shares_drive_with_library"])
        self.assertEqual(self.stored_archive_dir(), str(chosen))

        missing = vol.mount_point / "missing"
        a = self.home.invoke("set_archive_dir", {"path": str(missing)})
        self.assertEqual((a.exit_code, a.value), (1, {"code": "folder_missing", "args": {}}))
        self.assertFalse(missing.exists())

        ro = self.volume("readonly", 16, "", read_only=True)
        a = self.home.invoke("set_archive_dir", {"path": str(ro.mount_point)})
        self.assertEqual(a.value, {"code": "folder_not_writable", "args": {}})

        steam = self.home.steam({"libraries": [{"path": "archive/SteamLibrary"}]})
        inside = Path(steam["libraries"][0]["path"]) / "steamapps" / "common"
        a = self.home.invoke("set_archive_dir", {"path": str(inside)})
        self.assertEqual(a.value, {"code": "folder_inside_steam", "args": {}})
        self.assertEqual(self.stored_archive_dir(), str(chosen))

        # Beside steamapps is fine, and now shares the drive with the library.
        a = self.home.invoke("set_archive_dir", {"path": str(vol.mount_point)})
        self.assertEqual(a.exit_code, 0, a)
        self.assertTrue(a.value["shares_drive_with_library"])

    def test_use_drive_and_an_unplugged_drive(self):
        vol = self.volume("usb", 32, "Stick")
        a = self.home.invoke("use_drive_for_archive", {"root": vol.root})
        self.assertEqual(a.exit_code, 0, a)
        self.assertEqual(list(a.value), ["path", "online", "writable", "drive_label", "kind",
                                         "removable", "free_bytes", "total_bytes",
                                         "shares_drive_with_library"])
        self.assertEqual(a.value["path"], vol.root + "Ivra")
        self.assertTrue((vol.mount_point / "Ivra").is_dir())
        self.assertFalse((vol.mount_point / "Ivra" / ".ivra-write-test").exists())

        vol.unmount()
        a = self.home.invoke("get_archive_drive")
        self.assertEqual(a.exit_code, 0, a)
        self.assertFalse(a.value["online"])
        self.assertFalse(a.value["writable"])
        self.assertEqual(a.value["path"], vol.root + "Ivra")
        self.assertNotEqual(a.value["drive_label"], vol.root + " (Stick)")

        # Plugged in again under the same path, it comes back by itself.
        self.assertIsNone(vol.mount(32, "Stick"))
        a = self.home.invoke("get_archive_drive")
        self.assertTrue(a.value["online"])
        self.assertEqual(a.value["drive_label"], vol.root + " (Stick)")


@needs_root
class SpeedTest(VolumeTest):
    def test_measure_then_stored_speeds(self):
        vol = self.volume("fast", 200, "Fast")
        a = self.home.invoke("drive_speeds")
        self.assertEqual((a.exit_code, a.value), (0, {}))

        a = self.home.invoke("measure_drive", {"root": vol.root})
        self.assertEqual(a.exit_code, 0, a)
        speed = a.value
        self.assertEqual(list(speed), ["read_bytes_per_sec", "write_bytes_per_sec", "measured_at"])
        self.assertGreater(speed["read_bytes_per_sec"], 0)
        self.assertGreater(speed["write_bytes_per_sec"], 0)
        self.assertFalse((vol.mount_point / ".ivra-speedtest.tmp").exists())
        key_root = str(vol.mount_point)
        log = self.home.log_file.read_text()
        self.assertIn(f"measuring drive {key_root} in {vol.root}\n", log)

        a = self.home.invoke("drive_speeds")
        self.assertEqual(a.exit_code, 0, a)
        self.assertEqual(a.value.get(key_root), speed)
        stored = json.loads((self.home.config / "settings.json").read_text())["drive_speeds"]
        self.assertEqual([k for k in stored if k.startswith(key_root + "|")],
                         [f"{key_root}|{self.drive(vol.root)['total_bytes']}"])

        vol.unmount()
        self.assertNotIn(key_root, self.home.invoke("drive_speeds").value)

    def test_measures_in_the_archive_folder_on_the_volume(self):
        vol = self.volume("arch", 200, "")
        (vol.mount_point / "Ivra").mkdir()
        self.home.settings(archive_dir=str(vol.mount_point / "Ivra"))
        a = self.home.invoke("measure_drive", {"root": vol.root})
        self.assertEqual(a.exit_code, 0, a)
        self.assertIn(f"measuring drive {vol.mount_point} in {vol.mount_point / 'Ivra'}\n",
                      self.home.log_file.read_text())
        self.assertEqual(list((vol.mount_point / "Ivra").iterdir()), [])
        self.assertEqual(self.stored_archive_dir(), str(vol.mount_point / "Ivra"))

    def test_a_full_volume_fails_and_leaves_nothing(self):
        vol = self.volume("small", 32, "")
        a = self.home.invoke("measure_drive", {"root": vol.root})
        self.assertEqual(a.exit_code, 1, a)
        self.assertEqual(a.value["code"], "write_failed")
        self.assertEqual(a.value["args"]["path"], vol.root + ".ivra-speedtest.tmp")
        self.assertFalse((vol.mount_point / ".ivra-speedtest.tmp").exists())
        self.assertFalse((self.home.config / "settings.json").exists())


def one_game(size, sparse=False):
    return {"libraries": [{"games": [
        {"appid": 10, "name": "Ten", "files": [{"path": "data.bin", "size": size,
                                                 "sparse": sparse}]}]}]}


def sleep_args(fixture):
    return {"appId": 10, "library": fixture["libraries"][0]["path"], "sizeBytes": 1}


@needs_root
class PathsOnNoVolume(VolumeTest):
    """A path whose mount is no listed volume is on no drive, never on the root disk that "/"
    would give it by its text."""

    def test_an_archive_folder_on_a_tmpfs(self):
        fixture = self.home.steam(one_game(1000))  # the library is on the root disk
        ram = self.ram("ram")
        folder = ram.mount_point / "Ivra"
        folder.mkdir()
        a = self.home.invoke("set_archive_dir", {"path": str(folder)})
        self.assertEqual(a.exit_code, 0, a)
        self.assertEqual(a.value, {"path": str(folder), "online": True, "writable": True,
                                   **NO_VOLUME})
        drives = self.home.invoke("list_archive_drives").value
        self.assertNotIn(ram.root, [d["root"] for d in drives])
        a = self.home.invoke("measure_drive", {"root": ram.root})
        self.assertEqual(a.value, {"code": "folder_missing", "args": {}})
        self.assertEqual(self.home.invoke("drive_speeds").value, {})

        # The sleep's free-space check finds no room there, not the root disk's.
        a = self.home.invoke("sleep_game", sleep_args(fixture))
        self.assertEqual(a.value["code"], "archive_drive_full", a)
        self.assertEqual(a.value["args"]["free_bytes"], "0")
        self.assertEqual(list(folder.iterdir()), [])

    def test_steam_on_a_tmpfs_has_no_main_drive(self):
        self.ram("ram")
        self.home.steam({"steam_dir": "ram/Steam"})
        a = self.home.invoke("main_drive")
        self.assertEqual((a.exit_code, a.value), (0, None))

    def test_an_unplugged_archive_drive(self):
        self.home.steam()  # the library is on the root disk
        vol = self.volume("usb", 32, "Stick")
        a = self.home.invoke("use_drive_for_archive", {"root": vol.root})
        self.assertEqual(a.exit_code, 0, a)
        self.assertEqual(a.value["drive_label"], vol.root + " (Stick)")
        self.assertFalse(a.value["shares_drive_with_library"])

        vol.unmount()  # its mount point stays, an empty folder on the root disk
        a = self.home.invoke("get_archive_drive")
        self.assertEqual(a.value, {"path": vol.root + "Ivra", "online": False, "writable": False,
                                   **NO_VOLUME})
        a = self.home.invoke("measure_drive", {"root": vol.root})
        self.assertEqual(a.value, {"code": "folder_missing", "args": {}})
        self.assertEqual(list(vol.mount_point.iterdir()), [])

    def test_a_folder_reached_through_a_link_is_checked_on_its_disk(self):
        vol = self.volume("small", 32, "Small")
        (vol.mount_point / "Ivra").mkdir()
        link = self.home.path / "archive-link"
        link.symlink_to(vol.mount_point)
        # Bigger than the small volume, smaller than the root disk's free space.
        fixture = self.home.steam(one_game(100_000_000, sparse=True))
        self.home.settings(archive_dir=str(link / "Ivra"))

        a = self.home.invoke("get_archive_drive")
        self.assertEqual(a.value["drive_label"], vol.root + " (Small)")
        self.assertLessEqual(a.value["total_bytes"], 32 * 1024 * 1024)
        a = self.home.invoke("sleep_game", sleep_args(fixture))
        self.assertEqual(a.value["code"], "archive_drive_full", a)
        st = os.statvfs(vol.mount_point)
        self.assertEqual(a.value["args"]["free_bytes"], str(st.f_bavail * st.f_frsize))


class WithoutRoot(HomeTest):
    def test_main_drive_and_unknown_roots(self):
        a = self.home.invoke("main_drive")
        self.assertEqual((a.exit_code, a.value["root"]), (0, "/"))
        a = self.home.invoke("measure_drive", {"root": 5})
        self.assertEqual(a.exit_code, 1)
        self.assertIsInstance(a.value, str)
        self.assertIn("measure_drive", a.value)
        a = self.home.invoke("set_archive_dir", {"path": str(self.home.path / "none")})
        self.assertEqual(a.value, {"code": "folder_missing", "args": {}})

    def test_every_spelling_of_steamapps_is_refused(self):
        steam = self.home.steam()["steam_dir"]
        (Path(steam) / "steamapps" / "common").mkdir(exist_ok=True)
        for folder in (self.home.path / ".steam" / "steam" / "steamapps", steam + "//steamapps",
                       steam + "/./steamapps/common", steam + "/steamapps/"):
            a = self.home.invoke("set_archive_dir", {"path": str(folder)})
            self.assertEqual(a.value, {"code": "folder_inside_steam", "args": {}}, folder)
        self.assertFalse((self.home.config / "settings.json").exists())
        (Path(steam) / "Ivra").mkdir()
        a = self.home.invoke("set_archive_dir", {"path": steam + "/Ivra"})
        self.assertEqual(a.exit_code, 0, a)

    def test_relative_folders_are_refused(self):
        (self.home.path / "arch").mkdir()
        for command, args in (("set_archive_dir", {"path": "arch"}),
                              ("set_archive_dir", {"path": "./arch"}),
                              ("use_drive_for_archive", {"root": ""}),
                              ("use_drive_for_archive", {"root": "arch"})):
            a = self.home.invoke(command, args, cwd=self.home.path)
            self.assertEqual(a.value, {"code": "folder_missing", "args": {}}, (command, args))
        self.assertFalse((self.home.path / "Ivra").exists())
        self.assertEqual(list((self.home.path / "arch").iterdir()), [])
        self.assertFalse((self.home.config / "settings.json").exists())


if __name__ == "__main__":
    if not is_root():
        print("drive tests on loop-mounted volumes are skipped: they need root", file=sys.stderr)
    unittest.main()
