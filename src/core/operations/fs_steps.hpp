// The small file-system steps of the operations, with the error texts the Messages carry. The
// steps that change the disk take it through the platform they are given.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "base/message.hpp"
#include "platform/platform.hpp"

namespace ivra {

// Metadata readable with links followed: the path names something that exists.
bool path_exists(const Path& path);
// The entry's own metadata readable: exists, or is a link (even a dangling one).
bool entry_exists(const Path& path);
// A regular file, links followed; folders, devices and dangling links are not.
bool is_plain_file(const Path& path);
// A regular file itself: a link is not, whatever it points at.
bool is_regular_entry(const Path& path);

// Removes the path with everything below it; a link is removed itself, never followed.
tl::expected<void, IoError> remove_tree(platform::Platform& platform, const Path& path);
// Removes the path like `remove_tree`, with a few threads at once over its sub-folders;
// `removed` is told now and then, on this thread, how many of its entries are gone. Whatever
// the threads could not remove is removed as `remove_tree` does, whose error is the answer.
tl::expected<void, IoError> remove_tree_in_parallel(
    platform::Platform& platform, const Path& path,
    const std::function<void(std::uint64_t)>& removed);
// Creates the folder and its missing parents.
tl::expected<void, IoError> create_folders(platform::Platform& platform, const Path& path);
// Renames, then forces the parent folder's entries to disk (a failure of that is ignored:
// the rename itself has happened and a later crash at worst undoes it).
tl::expected<void, IoError> rename_durably(platform::Platform& platform, const Path& from,
                                           const Path& to);
// Renames, then forces the parent folder's entries to disk, for a rename that must be on the
// disk before the next step. The failure tells whether the rename itself failed (nothing
// changed) or only the flush (the entry has its new name, which a crash may still undo).
struct RenameFailure {
  IoError error;
  bool renamed = false;
};
tl::expected<void, RenameFailure> rename_flushed(platform::Platform& platform, const Path& from,
                                                 const Path& to);
// Copies `from` over `to` (created or truncated), the data forced to disk before it returns.
tl::expected<void, IoError> copy_file_durably(platform::Platform& platform, const Path& from,
                                              const Path& to);
// Writes `bytes` to `to` (an entry of that name, a link included, is replaced), the data
// forced to disk before it returns.
tl::expected<void, IoError> write_file_durably(platform::Platform& platform, const Path& to,
                                               std::string_view bytes);

}  // namespace ivra
