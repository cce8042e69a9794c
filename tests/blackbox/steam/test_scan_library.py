import os
import unittest
from pathlib import Path

from ivra_bb import HomeTest


def files(*sizes):
    return [{"path": f"data/{i}.bin", "size": size} for i, size in enumerate(sizes)]


def make_chain(top, levels, sizes):
    """A chain of folders "d" below `top`, each made relative to its parent so that it reaches
    past the system's path limit, with a file "f" of sizes[depth] bytes at some depths."""
    fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for depth in range(1, levels + 1):
            os.mkdir("d", dir_fd=fd)
            child = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = child
            if depth in sizes:
                f = os.open("f", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
                os.ftruncate(f, sizes[depth])
                os.close(f)
    finally:
        os.close(fd)


def remove_chain(top):
    """Removes such a chain from the bottom up, which removal by path cannot reach."""
    fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
    depth = 0
    while True:
        try:
            child = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        except FileNotFoundError:
            break
        os.close(fd)
        fd = child
        depth += 1
    for _ in range(depth):
        try:
            os.unlink("f", dir_fd=fd)
        except FileNotFoundError:
            pass
        parent = os.open("..", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = parent
        os.rmdir("d", dir_fd=fd)
    os.close(fd)


def library_list(kind, steam, other):
    """libraryfolders.vdf as Steam has written it: before 2021, in 2021, and since."""
    if kind == "before 2021":
        return ('"LibraryFolders"\n{\n\t"TimeNextStatsReport"\t\t"1612345678"\n'
                '\t"ContentStatsID"\t\t"-4398046511104000000"\n'
                f'\t"1"\t\t"{other}"\n}}\n')
    if kind == "2021":
        return ('"libraryfolders"\n{\n\t"contentstatsid"\t\t"-4398046511104000000"\n'
                f'\t"1"\n\t{{\n\t\t"path"\t\t"{other}"\n\t\t"label"\t\t""\n'
                '\t\t"mounted"\t\t"1"\n\t\t"contentid"\t\t"2837492834729384729"\n\t}\n}\n')
    blocks = "".join(
        f'\t"{i}"\n\t{{\n\t\t"path"\t\t"{path}"\n\t\t"label"\t\t""\n'
        '\t\t"contentid"\t\t"7364528364528364528"\n\t\t"totalsize"\t\t"0"\n'
        '\t\t"apps"\n\t\t{\n\t\t\t"228980"\t\t"29212173"\n\t\t}\n\t}\n'
        for i, path in enumerate((steam, other)))
    return '"libraryfolders"\n{\n' + blocks + "}\n"


# Steam's own tools as Linux libraries hold them, and a game whose name begins alike.
TOOLS = [
    (1070560, "Steam Linux Runtime 1.0 (scout)", "SteamLinuxRuntime"),
    (1391110, "Steam Linux Runtime 2.0 (soldier)", "SteamLinuxRuntime_soldier"),
    (1628350, "Steam Linux Runtime 3.0 (sniper)", "SteamLinuxRuntime_sniper"),
    (1493710, "Proton Experimental", "Proton - Experimental"),
    (2180100, "Proton Hotfix", "Proton Hotfix"),
    (2805730, "Proton 9.0", "Proton 9.0"),
    (4100000, "Proton 11.0", "Proton 11.0"),  # a later build, under an id not known today
]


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

    def test_library_lists_of_every_format(self):
        steam = str(self.home.path / ".local/share/Steam")
        other = str(self.home.path / "games/libB")
        tools = [{"appid": a, "name": n, "installdir": d, "files": files(1000)}
                 for a, n, d in TOOLS]
        for kind, mark in (("before 2021", ""), ("2021", ""), ("current", ""),
                           ("current", "\ufeff"), ("2021", "\ufeff")):
            with self.subTest(kind=kind, mark=bool(mark)):
                self.home.steam({
                    "libraries": [
                        {"path": steam, "games": tools + [
                            {"appid": 10, "name": "Ten", "files": files(30)},
                            {"appid": 11, "name": "Proton Pulse", "installdir": "Proton Pulse",
                             "files": files(20)}]},
                        {"path": other, "games": [{"appid": 40, "name": "Forty",
                                                   "files": files(10)}]}],
                    "libraryfolders_text": mark + library_list(kind, steam, other)})
                a = self.home.invoke("scan_library")
                self.assertEqual(a.exit_code, 0, a)
                self.assertEqual(a.value["libraries"], [{"path": steam, "online": True},
                                                        {"path": other, "online": True}])
                self.assertEqual([(g["app_id"], g["library"]) for g in a.value["games"]],
                                 [(10, steam), (11, steam), (40, other)])

    def test_a_fifo_named_like_a_manifest_and_a_deep_game(self):
        fixture = self.home.steam({"libraries": [{"games": [
            {"appid": 10, "name": "Deep", "installdir": "Deep", "files": files(5)}]}]})
        steamapps = Path(fixture["steam_dir"]) / "steamapps"
        os.mkfifo(steamapps / "appmanifest_20.acf")
        # Files 1,500 and 3,000 folders down, the deeper one past the system's path limit.
        deep = Path(fixture["libraries"][0]["games"][0]["folder"])
        self.addCleanup(remove_chain, deep)
        make_chain(deep, 3000, {1500: 7, 3000: 11})
        a = self.home.invoke("scan_library", timeout=120)
        self.assertEqual(a.exit_code, 0, a)
        self.assertEqual([(g["app_id"], g["size_bytes"]) for g in a.value["games"]], [(10, 23)])

        # A library list that is a FIFO is no list: the Steam folder alone.
        os.remove(steamapps / "libraryfolders.vdf")
        os.mkfifo(steamapps / "libraryfolders.vdf")
        a = self.home.invoke("scan_library", timeout=120)
        self.assertEqual(a.value["libraries"], [{"path": a.value["steam_path"], "online": True}])

    def test_huge_steam_files_are_refused_by_their_size(self):
        fixture = self.home.steam({"libraries": [{"games": [
            {"appid": 10, "name": "Ten", "files": files(5)},
            {"appid": 20, "name": "Twenty", "files": files(5)}]}]})
        steamapps = Path(os.path.realpath(fixture["steam_dir"])) / "steamapps"
        # A manifest past the limit is no game of the scan, and no game to put to sleep.
        os.truncate(steamapps / "appmanifest_20.acf", 16 * 1024 * 1024 + 1)
        a = self.home.invoke("scan_library", timeout=60)
        self.assertEqual([g["app_id"] for g in a.value["games"]], [10])
        library = a.value["libraries"][0]["path"]
        self.home.settings(archive_dir=str(self.home.path))
        a = self.home.invoke("sleep_game", {"appId": 20, "library": library, "sizeBytes": 1},
                             timeout=60)
        self.assertEqual(a.value, {"code": "read_failed", "args": {
            "detail": "the file is 16777217 bytes, more than the 16777216 bytes read of it",
            "path": str(steamapps / "appmanifest_20.acf")}})

        # A library list of 200 MB: each command that reads it answers at once.
        vdf = steamapps / "libraryfolders.vdf"
        os.truncate(vdf, 200_000_000)
        refused = {"code": "read_failed", "args": {
            "detail": "the file is 200000000 bytes, more than the 16777216 bytes read of it",
            "path": str(vdf)}}
        self.assertEqual(self.home.invoke("scan_library", timeout=60).value, refused)
        a = self.home.invoke("sleep_game", {"appId": 10, "library": library, "sizeBytes": 1},
                             timeout=60)
        self.assertEqual(a.value, refused)
        a = self.home.invoke("list_archive_drives", timeout=60)
        self.assertTrue(a.ok, a)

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
