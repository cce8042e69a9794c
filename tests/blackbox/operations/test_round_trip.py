"""Sleep then wake through ivra-invoke: the archive folder, the listing, Steam's view and the
history, with the archive folder on its own volume."""

import unittest

import ivra_bb
from opsbb import APP, GameHome, snapshot


def scanned_ids(home):
    answer = home.invoke("scan_library")
    assert answer.ok, answer
    return [g["app_id"] for g in answer.value["games"]]


@ivra_bb.needs_root
class RoundTrip(unittest.TestCase):
    def test_sleep_then_wake_gives_back_the_identical_game(self):
        g = GameHome(self)
        self.assertIn(APP, scanned_ids(g.home))

        slept = g.sleep()
        self.assertTrue(slept.ok, slept)
        summary = slept.value
        self.assertEqual(summary["app_id"], APP)
        self.assertEqual(summary["library"], str(g.library))
        self.assertEqual(summary["file_count"], len(g.original[1]))
        self.assertFalse(g.folder.exists())
        self.assertFalse(g.manifest.exists())
        self.assertEqual(sorted(p.name for p in g.game_archive.iterdir()),
                         sorted([f"appmanifest_{APP}.acf", "cover.jpg", "files.json",
                                 "game.tar.zst", "ivra.json"]))
        self.assertEqual((g.game_archive / f"appmanifest_{APP}.acf").read_bytes(),
                         g.original_manifest)
        phases = [e["phase"] for e in slept.events]
        self.assertEqual(sorted(set(phases), key=phases.index),
                         ["archiving", "verifying", "waiting_for_steam", "cleaning"])
        self.assertNotIn(APP, scanned_ids(g.home))

        listed = g.home.invoke("list_sleeping")
        self.assertTrue(listed.ok, listed)
        self.assertEqual(len(listed.value), 1)
        self.assertEqual({k: v for k, v in listed.value[0].items() if k != "cover"}, summary)
        self.assertEqual(listed.value[0]["cover"], str(g.game_archive / "cover.jpg"))
        self.assertIn("asset-scope allow-dir " + str(g.archive), listed.stderr)

        woke = g.wake()
        self.assertTrue(woke.ok, woke)
        self.assertEqual(woke.value, summary)
        self.assertEqual(snapshot(g.folder), g.original)
        self.assertEqual(g.manifest.read_bytes(), g.original_manifest)
        self.assertFalse(g.game_archive.exists())
        self.assertEqual(g.leftovers(), [])
        self.assertEqual([e["phase"] for e in woke.events][-2:], ["cleaning", "cleaning"])
        self.assertIn(APP, scanned_ids(g.home))
        self.assertEqual(g.home.invoke("list_sleeping").value, [])

        rows = g.history()
        self.assertEqual([(r["action"], r["status"]) for r in rows],
                         [("wake", "done"), ("sleep", "done")])
        log = g.home.log_file.read_text()
        self.assertIn(f"sleep {APP} (Team Fortress 2) from {g.library}", log)
        self.assertIn(f"wake {APP} (Team Fortress 2) into {g.library}", log)

    def test_a_library_in_another_letter_case_is_stored_as_steam_spells_it(self):
        g = GameHome(self)
        args = g.sleep_args()
        args["library"] = str(g.library).upper()
        answer = g.home.invoke("sleep_game", args)
        # Linux paths differ by case, but Steam's list is matched ignoring ASCII case.
        self.assertTrue(answer.ok, answer)
        self.assertEqual(answer.value["library"], str(g.library))
        self.assertEqual(g.history()[0]["library"], str(g.library))


if __name__ == "__main__":
    unittest.main()
