// The archive folder: the checks a chosen folder passes before it is stored, and its
// description for the page. The Steam libraries are passed in by the callers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/message.hpp"
#include "core/path_text.hpp"
#include "platform/platform.hpp"

namespace ivra {

inline constexpr std::string_view WRITE_TEST_FILE_NAME = ".ivra-write-test";
inline constexpr std::string_view ARCHIVE_FOLDER_NAME = "Ivra";

struct ArchiveFolder {
  std::string path;
  bool online = false;
  bool writable = false;
  std::string drive_label;
  platform::DriveKind kind = platform::DriveKind::unknown;
  bool removable = false;
  std::uint64_t free_bytes = 0;
  std::uint64_t total_bytes = 0;
  bool shares_drive_with_library = false;
  bool operator==(const ArchiveFolder&) const = default;
};

json::Json write_archive_folder(const ArchiveFolder& folder);
std::string archive_folder_to_json(const ArchiveFolder& folder);

// Writes ".ivra-write-test" in the folder and deletes it again; true when the write succeeded.
bool write_test(platform::Platform& platform, const Path& folder);

// Whether `path` is `folder` or lies below it, by plain text: equal, or beginning with `folder`
// and one separator.
bool is_or_lies_in(std::string_view path, std::string_view folder,
                   PathSyntax syntax = NATIVE_SYNTAX);

// Whether `folder` is a library's "steamapps" folder or lies below it. Both are taken as the
// system reaches them (`resolved_path`), so that no other spelling of a steamapps folder, such
// as one through a link, with "." or with a doubled separator, gets past the check.
bool folder_inside_steam(const Path& folder, const std::vector<Path>& libraries);

// Whether the folder shares its drive with some library. Windows: their drive root texts are
// equal (ASCII letters without case). POSIX: a listed volume holds the folder and one library.
bool shares_drive_with_library(platform::Platform& platform,
                               const std::vector<platform::VolumeMount>& volumes,
                               std::string_view folder, const std::vector<Path>& libraries,
                               PathSyntax syntax = NATIVE_SYNTAX);

// The description of `folder`, computed now (runs the write test when the folder exists).
ArchiveFolder archive_folder_info(platform::Platform& platform, std::string_view folder,
                                  const std::vector<Path>& libraries);

// Checks `folder` and stores it as the archive folder, unchanged: `folder_missing` (also for a
// relative folder, whose place would depend on the folder the program was started from),
// `folder_not_writable`, `folder_inside_steam`, or an error of the settings store.
Result<ArchiveFolder> set_archive_folder(platform::Platform& platform, std::string_view folder,
                                         const std::vector<Path>& libraries);

// Creates the folder "Ivra" at `root` (with its parents) and stores it. A relative root is
// `folder_missing`, before anything is created.
Result<ArchiveFolder> use_drive_for_archive(platform::Platform& platform, std::string_view root,
                                            const std::vector<Path>& libraries);

// The stored folder's description, or null when none is stored. `libraries` is asked only when
// a folder is stored.
Result<json::Json> get_archive_drive(platform::Platform& platform,
                                     const std::function<std::vector<Path>()>& libraries);

}  // namespace ivra
