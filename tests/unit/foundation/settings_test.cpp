/*
 * Exercises loading, saving and changing the settings through real files in temporary folders.
 * load_settings returns plain settings, so an unusable file shows up as the defaults, while
 * save_settings and update_settings return a result whose error can be checked. Tests with the
 * fake platform let settings_path place the file under the temporary home, and the fake's flags
 * make locking or folder lookup fail. A separate load and save can lose a change made in between;
 * update_settings holds a lock across both.
 */
#include "core/settings.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "platform/fake/fake_platform.hpp"
#include "support/log_capture.hpp"
#include "support/system_disk.hpp"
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

// The names in a folder, sorted.
std::vector<std::string> names_in(const Path& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    out.push_back(e.path().filename().string());
  }
  // Directory iteration has no specified order, so the names are sorted before they are compared
  // with a fixed list.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Settings, LoadingReadsWhatItCanAndFallsBackToTheDefaultsAsAWhole) {
  const Settings defaults;
  Settings full;
  full.archive_dir = "/mnt/games/Ivra";
  // The negative third value is deliberate: a time before 1970 is accepted, whereas a negative
  // speed makes the file unusable.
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
  // One unusable member discards the good ones beside it: the case with archive_dir "/a" and a
  // text for notifications expects no "/a" in the result. A repeated member is refused even when
  // both values agree. The extra member inside a drive speed in the last case is skipped without
  // harm. The UTF-16 case passes its length because the literal contains zero bytes, at which the
  // string would otherwise end.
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
  // Every case overwrites the same file, so no result depends on what an earlier case left there.
  for (const auto& c : cases) {
    write_file(dir / "settings.json", c.bytes);
    EXPECT_EQ(load_settings(test::disk(), dir / "settings.json"), c.expected) << c.name;
  }
  // A file that does not exist gives the same result as one that cannot be used.
  EXPECT_EQ(load_settings(test::disk(), dir / "missing.json"), defaults);
}

TEST(Settings, RepeatedDriveSpeedKeyKeepsTheLaterEntry) {
  TempDir dir;
  write_file(
      dir / "settings.json",
      R"({"drive_speeds":{"K":{"read_bytes_per_sec":1,"write_bytes_per_sec":1,"measured_at":1},)"
      R"("K":{"read_bytes_per_sec":9,"write_bytes_per_sec":9,"measured_at":9}}})");
  // The keys under drive_speeds are data, not fixed members, so a repeated one is no error: the
  // entry with 9 replaces the entry with 1 and the map holds a single "K".
  Settings s = load_settings(test::disk(), dir / "settings.json");
  ASSERT_EQ(s.drive_speeds.size(), 1u);
  EXPECT_EQ(s.drive_speeds.at("K").read_bytes_per_sec, 9u);
}

TEST(Settings, SavingTheDefaultsWritesTheExactText) {
  TempDir dir;
  // Neither folder exists yet, so saving has to create the whole chain.
  const Path path = dir / "new/folder/settings.json";
  ASSERT_TRUE(save_settings(test::disk(), path, Settings{}));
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
  // The temporary file that saving goes through has been renamed into place, so nothing else
  // remains in the folder.
  EXPECT_EQ(names_in(dir / "new/folder"), std::vector<std::string>{"settings.json"});
}

TEST(Settings, SaveThenLoadRoundTripsWithSpeedsInKeyOrder) {
  TempDir dir;
  Settings s;
  s.archive_dir = "";
  // The largest unsigned and the smallest signed 64-bit values would lose digits if the numbers
  // passed through a double. "b" is inserted before "a" so that the order in the text can only
  // come from the keys.
  s.drive_speeds["b"] = DriveSpeed{18446744073709551615ull, 2, INT64_MIN};
  s.drive_speeds["a"] = DriveSpeed{1, 2, 3};
  s.profile.name = "Zoë \"Z\"";
  ASSERT_TRUE(save_settings(test::disk(), dir / "settings.json", s));
  EXPECT_EQ(load_settings(test::disk(), dir / "settings.json"), s);
  const std::string text = read_file(dir / "settings.json");
  EXPECT_LT(text.find("\"a\""), text.find("\"b\""));
}

TEST(Settings, FailedRenameLeavesTheOldFileAndTheTemporaryOne) {
  TempDir dir;
  // A folder in the settings file's place makes the rename fail.
  std::filesystem::create_directories(dir / "settings.json/inner");
  auto r = save_settings(test::disk(), dir / "settings.json", with_notifications_off());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), Code::write_failed);
  // The error names the file the caller asked for, not the temporary one whose rename failed.
  EXPECT_EQ(*r.error().arg("path"), path_text(dir / "settings.json"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "settings.json/inner"));
  const auto names = names_in(dir.path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "settings.json");
  EXPECT_TRUE(names[1].starts_with("settings.json.") && names[1].ends_with(".tmp")) << names[1];
  // The temporary file already holds the complete new settings: writing is finished before the
  // rename is tried, so the real name is not given to a half-written file.
  EXPECT_EQ(load_settings(test::disk(), dir / names[1]), with_notifications_off());
}

TEST(Settings, AFileThatCannotBeUsedIsKeptAsBadBeforeTheNextSaveReplacesIt) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string reason;  // in the log line
  };
  const Case cases[] = {
      {"bad JSON", "{\"archive_dir\": \"/mnt/Ivra\",", "EOF while parsing"},
      {"a value of a newer build", "{\"archive_dir\": \"/mnt/Ivra\", \"compression\": \"ultra\"}",
       "unknown variant `ultra`"},
      {"not UTF-8", "{\"archive_dir\": \"/mnt/\xE9\"}", "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new capture for each case lets the line counts below start from zero.
    test::LogCapture log;
    TempDir dir;
    const Path path = dir / "settings.json";
    write_file(path, c.bytes);
    // Loading only falls back to the defaults. The unusable bytes must stay in place, because the
    // save that follows is what sets them aside.
    EXPECT_EQ(load_settings(test::disk(), path), Settings{});
    EXPECT_EQ(read_file(path), c.bytes) << "loading changed the file";
    ASSERT_TRUE(save_settings(test::disk(), path, with_notifications_off()));
    EXPECT_EQ(read_file(dir / "settings.json.bad"), c.bytes);
    EXPECT_EQ(load_settings(test::disk(), path), with_notifications_off());
    // One line covers the load, the save and the second load together, so the problem is reported
    // once and not at each step.
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("[ivra_lib][WARN] " + path_text(path) + " cannot be used ("))
        << lines[0];
    EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("; kept as " + path_text(dir / "settings.json.bad")))
        << lines[0];
    // A usable file is replaced as it is: the kept copy stays, nothing more is logged.
    ASSERT_TRUE(save_settings(test::disk(), path, Settings{}));
    // The second save finds a usable file. Were it to make a copy as well, the user's original
    // bytes in the .bad file would be overwritten by ordinary settings.
    EXPECT_EQ(read_file(dir / "settings.json.bad"), c.bytes);
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"settings.json", "settings.json.bad"}));
  }
}

TEST(Settings, ConcurrentSavesAlwaysLeaveAWholeFile) {
  TempDir dir;
  const Path path = dir / "settings.json";
  Settings base;
  base.archive_dir = "/mnt/games/Ivra";
  // The file must exist before the threads start, or an early load would return the defaults and a
  // save would then drop archive_dir.
  ASSERT_TRUE(save_settings(test::disk(), path, base));
  // Each thread changes its own member, as a preference and a measurement do; whichever save
  // lands last, the file reads whole and keeps the member neither of them changes.
  auto saver = [&](bool tray) {
    for (int i = 0; i < 200; ++i) {
      // Load and save are separate steps without a lock, so one thread may overwrite the other's
      // latest change. That is why the checks below look only at archive_dir, which both threads
      // carry over unchanged.
      Settings s = load_settings(test::disk(), path);
      if (tray) {
        s.minimize_to_tray = !s.minimize_to_tray;
      } else {
        s.drive_speeds["/|1"] = DriveSpeed{static_cast<std::uint64_t>(i), 1, 1};
      }
      const Status saved = save_settings(test::disk(), path, s);
      // A failed assertion returns from this lambda alone, so the thread ends early but can still
      // be joined.
      ASSERT_TRUE(saved) << message_display(saved.error());
    }
  };
  std::thread a(saver, true);
  std::thread b(saver, false);
  for (int i = 0; i < 200; ++i) {
    // A half-written file would load as the defaults, which have no archive_dir, so reading during
    // the saves reveals any moment at which the file is not whole.
    EXPECT_EQ(load_settings(test::disk(), path).archive_dir, base.archive_dir);
  }
  a.join();
  b.join();
  EXPECT_EQ(load_settings(test::disk(), path).archive_dir, base.archive_dir);
  // After 401 saves, no temporary file is left behind.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(Settings, ChangesMadeAtOnceAreEachKept) {
  // Threads changing members of their own at the same time, each a load, change and save:
  // under the lock every change survives, where the last save alone would win without it.
  TempDir dir;
  platform::FakePlatform fake(dir.path());
  constexpr int rounds = 50;
  std::vector<std::thread> changers;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop goes on changing t while the threads
    // run.
    changers.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i) {
        // Keys such as "2|17" are unique to a thread and round, so no change replaces another and
        // the final count must be 4 * 50 = 200. A smaller count means that a change was lost.
        const std::string key = std::to_string(t) + "|" + std::to_string(i);
        ASSERT_TRUE(update_settings(fake, [&](Settings& s) {
          s.drive_speeds[key] = DriveSpeed{1, 1, 1};
        }));
      }
    });
  }
  for (auto& c : changers) c.join();
  const Settings s = load_settings(test::disk(), *settings_path(fake));
  EXPECT_EQ(s.drive_speeds.size(), static_cast<std::size_t>(4 * rounds));
  // The lock must be free again once the last change is done, or the next one could not take it.
  EXPECT_FALSE(fake.holds_lock(dir / ".config/app.ivra.desktop/settings.json.lock"));
}

TEST(Settings, AChangeThatCannotTakeTheLockChangesNothing) {
  TempDir dir;
  platform::FakePlatform fake(dir.path());
  Settings before;
  before.archive_dir = "/mnt/a";
  ASSERT_TRUE(save_settings(test::disk(), *settings_path(fake), before));
  // Set only after the first save, so that there are stored settings to compare with at the end.
  fake.locking_fails = true;
  bool changed = false;
  auto r = update_settings(fake, [&](Settings& s) {
    // Shows whether the callback ran at all. The lock comes first, so a failure to take it must
    // return before the settings are handed out for changing.
    changed = true;
    s.archive_dir = "/mnt/b";
  });
  ASSERT_FALSE(r);
  // The path in the error is that of the lock file beside the settings, since that is what could
  // not be locked.
  EXPECT_EQ(message_display(r.error()),
            "write_failed(detail=Permission denied (os error 13), path=" +
                path_text(settings_path(fake)->parent_path() / "settings.json.lock") + ")");
  EXPECT_FALSE(changed);
  EXPECT_EQ(load_settings(test::disk(), *settings_path(fake)), before);
}

TEST(Settings, ArchiveRoot) {
  TempDir dir;
  platform::FakePlatform fake(dir.path());
  // No settings file exists yet, so the defaults apply, and these name no archive folder.
  auto none = archive_root(fake);
  ASSERT_FALSE(none);
  EXPECT_EQ(message_display(none.error()), "no_archive_drive");

  Settings s;
  s.archive_dir = "/media/Big Disk/Ivra/";
  ASSERT_TRUE(save_settings(test::disk(), *settings_path(fake), s));
  // The stored text comes back as it was written, with its space and trailing slash.
  EXPECT_EQ(path_to_utf8(*archive_root(fake)), "/media/Big Disk/Ivra/");

  // Now the place of the settings file itself is unknown. This must be reported as an internal
  // error and not as a missing archive drive, although a folder was saved above.
  fake.folders_resolve = false;
  auto unresolved = archive_root(fake);
  ASSERT_FALSE(unresolved);
  EXPECT_EQ(message_display(unresolved.error()), "internal(detail=unknown path)");
}

}  // namespace
}  // namespace ivra
