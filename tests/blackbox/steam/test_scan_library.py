import os
import unittest
from pathlib import Path

from ivra_bb import HomeTest


def files(*sizes):
    return [{"path": f"data/{i}.bin", "size": size} for i, size in enumerate(sizes)]


class ScanLibrary(HomeTest):
    def test_the_scan_result(self):
        outside = self.home.path / "outside"
        (outside / "big").mkdir(parents=True)
        (outside / "big" / "blob").write_bytes(b"x" * 50_000)
        steam_games = [
            {"appid": 10, "name": "Ten", "installdir": "Ten", "last_played": 1700000000,
             "files": files(1000, 2000), "cover": "sub",
             "covers": [{"name": "library_capsule.jpg", "where": "app"}]},
            {"appid": 20, "name": "Twenty", "installdir": "Twenty", "state_flags": 6,
             "files": files(1000),
             "links": [{"path": "linked-folder", "target": str(outside / "big")},
                       {"path": "data/linked-file", "target": str(outside / "big" / "blob")}],
             "covers": [{"name": "header.jpg", "folder": True},
                        {"name": "library_header.jpg"}]},
            {"appid": 228980, "name": "Steamworks Common Redistributables",
             "installdir": "Steamworks Shared", "files": files(10_000)},
            {"appid": 50, "manifest_text": '"AppState" { "appid" "50"', "files": files(1)},
            {"appid": 60, "manifest_name": "Appmanifest_60.acf", "files": files(1)},
            {"appid": 61, "manifest_name": "appmanifest_61.acf.ivra-tmp", "files": files(1)},
            {"appid": 62, "name": "Misnamed", "installdir": "Misnamed",
             "manifest_name": "appmanifest_other.acf", "files": files(700)},
            {"appid": 70, "name": "Gone", "installdir": "Gone", "folder": False},
            {"appid": 80, "name": "Half", "installdir": "Half", "state_flags": 1026,
             "last_played": "-5", "files": files(500)},
        ]
        fixture = self.home.steam({
            "libraries": [
                {"path": "games/libB", "games": [
                    {"appid": 40, "name": "Forty", "installdir": "Forty", "files": files(1000)}]},
                {"path": ".local/share/Steam", "games": steam_games},
                {"path": "unplugged/libC", "create": False},
            ]})
        steam = os.path.realpath(fixture["steam_dir"])
        lib_b = str(self.home.path / "games/libB")
        lib_c = str(self.home.path / "unplugged/libC")
        cache = f"{steam}/appcache/librarycache"

        def game(app_id, name, library, size, state, last_played=None, cover=None, folder=None):
            return {"app_id": app_id, "name": name, "library": library,
                    "install_path": f"{library}/steamapps/common/{folder or name}",
                    "size_bytes": size, "last_played": last_played, "state": state,
                    "cover": cover}

        a = self.home.invoke("scan_library")
        self.assertEqual(a.exit_code, 0, a)
        self.assertEqual(a.value, {
            "steam_path": steam,
            "libraries": [{"path": lib_b, "online": True}, {"path": steam, "online": True},
                          {"path": lib_c, "online": False}],
            "games": [
                game(10, "Ten", steam, 3000, "ready", 1700000000,
                     f"{cache}/10/a1b2c3/library_600x900.jpg"),
                # Equal sizes keep the library order of libraryfolders.vdf.
                game(40, "Forty", lib_b, 1000, "ready"),
                game(20, "Twenty", steam, 1000, "needs_update",
                     cover=f"{cache}/20/library_header.jpg"),
                game(62, "Misnamed", steam, 700, "ready"),
                game(80, "Half", steam, 500, "incomplete"),
                game(70, "Gone", steam, 0, "missing"),
            ]})
        self.assertIn(f"asset-scope allow-dir {cache}", a.stderr.splitlines())

    def test_without_a_library_list_and_with_a_library_listed_twice(self):
        self.home.steam({"libraryfolders": False, "libraries": [
            {"games": [{"appid": 7, "name": "Seven", "files": files(5)}]}]})
        a = self.home.invoke("scan_library")
        steam = a.value["steam_path"]
        self.assertEqual(a.value["libraries"], [{"path": steam, "online": True}])
        self.assertEqual([g["app_id"] for g in a.value["games"]], [7])
        # No cover cache: nothing is granted and the scan succeeds.
        self.assertNotIn("asset-scope", a.stderr)

        self.home.steam({"libraryfolders_paths": [steam, steam]})
        a = self.home.invoke("scan_library")
        self.assertEqual(a.value["libraries"], [{"path": steam, "online": True}] * 2)
        self.assertEqual([(g["app_id"], g["library"]) for g in a.value["games"]],
                         [(7, steam), (7, steam)])

    def test_errors(self):
        a = self.home.invoke("scan_library")
        self.assertEqual((a.exit_code, a.value), (1, {"code": "steam_not_installed", "args": {}}))

        fixture = self.home.steam({"libraryfolders_text": '"libraryfolders"\n{\n\t"0" {\n'})
        a = self.home.invoke("scan_library")
        vdf = Path(os.path.realpath(fixture["steam_dir"])) / "steamapps" / "libraryfolders.vdf"
        self.assertEqual(a.value, {"code": "file_damaged", "args": {
            "detail": "unexpected end of file, missing '}'", "path": str(vdf)}})


if __name__ == "__main__":
    unittest.main()
