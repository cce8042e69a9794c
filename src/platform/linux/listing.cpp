// Folder listings with each entry's type and size, read relative to the open folder so that
// no path is resolved again per entry.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.hpp"

namespace ivra::platform {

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
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) break;  // the end, or a listing error: what was listed counts
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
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
  ::closedir(stream);
  return {};
}

}  // namespace ivra::platform
