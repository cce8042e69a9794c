// The Windows platform against the system: the registry (redirected to a scratch key, so the
// user's own Steam and start-up entries are never touched), command lines, processes, volumes
// and the volume of a path.
#include <gtest/gtest.h>

#include "platform/windows/windows_platform.hpp"

#include <shellapi.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/path_utf8.hpp"
#include "core/drives/drives.hpp"
#include "core/path_text.hpp"
#include "support/temp_dir.hpp"

namespace ivra::platform {
namespace {

std::string wide_bytes_text(std::wstring_view wide) {
  return path_to_utf8(Path(std::wstring(wide)));
}

TEST(RegistryText, TypesNulsAndSurrogates) {
  using namespace std::string_view_literals;
  struct Case {
    DWORD type;
    std::wstring_view data;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {REG_SZ, L"C:\\Program Files (x86)\\Steam"sv, "C:\\Program Files (x86)\\Steam"},
      {REG_SZ, L"d:/games/steam\0\0\0"sv, "d:/games/steam"},
      {REG_SZ, L""sv, ""},
      // Taken literally: the reference is not expanded.
      {REG_EXPAND_SZ, L"%ProgramFiles%\\Steam\0"sv, "%ProgramFiles%\\Steam"},
      {REG_MULTI_SZ, L"C:\\a\0D:\\b\0\0"sv, "C:\\a\nD:\\b"},
      {REG_SZ, L"D:\\Jeux\\\u00c9t\u00e9\\\u30b2\u30fc\u30e0"sv,
       "D:\\Jeux\\\xc3\x89t\xc3\xa9\\\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0"},
      {REG_SZ, L"x\xd800y"sv, "x\xef\xbf\xbdy"},
      {REG_DWORD, L"\x0001\x0000"sv, std::nullopt},
      {REG_BINARY, L"C:\\"sv, std::nullopt},
      {REG_NONE, L""sv, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(win32::registry_text(c.type, c.data), c.text) << wide_bytes_text(c.data);
  }
}

// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE point, for this process, at fresh keys below a
// scratch key, which is removed afterwards.
class ScratchRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = L"Software\\IvraTests\\" + std::to_wstring(::GetCurrentProcessId());
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, (scratch_ + L"\\user").c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &user_, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, (scratch_ + L"\\machine").c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &machine_, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegOverridePredefKey(HKEY_CURRENT_USER, user_), ERROR_SUCCESS);
    ASSERT_EQ(::RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine_), ERROR_SUCCESS);
  }
  void TearDown() override {
    ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    if (user_ != nullptr) ::RegCloseKey(user_);
    if (machine_ != nullptr) ::RegCloseKey(machine_);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, scratch_.c_str());
  }

  static void set(HKEY root, const wchar_t* subkey, const wchar_t* name, DWORD type,
                  std::wstring_view data) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(root, subkey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                               static_cast<DWORD>(data.size() * sizeof(wchar_t))),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
  }
  static std::optional<std::wstring> get(HKEY root, const wchar_t* subkey, const wchar_t* name) {
    wchar_t buffer[4096];
    DWORD size = sizeof buffer;
    if (::RegGetValueW(root, subkey, name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    return std::wstring(buffer);
  }

  std::wstring scratch_;
  HKEY user_ = nullptr;
  HKEY machine_ = nullptr;
};

constexpr const wchar_t* USER_STEAM = L"Software\\Valve\\Steam";
constexpr const wchar_t* MACHINE_STEAM = L"SOFTWARE\\WOW6432Node\\Valve\\Steam";
constexpr const wchar_t* RUN = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

TEST_F(ScratchRegistry, ValuesAreReadWholeAndOnlyAsText) {
  // Longer than the first read's 2048 bytes.
  const std::wstring long_text = L"C:\\" + std::wstring(3000, L'x');
  set(HKEY_CURRENT_USER, L"Software\\Test", L"long", REG_SZ, long_text);
  set(HKEY_CURRENT_USER, L"Software\\Test", L"number", REG_DWORD,
      std::wstring_view(L"\x0001\x0000", 2));
  EXPECT_EQ(win32::read_registry_text(HKEY_CURRENT_USER, L"Software\\Test", L"long"),
            wide_bytes_text(long_text));
  EXPECT_EQ(win32::read_registry_text(HKEY_CURRENT_USER, L"Software\\Test", L"number"),
            std::nullopt);
  EXPECT_EQ(win32::read_registry_text(HKEY_CURRENT_USER, L"Software\\Test", L"missing"),
            std::nullopt);
  EXPECT_EQ(win32::read_registry_text(HKEY_CURRENT_USER, L"Software\\Missing", L"long"),
            std::nullopt);
}

TEST_F(ScratchRegistry, SteamCandidatesInOrderWithTheirTextAsRead) {
  const Path fixed(L"C:\\Program Files (x86)\\Steam");
  EXPECT_EQ(win32::steam_candidates(), std::vector<Path>{fixed});

  set(HKEY_LOCAL_MACHINE, MACHINE_STEAM, L"InstallPath", REG_SZ, L"D:\\Steam");
  EXPECT_EQ(win32::steam_candidates(), (std::vector<Path>{Path(L"D:\\Steam"), fixed}));

  // Written by Steam with forward slashes and in lower case, and with trailing NULs.
  set(HKEY_CURRENT_USER, USER_STEAM, L"SteamPath", REG_SZ,
      std::wstring_view(L"e:/jeux/steam\u00e9\0\0", 16));
  const std::vector<Path> all = win32::steam_candidates();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].native(), L"e:/jeux/steam\u00e9");
  EXPECT_EQ(all[1].native(), L"D:\\Steam");
  EXPECT_EQ(all[2], fixed);

  // A value of another type is no candidate.
  set(HKEY_CURRENT_USER, USER_STEAM, L"SteamPath", REG_DWORD,
      std::wstring_view(L"\x0001\x0000", 2));
  EXPECT_EQ(win32::steam_candidates(), (std::vector<Path>{Path(L"D:\\Steam"), fixed}));
}

TEST_F(ScratchRegistry, StartAtLoginIsTheRunEntryWithTheQuotedProgramAndHidden) {
  WindowsPlatform platform;
  EXPECT_EQ(platform.start_at_login_enabled(), false);
  ASSERT_TRUE(platform.set_start_at_login(false)) << "off while off";

  ASSERT_TRUE(platform.set_start_at_login(true));
  EXPECT_EQ(platform.start_at_login_enabled(), true);
  const auto program = platform.executable_path();
  ASSERT_TRUE(program);
  EXPECT_EQ(get(HKEY_CURRENT_USER, RUN, L"Ivra"), L"\"" + program->native() + L"\" --hidden");

  // The entry starts the program with exactly one argument.
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(get(HKEY_CURRENT_USER, RUN, L"Ivra")->c_str(), &count);
  ASSERT_NE(argv, nullptr);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(std::wstring(argv[0]), program->native());
  EXPECT_EQ(std::wstring(argv[1]), L"--hidden");
  ::LocalFree(argv);

  ASSERT_TRUE(platform.set_start_at_login(false));
  EXPECT_EQ(platform.start_at_login_enabled(), false);
  EXPECT_EQ(get(HKEY_CURRENT_USER, RUN, L"Ivra"), std::nullopt);
}

TEST(CommandLine, ArgumentsComeBackUnchanged) {
  const std::wstring arguments[] = {
      L"plain",
      L"",
      L"with blank",
      L"C:\\Program Files (x86)\\Steam\\steam.exe",
      L"C:\\trailing\\",
      L"C:\\trailing with blank\\",
      L"say \"hi\"",
      L"back\\\\\"quote",
      L"\\\\server\\share",
      L"tab\there",
      L"\u00e9t\u00e9 \u30b2\u30fc\u30e0",
  };
  std::wstring line = L"program.exe";
  for (const auto& a : arguments) line += L" " + win32::command_line_argument(a);
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(argv, nullptr);
  ASSERT_EQ(count, static_cast<int>(std::size(arguments)) + 1) << wide_bytes_text(line);
  for (int i = 1; i < count; ++i) {
    EXPECT_EQ(std::wstring(argv[i]), arguments[i - 1]) << wide_bytes_text(line);
  }
  ::LocalFree(argv);
  EXPECT_EQ(win32::command_line_argument(L"plain"), L"plain");
  EXPECT_EQ(win32::command_line_argument(L"C:\\a b\\"), L"\"C:\\a b\\\\\"");
}

TEST(Processes, ThisProcessIsListedWithItsImagePath) {
  WindowsPlatform platform;
  const auto self = platform.executable_path();
  ASSERT_TRUE(self);
  const std::string self_name = path_to_utf8(self->filename());
  bool named = false;
  bool with_path = false;
  for (const ProcessEntry& p : platform.list_processes(false)) {
    named = named || p.name == self_name;
    EXPECT_FALSE(p.exe) << "names only were asked for";
  }
  for (const ProcessEntry& p : platform.list_processes(true)) {
    with_path = with_path || (p.exe && normalize_for_compare(*p.exe, PathSyntax::windows) ==
                                           normalize_for_compare(*self, PathSyntax::windows));
  }
  EXPECT_TRUE(named) << self_name;
  EXPECT_TRUE(with_path) << path_to_utf8(*self);
}

TEST_F(ScratchRegistry, SpawnDetachedPassesEveryArgumentAndWaitsForNothing) {
  WindowsPlatform platform;
  wchar_t system[MAX_PATH];
  ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
  // reg.exe writes the real HKEY_CURRENT_USER: the value goes below the scratch key.
  const std::string key = "HKCU\\" + path_to_utf8(Path(scratch_)) + "\\spawned";
  const std::string data = "d\xc3\xa9j\xc3\xa0 \"vu\" \xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0\\";
  ASSERT_TRUE(platform.spawn_detached(Path(system) / L"reg.exe",
                                      {"add", key, "/v", "a value", "/d", data, "/f"}));
  ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  const std::wstring subkey = scratch_ + L"\\spawned";
  std::optional<std::wstring> written;
  for (int i = 0; i < 200 && !written; ++i) {
    written = get(HKEY_CURRENT_USER, subkey.c_str(), L"a value");
    if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(written) << "reg.exe never wrote the value";
  EXPECT_EQ(path_to_utf8(Path(*written)), data);

  auto missing = platform.spawn_detached(Path(system) / L"no-such-program.exe", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code.value(), ERROR_FILE_NOT_FOUND);
}

TEST(Volumes, TheSystemDriveIsListedWithItsSizes) {
  WindowsPlatform platform;
  const std::string drive = platform.system_drive();
  ASSERT_EQ(drive.size(), 2u);
  const auto volumes = platform.list_volume_mounts();
  const VolumeMount* system = nullptr;
  for (const auto& v : volumes) {
    const std::string root = path_to_utf8(v.mount_point);
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(root.back(), '\\') << root;
    if (ascii_equal_ignoring_case(root, drive + "\\")) system = &v;
  }
  ASSERT_NE(system, nullptr) << drive;
  EXPECT_GT(system->total_bytes, 0u);
  EXPECT_GT(system->free_bytes, 0u);
  EXPECT_LE(system->free_bytes, system->total_bytes);
  EXPECT_FALSE(system->removable);
  EXPECT_FALSE(system->read_only);
}

TEST(Volumes, MountPointOfAPath) {
  WindowsPlatform platform;
  test::TempDir tmp;
  const std::string drive = platform.system_drive();
  const Path root = path_from_utf8(drive + "\\");
  const auto temp_root = platform.mount_point_of(tmp.path());
  ASSERT_TRUE(temp_root);
  EXPECT_EQ(temp_root->native().back(), L'\\');
  EXPECT_EQ(platform.mount_point_of(tmp.path() / "missing"), std::nullopt)
      << "below a plain folder it may be an unplugged drive's";
  EXPECT_EQ(platform.mount_point_of(tmp.path() / "missing" / "deeper"), std::nullopt);
  EXPECT_TRUE(
      ascii_equal_ignoring_case(path_to_utf8(*platform.mount_point_of(root)), drive + "\\"));
  EXPECT_TRUE(ascii_equal_ignoring_case(
      path_to_utf8(*platform.mount_point_of(root / L"ivra-no-such-folder")), drive + "\\"))
      << "a missing entry right below the mount point is on its volume";
  EXPECT_EQ(platform.mount_point_of(Path(L"relative\\folder")), std::nullopt);
  EXPECT_EQ(platform.mount_point_of(Path()), std::nullopt);
}

TEST(Folders, KnownFoldersWithTheIdentifier) {
  WindowsPlatform platform;
  auto data = platform.app_data_dir();
  auto logs = platform.log_dir();
  ASSERT_TRUE(data);
  ASSERT_TRUE(logs);
  EXPECT_EQ(path_to_utf8(data->filename()), "app.ivra.desktop");
  EXPECT_EQ(path_to_utf8(logs->filename()), "logs");
  EXPECT_EQ(path_to_utf8(logs->parent_path().filename()), "app.ivra.desktop");
  EXPECT_TRUE(data->is_absolute());
  EXPECT_TRUE(std::filesystem::is_directory(platform.temp_dir()));
  // Windows keeps no execute bits: any file is made executable at once.
  test::TempDir tmp;
  test::write_file(tmp / "game.exe", "MZ");
  EXPECT_TRUE(platform.make_executable(tmp / "game.exe"));
}

}  // namespace
}  // namespace ivra::platform
