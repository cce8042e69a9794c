// Folder listings with each entry's type and size, read relative to the open folder so that
// no path is resolved again per entry, and walks of whole trees done the same way.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/file.hpp"

namespace ivra::platform {

namespace {

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Reads every entry of `stream`, whose folder is open as `fd` too (for the entries' metadata).
void read_entries(DIR* stream, int fd, const std::function<void(const ListedEntry&)>& each) {
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) break;  // the end, or a listing error: what was listed counts
    const char* name = entry->d_name;
    if (is_dot_or_dot_dot(name)) continue;
    ListedEntry listed;
    listed.name = name;
    if (entry->d_type == DT_DIR) {
      listed.type = EntryType::directory;
    } else if (entry->d_type == DT_LNK) {
      listed.type = EntryType::link;
    } else {
      struct stat st {};
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISLNK(st.st_mode)) {
        listed.type = EntryType::link;
      } else if (S_ISDIR(st.st_mode)) {
        listed.type = EntryType::directory;
      } else {
        listed.type = S_ISREG(st.st_mode) ? EntryType::file : EntryType::other;
        listed.size = static_cast<std::uint64_t>(st.st_size);
      }
    }
    each(listed);
  }
}

// Lists the open folder `fd` and leaves it open: the listing reads a duplicate descriptor,
// which the stream owns.
bool list_open_folder(int fd, const std::function<void(const ListedEntry&)>& each) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    ::close(copy);
    return false;
  }
  read_entries(stream, fd, each);
  ::closedir(stream);
  return true;
}

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

bool identity_of(int fd, Identity& out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  out = {st.st_dev, st.st_ino};
  return true;
}

int open_folder_at(int parent, const char* name) {
  return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// `fd` when it is the folder `wanted`; else -1, and `fd` is closed.
int if_same_folder(int fd, const Identity& wanted) {
  Identity found;
  if (fd >= 0 && (!identity_of(fd, found) || found != wanted)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One folder of the walk: which folder it is, and its sub-folders, walked in order.
struct Frame {
  Identity identity;
  std::vector<std::string> folders;
  std::size_t next = 0;  // the next sub-folder to walk; the one before it is being walked
};

// Opens the folder of `stack[depth]` again by its names from the top of the walk, for when
// ".." does not lead back to it (no search permission in the folder below, or a folder moved).
int reopen_by_names(const Path& top, const std::vector<Frame>& stack, std::size_t depth) {
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (std::size_t i = 0; fd >= 0 && i < depth; ++i) {
    const int child = open_folder_at(fd, stack[i].folders[stack[i].next - 1].c_str());
    ::close(fd);
    fd = child;
  }
  return if_same_folder(fd, stack[depth].identity);
}

}  // namespace

tl::expected<void, IoError> list_directory(const Path& dir,
                                           const std::function<void(const ListedEntry&)>& each) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(IoError::from_errno(errno));
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) {
    const int err = errno;
    ::close(fd);
    return tl::unexpected(IoError::from_errno(err));
  }
  read_entries(stream, fd, each);
  ::closedir(stream);
  return {};
}

tl::expected<void, IoError> walk_tree(const Path& dir,
                                      const std::function<void(const ListedEntry&)>& each) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(IoError::from_errno(errno));
  std::vector<Frame> stack;
  // Lists the open folder `folder` and makes it the deepest of the walk.
  auto enter = [&](int folder) {
    Frame frame;
    if (!identity_of(folder, frame.identity)) return false;
    (void)list_open_folder(folder, [&](const ListedEntry& entry) {
      if (entry.type == EntryType::directory) frame.folders.emplace_back(entry.name);
      each(entry);
    });
    stack.push_back(std::move(frame));
    return true;
  };
  if (!enter(fd)) {
    const int err = errno;
    ::close(fd);
    return tl::unexpected(IoError::from_errno(err));
  }
  // Only the folder being listed is open: neither the depth of the tree nor the length of its
  // paths is limited, and a deep tree holds no more descriptors than a flat one.
  while (fd >= 0) {
    Frame& deepest = stack.back();
    if (deepest.next < deepest.folders.size()) {
      const int child = open_folder_at(fd, deepest.folders[deepest.next++].c_str());
      if (child < 0) continue;  // skipped with everything in it
      if (!enter(child)) {
        ::close(child);
        continue;
      }
      ::close(fd);
      fd = child;
      continue;
    }
    stack.pop_back();
    if (stack.empty()) break;
    int parent = if_same_folder(::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                                stack.back().identity);
    if (parent < 0) parent = reopen_by_names(dir, stack, stack.size() - 1);
    ::close(fd);
    fd = parent;  // -1 when the way back is lost: the rest of the tree is not walked
  }
  if (fd >= 0) ::close(fd);
  return {};
}

}  // namespace ivra::platform
