// The listing of a game's install folder: every folder and file below it, named by its path
// relative to the install folder. The listing is the plan of the archive, the size total of a
// sleep, and (taken again after the wait for Steam) the proof that nothing changed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/message.hpp"

namespace ivra {

struct ScannedFile {
  std::string relative;  // components joined by "/"
  Path absolute;         // the walked folder joined with the file's name
  std::uint64_t size = 0;
  // Last-write time in Unix nanoseconds. The walk always fills it.
  std::optional<std::int64_t> modified;
  // Any execute bit.
  bool executable = false;
  // The permission bits (mode & 0777), which the archive records and the wake gives back, so
  // that programs still run and a private file stays private.
  std::uint32_t mode = 0644;

  bool operator==(const ScannedFile&) const = default;
};

struct FolderScan {
  std::vector<std::string> dirs;   // sorted by byte order; the install folder itself not listed
  std::vector<ScannedFile> files;  // sorted by `relative`
  // The permission bits (mode & 0777) of each folder of `dirs`.
  std::map<std::string, std::uint32_t> dir_modes;

  // The bits recorded for the folder; 0755 for one not listed.
  std::uint32_t dir_mode(const std::string& dir) const;
};

// Lists the install folder and everything below it, both lists sorted by plain byte order, with
// texts relative to the install folder. Each entry's own metadata is read without following
// links; a link anywhere gives `link_unsupported` {path: its relative text}; a name that is not
// valid UTF-8 gives `unsafe_path` {path: its relative text, with U+FFFD for what is not}; a failed
// listing or metadata read gives `read_failed` {path, detail}. Where several entries would fail,
// the one reported is the first met. Folders are listed by a few threads at once, each folder's
// listing read whole before its entries are, so deep trees cost heap, not handles or call depth.
Result<FolderScan> scan_folder(const Path& install_folder);

// The sum of the file sizes (wrapping).
std::uint64_t size_total(const FolderScan& scan);

bool dirs_equal(const std::vector<std::string>& a, const std::vector<std::string>& b);
// Same relative texts, sizes, last-write times and permission bits, index by index;
// `absolute` is not compared.
bool files_equal(const std::vector<ScannedFile>& a, const std::vector<ScannedFile>& b);

}  // namespace ivra
