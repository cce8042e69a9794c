/*
 * Runs the preference commands against a fake platform and shell, with settings and pictures as
 * real files in a temporary home folder. Some steps go through a dispatcher that the fixture
 * fills, so arguments and answers are checked as JSON text; others call the function directly to
 * look at the error's code and arguments. The settings are then loaded from disk again and often
 * compared whole, which shows both what changed and what had to stay. Steps within one test may
 * build on the file, clock or log left by the step before.
 */
#include "core/preferences/preferences.hpp"

#include <gtest/gtest.h>

#include "core/commands.hpp"
#include "core/startup.hpp"
#include "platform/fake/fake_platform.hpp"
#include "support/fake_shell.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace ivra {
namespace {

using test::call;

// A fake whose start-at-login registration can be made to fail.
class AutostartPlatform : public platform::FakePlatform {
 public:
  using FakePlatform::FakePlatform;
  bool query_fails = false;
  bool set_fails = false;
  // Counts attempts, failed ones included, because it goes up before set_fails is looked at. Zero
  // therefore means the registration was not even tried.
  int set_calls = 0;
  tl::expected<bool, IoError> start_at_login_enabled() override {
    if (query_fails) return tl::unexpected(IoError::from_errno(EACCES));
    return FakePlatform::start_at_login_enabled();
  }
  tl::expected<void, IoError> set_start_at_login(bool on) override {
    ++set_calls;
    if (set_fails) return tl::unexpected(IoError::other("no session bus"));
    return FakePlatform::set_start_at_login(on);
  }
};

// Declaration order matters: platform is built from home.path(), and state from platform and
// shell, so each must come before the members that use it.
struct PreferencesTest : ::testing::Test {
  test::TempDir home;
  AutostartPlatform platform{home.path()};
  test::FakeShell shell;
  AppState state{platform, shell};
  Dispatcher d;
  test::LogCapture log;

  PreferencesTest() { register_preference_commands(d); }

  Path app_dir() { return home / ".config/app.ivra.desktop"; }
  Path settings_file() { return app_dir() / "settings.json"; }
  // Reads the file anew on each call, so a comparison sees what a command saved and not what it
  // holds in memory.
  Settings stored() { return load_settings(platform, settings_file()); }
  // A failed ASSERT here leaves this helper only; the calling test is marked as failed but runs
  // on.
  void store(const Settings& s) { ASSERT_TRUE(save_settings(platform, settings_file(), s)); }

  // A settings file with every member away from its default.
  Settings everything_set() {
    Settings s;
    s.archive_dir = "/mnt/games/Ivra";
    s.drive_speeds["/mnt/games|1000"] = DriveSpeed{1, 2, 3};
    // The avatar stays empty here, so tests that need a picture set one themselves and no copy has
    // to exist on disk.
    s.profile = Profile{"Ada", "ada@example.com", std::nullopt};
    s.minimize_to_tray = true;
    s.notifications = false;
    s.compression = Compression::smallest;
    return s;
  }

  // The body is just the letter p repeated, so acceptance in these tests rests on name and size,
  // not on a decodable image.
  Path picture(std::string_view name, std::size_t size) {
    Path p = home / "pictures" / std::string(name);
    test::write_file(p, std::string(size, 'p'));
    return p;
  }
};

TEST(ProfileText, TrimAndTruncateCountScalarValues) {
  const std::string face = "\xF0\x9F\x98\x80";  // U+1F600, outside the Basic Multilingual Plane
  // Sixty faces are 60 scalar values but 240 bytes in UTF-8 and 120 units in UTF-16. A limit of 60
  // counted in either of those would cut this text.
  std::string sixty_faces;
  for (int k = 0; k < 60; ++k) sixty_faces += face;
  EXPECT_EQ(truncate_chars(sixty_faces, 60), sixty_faces);
  EXPECT_EQ(truncate_chars(sixty_faces + "x", 60), sixty_faces);
  EXPECT_EQ(truncate_chars(std::string(70, 'a'), 60), std::string(60, 'a'));
  // The accented letter takes two bytes, so three characters are four bytes here. A cut after
  // three bytes would leave half a letter behind.
  EXPECT_EQ(truncate_chars("ab\xC3\xA9z", 3), "ab\xC3\xA9");
  EXPECT_EQ(truncate_chars("short", 60), "short");

  EXPECT_EQ(trim_white_space("  Ada Lovelace \t\n"), "Ada Lovelace");
  // No-break space, ideographic space, line separator: Unicode white space too.
  EXPECT_EQ(trim_white_space("\xC2\xA0\xE3\x80\x80"
                             "Ada\xE2\x80\xA8"),
            "Ada");
  EXPECT_EQ(trim_white_space("   "), "");
  // A zero-width space is not white space.
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B"
                             "a"),
            "\xE2\x80\x8B"
            "a");
}

TEST(ProfileText, AvatarExtensions) {
  struct Case {
    const char* source;
    std::optional<std::string> ext;
  };
  // The extension is what follows the last dot of the final path component, compared without case
  // and returned in lower case. A leading dot marks a hidden name, so "/p/.png" has none, and a
  // dot in a folder name does not count. "jpeg" stays "jpeg" and is not folded into "jpg".
  const Case cases[] = {
      {"/p/me.PNG", "png"},
      {"/p/me.jpeg", "jpeg"},
      {"/p/me.Jpg", "jpg"},
      {"/p/a.tar.GIF", "gif"},
      {"me.webp", "webp"},
      {"/p/me.bmp", std::nullopt},
      {"/p/me", std::nullopt},
      {"/p/.png", std::nullopt},
      {"/p/me.", std::nullopt},
      {"/p.png/..", std::nullopt},
      {"/p/me.png.txt", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(avatar_extension(c.source), c.ext) << c.source;
}

TEST_F(PreferencesTest, SetProfileTrimsAndLimits) {
  store(everything_set());
  const std::string face = "\xF0\x9F\x98\x80";
  std::string sixty_faces;
  for (int k = 0; k < 60; ++k) sixty_faces += face;
  struct Case {
    std::string name, email, stored_name, stored_email;
  };
  // Names are cut at 60 scalar values and emails at 120: 70 letters become 60, and 130 become 120.
  // Blank text is stored as empty, and an email without an at sign is kept as given.
  const Case cases[] = {
      {std::string(70, 'n'), "a@b", std::string(60, 'n'), "a@b"},
      {"  Ada  ", "   ", "Ada", ""},
      {sixty_faces, std::string(130, 'e'), sixty_faces, std::string(120, 'e')},
      {"", "no at sign", "", "no at sign"},
  };
  // The file is not reset between cases. Each case overwrites both name and email, so nothing from
  // the previous one can remain in the expected settings.
  for (const auto& c : cases) {
    json::Json args = {{"name", c.name}, {"email", c.email}};
    auto a = call(d, state, "set_profile", json::compact(args));
    ASSERT_TRUE(a.ok) << a.json_text;
    Settings expected = everything_set();
    expected.profile.name = c.stored_name;
    expected.profile.email = c.stored_email;
    EXPECT_EQ(stored(), expected);
    // The answer has to carry the stored form of the name, not the text that was sent.
    EXPECT_EQ(json::parse(a.json_text)->find("profile")->find("name")->text(), c.stored_name);
  }
}

TEST_F(PreferencesTest, ViewReadsTheRegistrationEachTime) {
  store(everything_set());
  // Switched on at the platform alone, after the settings were saved, so the true in the view
  // below can come only from asking the registration.
  platform.autostart = true;
  auto a = call(d, state, "get_preferences");
  EXPECT_EQ(a.json_text,
            R"({"profile":{"name":"Ada","email":"ada@example.com","avatar":null},)"
            R"("start_with_windows":true,"minimize_to_tray":true,"notifications":false,)"
            R"("compression":"smallest"})");
  // autostart is still true underneath; a query that fails is shown as false and does not fail the
  // whole view.
  platform.query_fails = true;
  auto b = call(d, state, "get_preferences");
  EXPECT_TRUE(b.ok);
  EXPECT_NE(b.json_text.find(R"("start_with_windows":false)"), std::string::npos);
}

TEST_F(PreferencesTest, UpdatePreferences) {
  // An empty patch still writes the file, with the defaults.
  auto empty = call(d, state, "update_preferences", R"({"patch":{}})");
  ASSERT_TRUE(empty.ok);
  EXPECT_TRUE(std::filesystem::exists(settings_file()));
  EXPECT_EQ(stored(), Settings{});

  // Null members and unknown members change nothing; the registration is not touched.
  auto nulls = call(d, state, "update_preferences",
                    R"({"patch":{"start_with_windows":null,"compression":null,"theme":"dark"}})");
  ASSERT_TRUE(nulls.ok);
  EXPECT_EQ(platform.set_calls, 0);
  EXPECT_TRUE(log.lines().empty());

  auto all = call(d, state, "update_preferences",
                  R"({"patch":{"start_with_windows":true,"minimize_to_tray":true,)"
                  R"("notifications":false,"compression":"fast"}})");
  ASSERT_TRUE(all.ok);
  EXPECT_TRUE(platform.autostart);
  EXPECT_EQ(all.json_text,
            R"({"profile":{"name":"","email":"","avatar":null},"start_with_windows":true,)"
            R"("minimize_to_tray":true,"notifications":false,"compression":"fast"})");
  // Exactly one line in the whole log: the two patches before this one, which left the
  // registration alone, added nothing.
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"[ivra_lib::preferences][INFO] start with Windows: true"});

  auto off = call(d, state, "update_preferences", R"({"patch":{"start_with_windows":false}})");
  ASSERT_TRUE(off.ok);
  EXPECT_FALSE(platform.autostart);
  EXPECT_EQ(log.lines().back(), "[ivra_lib::preferences][INFO] start with Windows: false");
  EXPECT_TRUE(stored().minimize_to_tray);  // the other switches stay

  // A failing registration ends the command before the settings are touched.
  platform.set_fails = true;
  auto failed = call(d, state, "update_preferences",
                     R"({"patch":{"start_with_windows":true,"notifications":true}})");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.json_text, R"({"code":"internal","args":{"detail":"no session bus"}})");
  // Notifications have been off since the full patch above. Had the refused patch been saved in
  // part, its true would show up here.
  EXPECT_FALSE(stored().notifications);
}

TEST_F(PreferencesTest, InvalidPatchesChangeNothing) {
  store(everything_set());
  struct Case {
    const char* payload;
    const char* rejection;
  };
  // The patch is checked as a whole before any of it is applied: in the case with the integer 1,
  // the valid "notifications":true beside it must not get through. Null is refused for the patch
  // itself, though it is accepted for a member inside it.
  const Case cases[] = {
      {R"({"patch":[]})",
       "invalid args `patch` for command `update_preferences`: invalid type: sequence, expected "
       "struct PreferencesPatch"},
      {R"({"patch":null})",
       "invalid args `patch` for command `update_preferences`: invalid type: null, expected "
       "struct PreferencesPatch"},
      {R"({"patch":{"notifications":"yes"}})",
       "invalid args `patch` for command `update_preferences`: invalid type: string \"yes\", "
       "expected a boolean"},
      {R"({"patch":{"compression":"Fast"}})",
       "invalid args `patch` for command `update_preferences`: unknown variant `Fast`, expected "
       "one of `fast`, `balanced`, `smallest`"},
      {R"({"patch":{"minimize_to_tray":false,"minimize_to_tray":true}})",
       "invalid args `patch` for command `update_preferences`: duplicate field "
       "`minimize_to_tray`"},
      {R"({"patch":{"start_with_windows":1,"notifications":true}})",
       "invalid args `patch` for command `update_preferences`: invalid type: integer `1`, "
       "expected a boolean"},
      {R"({"minimize_to_tray":true})",
       "invalid args `patch` for command `update_preferences`: command update_preferences "
       "missing required key patch"},
  };
  for (const auto& c : cases) {
    auto a = call(d, state, "update_preferences", c.payload);
    EXPECT_FALSE(a.ok);
    // Bad arguments are answered with a plain JSON string, unlike the object with code and args
    // that a failing command gives. Building the expected text through json also escapes the
    // quotes around "yes".
    EXPECT_EQ(a.json_text, json::compact(json::Json(c.rejection))) << c.payload;
  }
  // One check after the loop is enough, since the valid values in these patches differ from the
  // stored ones and nothing writes them back.
  EXPECT_EQ(stored(), everything_set());
  EXPECT_EQ(platform.set_calls, 0);
}

TEST_F(PreferencesTest, SetAvatarCopiesUnderAMillisecondName) {
  store(everything_set());
  // The copy's name uses whole milliseconds: dividing by 1,000,000 drops the last six digits,
  // 456789, and leaves 1772356502123.
  platform.unix_nanos = 1'772'356'502'123'456'789;
  const Path source = picture("Me.PNG", 10'485'760);  // exactly the limit
  json::Json args = {{"source", path_text(source)}};
  auto a = call(d, state, "set_avatar", json::compact(args));
  ASSERT_TRUE(a.ok) << a.json_text;
  const Path copy = app_dir() / "avatar-1772356502123.png";
  EXPECT_EQ(std::filesystem::file_size(copy), 10'485'760u);
  Settings expected = everything_set();
  expected.profile.avatar = path_text(copy);
  EXPECT_EQ(stored(), expected);
  // The page is granted the copy and not the user's own picture.
  EXPECT_EQ(shell.allowed_files, std::vector<Path>{copy});
  EXPECT_EQ(json::parse(a.json_text)->find("profile")->find("avatar")->text(), path_text(copy));
  EXPECT_TRUE(std::filesystem::exists(source));

  // The next picture replaces the copy, and the old copy goes.
  platform.unix_nanos += 5'000'000;
  shell.grant_error = "scope refused";  // a refused grant is ignored
  args = {{"source", path_text(picture("next.jpeg", 10))}};
  ASSERT_TRUE(call(d, state, "set_avatar", json::compact(args)).ok);
  const Path next = app_dir() / "avatar-1772356502128.jpeg";
  EXPECT_TRUE(std::filesystem::exists(next));
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_EQ(stored().profile.avatar, path_text(next));

  // Within the same millisecond the copy lands on the same name: it is the new picture and
  // must not be deleted as the previous one.
  args = {{"source", path_text(picture("third.jpeg", 33))}};
  ASSERT_TRUE(call(d, state, "set_avatar", json::compact(args)).ok);
  // 33 bytes against the 10 of the picture before it: the size tells that the content was
  // replaced, as the name is the same.
  EXPECT_EQ(std::filesystem::file_size(next), 33u);
  EXPECT_EQ(stored().profile.avatar, path_text(next));
}

TEST_F(PreferencesTest, SetAvatarRefusals) {
  store(everything_set());
  // The folder's name passes the extension check, so the refusal has to come from the attempt to
  // read it.
  std::filesystem::create_directories(home / "pictures/folder.png");
  struct Case {
    Path source;
    Code code;
    bool has_path;
  };
  // The first picture is one byte over the 10,485,760 that SetAvatarCopiesUnderAMillisecondName
  // accepts, which pins the limit from both sides.
  const Case cases[] = {
      {picture("big.png", 10'485'761), Code::avatar_too_big, false},
      {picture("me.bmp", 10), Code::avatar_unsupported, false},
      {picture("noext", 10), Code::avatar_unsupported, false},
      {picture(".png", 10), Code::avatar_unsupported, false},
      // Unsupported names fail before the file is looked at.
      {home / "missing.bmp", Code::avatar_unsupported, false},
      {home / "missing.png", Code::read_failed, true},
      {home / "pictures/folder.png", Code::read_failed, true},
  };
  for (const auto& c : cases) {
    // Called directly rather than through the dispatcher, so the error's code and arguments can be
    // examined without parsing JSON.
    auto r = set_avatar(state, path_text(c.source));
    ASSERT_FALSE(r) << c.source;
    EXPECT_EQ(r.error().code(), c.code) << c.source;
    if (c.has_path) {
      EXPECT_EQ(*r.error().arg("path"), path_text(c.source));
      EXPECT_NE(r.error().arg("detail"), nullptr);
    } else {
      EXPECT_TRUE(r.error().args().empty());
    }
  }
  EXPECT_EQ(stored(), everything_set());
  // This is the name a png copy gets from the fake clock when a test leaves it alone, as
  // RemoveAvatarDeletesTheCopy shows. A refused picture must not leave it behind.
  EXPECT_FALSE(std::filesystem::exists(app_dir() / "avatar-1772356502000.png"));
}

TEST_F(PreferencesTest, SetAvatarWriteFailures) {
  // The application-data folder cannot be created.
  test::write_file(home / ".config", "a file");
  auto r = set_avatar(state, path_text(picture("me.png", 10)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), Code::write_failed);
  EXPECT_EQ(*r.error().arg("path"), path_text(app_dir()));
  // The blocking file is still there, yet the error changes: the folder's location is resolved
  // before anything is created.
  platform.folders_resolve = false;
  auto unresolved = set_avatar(state, path_text(picture("me.png", 10)));
  ASSERT_FALSE(unresolved);
  EXPECT_EQ(unresolved.error(), Message(Code::internal).with_arg("detail", "unknown path"));
}

TEST_F(PreferencesTest, RemoveAvatarDeletesTheCopy) {
  ASSERT_TRUE(set_avatar(state, path_text(picture("me.png", 10))));
  const Path copy = app_dir() / "avatar-1772356502000.png";
  ASSERT_TRUE(std::filesystem::exists(copy));
  auto a = call(d, state, "remove_avatar");
  ASSERT_TRUE(a.ok);
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_EQ(stored().profile.avatar, std::nullopt);
  EXPECT_NE(a.json_text.find(R"("avatar":null)"), std::string::npos);
  // Nothing to remove: still answers the view.
  EXPECT_TRUE(call(d, state, "remove_avatar").ok);
}

TEST_F(PreferencesTest, OnlyCopiesInTheAppDataFolderAreDeleted) {
  // A hand-edited settings file naming some other file of the user's.
  const Path elsewhere = picture("holiday.png", 10);
  // Its name has the shape of a real copy and it lies below the folder, but one level too deep.
  // Only files directly inside count as copies.
  const Path nested = app_dir() / "sub" / "avatar-1.png";
  test::write_file(nested, "x");
  for (const Path& p : {elsewhere, nested}) {
    Settings s;
    s.profile.avatar = path_text(p);
    store(s);
    ASSERT_TRUE(remove_avatar(state));
    EXPECT_TRUE(std::filesystem::exists(p)) << p;
    // The reference is dropped from the settings even when the file it names is left alone.
    EXPECT_EQ(stored().profile.avatar, std::nullopt);
  }
}

TEST_F(PreferencesTest, SignOutForgetsOnlyTheProfile) {
  store(everything_set());
  ASSERT_TRUE(set_avatar(state, path_text(picture("me.webp", 10))));
  const Path copy = app_dir() / "avatar-1772356502000.webp";
  ASSERT_TRUE(std::filesystem::exists(copy));

  // While another operation holds Busy nothing changes.
  state.busy = true;
  auto refused = call(d, state, "sign_out");
  EXPECT_EQ(refused.json_text, R"({"code":"busy","args":{}})");
  EXPECT_EQ(stored().profile.name, "Ada");
  EXPECT_TRUE(std::filesystem::exists(copy));
  state.busy = false;

  auto a = call(d, state, "sign_out");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.json_text, "null");
  // Archive folder, drive speeds and the switches must survive; the profile alone returns to its
  // defaults, avatar included.
  Settings expected = everything_set();
  expected.profile = Profile{};
  EXPECT_EQ(stored(), expected);
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_FALSE(state.busy.load());
  EXPECT_EQ(log.lines().back(), "[ivra_lib::preferences][INFO] signed out");

  // A failed save releases Busy and logs nothing.
  const auto lines = log.lines().size();
  // With a file in place of the folder the settings cannot be written, so sign-out fails after it
  // has taken Busy.
  std::filesystem::remove_all(app_dir());
  test::write_file(app_dir(), "not a folder");
  auto failed = sign_out(state);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code(), Code::write_failed);
  EXPECT_FALSE(state.busy.load());
  EXPECT_EQ(log.lines().size(), lines);
}

TEST_F(PreferencesTest, StartUpReadmitsOrForgetsThePicture) {
  const Path kept = app_dir() / "avatar-1.png";
  test::write_file(kept, "x");
  Settings s = everything_set();
  s.profile.avatar = path_text(kept);
  store(s);
  startup_readmit_avatar(state);
  EXPECT_EQ(shell.allowed_files, std::vector<Path>{kept});
  EXPECT_EQ(stored(), s);

  // The file is gone, or a folder stands in its place: forgotten, all else kept.
  for (bool folder : {false, true}) {
    // In the first pass this deletes the file; in the second there is nothing left to delete, and
    // a folder is put at the same path.
    std::filesystem::remove_all(kept);
    if (folder) std::filesystem::create_directories(kept);
    // Each start-up that finds no picture clears it from the file, so the path must be stored
    // again for the next pass.
    store(s);
    // The earlier start-up granted the picture, and that entry would hide whether this one grants
    // anything.
    shell.allowed_files.clear();
    startup_readmit_avatar(state);
    EXPECT_TRUE(shell.allowed_files.empty());
    Settings expected = s;
    expected.profile.avatar.reset();
    EXPECT_EQ(stored(), expected);
  }
}

}  // namespace
}  // namespace ivra
