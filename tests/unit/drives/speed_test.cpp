/*
 * Checks drive speed measurement from its arithmetic up to the command that stores a result. The
 * first tests feed fixed numbers and paths to the conversion, key and lookup functions; later ones
 * time a real file in a temporary folder against a fake platform. Time comes from a scripted
 * clock, so a rate follows exactly from the chosen readings however fast the disk is. That clock
 * can also call a hook at each reading, which lets a test act in the middle of a measurement.
 * Results are kept under a key of drive root and capacity, and both storing and lookup depend on
 * building it alike.
 */
#include "core/drives/speed.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/commands.hpp"
#include "platform/fake/fake_platform.hpp"
#include "support/fake_shell.hpp"
#include "support/platform_skips.hpp"
#include "support/temp_dir.hpp"

namespace ivra {
namespace {

constexpr auto W = PathSyntax::windows;
constexpr auto P = PathSyntax::posix;
// The rate for SPEED_TEST_BYTES (134,217,728) over the shortest time that is counted, one
// microsecond: 134,217,728 / 0.000001.
constexpr std::uint64_t AT_MIN_ELAPSED = 134'217'728'000'000;

platform::VolumeMount volume(const std::string& mount, std::uint64_t total) {
  platform::VolumeMount v;
  v.mount_point = mount;
  v.total_bytes = total;
  v.free_bytes = total / 2;
  return v;
}

TEST(SpeedPattern, FirstBytes) {
  std::vector<std::byte> buffer(8);
  fill_speed_pattern(buffer.data(), buffer.size());
  const unsigned char first[8] = {0x00, 0xCF, 0x1E, 0xED, 0x3C, 0x8B, 0x5A, 0xA9};
  // std::byte does not compare with an integer, so each byte is cast first; the index is printed
  // on a mismatch.
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(static_cast<unsigned>(buffer[i]), first[i]) << i;
}

TEST(SpeedConversion, SaturatesAndTruncates) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Fractions are cut off, not rounded. Casting a negative, NaN or too large double to an unsigned
  // integer is undefined in C++, so the function has to settle those inputs before it casts.
  EXPECT_EQ(saturating_u64(1.9), 1u);
  EXPECT_EQ(saturating_u64(0.4), 0u);
  EXPECT_EQ(saturating_u64(-5.0), 0u);
  EXPECT_EQ(saturating_u64(nan), 0u);
  // This is 2^64, one more than UINT64_MAX. UINT64_MAX has no exact double and rounds up to this
  // value, so the upper bound must already saturate here, not only above it.
  EXPECT_EQ(saturating_u64(18446744073709551616.0), UINT64_MAX);
  EXPECT_EQ(saturating_u64(1e30), UINT64_MAX);
  EXPECT_EQ(saturating_u64(inf), UINT64_MAX);
  // 2^53 fits a double exactly and must come through unchanged.
  EXPECT_EQ(saturating_u64(9007199254740992.0), 9007199254740992u);

  const auto bytes = static_cast<double>(SPEED_TEST_BYTES);
  // Zero and one nanosecond both count as one microsecond, which avoids a division by zero and
  // gives very short times one common ceiling.
  EXPECT_EQ(bytes_per_second(bytes, 0.0), AT_MIN_ELAPSED);
  EXPECT_EQ(bytes_per_second(bytes, 1e-9), AT_MIN_ELAPSED);
  // 134,217,728 bytes in 2 s are 67,108,864 bytes per second.
  EXPECT_EQ(bytes_per_second(bytes, 2.0), 67'108'864u);
  // Even with the floor on time the quotient, about 1e306, is beyond 64 bits and saturates.
  EXPECT_EQ(bytes_per_second(1e300, 0.0), UINT64_MAX);
}

TEST(SpeedKeys, KeyRootsAndKeys) {
  struct Case {
    const char* root;
    PathSyntax syntax;
    const char* key_root;
  };
  // Trailing separators are dropped, however many there are, but the POSIX root keeps its only
  // one, as it would otherwise become empty. Windows roots are also put in upper case, including
  // letters outside ASCII, so that two spellings of one folder share a key; POSIX roots keep their
  // case.
  const Case cases[] = {
      {"/", P, "/"},
      {"/mnt/games/", P, "/mnt/games"},
      {"/mnt/Jeux-é//", P, "/mnt/Jeux-é"},
      {"D:\\", W, "D:"},
      {"d:\\\\", W, "D:"},
      {"C:\\mnt\\x\\", W, "C:\\MNT\\X"},
      {"c:\\é\\", W, "C:\\É"},
  };
  for (const auto& c : cases) EXPECT_EQ(drive_key_root(c.root, c.syntax), c.key_root) << c.root;
  // The capacity follows the root after a bar, so another disk mounted at the same place gets a
  // key of its own unless its size is the same.
  EXPECT_EQ(drive_speed_key("/mnt/games", 64'000'000, P), "/mnt/games|64000000");
  EXPECT_EQ(drive_speed_key("/Mnt", 1, P), "/Mnt|1");
  EXPECT_EQ(drive_speed_key("d:", 500, W), "D:|500");
}

TEST(StoredSpeeds, OnlyConnectedVolumesOfTheSameSize) {
  const DriveSpeed a{100, 200, 1}, b{300, 400, 2}, c{500, 600, 3};
  // Two entries must drop out: /mnt/old has no volume, and /mnt/usb was measured at 4000 bytes
  // while the volume there now has 4001.
  const std::map<std::string, DriveSpeed> stored = {
      {"/|1000", a}, {"/mnt/games|2000", b}, {"/mnt/old|3000", c}, {"/mnt/usb|4000", c}};
  const std::vector<platform::VolumeMount> volumes = {volume("/mnt/games/", 2000),
                                                      volume("/", 1000), volume("/mnt/usb/", 4001)};
  // The answer is keyed by root alone, without the capacity, and comes in key order although the
  // volumes are listed in another.
  EXPECT_EQ(
      json::compact(stored_drive_speeds(stored, volumes, P)),
      R"({"/":{"read_bytes_per_sec":100,"write_bytes_per_sec":200,"measured_at":1},)"
      R"("/mnt/games":{"read_bytes_per_sec":300,"write_bytes_per_sec":400,"measured_at":2}})");
  EXPECT_EQ(json::compact(stored_drive_speeds({}, volumes, P)), "{}");
}

TEST(StoredSpeeds, WindowsFolderMountsAnswerUnderTheirDrive) {
  const DriveSpeed a{1, 1, 1}, b{2, 2, 2};
  // C:\mnt\x\ is looked up under its drive root C: with its own capacity; the later volume
  // wins when two give the same key root.
  const std::map<std::string, DriveSpeed> stored = {{"C:|100", a}, {"C:|200", b}};
  // Both volumes reduce to the root C:, giving the lookups C:|100 and then C:|200. Both are found,
  // and the second overwrites the first in the answer.
  const std::vector<platform::VolumeMount> volumes = {volume("C:\\", 100),
                                                      volume("C:\\mnt\\x\\", 200)};
  EXPECT_EQ(json::compact(stored_drive_speeds(stored, volumes, W)),
            R"({"C:":{"read_bytes_per_sec":2,"write_bytes_per_sec":2,"measured_at":2}})");
}

// A monotonic clock that moves by a set step at every reading.
class SteppingPlatform : public platform::FakePlatform {
 public:
  using FakePlatform::FakePlatform;
  // Values handed out in order, in nanoseconds; the last one repeats once they run out. At least
  // one is needed before the first reading, because back() on an empty vector is undefined.
  std::vector<std::int64_t> readings;
  // Called with the reading's index, counted from 0, before its value is returned, so what it does
  // happens while the measurement is under way.
  std::function<void(int)> on_reading;
  std::int64_t monotonic_nanos() override {
    const int n = calls++;
    if (on_reading) on_reading(n);
    const auto i = static_cast<std::size_t>(n);
    return i < readings.size() ? readings[i] : readings.back();
  }
  int calls = 0;
};

TEST(SpeedTest, TimesBothPhasesAndLeavesNoFile) {
  test::TempDir dir;
  SteppingPlatform platform(dir.path());
  // Two readings enclose each phase. Writing takes 3.0 - 1.0 = 2 s and reading 7.5 - 3.5 = 4 s;
  // the half second between the phases counts for neither.
  platform.readings = {1'000'000'000, 3'000'000'000, 3'500'000'000, 7'500'000'000};
  // A leftover from an earlier test is replaced and removed.
  test::write_file(dir / ".ivra-speedtest.tmp", "old");
  auto speed = speed_test(platform, dir.path());
  ASSERT_TRUE(speed) << message_display(speed.error());
  EXPECT_EQ(speed->write_bytes_per_sec, 67'108'864u);  // 2 s
  EXPECT_EQ(speed->read_bytes_per_sec, 33'554'432u);   // 4 s
  EXPECT_EQ(speed->measured_at, 1'772'356'502);
  EXPECT_FALSE(std::filesystem::exists(dir / ".ivra-speedtest.tmp"));
  // Exactly four readings: one more or less would shift the pairs and change both rates.
  EXPECT_EQ(platform.calls, 4);
}

TEST(SpeedTest, ClockBeforeNineteenSeventyAndBackwards) {
  test::TempDir dir;
  SteppingPlatform platform(dir.path());
  // Writing seems to take 4 - 5 = -1 s and reading 0 s. Both are raised to the one microsecond
  // minimum, so neither gives a negative or infinite rate.
  platform.readings = {5'000'000'000, 4'000'000'000, 4'000'000'000, 4'000'000'000};
  platform.unix_nanos = -5'000'000'000;
  auto speed = speed_test(platform, dir.path());
  ASSERT_TRUE(speed);
  EXPECT_EQ(speed->write_bytes_per_sec, AT_MIN_ELAPSED);
  EXPECT_EQ(speed->read_bytes_per_sec, AT_MIN_ELAPSED);
  // A wall clock before 1970 is stored as 0, not wrapped round to a huge unsigned number.
  EXPECT_EQ(speed->measured_at, 0);
}

TEST(SpeedTest, MissingFolderIsAWriteFailure) {
  test::TempDir dir;
  platform::FakePlatform platform(dir.path());
  auto speed = speed_test(platform, dir / "gone");
  ASSERT_FALSE(speed);
  EXPECT_EQ(speed.error().code(), Code::write_failed);
  EXPECT_EQ(*speed.error().arg("path"), path_text(dir / "gone" / ".ivra-speedtest.tmp"));
  EXPECT_NE(speed.error().arg("detail"), nullptr);
  // The folder is not created on the way: a vanished mount point must not turn into an ordinary
  // folder on the parent drive.
  EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
}

class SpeedFolder : public ::testing::Test {
 protected:
  SpeedFolder() {
    std::filesystem::create_directories(dir / "d/Ivra");
    std::filesystem::create_directories(dir / "home/.cache");
    std::filesystem::create_directories(dir / "home/tmp");
    // The volume at d lies inside the one at /, so a path below d matches both by prefix and has
    // to be assigned to the deeper mount.
    volumes = {volume("/", 100), volume(d_root, 100)};
  }
  test::TempDir dir;
  platform::FakePlatform platform{dir / "home"};
  std::string d_root = path_text(dir / "d") + "/";
  // Refers to the platform's own list, so assigning to it in a test changes what the platform
  // reports too. It must stay declared after platform, as members are initialised in that order.
  std::vector<platform::VolumeMount>& volumes = platform.volumes;
};

TEST_F(SpeedFolder, ArchiveFolderWhenOnTheVolume) {
  const std::string archive = path_text(dir / "d/Ivra");
  EXPECT_EQ(speed_test_folder(platform, volumes, d_root, archive, P), dir / "d/Ivra");
  // On another volume, or gone: the drive's root.
  EXPECT_EQ(speed_test_folder(platform, volumes, d_root, path_text(dir / "elsewhere"), P),
            Path(d_root));
  // This path would be on the volume, but the folder does not exist, and the test file needs an
  // existing one.
  EXPECT_EQ(speed_test_folder(platform, volumes, d_root, path_text(dir / "d/gone"), P),
            Path(d_root));
  EXPECT_EQ(speed_test_folder(platform, volumes, d_root, std::nullopt, P), Path(d_root));
  // On a RAM disk mounted inside the volume: not on it.
  std::filesystem::create_directories(dir / "d/ram/Ivra");
  platform.unlisted_mounts = {Path(path_text(dir / "d/ram") + "/")};
  EXPECT_EQ(speed_test_folder(platform, volumes, d_root, path_text(dir / "d/ram/Ivra"), P),
            Path(d_root));
  // A sibling whose name begins with the mount's is not on it.
  std::filesystem::create_directories(dir / "d2");
  EXPECT_EQ(speed_test_folder(platform, volumes, d_root, path_text(dir / "d2"), P), Path(d_root));
}

TEST_F(SpeedFolder, CacheThenTemporaryFolderThenRoot) {
  IVRA_SKIP_WITH_POSIX_MOUNTS();
  // The fake's cache (home/.cache) and temporary folder (home/tmp) lie on "/".
  EXPECT_EQ(speed_test_folder(platform, volumes, "/", std::nullopt, P), dir / "home/.cache");
  // The archive folder exists but belongs to the volume at d, so it is passed over when / is
  // measured.
  EXPECT_EQ(speed_test_folder(platform, volumes, "/", path_text(dir / "d/Ivra"), P),
            dir / "home/.cache");
  // Each removal takes away the current first choice, so the next call shows which one follows it.
  std::filesystem::remove(dir / "home/.cache");
  EXPECT_EQ(speed_test_folder(platform, volumes, "/", std::nullopt, P), dir / "home/tmp");
  std::filesystem::remove(dir / "home/tmp");
  EXPECT_EQ(speed_test_folder(platform, volumes, "/", std::nullopt, P), Path("/"));
}

TEST_F(SpeedFolder, TemporaryFolderOnlyForTheSystemDrive) {
  // Without the cache folder, the temporary folder is the only candidate left before the root, so
  // both answers below turn on it alone.
  std::filesystem::remove(dir / "home/.cache");
  // The temporary folder is on d here, but d is not the system drive.
  volumes = {volume("/", 100), volume(path_text(dir / "home") + "/", 100)};
  const std::string home_root = path_text(dir / "home") + "/";
  EXPECT_EQ(speed_test_folder(platform, volumes, home_root, std::nullopt, P), Path(home_root));
  // For "/", the temporary folder does not lie on it any more.
  EXPECT_EQ(speed_test_folder(platform, volumes, "/", std::nullopt, P), Path("/"));
}

class MeasureDrive : public ::testing::Test {
 protected:
  MeasureDrive() {
    std::filesystem::create_directories(dir / "home");
    std::filesystem::create_directories(dir / "d");
    // The capacity of 5000 becomes part of the key under which a result for d is stored.
    platform.volumes = {volume("/", 100), volume(d_root, 5000)};
  }
  Path settings_file() { return dir / "home/.config/app.ivra.desktop/settings.json"; }
  test::TempDir dir;
  SteppingPlatform platform{dir / "home"};
  test::FakeShell shell;
  AppState state{platform, shell};
  std::string d_root = path_text(dir / "d") + "/";
};

TEST_F(MeasureDrive, StoresTheSpeedAndKeepsWhatChangedMeanwhile) {
  IVRA_SKIP_WITH_POSIX_MOUNTS();
  // With a single reading every phase lasts 0 s, so both rates come out as AT_MIN_ELAPSED.
  platform.readings = {0};
  // During the test another command stores an archive folder.
  platform.on_reading = [&](int n) {
    // Index 1 is the reading that ends the write phase. A measurement that saved settings loaded
    // before this point would lose the archive folder, so it has to load them again when it
    // stores.
    if (n == 1) {
      Settings s = load_settings(platform, settings_file());
      s.archive_dir = "/elsewhere";
      ASSERT_TRUE(save_settings(platform, settings_file(), s));
    }
  };
  Settings before;
  // An entry for a drive that is not connected; storing a new speed must leave it in place.
  before.drive_speeds["/old|1"] = DriveSpeed{1, 2, 3};
  ASSERT_TRUE(save_settings(platform, settings_file(), before));

  auto speed = measure_drive(state, d_root);
  ASSERT_TRUE(speed) << message_display(speed.error());
  EXPECT_EQ(*speed, (DriveSpeed{AT_MIN_ELAPSED, AT_MIN_ELAPSED, 1'772'356'502}));
  EXPECT_FALSE(state.busy.load());
  EXPECT_FALSE(std::filesystem::exists(dir / "d/.ivra-speedtest.tmp"));
  const Settings after = load_settings(platform, settings_file());
  EXPECT_EQ(after.archive_dir, "/elsewhere");
  // The key has no trailing separator, although d_root was passed with one.
  const std::string key = path_text(dir / "d") + "|5000";
  ASSERT_EQ(after.drive_speeds.count(key), 1u);
  EXPECT_EQ(after.drive_speeds.at(key), *speed);
  EXPECT_EQ(after.drive_speeds.at("/old|1"), (DriveSpeed{1, 2, 3}));

  auto answered = drive_speeds(platform);
  ASSERT_TRUE(answered);
  // Only d is answered: /old|1 is still in the settings but matches no connected volume.
  EXPECT_EQ(json::compact(*answered), "{" + json::compact(json::Json(path_text(dir / "d"))) + ":" +
                                          json::compact(write_drive_speed(*speed)) + "}");
}

TEST_F(MeasureDrive, WhatItRefusesWhileItRunsIsToldADriveIsBeingMeasured) {
  platform.readings = {0};
  // Every command that takes Busy meets the measurement in the same way; these are the page's.
  Dispatcher dispatcher;
  register_all_commands(dispatcher);
  std::vector<std::string> refusals;
  platform.on_reading = [&](int n) {
    // The clock is read several times in one measurement, and the commands should be tried only
    // once.
    if (n != 1) return;
    EXPECT_EQ(state.busy.holder(), BusyHolder::measuring);
    for (const auto& [command, payload] : std::vector<std::pair<std::string, std::string>>{
             {"sleep_game", R"({"appId":1,"library":"/l","sizeBytes":1})"},
             {"wake_game", R"({"appId":1})"},
             {"recover_interrupted", "{}"},
             {"measure_drive", "{\"root\":\"/\"}"}}) {
      refusals.push_back(command + " " + test::call(dispatcher, state, command, payload).json_text);
    }
  };
  ASSERT_TRUE(measure_drive(state, d_root));
  // The refusal carries the holder as its activity, which tells the page what it is waiting for.
  const std::string measuring = R"({"code":"busy","args":{"activity":"measuring"}})";
  EXPECT_EQ(refusals, (std::vector<std::string>{"sleep_game " + measuring, "wake_game " + measuring,
                                                "recover_interrupted " + measuring,
                                                "measure_drive " + measuring}));
  EXPECT_FALSE(state.busy.load());
}

TEST_F(MeasureDrive, BusyIsRefusedAndAlwaysReleased) {
  IVRA_SKIP_WITH_POSIX_MOUNTS();
  platform.readings = {0};
  // Set by hand, without a holder, so the message expected below has no activity argument.
  state.busy = true;
  auto refused = measure_drive(state, d_root);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Message(Code::busy));
  // A refused call must not clear a flag it did not take, or it would let a third command in
  // beside the real holder. It also stops before reading the clock or writing settings.
  EXPECT_TRUE(state.busy.load());
  EXPECT_EQ(platform.calls, 0);
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
  state.busy = false;

  // Only a listed volume's mount point names a drive: not a folder on one, not a mount that is
  // no volume, not a relative or empty root.
  platform.volumes = {volume(d_root, 5000)};
  std::filesystem::create_directories(dir / "d/Ivra");
  platform.unlisted_mounts = {Path(path_text(dir / "d/ram") + "/")};
  for (const std::string& root : {std::string("/home/u/"), d_root + "Ivra/", d_root + "ram/",
                                  std::string("d/"), std::string()}) {
    auto missing = measure_drive(state, root);
    ASSERT_FALSE(missing) << root;
    EXPECT_EQ(missing.error(), Message(Code::folder_missing)) << root;
    EXPECT_FALSE(state.busy.load());
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "d/Ivra/.ivra-speedtest.tmp"));

  // The volume is listed again here, but the platform's folders cannot be resolved; the flag must
  // be free after this error as well.
  platform.folders_resolve = false;
  auto unresolved = measure_drive(state, d_root);
  ASSERT_FALSE(unresolved);
  EXPECT_EQ(unresolved.error().code(), Code::internal);
  EXPECT_FALSE(state.busy.load());

  platform.folders_resolve = true;
  // The volume stays in the list while its folder is gone, so the root is accepted and the failure
  // comes only when the test file is written.
  std::filesystem::remove_all(dir / "d");
  auto failed = measure_drive(state, d_root);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code(), Code::write_failed);
  EXPECT_FALSE(state.busy.load());
  // A failed measurement stores nothing, not even a partial result.
  EXPECT_TRUE(load_settings(platform, settings_file()).drive_speeds.empty());
}

}  // namespace
}  // namespace ivra
