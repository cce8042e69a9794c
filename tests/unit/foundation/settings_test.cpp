#include "core/settings.hpp"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.hpp"
#include "support/temp_dir.hpp"

namespace ivra {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

Settings with_notifications_off() {
  Settings s;
  s.notifications = false;
  return s;
}

TEST(Settings, LoadingReadsWhatItCanAndFallsBackToTheDefaultsAsAWhole) {
  const Settings defaults;
  Settings full;
  full.archive_dir = "/mnt/games/Ivra";
  full.drive_speeds["/MNT|100"] = DriveSpeed{1, 2, -3};
  full.profile = Profile{"Ada", "ada@example.org", "/p.png"};
  full.minimize_to_tray = true;
  full.notifications = false;
  full.compression = Compression::smallest;

  struct Case {
    const char* name;
    std::string bytes;
    Settings expected;
  };
  const Case cases[] = {
      {"empty file", "", defaults},
      {"white space", " \n\t ", defaults},
      {"trailing comma", R"({"notifications":false,})", defaults},
      {"utf-16", std::string("\xFF\xFE{\0}\0", 6), defaults},
      {"byte-order mark", "\xEF\xBB\xBF{\"notifications\":false}", defaults},
      {"null", "null", defaults},
      {"not utf-8", "{\"archive_dir\":\"\xFF\"}", defaults},
      {"text after the object", "{} {}", defaults},
      {"only notifications", R"( {"notifications":false} )", with_notifications_off()},
      {"good dir, bad notifications", R"({"archive_dir":"/a","notifications":"no"})", defaults},
      {"compression case", R"({"compression":"Balanced"})", defaults},
      {"unknown member", R"({"archive_dir":null,"theme":{"x":[1,2]}})", defaults},
      {"duplicate member", R"({"notifications":false,"notifications":false})", defaults},
      {"speed without measured_at",
       R"({"drive_speeds":{"/|1":{"read_bytes_per_sec":1,"write_bytes_per_sec":2}}})", defaults},
      {"negative speed",
       R"({"drive_speeds":{"/|1":{"read_bytes_per_sec":-1,"write_bytes_per_sec":2,"measured_at":3}}})",
       defaults},
      {"fractional time",
       R"({"drive_speeds":{"/|1":{"read_bytes_per_sec":1,"write_bytes_per_sec":2,"measured_at":3.0}}})",
       defaults},
      {"empty profile", R"({"profile":{}})", defaults},
      {"null profile", R"({"profile":null,"notifications":false})", defaults},
      {"null name", R"({"profile":{"name":null}})", defaults},
      {"null minimize", R"({"minimize_to_tray":null})", defaults},
      {"everything",
       R"({"archive_dir":"/mnt/games/Ivra","drive_speeds":{"/MNT|100":{"read_bytes_per_sec":1,)"
       R"("write_bytes_per_sec":2,"measured_at":-3,"extra":true}},"profile":{"name":"Ada",)"
       R"("email":"ada@example.org","avatar":"/p.png"},"minimize_to_tray":true,)"
       R"("notifications":false,"compression":"smallest"})",
       full},
  };
  TempDir dir;
  for (const auto& c : cases) {
    write_file(dir / "settings.json", c.bytes);
    EXPECT_EQ(load_settings(dir / "settings.json"), c.expected) << c.name;
  }
  EXPECT_EQ(load_settings(dir / "missing.json"), defaults);
}

TEST(Settings, RepeatedDriveSpeedKeyKeepsTheLaterEntry) {
  TempDir dir;
  write_file(
      dir / "settings.json",
      R"({"drive_speeds":{"K":{"read_bytes_per_sec":1,"write_bytes_per_sec":1,"measured_at":1},)"
      R"("K":{"read_bytes_per_sec":9,"write_bytes_per_sec":9,"measured_at":9}}})");
  Settings s = load_settings(dir / "settings.json");
  ASSERT_EQ(s.drive_speeds.size(), 1u);
  EXPECT_EQ(s.drive_speeds.at("K").read_bytes_per_sec, 9u);
}

TEST(Settings, SavingTheDefaultsWritesTheExactText) {
  TempDir dir;
  const Path path = dir / "new/folder/settings.json";
  ASSERT_TRUE(save_settings(path, Settings{}));
  EXPECT_EQ(read_file(path),
            "{\n"
            "  \"archive_dir\": null,\n"
            "  \"drive_speeds\": {},\n"
            "  \"profile\": {\n"
            "    \"name\": \"\",\n"
            "    \"email\": \"\",\n"
            "    \"avatar\": null\n"
            "  },\n"
            "  \"minimize_to_tray\": false,\n"
            "  \"notifications\": true,\n"
            "  \"compression\": \"balanced\"\n"
            "}");
  EXPECT_FALSE(std::filesystem::exists(dir / "new/folder/settings.json.tmp"));
}

TEST(Settings, SaveThenLoadRoundTripsWithSpeedsInKeyOrder) {
  TempDir dir;
  Settings s;
  s.archive_dir = "";
  s.drive_speeds["b"] = DriveSpeed{18446744073709551615ull, 2, INT64_MIN};
  s.drive_speeds["a"] = DriveSpeed{1, 2, 3};
  s.profile.name = "Zoë \"Z\"";
  ASSERT_TRUE(save_settings(dir / "settings.json", s));
  EXPECT_EQ(load_settings(dir / "settings.json"), s);
  const std::string text = read_file(dir / "settings.json");
  EXPECT_LT(text.find("\"a\""), text.find("\"b\""));
}

TEST(Settings, FailedRenameLeavesTheOldFileAndTheTemporaryOne) {
  TempDir dir;
  // A folder in the settings file's place makes the rename fail.
  std::filesystem::create_directories(dir / "settings.json/inner");
  auto r = save_settings(dir / "settings.json", with_notifications_off());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), Code::write_failed);
  EXPECT_EQ(*r.error().arg("path"), path_text(dir / "settings.json"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "settings.json/inner"));
  EXPECT_EQ(load_settings(dir / "settings.json.tmp"), with_notifications_off());
}

TEST(Settings, ArchiveRoot) {
  TempDir dir;
  platform::FakePlatform fake(dir.path());
  auto none = archive_root(fake);
  ASSERT_FALSE(none);
  EXPECT_EQ(message_display(none.error()), "no_archive_drive");

  Settings s;
  s.archive_dir = "/media/Big Disk/Ivra/";
  ASSERT_TRUE(save_settings(*settings_path(fake), s));
  EXPECT_EQ(archive_root(fake)->native(), "/media/Big Disk/Ivra/");

  fake.folders_resolve = false;
  auto unresolved = archive_root(fake);
  ASSERT_FALSE(unresolved);
  EXPECT_EQ(message_display(unresolved.error()), "internal(detail=unknown path)");
}

}  // namespace
}  // namespace ivra
