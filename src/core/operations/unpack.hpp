// The checked extraction of a wake: game.tar.zst unpacked into the waking folder, every file
// proved against the file index by size and BLAKE3 digest as it is written, nothing accepted
// that the index does not list and nothing listed missed, each file's time restored and the
// permission bits its header records given back (a folder's once its content is written); then
// every file's data and every folder's entries forced to disk, the wait for Steam and the last two
// checks on the target.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "base/message.hpp"
#include "core/archive/records.hpp"
#include "core/archive/safe_path.hpp"
#include "core/operations/progress.hpp"

namespace ivra {

struct RestoreRequest {
  // Gives files and folders their permission bits; the system's when not set.
  platform::Platform* platform = nullptr;
  Path archive_file;   // A/N/game.tar.zst
  Path waking_folder;  // created and empty
  const Index* index = nullptr;
  std::uint64_t total = 0;  // the summary's size_bytes
  ProgressCallback progress;
  std::shared_ptr<const std::atomic<bool>> cancel;
  // Waits until neither Steam nor a process from the folder runs; fails with `cancelled`.
  std::function<Status(const Path&)> wait;
  Path final_install_folder;
  Path installed_manifest;
};

// Errors: restore_unreadable {detail}, unsafe_path {path}, restore_unexpected {path},
// restore_mismatch {path}, restore_missing {path}, write_failed {path: the waking folder,
// detail}, cancelled, the wait's failure, already_installed, install_folder_exists {path}.
// The waking folder keeps what was written; the caller removes it.
Status restore_archive(const RestoreRequest& request);

// The last-write time a header's mtime (Unix seconds) restores, in Unix nanoseconds; nothing
// for a time the clock cannot hold (it is then left as written).
std::optional<std::int64_t> restored_time_nanos(std::int64_t unix_seconds);

}  // namespace ivra
