#include "core/archive/folder_scan.hpp"

#include <algorithm>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "core/path_text.hpp"
#include "platform/file.hpp"

namespace ivra {

namespace {

// Folders are listed, and their entries' metadata read, by up to this many threads at once. In a
// game folder that is not in the cache every few entries cost a read from the disk; several
// reads on the way side by side keep the disk busy where one walk would wait for each in turn.
constexpr unsigned SCAN_THREADS = 8;

Result<std::vector<Path>> list_names(const Path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return fail(path_io_error(Code::read_failed, folder, IoError::from_code(ec)));
  std::vector<Path> names;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    names.push_back(it->path().filename());
  }
  if (ec) return fail(path_io_error(Code::read_failed, folder, IoError::from_code(ec)));
  return names;
}

// What one thread found, merged once every thread is done.
struct Found {
  std::vector<std::string> dirs;
  std::vector<ScannedFile> files;
  std::vector<std::pair<std::string, std::uint32_t>> dir_modes;
};

class Scan {
 public:
  explicit Scan(const Path& base) : base_text_(path_text(base)) {}

  // Lists one folder whole (its handle closed before anything else is read, so that a deep tree
  // holds no handle per level), its entries into `out` and its sub-folders into `folders`.
  Status scan_one(const Path& folder, Found& out, std::vector<Path>& folders) const {
    auto names = list_names(folder);
    if (!names) return fail(std::move(names.error()));
    for (const Path& name : *names) {
      Path entry = folder / name;
      auto meta = platform::entry_meta(entry);
      if (!meta) return fail(path_io_error(Code::read_failed, entry, meta.error()));
      std::string relative = relative_path_text(base_text_, path_text(entry));
      if (meta->type == platform::EntryType::link) {
        return fail(Message(Code::link_unsupported).with_arg("path", relative));
      }
      // The archive names entries by their text; a name that is no valid text would come back
      // under its replacement characters, as another file.
      if (!path_is_text(name)) return fail(Message(Code::unsafe_path).with_arg("path", relative));
      switch (meta->type) {
        case platform::EntryType::link:
          break;  // refused above
        case platform::EntryType::directory:
          out.dir_modes.emplace_back(relative, meta->mode);
          out.dirs.push_back(std::move(relative));
          folders.push_back(std::move(entry));
          break;
        case platform::EntryType::file:
          out.files.push_back(ScannedFile{std::move(relative), std::move(entry), meta->size,
                                          meta->modified_unix_nanos, meta->executable, meta->mode});
          break;
        case platform::EntryType::other:
          // A FIFO, socket or device node would block or misbehave when opened for archiving;
          // refuse it before anything is written.
          return fail(path_io_error(Code::read_failed, entry,
                                    IoError::other("not a regular file, folder or link")));
      }
    }
    return {};
  }

  void add(std::vector<Path> folders) {
    std::lock_guard lock(mutex_);
    for (Path& f : folders) pending_.push_back(std::move(f));
  }

  // Takes folders until none is left and none is being listed, or one has failed.
  void work(Found& out) {
    std::vector<Path> folders;
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [&] { return error_ || !pending_.empty() || listing_ == 0; });
      if (error_ || pending_.empty()) return;
      Path folder = std::move(pending_.back());
      pending_.pop_back();
      ++listing_;
      lock.unlock();
      folders.clear();
      Status scanned = scan_one(folder, out, folders);
      lock.lock();
      --listing_;
      if (!scanned) {
        if (!error_) error_ = std::move(scanned.error());
      } else {
        for (Path& f : folders) pending_.push_back(std::move(f));
      }
      changed_.notify_all();
    }
  }

  Status result() {
    std::lock_guard lock(mutex_);
    if (error_) return fail(*error_);
    return {};
  }

 private:
  const std::string base_text_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Path> pending_;  // taken newest first, so the tree is walked depth first
  unsigned listing_ = 0;
  std::optional<Message> error_;  // the first failure met
};

}  // namespace

std::uint32_t FolderScan::dir_mode(const std::string& dir) const {
  auto found = dir_modes.find(dir);
  return found == dir_modes.end() ? 0755 : found->second;
}

Result<FolderScan> scan_folder(const Path& install_folder) {
  Scan scan(install_folder);
  std::vector<Found> found(1);
  std::vector<Path> folders;
  if (auto first = scan.scan_one(install_folder, found[0], folders); !first) {
    return fail(std::move(first.error()));
  }
  if (!folders.empty()) {
    // One sub-folder may hold the whole game, so the threads start whatever the count here.
    const std::size_t threads_wanted = SCAN_THREADS - 1;
    scan.add(std::move(folders));
    found.resize(threads_wanted + 1);
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i <= threads_wanted; ++i) {
      try {
        threads.emplace_back([&scan, &out = found[i]] { scan.work(out); });
      } catch (const std::system_error&) {
        break;  // the threads that started, and this one, take the rest
      }
    }
    scan.work(found[0]);
    for (std::thread& t : threads) t.join();
    if (auto walked = scan.result(); !walked) return fail(std::move(walked.error()));
  }
  FolderScan out;
  for (Found& part : found) {
    out.dirs.insert(out.dirs.end(), std::make_move_iterator(part.dirs.begin()),
                    std::make_move_iterator(part.dirs.end()));
    out.files.insert(out.files.end(), std::make_move_iterator(part.files.begin()),
                     std::make_move_iterator(part.files.end()));
    for (auto& [dir, mode] : part.dir_modes) out.dir_modes.insert_or_assign(std::move(dir), mode);
  }
  std::sort(out.dirs.begin(), out.dirs.end());
  std::sort(out.files.begin(), out.files.end(),
            [](const ScannedFile& a, const ScannedFile& b) { return a.relative < b.relative; });
  return out;
}

std::uint64_t size_total(const FolderScan& scan) {
  std::uint64_t total = 0;
  for (const auto& f : scan.files) total += f.size;
  return total;
}

bool dirs_equal(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return a == b;
}

bool files_equal(const std::vector<ScannedFile>& a, const std::vector<ScannedFile>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].relative != b[i].relative || a[i].size != b[i].size ||
        a[i].modified != b[i].modified || a[i].executable != b[i].executable ||
        a[i].mode != b[i].mode) {
      return false;
    }
  }
  return true;
}

}  // namespace ivra
