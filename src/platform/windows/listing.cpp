// Folder listings from FindFirstFileExW, which reports each entry's attributes and size with its
// name, so no entry costs a call of its own.
#include <string>
#include <vector>

#include "base/path_utf8.hpp"
#include "platform/file.hpp"
#include "platform/windows/win32.hpp"

namespace ivra::platform {

namespace {

bool is_dot_or_dot_dot(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// Lists `dir`; false with the error when it cannot be opened. `name` holds each entry's UTF-8
// name while `each` sees it.
bool list_folder(const Path& dir, const std::function<void(const ListedEntry&)>& each,
                 DWORD& error) {
  WIN32_FIND_DATAW found;
  HANDLE h = ::FindFirstFileExW((dir / L"*").c_str(), FindExInfoBasic, &found,
                                FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
    // A folder with no entries at all (a drive's empty root) reports no file.
    return error == ERROR_FILE_NOT_FOUND;
  }
  std::string name;
  do {
    if (is_dot_or_dot_dot(found.cFileName)) continue;
    name = path_to_utf8(Path(found.cFileName));
    ListedEntry listed;
    listed.name = name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      listed.type = EntryType::link;
    } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      listed.type = EntryType::directory;
    } else {
      listed.type = EntryType::file;
      listed.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    }
    each(listed);
  } while (::FindNextFileW(h, &found));
  ::FindClose(h);
  return true;
}

}  // namespace

tl::expected<void, IoError> list_directory(const Path& dir,
                                           const std::function<void(const ListedEntry&)>& each) {
  DWORD error = 0;
  if (!list_folder(dir, each, error)) return tl::unexpected(IoError::from_win32(error));
  return {};
}

// Walked by paths: one folder is open at a time, and the system's long-path support carries the
// depth.
tl::expected<void, IoError> walk_tree(const Path& dir,
                                      const std::function<void(const ListedEntry&)>& each) {
  struct Frame {
    Path folder;
    std::vector<Path> folders;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  auto enter = [&](const Path& folder, DWORD& error) {
    Frame frame{folder, {}, 0};
    const bool listed = list_folder(
        folder,
        [&](const ListedEntry& entry) {
          if (entry.type == EntryType::directory)
            frame.folders.push_back(path_from_utf8(entry.name));
          each(entry);
        },
        error);
    if (listed) stack.push_back(std::move(frame));
    return listed;
  };
  DWORD error = 0;
  if (!enter(dir, error)) return tl::unexpected(IoError::from_win32(error));
  while (!stack.empty()) {
    Frame& deepest = stack.back();
    if (deepest.next < deepest.folders.size()) {
      const Path child = deepest.folder / deepest.folders[deepest.next++];
      (void)enter(child, error);  // a folder that cannot be listed is skipped with its content
      continue;
    }
    stack.pop_back();
  }
  return {};
}

}  // namespace ivra::platform
