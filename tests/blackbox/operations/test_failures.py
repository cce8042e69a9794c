"""Every refusal of the sleep and the wake that files can produce, and tampered archives: each
leaves the game whole where it was and closes the journal row as failed."""

import io
import json
import os
import shutil
import subprocess
import tarfile
import tempfile
import time
import unittest
from pathlib import Path

import ivra_bb
from opsbb import APP, INSTALL_DIR, NAME, GameHome, Program, game_spec, phase_reached, \
    read_events, snapshot, steam_program

MARGIN = 536_870_912


def code(answer):
    return answer.value["code"] if not answer.ok else None


@ivra_bb.needs_root
class SleepRefusals(unittest.TestCase):
    def assert_refused(self, g, answer, expected_code, args=None):
        self.assertFalse(answer.ok, answer)
        self.assertEqual(code(answer), expected_code, answer)
        if args is not None:
            self.assertEqual(answer.value["args"], args)
        self.assertFalse((g.archive / f"{APP}.partial").exists())
        row = g.history()[0]
        self.assertEqual((row["action"], row["status"]), ("sleep", "failed"))
        self.assertEqual(json.loads(row["message"]), answer.value)

    def test_already_asleep_running_update_pending_and_unsafe_names(self):
        g = GameHome(self)
        (g.game_archive).mkdir()
        self.assert_refused(g, g.sleep(), "already_asleep", {})
        g.game_archive.rmdir()

        game = Program(g.folder / "bin" / "game")
        self.addCleanup(game.stop)
        self.assert_refused(g, g.sleep(), "game_running", {"game": NAME})
        game.stop()
        (g.folder / "bin" / "game").unlink()
        self.assertEqual(snapshot(g.folder), g.original)

        g.manifest.write_text(g.original_manifest.decode().replace('"4"', '"6"'))
        self.assert_refused(g, g.sleep(), "game_update_pending", {})
        g.manifest.write_text(g.original_manifest.decode().replace('"4"', '"2"'))
        self.assert_refused(g, g.sleep(), "game_incomplete", {})

        g.manifest.write_text(g.original_manifest.decode().replace(INSTALL_DIR, "a/b"))
        (g.library / "steamapps" / "common" / "a" / "b").mkdir(parents=True)
        self.assert_refused(g, g.sleep(), "unsafe_path", {"path": "a/b"})
        self.assertTrue((g.library / "steamapps" / "common" / "a" / "b").is_dir())
        self.assertEqual(snapshot(g.folder), g.original)

    def test_a_name_that_is_not_utf8_is_refused_before_anything_is_written(self):
        g = GameHome(self, game=game_spec(raw_files=[{"path_hex": "6d6170732f636166e9",
                                                      "size": 300}]))
        self.assertTrue(os.path.exists(os.path.join(os.fsencode(g.folder), b"maps/caf\xe9")))
        self.assert_refused(g, g.sleep(), "unsafe_path", {"path": "maps/caf\ufffd"})
        self.assertEqual(list(g.archive.iterdir()), [])
        self.assertEqual(snapshot(g.folder), g.original)
        self.assertEqual(g.manifest.read_bytes(), g.original_manifest)

    def test_an_install_folder_that_is_a_link_is_refused(self):
        g = GameHome(self)
        elsewhere = g.home.path / "elsewhere"
        g.folder.rename(elsewhere)
        g.folder.symlink_to(elsewhere, target_is_directory=True)
        self.assert_refused(g, g.sleep(), "link_unsupported", {"path": str(g.folder)})
        self.assertTrue(g.folder.is_symlink())
        self.assertEqual(snapshot(elsewhere), g.original)
        self.assertEqual(g.manifest.read_bytes(), g.original_manifest)
        self.assertEqual(list(g.archive.iterdir()), [])

    def test_full_by_the_margin_and_unplugged_archive_drives(self):
        g = GameHome(self, archive_mb=400)
        answer = g.sleep()
        total = sum(len(f[0]) for f in g.original[1].values())
        self.assert_refused(g, answer, "archive_drive_full")
        self.assertEqual(answer.value["args"]["needed_bytes"], str(total + MARGIN))
        self.assertEqual(int(answer.value["args"]["free_bytes"]), g.archive_volume.free_bytes())

        g.archive_volume.unplug()
        self.assert_refused(g, g.sleep(), "archive_drive_offline", {"path": str(g.archive)})
        self.assertEqual(snapshot(g.folder), g.original)

    def test_steam_running_holds_the_sleep_until_it_exits(self):
        g = GameHome(self)
        steam = steam_program(self, g.home)
        proc = g.start_sleep()
        read_events(proc, phase_reached("waiting_for_steam"))
        time.sleep(2)
        self.assertIsNone(proc.poll(), "the sleep went on while Steam ran")
        self.assertTrue(g.folder.is_dir())
        steam.stop()
        answer = g.home.finish(proc, timeout=60)
        self.assertTrue(answer.ok, answer)
        self.assertTrue(g.is_asleep())


    def test_a_steam_of_another_account_holds_nothing_up(self):
        g = GameHome(self)
        # A copy of sleep named steam, run as nobody from a folder that account may enter.
        folder = Path(tempfile.mkdtemp(prefix="ivra-other-"))
        self.addCleanup(shutil.rmtree, folder, True)
        folder.chmod(0o755)
        shutil.copy("/bin/sleep", folder / "steam")
        other = subprocess.Popen(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                  str(folder / "steam"), "600"])
        self.addCleanup(other.wait)
        self.addCleanup(other.kill)
        comm = Path(f"/proc/{other.pid}/comm")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and comm.read_text().strip() != "steam":
            time.sleep(0.01)
        self.assertEqual(comm.read_text().strip(), "steam")
        # Held up, the sleep would sit in its wait until this times out.
        slept = g.home.finish(g.start_sleep(), timeout=120)
        self.assertTrue(slept.ok, slept)
        self.assertIsNone(other.poll(), "the other account's steam ended before the sleep did")
        self.assertTrue(g.is_asleep())
        woke = g.wake()
        self.assertTrue(woke.ok, woke)
        self.assertTrue(g.is_installed_identical())


@ivra_bb.needs_root
class WakeRefusals(unittest.TestCase):
    def asleep(self, **kwargs):
        g = GameHome(self, **kwargs)
        answer = g.sleep()
        self.assertTrue(answer.ok, answer)
        return g

    def assert_refused(self, g, answer, expected_code, args=None):
        self.assertFalse(answer.ok, answer)
        self.assertEqual(code(answer), expected_code, answer)
        if args is not None:
            self.assertEqual(answer.value["args"], args)
        self.assertFalse(g.folder.with_name(INSTALL_DIR + ".ivra-waking").exists())
        self.assertTrue((g.game_archive / "game.tar.zst").is_file())
        row = g.history()[0]
        self.assertEqual((row["action"], row["status"]), ("wake", "failed"))

    def test_offline_full_and_occupied_libraries(self):
        g = self.asleep(library_volume=True, library_mb=1024)
        g.folder.mkdir()
        self.assert_refused(g, g.wake(), "install_folder_exists", {"path": str(g.folder)})
        g.folder.rmdir()
        g.manifest.write_text("x")
        self.assert_refused(g, g.wake(), "already_installed", {})
        g.manifest.unlink()
        g.library_volume.unplug()
        self.assert_refused(g, g.wake(), "library_offline", {"library": str(g.library)})
        g.library_volume.plug()
        answer = g.wake()
        self.assertTrue(answer.ok, answer)
        self.assertTrue(g.is_installed_identical())

    def test_an_unplugged_archive_drive_is_named_before_any_read_and_its_games_stay_listed(self):
        # A folder on the drive vanishes with it; the drive's own root leaves its empty mount
        # point behind, which must not pass for the archive folder.
        for where in ("a folder on the drive", "the drive's root"):
            with self.subTest(where):
                g = GameHome(self)
                if where == "the drive's root":
                    g.archive.rmdir()
                    g.archive = g.archive_volume.mount
                    self.assertTrue(g.home.invoke("set_archive_dir", {"path": str(g.archive)}).ok)
                self.assertTrue(g.sleep().ok)
                g.home.invoke("get_archive_drive")  # seen online: its label is kept
                g.archive_volume.unplug()
                self.assertFalse(g.home.invoke("get_archive_drive").value["online"])
                answer = g.wake()
                self.assertFalse(answer.ok, answer)
                self.assertEqual(answer.value, {"code": "archive_drive_offline",
                                                "args": {"path": str(g.archive)}})
                self.assertEqual([r["action"] for r in g.history()], ["sleep"], "no wake row")
                self.assertFalse(g.folder.exists())
                # The journal still lists the game, on the drive as last seen.
                self.assertEqual(g.home.invoke("list_sleeping").value, [])
                offline = g.home.invoke("list_sleeping_offline")
                self.assertTrue(offline.ok, offline)
                self.assertEqual(
                    [(o["app_id"], o["archive_dir"], o["drive_label"]) for o in offline.value],
                    [(APP, str(g.archive), "ivra-archive")])
                g.archive_volume.plug()
                self.assertTrue(g.home.invoke("get_archive_drive").value["online"])
                self.assertTrue(g.wake().ok)
                self.assertTrue(g.is_installed_identical())
                self.assertEqual(g.home.invoke("list_sleeping_offline").value, [], "awake")

    def test_a_linked_or_foreign_manifest_copy_is_refused_before_anything_is_written(self):
        g = self.asleep()
        copy = g.game_archive / f"appmanifest_{APP}.acf"
        original = copy.read_bytes()
        foreign = g.home.path / "foreign.acf"
        foreign.write_text(original.decode().replace(f'"{APP}"', '"570"'))
        cases = [
            ("a link to another file", lambda: copy.symlink_to(foreign), "archive_incomplete",
             {}),
            ("a link to the same bytes", lambda: copy.symlink_to(g.home.path / "same.acf"),
             "archive_incomplete", {}),
            ("another game's", lambda: copy.write_bytes(foreign.read_bytes()), "file_damaged",
             {"path": str(copy), "detail": f"the manifest is for app 570, not {APP}"}),
        ]
        (g.home.path / "same.acf").write_bytes(original)
        for name, make, expected, args in cases:
            with self.subTest(name):
                copy.unlink()
                make()
                self.assert_refused(g, g.wake(), expected, args)
                self.assertFalse(g.manifest.exists())
                self.assertFalse(g.folder.exists())
                self.assertEqual(foreign.read_text(),
                                 original.decode().replace(f'"{APP}"', '"570"'))
        copy.unlink()
        copy.write_bytes(original)
        self.assertTrue(g.wake().ok)
        self.assertTrue(g.is_installed_identical())

    def test_a_library_without_the_margin_is_full(self):
        g = self.asleep(library_volume=True, library_mb=300)
        answer = g.wake()
        self.assert_refused(g, answer, "library_full")
        self.assertEqual(answer.value["args"]["library"], str(g.library))
        self.assertGreater(int(answer.value["args"]["needed_bytes"]),
                           int(answer.value["args"]["free_bytes"]))


def rewrite_archive(g, change):
    """Decodes game.tar.zst, lets `change(members, index)` edit the entries (a list of
    (TarInfo, bytes)) and the index, and writes both back."""
    raw = subprocess.run(["zstd", "-dc", str(g.game_archive / "game.tar.zst")], check=True,
                         capture_output=True).stdout
    members = []
    with tarfile.open(fileobj=io.BytesIO(raw), mode="r:") as tar:
        for info in tar.getmembers():
            data = tar.extractfile(info).read() if info.isfile() else b""
            members.append((info, data))
    index = json.loads((g.game_archive / "files.json").read_text())
    change(members, index)
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:", format=tarfile.GNU_FORMAT) as tar:
        for info, data in members:
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data) if info.isfile() else None)
    subprocess.run(["zstd", "-q", "-f", "-o", str(g.game_archive / "game.tar.zst")],
                   input=out.getvalue(), check=True)
    (g.game_archive / "files.json").write_text(json.dumps(index, indent=2))


def add_entry(members, name, data=b"", kind=tarfile.REGTYPE, link=""):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.linkname = link
    members.append((info, data))


@ivra_bb.needs_root
class TamperedArchives(unittest.TestCase):
    def test_each_tampering_is_refused_and_the_archive_kept(self):
        def flip_byte(members, index):
            for i, (info, data) in enumerate(members):
                if info.name == "tf/big.vpk":
                    members[i] = (info, data[:100] + bytes([data[100] ^ 1]) + data[101:])

        def link_listed(members, index):
            add_entry(members, "tf/link", kind=tarfile.SYMTYPE, link="/etc/passwd")
            index["files"].append({"path": "tf/link", "size": 0, "blake3": "0" * 64})

        cases = [
            ("mismatch", flip_byte, "restore_mismatch", {"path": "tf/big.vpk"}),
            ("missing", lambda m, i: i["files"].append(
                {"path": "ghost.bin", "size": 1, "blake3": "0" * 64}),
             "restore_missing", {"path": "ghost.bin"}),
            ("missing folder", lambda m, i: i["dirs"].append("nowhere"),
             "restore_missing", {"path": "nowhere"}),
            ("unexpected", lambda m, i: add_entry(m, "extra.txt", b"x"),
             "restore_unexpected", {"path": "extra.txt"}),
            ("link entry", link_listed, "restore_unexpected", {"path": "tf/link"}),
            ("parent entry", lambda m, i: add_entry(m, "../evil.txt", b"x"),
             "unsafe_path", {"path": "../evil.txt"}),
            ("rooted entry", lambda m, i: add_entry(m, "/tmp/evil.txt", b"x"),
             "unsafe_path", None),
        ]
        g = GameHome(self)
        self.assertTrue(g.sleep().ok)
        pristine = {p.name: p.read_bytes() for p in g.game_archive.iterdir()}
        common = g.library / "steamapps" / "common"
        for name, change, expected, args in cases:
            with self.subTest(name):
                for n, data in pristine.items():
                    (g.game_archive / n).write_bytes(data)
                rewrite_archive(g, change)
                tampered = (g.game_archive / "game.tar.zst").read_bytes()
                answer = g.wake()
                self.assertFalse(answer.ok, answer)
                self.assertEqual(code(answer), expected, answer)
                if args is not None:
                    self.assertEqual(answer.value["args"], args)
                self.assertEqual(sorted(p.name for p in common.iterdir()), [])
                self.assertFalse((g.library / "steamapps" / "evil.txt").exists())
                self.assertFalse(g.manifest.exists())
                self.assertEqual((g.game_archive / "game.tar.zst").read_bytes(), tampered)
        # The untouched archive still wakes.
        for n, data in pristine.items():
            (g.game_archive / n).write_bytes(data)
        self.assertTrue(g.wake().ok)
        self.assertTrue(g.is_installed_identical())

    def test_an_entry_longer_than_its_index_is_refused_while_the_drive_has_room(self):
        g = GameHome(self, library_volume=True, library_mb=1024)
        self.assertTrue(g.sleep().ok)
        index = json.loads((g.game_archive / "files.json").read_text())
        # The index says 3,000,000 bytes; the entry carries more than the library can hold.
        size = g.library_volume.free_bytes() + (64 << 20)
        zstd = subprocess.Popen(["zstd", "-q", "-1", "-f", "-o",
                                 str(g.game_archive / "game.tar.zst")], stdin=subprocess.PIPE)
        for d in index["dirs"]:
            info = tarfile.TarInfo(d)
            info.type = tarfile.DIRTYPE
            zstd.stdin.write(info.tobuf(format=tarfile.GNU_FORMAT))
        info = tarfile.TarInfo("tf/big.vpk")
        info.size = size
        zstd.stdin.write(info.tobuf(format=tarfile.GNU_FORMAT))
        zeros = bytes(1 << 20)
        left = size
        while left:
            n = min(left, len(zeros))
            zstd.stdin.write(zeros[:n])
            left -= n
        zstd.stdin.write(bytes(-size % 512 + 1024))
        zstd.stdin.close()
        self.assertEqual(zstd.wait(), 0)
        answer = g.wake()
        # Refused as a mismatch, not as a full drive (write_failed) once it was filled.
        self.assertEqual(answer.value, {"code": "restore_mismatch",
                                        "args": {"path": "tf/big.vpk"}}, answer)
        self.assertFalse(g.folder.exists())
        self.assertEqual(g.leftovers(), [])
        self.assertTrue((g.game_archive / "game.tar.zst").is_file())

    def test_damaged_compressed_data_is_unreadable(self):
        g = GameHome(self, game=game_spec(file_count=0))
        self.assertTrue(g.sleep().ok)
        path = g.game_archive / "game.tar.zst"
        data = bytearray(path.read_bytes())
        for i in range(len(data) // 2, len(data) // 2 + 64):
            data[i] ^= 0xFF
        path.write_bytes(bytes(data))
        answer = g.wake()
        self.assertIn(code(answer), ("restore_unreadable", "restore_mismatch"), answer)
        self.assertFalse(g.folder.exists())


if __name__ == "__main__":
    unittest.main()
