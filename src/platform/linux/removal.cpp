// Removal of a whole tree by a few threads at once, each entry removed relative to its open
// folder: no path is resolved again per entry and no link is ever followed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/file.hpp"

namespace ivra::platform {

namespace {

// The tree is cut into at least this many sub-folders per worker, when it has them within
// SPLIT_DEPTH levels, so that one large sub-folder does not keep the others waiting; the other
// entries of the folders above them are shared out in batches.
constexpr std::size_t UNITS_PER_WORKER = 2;
constexpr int SPLIT_DEPTH = 4;
// Each level below holds one descriptor per worker; deeper folders are left to the caller's
// sequential removal, which has no such limit.
constexpr int MAX_DEPTH = 128;
constexpr std::chrono::milliseconds REPORT_PERIOD{50};

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

int open_folder_at(int parent, const char* name) {
  return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

struct Listed {
  std::string name;
  bool folder = false;
};

// The entries of the open folder `fd`, read whole before any is removed. The folder stays open.
bool list_names(int fd, std::vector<Listed>& out) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    ::close(copy);
    return false;
  }
  while (const dirent* entry = ::readdir(stream)) {
    if (is_dot_or_dot_dot(entry->d_name)) continue;
    bool folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      folder = ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back(Listed{entry->d_name, folder});
  }
  ::closedir(stream);
  return true;
}

// One worker's share at a time: a sub-folder to remove whole, or a batch of the other entries
// of one folder, named in their open folder.
struct Unit {
  int parent = -1;
  std::string folder;  // empty for a batch
  std::vector<std::string> batch;
};
constexpr std::size_t BATCH = 128;

// A folder opened while cutting the tree: removed once the workers have emptied it.
struct Opened {
  int parent = -1;
  std::string name;
  int fd = -1;
};

class Removal {
 public:
  void remove_subtree(int parent, const std::string& name, int depth) {
    const int fd = open_folder_at(parent, name.c_str());
    if (fd < 0) {
      // No longer a folder (or never was one, where the listing could not tell): removed as
      // the entry it is.
      if (errno == ENOTDIR || errno == ELOOP) {
        unlink_entry(parent, name.c_str(), 0);
      } else if (errno != ENOENT) {
        note_error(errno);
      }
      return;
    }
    std::vector<Listed> entries;
    if (!list_names(fd, entries)) note_error(errno);
    for (const Listed& e : entries) {
      if (!e.folder) {
        unlink_entry(fd, e.name.c_str(), 0);
      } else if (depth < MAX_DEPTH) {
        remove_subtree(fd, e.name, depth + 1);
      }
    }
    ::close(fd);
    if (depth < MAX_DEPTH) unlink_entry(parent, name.c_str(), AT_REMOVEDIR);
  }

  // Lists the open folder `fd`: its sub-folders go to `folders`, its other entries in batches
  // to `units`.
  void share_out(int fd, std::vector<Unit>& folders, std::vector<Unit>& units) {
    std::vector<Listed> entries;
    if (!list_names(fd, entries)) note_error(errno);
    Unit batch{fd, {}, {}};
    for (Listed& e : entries) {
      if (e.folder) {
        folders.push_back(Unit{fd, std::move(e.name), {}});
        continue;
      }
      batch.batch.push_back(std::move(e.name));
      if (batch.batch.size() == BATCH) {
        units.push_back(std::move(batch));
        batch = Unit{fd, {}, {}};
      }
    }
    if (!batch.batch.empty()) units.push_back(std::move(batch));
  }

  void remove_unit(const Unit& u) {
    if (!u.folder.empty()) {
      remove_subtree(u.parent, u.folder, 0);
      return;
    }
    for (const std::string& name : u.batch) unlink_entry(u.parent, name.c_str(), 0);
  }

  void unlink_entry(int fd, const char* name, int flags) {
    if (::unlinkat(fd, name, flags) == 0) {
      removed_.fetch_add(1, std::memory_order_relaxed);
    } else if (errno != ENOENT) {
      note_error(errno);
    }
  }

  void note_error(int err) {
    std::lock_guard lock(mutex_);
    if (!error_) error_ = err;
  }

  std::uint64_t removed() const { return removed_.load(std::memory_order_relaxed); }
  std::optional<int> error() {
    std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  std::atomic<std::uint64_t> removed_{0};
  std::mutex mutex_;
  std::optional<int> error_;
};

}  // namespace

tl::expected<void, IoError> remove_tree_parallel(
    const Path& dir, unsigned workers, const std::function<void(std::uint64_t)>& removed) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return tl::unexpected(IoError::from_errno(errno));
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(dir.c_str()) != 0 && errno != ENOENT) {
      return tl::unexpected(IoError::from_errno(errno));
    }
    if (removed) removed(1);
    return {};
  }
  const int top = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (top < 0) return tl::unexpected(IoError::from_errno(errno));
  if (workers == 0) workers = 1;

  Removal removal;
  // Cut the tree level by level until there are enough sub-folders and batches to share out.
  std::vector<Opened> opened;
  std::vector<int> level{top};
  std::vector<Unit> units;  // a sub-folder that could not be opened stays a unit: its worker
                            // removes what it is, or tells why it cannot
  for (int depth = 0; !level.empty(); ++depth) {
    std::vector<Unit> found;
    for (const int fd : level) removal.share_out(fd, found, units);
    level.clear();
    // Batches weigh what they hold; a folder may hold anything, so there must be enough of them.
    if (found.size() >= UNITS_PER_WORKER * workers || depth + 1 == SPLIT_DEPTH) {
      for (Unit& u : found) units.push_back(std::move(u));
      break;
    }
    for (Unit& u : found) {
      const int fd = open_folder_at(u.parent, u.folder.c_str());
      if (fd < 0) {
        units.push_back(std::move(u));
        continue;
      }
      level.push_back(fd);
      opened.push_back(Opened{u.parent, std::move(u.folder), fd});
    }
  }

  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t running = 0;
  auto work = [&] {
    for (std::size_t i = next++; i < units.size(); i = next++) {
      removal.remove_unit(units[i]);
    }
    {
      std::lock_guard lock(mutex);
      --running;
    }
    finished.notify_all();
  };
  std::vector<std::thread> threads;
  const std::size_t wanted = std::min<std::size_t>(workers, units.size());
  for (std::size_t i = 0; i < wanted; ++i) {
    try {
      {
        std::lock_guard lock(mutex);
        ++running;
      }
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      std::lock_guard lock(mutex);
      --running;
      break;  // the threads that started, or this one below, take the rest
    }
  }
  // This thread tells the progress meanwhile, so that the callback is never called from two
  // threads.
  {
    std::unique_lock lock(mutex);
    while (running > 0) {
      finished.wait_for(lock, REPORT_PERIOD, [&] { return running == 0; });
      if (removed && running > 0) {
        lock.unlock();
        removed(removal.removed());
        lock.lock();
      }
    }
  }
  for (std::thread& t : threads) t.join();
  if (threads.empty()) {
    ++running;
    work();
  }

  // The folders opened while cutting, deepest first, then the top itself.
  for (auto it = opened.rbegin(); it != opened.rend(); ++it) {
    ::close(it->fd);
    removal.unlink_entry(it->parent, it->name.c_str(), AT_REMOVEDIR);
  }
  ::close(top);
  removal.unlink_entry(AT_FDCWD, dir.c_str(), AT_REMOVEDIR);
  if (auto e = removal.error()) return tl::unexpected(IoError::from_errno(*e));
  return {};
}

}  // namespace ivra::platform
