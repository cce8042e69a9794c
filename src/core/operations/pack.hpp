// The file work of a sleep inside the game's working folder: copy the app manifest, pack the
// install folder into game.tar.zst while hashing every file, force it to disk, read it back
// from the disk and prove it, write files.json and ivra.json, wait until neither Steam nor the
// game runs, and check that the game did not change meanwhile.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/archive/blake3_hash.hpp"
#include "core/archive/buffer_sizes.hpp"
#include "core/archive/byte_stream.hpp"
#include "core/archive/folder_scan.hpp"
#include "core/archive/records.hpp"
#include "core/archive/source_prefetch.hpp"
#include "core/operations/progress.hpp"
#include "platform/file.hpp"

namespace ivra {

struct ArchiveRequest {
  Path working_folder;           // the game's archive folder under its ".partial" name
  Path installed_manifest;       // steamapps/appmanifest_N.acf of the library
  Path install_folder;           // steamapps/common/<installdir> of the library
  FolderScan scan;               // the install folder's scan
  std::uint64_t size_total = 0;  // the total of every progress event
  int level = 3;                 // Zstandard level (COMPRESSION_LEVELS)
  std::uint32_t app_id = 0;
  std::string name;         // the manifest's name
  std::string install_dir;  // the manifest's installdir
  std::string library;      // the library as Steam's list writes it
  ProgressCallback progress;
  std::shared_ptr<const std::atomic<bool>> cancel;
  // Waits until neither Steam nor a process from the folder runs; fails with `cancelled`.
  std::function<Status(const Path&)> wait;
};

// Archives, verifies and describes the game; the caller deletes the working folder after any
// failure. A cancel while the archive is written surfaces as `write_failed` with the detail
// "cancelled"; during the verification and the wait as `cancelled`.
Result<Summary> archive_game(platform::Platform& platform, const ArchiveRequest& request);

// Reads `archive` back (dropping its cached pages first, so the bytes come from the disk) and
// proves it: every entry a listed folder or a listed file with the listed size and digest,
// nothing listed left out. Errors: `verify_unreadable` {detail}, `verify_unexpected`,
// `verify_mismatch`, `verify_missing` {path}, `cancelled` (looked at before every chunk).
Status verify_archive(platform::Platform& platform, const Path& archive,
                      const std::vector<FileEntry>& files, const std::vector<std::string>& dirs,
                      ProgressThrottle& progress, const std::atomic<bool>& cancel);

// The source of one file's data for the tar writer: hands out at most `limit` bytes of the
// prefetched file, counting them into the phase's progress; the digest is that of exactly the
// bytes handed out. `Cancel` is looked at on every call, also the one that finds the end.
class HashingReader : public ByteSource {
 public:
  HashingReader(SourcePrefetcher& source, std::uint64_t limit, ProgressThrottle& progress,
                const std::atomic<bool>& cancel);
  tl::expected<std::size_t, IoError> read(std::span<std::byte> dest) override;
  std::uint64_t count() const { return count_; }
  // Valid once `read` has returned 0.
  const std::string& hex_digest() const { return source_.hex_digest(); }

 private:
  SourcePrefetcher& source_;
  std::uint64_t limit_;  // bytes still allowed
  std::uint64_t count_ = 0;
  ProgressThrottle& progress_;
  const std::atomic<bool>& cancel_;
};

// `read_failed` {path, detail}.
Message read_failed_error(const Path& path, const IoError& error);
// `archived_but_not_removed` {path, detail}.
Message archived_but_not_removed_error(const Path& path, const IoError& error);

}  // namespace ivra
