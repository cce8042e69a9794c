import unittest

from ivra_bb import HomeTest


class AppCommands(HomeTest):
    def test_app_info_and_an_unknown_name(self):
        a = self.home.invoke("app_info")
        self.assertEqual((a.exit_code, a.value), (0, {"version": "0.1.0-beta.8", "os": "linux x86_64"}))
        b = self.home.invoke("App_Info")
        self.assertEqual((b.exit_code, b.kind, b.value), (1, "err", "Command App_Info not found"))

    def test_start_line_and_cancel_line_are_logged(self):
        self.home.invoke("cancel_operation")
        lines = self.home.log_file.read_text().splitlines()
        self.assertRegex(lines[0], r"^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[ivra_lib\]\[INFO\] "
                                   r"Ivra 0\.1\.0-beta\.8 starting$")
        self.assertTrue(lines[-1].endswith("[ivra_lib][INFO] cancel requested"))


if __name__ == "__main__":
    unittest.main()
