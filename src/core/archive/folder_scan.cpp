#include "core/archive/folder_scan.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/path_text.hpp"
#include "platform/file.hpp"

namespace ivra {

namespace {

// One folder of the walk whose listing has been read; `next` is the entry to visit next.
struct Level {
  Path folder;
  std::vector<Path> names;
  std::size_t next = 0;
};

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

bool is_text_name(const Path& name) {
  return path_is_text(name);
}

}  // namespace

Status walk_folder(const Path& base, const Path& folder, std::vector<std::string>& dirs,
                   std::vector<ScannedFile>& files) {
  const std::string base_text = path_text(base);
  // Each level's listing is read whole and its handle closed, so a deep tree holds no handle
  // per level; entries are still visited in listing order, depth first.
  std::vector<Level> stack;
  auto first = list_names(folder);
  if (!first) return fail(std::move(first.error()));
  stack.push_back(Level{folder, std::move(*first), 0});
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.names.size()) {
      stack.pop_back();
      continue;
    }
    const Path& name = level.names[level.next++];
    Path entry = level.folder / name;
    auto meta = platform::entry_meta(entry);
    if (!meta) return fail(path_io_error(Code::read_failed, entry, meta.error()));
    std::string relative = relative_path_text(base_text, path_text(entry));
    if (meta->type == platform::EntryType::link) {
      return fail(Message(Code::link_unsupported).with_arg("path", relative));
    }
    // The archive names entries by their text; a name that is no valid text would come back
    // under its replacement characters, as another file.
    if (!is_text_name(name)) return fail(Message(Code::unsafe_path).with_arg("path", relative));
    switch (meta->type) {
      case platform::EntryType::link:
        break;  // refused above
      case platform::EntryType::directory: {
        dirs.push_back(std::move(relative));
        auto names = list_names(entry);
        if (!names) return fail(std::move(names.error()));
        stack.push_back(Level{std::move(entry), std::move(*names), 0});  // `level` dangles now
        break;
      }
      case platform::EntryType::file:
        files.push_back(ScannedFile{std::move(relative), std::move(entry), meta->size,
                                    meta->modified_unix_nanos, meta->executable});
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

Result<FolderScan> scan_folder(const Path& install_folder) {
  FolderScan scan;
  auto walked = walk_folder(install_folder, install_folder, scan.dirs, scan.files);
  if (!walked) return fail(std::move(walked.error()));
  std::sort(scan.dirs.begin(), scan.dirs.end());
  std::sort(scan.files.begin(), scan.files.end(),
            [](const ScannedFile& a, const ScannedFile& b) { return a.relative < b.relative; });
  return scan;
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
        a[i].modified != b[i].modified || a[i].executable != b[i].executable) {
      return false;
    }
  }
  return true;
}

}  // namespace ivra
