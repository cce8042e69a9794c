// The Windows platform's answers, under Wine: Steam found through the registry, the per-user
// folders, the drives, the process list, start at login and the per-game lock.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "base/path_utf8.hpp"
#include "core/steam/steam.hpp"
#include "platform/platform.hpp"
#include "support/temp_dir.hpp"

namespace ivra {
namespace {

// The tests run against the real system platform and not the fake, so the registry values and
// locks they set are real and have to be undone.
platform::Platform& host() {
  return platform::system_platform();
}

// A registry text value set for the test and removed after it.
class RegistryValue {
 public:
  // Opens the key, or creates it if it is missing. The checks are EXPECT because the ASSERT macros
  // return from the function, which a constructor does not allow.
  RegistryValue(HKEY root, const wchar_t* key, const wchar_t* name, const std::wstring& value)
      : root_(root), key_(key), name_(name) {
    HKEY k = nullptr;
    EXPECT_EQ(::RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the closing zero: the 8 characters of D:\Steam take (8 +
    // 1) * 2 = 18.
    EXPECT_EQ(::RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    ::RegCloseKey(k);
  }
  // Deletes the value only; the key stays, even if the constructor created it.
  ~RegistryValue() { ::RegDeleteKeyValueW(root_, key_, name_); }
  RegistryValue(const RegistryValue&) = delete;
  RegistryValue& operator=(const RegistryValue&) = delete;

 private:
  HKEY root_;
  // The pointers are kept, not copied, so the text must outlive the object, as the literals and
  // constants used here do.
  const wchar_t* key_;
  const wchar_t* name_;
};

constexpr const wchar_t* USER_STEAM = L"Software\\Valve\\Steam";
// Where 64-bit Windows keeps the machine-wide values of 32-bit programs.
constexpr const wchar_t* MACHINE_STEAM = L"SOFTWARE\\WOW6432Node\\Valve\\Steam";

TEST(WindowsPlatform, SteamIsWhereTheRegistrySaysInItsOrder) {
  const Path fallback(L"C:\\Program Files (x86)\\Steam");
  // Only the last candidate is checked, since the registry may already name other folders before
  // it.
  EXPECT_EQ(host().steam_root_candidates().back(), fallback);
  {
    // Steam writes its own path with "/" and in lower case: the candidate is that text.
    RegistryValue user(HKEY_CURRENT_USER, USER_STEAM, L"SteamPath", L"c:/games/my steam");
    RegistryValue machine(HKEY_LOCAL_MACHINE, MACHINE_STEAM, L"InstallPath", L"D:\\Steam");
    const std::vector<Path> candidates = host().steam_root_candidates();
    ASSERT_EQ(candidates.size(), 3u);
    // Compared as raw text, because a comparison of paths goes by their elements and could hide a
    // changed slash.
    EXPECT_EQ(candidates[0].native(), L"c:/games/my steam");
    EXPECT_EQ(candidates[1].native(), L"D:\\Steam");
    EXPECT_EQ(candidates[2], fallback);
  }
  {
    // The block above has ended and its values are gone. With no user value the list simply gets
    // shorter: two candidates, with no empty one in its place.
    RegistryValue machine(HKEY_LOCAL_MACHINE, MACHINE_STEAM, L"InstallPath", L"D:\\Steam");
    EXPECT_EQ(host().steam_root_candidates(), (std::vector<Path>{Path(L"D:\\Steam"), fallback}));
  }
}

TEST(WindowsPlatform, ASteamFolderKnownOnlyThroughTheRegistryIsFound) {
  test::TempDir t;
  // The literal is split because a hex escape takes in as many hex digits as follow: the "a" of
  // "am" would otherwise become part of \xA9.
  const Path steam = t /
                     "St\xC3\xA9"
                     "am \xE6\x97\xA5";  // Stéam 日
  std::filesystem::create_directories(steam / "steamapps");
  RegistryValue user(HKEY_CURRENT_USER, USER_STEAM, L"SteamPath", steam.native());
  const auto found = find_steam_root(host());
  ASSERT_TRUE(found);
  // Asks whether both names lead to the same folder, so a difference in spelling does not matter.
  EXPECT_TRUE(std::filesystem::equivalent(*found, steam)) << path_text(*found);
}

TEST(WindowsPlatform, FoldersClockAndSystemDrive) {
  for (auto folder : {host().app_data_dir(), host().log_dir(), host().cache_dir()}) {
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->is_absolute()) << path_text(*folder);
  }
  EXPECT_NE(*host().app_data_dir(), *host().cache_dir());  // roaming, then local
  // The program's folder in both is its identifier.
  EXPECT_EQ(path_text(host().app_data_dir()->filename()), "app.ivra.desktop");
  EXPECT_EQ(path_text(host().log_dir()->parent_path().filename()), "app.ivra.desktop");
  EXPECT_TRUE(std::filesystem::is_directory(host().temp_dir()));
  EXPECT_EQ(host().system_drive(), "C:");
  const std::int64_t now = host().now_unix_nanos();
  // 1.6 billion seconds, in September 2020, as nanoseconds. A clock that answered in microseconds
  // or milliseconds would fall far below it. The 64-bit operand keeps the product from overflowing
  // an int.
  EXPECT_GT(now, std::int64_t{1'600'000'000} * 1'000'000'000);
  const std::int64_t a = host().monotonic_nanos();
  // Equal readings are allowed, as two calls may fall within one tick of the clock.
  EXPECT_LE(a, host().monotonic_nanos());
}

TEST(WindowsPlatform, TheSystemDriveIsListedWithItsSpace) {
  const auto volumes = host().list_volume_mounts();
  const auto c = std::find_if(volumes.begin(), volumes.end(), [](const platform::VolumeMount& v) {
    return v.mount_point == Path(L"C:\\");
  });
  ASSERT_NE(c, volumes.end());
  EXPECT_GT(c->total_bytes, 0u);
  EXPECT_LE(c->free_bytes, c->total_bytes);
  EXPECT_FALSE(c->removable);
  test::TempDir t;
  // Expects the temporary folder to be on drive C.
  EXPECT_EQ(host().mount_point_of(t.path()), Path(L"C:\\"));
  EXPECT_EQ(host().mount_point_of(Path("relative")), std::nullopt);
}

TEST(WindowsPlatform, TheProcessListHoldsThisProgramWithItsImagePath) {
  const auto program = host().executable_path();
  ASSERT_TRUE(program);
  const std::string name = path_to_utf8(program->filename());
  bool named = false;
  bool with_path = false;
  for (const auto& p : host().list_processes(true)) {
    // Several processes may share the name, so the loop goes on after a match: one of them with
    // the right image path is enough, and a process without a path is passed over.
    if (p.name != name) continue;
    named = true;
    with_path = with_path || (p.exe && std::filesystem::equivalent(*p.exe, *program));
  }
  EXPECT_TRUE(named) << name;
  EXPECT_TRUE(with_path);
  EXPECT_FALSE(host().list_processes(false).empty());
}

TEST(WindowsPlatform, StartAtLoginIsTheRunKeyWithHidden) {
  ASSERT_TRUE(host().set_start_at_login(true));
  EXPECT_EQ(host().start_at_login_enabled(), true);
  wchar_t value[4096];
  // In bytes, not characters; the call replaces it with the size it read.
  DWORD size = sizeof value;
  ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                           L"Ivra", RRF_RT_REG_SZ, nullptr, value, &size),
            ERROR_SUCCESS);
  // The quotes enclose the path alone, so a space in it does not split it and --hidden stays an
  // argument of its own.
  EXPECT_EQ(std::wstring(value), L"\"" + host().executable_path()->native() + L"\" --hidden");
  ASSERT_TRUE(host().set_start_at_login(false));
  EXPECT_EQ(host().start_at_login_enabled(), false);
  EXPECT_TRUE(host().set_start_at_login(false));  // already off
}

TEST(WindowsPlatform, TheGameLockExcludesASecondHolderUntilReleased) {
  test::TempDir t;
  const Path file = t / "440.lock";
  auto first = host().try_lock_file(file);
  ASSERT_TRUE(first);
  ASSERT_NE(*first, nullptr);
  auto second = host().try_lock_file(file);
  ASSERT_TRUE(second);
  // A lock held elsewhere is no error: the call succeeds with a null pointer, which is why success
  // and pointer are checked separately.
  EXPECT_EQ(*second, nullptr);
  // Destroying the lock object is what releases the lock; the file itself is not removed by the
  // test before the third try.
  first->reset();
  auto third = host().try_lock_file(file);
  ASSERT_TRUE(third);
  EXPECT_NE(*third, nullptr);
}

}  // namespace
}  // namespace ivra
