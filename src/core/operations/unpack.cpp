#include "core/operations/unpack.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "base/path_utf8.hpp"
#include "core/archive/blake3_hash.hpp"
#include "core/archive/buffer_sizes.hpp"
#include "core/archive/byte_stream.hpp"
#include "core/archive/tar.hpp"
#include "core/archive/zstd_stream.hpp"
#include "core/operations/fs_steps.hpp"
#include "core/operations/hash_alongside.hpp"
#include "core/operations/writeback_batches.hpp"
#include "core/path_text.hpp"
#include "platform/file.hpp"

namespace ivra {

namespace {

const std::atomic<bool> NEVER_CANCELLED{false};
// The modes a restored file and folder keep without a call of their own.
constexpr std::uint32_t DEFAULT_FILE_MODE = 0644;
constexpr std::uint32_t DEFAULT_FOLDER_MODE = 0755;

Message unreadable(const IoError& error) {
  return Message(Code::restore_unreadable).with_io_error(error);
}
Message with_path(Code code, std::string_view text) {
  return Message(code).with_arg("path", text);
}

// One extracted file's writes, gathered in a buffer that the restore owns and reuses, so a
// game of many small files costs one write per file and no allocation per file. Each write of a
// large file is handed to the disk at once without waiting, so the flush at the end finds
// little left to do; a small file's are handed over with its batch's (`hand_over` false).
class FileWriter {
 public:
  FileWriter(platform::File& file, std::span<std::byte> buffer, bool hand_over)
      : file_(file), buffer_(buffer), hand_over_(hand_over) {}

  tl::expected<void, IoError> write(std::span<const std::byte> bytes) {
    // A chunk of 1 MiB or more goes straight to the file: its write is large already, and a copy
    // of every byte of a large file costs the thread that hashes and writes.
    if (bytes.size() >= DIRECT_WRITE) {
      if (auto r = flush(); !r) return r;
      return write_out(bytes.data(), bytes.size());
    }
    if (used_ + bytes.size() > buffer_.size()) {
      if (auto r = flush(); !r) return r;
    }
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return {};
  }
  tl::expected<void, IoError> flush() {
    if (used_ == 0) return {};
    auto r = write_out(buffer_.data(), used_);
    used_ = 0;
    return r;
  }

 private:
  tl::expected<void, IoError> write_out(const std::byte* data, std::size_t size) {
    auto r = file_.write_all(data, size);
    if (!r) return r;
    if (hand_over_) file_.start_writeback(offset_, size);
    offset_ += size;
    return r;
  }

  static constexpr std::size_t DIRECT_WRITE = 1u << 20;

  platform::File& file_;
  std::span<std::byte> buffer_;
  bool hand_over_;
  std::size_t used_ = 0;
  std::uint64_t offset_ = 0;
};

// Makes the folders of archive paths below the waking folder, one component at a time and
// each once. The waking folder itself is never made: when another program removed it, the
// restore fails instead of filling a folder nobody owns.
class FolderMaker {
 public:
  FolderMaker(platform::Platform& platform, const Path& root) : platform_(platform), root_(root) {}

  // `relative` is a safe archive path; "" is the waking folder itself.
  tl::expected<void, IoError> make(std::string_view relative) {
    std::size_t end = 0;
    while (end < relative.size()) {
      end = relative.find('/', end + 1);
      if (end == std::string_view::npos) end = relative.size();
      const std::string_view prefix = relative.substr(0, end);
      if (made_.contains(std::string(prefix))) continue;
      const Path folder = root_ / path_from_utf8(prefix);
      auto created = platform_.create_directory(folder);
      if (!created) return tl::unexpected(created.error());
      if (!*created) {
        // It was there: only a folder itself will do, never a link to one elsewhere.
        auto meta = platform::entry_meta(folder);
        if (!meta) return tl::unexpected(meta.error());
        if (meta->type != platform::EntryType::directory) {
          return tl::unexpected(
              IoError::from_code(std::make_error_code(std::errc::not_a_directory)));
        }
      }
      made_.emplace(prefix);
    }
    return {};
  }

  // The texts of every folder below the waking folder that the restore made or found.
  const std::unordered_set<std::string>& made() const { return made_; }

 private:
  platform::Platform& platform_;
  const Path& root_;
  std::unordered_set<std::string> made_;
};

std::string_view parent_text(std::string_view relative) {
  const std::size_t slash = relative.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
}

}  // namespace

std::optional<std::int64_t> restored_time_nanos(std::int64_t unix_seconds) {
  constexpr std::int64_t per_second = 1'000'000'000;
  if (unix_seconds < 0 || unix_seconds > std::numeric_limits<std::int64_t>::max() / per_second) {
    return std::nullopt;
  }
  return unix_seconds * per_second;
}

Status restore_archive(const RestoreRequest& req) {
  const std::atomic<bool>& cancel = req.cancel ? *req.cancel : NEVER_CANCELLED;
  platform::Platform& host = req.platform ? *req.platform : platform::system_platform();
  const ProgressCallback& progress_cb = req.progress;
  ProgressThrottle progress(progress_cb, req.total, Phase::extracting);
  progress.begin();
  const auto write_failed = [&](const IoError& e) {
    return write_failed_error(req.waking_folder, e);
  };

  std::unordered_map<std::string, const FileEntry*> expected_files;
  std::unordered_set<std::string> expected_dirs;
  if (req.index != nullptr) {
    expected_files.reserve(req.index->files.size());
    for (const FileEntry& e : req.index->files) expected_files.insert_or_assign(e.path, &e);
    expected_dirs.insert(req.index->dirs.begin(), req.index->dirs.end());
  }

  {
    auto archive = host.open_file(req.archive_file, platform::File::Mode::read, {});
    if (!archive) return fail(unreadable(archive.error()));
    BufferedFileReader buffered(**archive, IO_CHUNK);
    auto decoder = ZstdDecoder::create(buffered, IO_CHUNK);
    if (!decoder) {
      return fail(Message(Code::restore_unreadable).with_detail_text("detail", decoder.error()));
    }
    // Decoding runs on a thread of its own, ahead of the hashing and writing here.
    auto decoded = ReadAheadSource::create(**decoder, IO_CHUNK / 2);
    if (!decoded) return fail(unreadable(decoded.error()));
    tar::Reader reader(**decoded);
    // Opened before the first write: its flush reports every write-back error from here on.
    auto volume = host.open_volume_flush(req.waking_folder);
    if (!volume) return fail(write_failed(volume.error()));
    // Where one flush of the volume cannot stand in for the flushes of each file and folder,
    // each file is flushed once written and each folder at the end.
    const bool flush_each = !(*volume)->covers_writes();
    const std::unique_ptr<std::byte[]> chunk(new std::byte[IO_CHUNK]);
    const std::span<std::byte> chunk_span(chunk.get(), IO_CHUNK);
    const std::unique_ptr<std::byte[]> write_buffer(new std::byte[ARCHIVE_WRITE_BUFFER]);
    const std::span<std::byte> write_span(write_buffer.get(), ARCHIVE_WRITE_BUFFER);
    FolderMaker folders(host, req.waking_folder);
    std::vector<std::pair<std::string, std::uint32_t>> folder_modes;
    // After the chunk it reads from: it is gone first.
    HashAlongside hashing;
    // Where the one flush covers the writes, small files go to the disk batch by batch.
    std::optional<WritebackBatches> batches;
    if (!flush_each) batches.emplace();

    while (true) {
      auto next = reader.next();
      if (!next) return fail(unreadable(next.error()));
      if (!*next) break;
      const tar::Entry& entry = **next;
      const std::string text = relative_path_text("", lossy_utf8(entry.path));
      if (!is_safe_archive_path(text)) return fail(with_path(Code::unsafe_path, text));
      const Path target = req.waking_folder / path_from_utf8(text);

      if (entry.type == tar::TYPE_DIRECTORY) {
        if (expected_dirs.erase(text) == 0) return fail(with_path(Code::restore_unexpected, text));
        if (auto r = folders.make(text); !r) return fail(write_failed(r.error()));
        if ((entry.mode & 0777) != DEFAULT_FOLDER_MODE) folder_modes.emplace_back(text, entry.mode);
        continue;
      }
      if (entry.type != tar::TYPE_FILE && entry.type != tar::TYPE_FILE_OLD) {
        return fail(with_path(Code::restore_unexpected, text));
      }
      auto found = expected_files.find(text);
      if (found == expected_files.end()) return fail(with_path(Code::restore_unexpected, text));
      const FileEntry& expected = *found->second;
      expected_files.erase(found);

      if (auto r = folders.make(parent_text(text)); !r) return fail(write_failed(r.error()));
      auto file = host.open_file(target, platform::File::Mode::write_truncate, {});
      if (!file) return fail(write_failed(file.error()));
      const bool batched = batches && expected.size < WritebackBatches::SMALL_FILE;
      FileWriter writer(**file, write_span, !batched);
      Blake3 hasher;
      std::uint64_t count = 0;
      while (true) {
        if (cancel.load()) return fail(Code::cancelled);
        auto n = reader.read_data(chunk_span);
        if (!n) return fail(unreadable(n.error()));
        if (*n == 0) break;
        // An entry longer than its index says is refused before the excess reaches the disk,
        // so a damaged or hostile archive cannot fill the library's drive.
        if (*n > expected.size - count) return fail(with_path(Code::restore_mismatch, text));
        const auto bytes = chunk_span.first(*n);
        // A large chunk is hashed on the other thread while it is written.
        const bool alongside = bytes.size() >= HashAlongside::MIN_CHUNK;
        if (alongside) {
          hashing.start(hasher, bytes);
        } else {
          hasher.update(bytes);
        }
        auto w = writer.write(bytes);
        if (alongside) hashing.wait();
        if (!w) return fail(write_failed(w.error()));
        progress.add(*n);
        count += *n;
      }
      if (count != expected.size || hasher.hex() != expected.blake3) {
        (void)writer.flush();
        return fail(with_path(Code::restore_mismatch, text));
      }
      if (auto w = writer.flush(); !w) return fail(write_failed(w.error()));
      if (entry.mtime) {
        if (auto nanos = restored_time_nanos(*entry.mtime)) {
          (void)host.set_modified_unix_nanos(target, *nanos);
        }
      }
      // A file of the usual mode keeps the one it was made with, which saves a call for most
      // files; archives written before modes were recorded say 0644 or 0755.
      if ((entry.mode & 0777) != DEFAULT_FILE_MODE) {
        if (auto x = host.set_permissions(target, entry.mode); !x) {
          return fail(write_failed(x.error()));
        }
      }
      if (flush_each) {
        if (auto s = (*file)->sync(); !s) return fail(write_failed(s.error()));
      }
      if (batched) {
        if (auto a = batches->add(std::move(*file), expected.size); !a) {
          return fail(write_failed(a.error()));
        }
      } else if (auto c = (*file)->close(); !c) {
        return fail(write_failed(c.error()));
      }
    }
    if (batches) {
      if (auto a = batches->finish(); !a) return fail(write_failed(a.error()));
    }
    if (!expected_files.empty()) {
      return fail(with_path(Code::restore_missing, expected_files.begin()->first));
    }
    if (!expected_dirs.empty()) {
      return fail(with_path(Code::restore_missing, *expected_dirs.begin()));
    }
    // Folders get their modes once their content is written, so that a folder without write
    // permission could still be filled; deepest first, as a folder's name sorts before the
    // names below it.
    std::sort(folder_modes.begin(), folder_modes.end());
    for (auto it = folder_modes.rbegin(); it != folder_modes.rend(); ++it) {
      if (auto x = host.set_permissions(req.waking_folder / path_from_utf8(it->first), it->second);
          !x) {
        return fail(write_failed(x.error()));
      }
    }
    // Every file's data and every folder's entries reach the disk before the wake may go on
    // to remove the archive.
    if (!flush_each) {
      if (auto f = (*volume)->flush(); !f) return fail(write_failed(f.error()));
    } else {
      for (const std::string& folder : folders.made()) {
        if (auto f = host.sync_directory(req.waking_folder / path_from_utf8(folder)); !f) {
          return fail(write_failed(f.error()));
        }
      }
      if (auto f = host.sync_directory(req.waking_folder); !f) {
        return fail(write_failed(f.error()));
      }
    }
  }

  if (progress_cb) progress_cb(0, req.total, Phase::waiting_for_steam);
  if (req.wait) {
    if (auto w = req.wait(req.final_install_folder); !w) return w;
  }
  if (entry_exists(req.installed_manifest)) return fail(Code::already_installed);
  if (entry_exists(req.final_install_folder)) {
    return fail(Message(Code::install_folder_exists).with_detail("path", req.final_install_folder));
  }
  return {};
}

}  // namespace ivra
