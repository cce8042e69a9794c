"""Drives, the archive folder and the speed test on real loop-mounted ext4 volumes."""

import json
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from ivra_bb import HomeTest, is_root, needs_root  # noqa: E402
from loopvol import LoopVolume  # noqa: E402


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

    def stored_archive_dir(self):
        return json.loads((self.home.config / "settings.json").read_text())["archive_dir"]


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


if __name__ == "__main__":
    if not is_root():
        print("drive tests on loop-mounted volumes are skipped: they need root", file=sys.stderr)
    unittest.main()
