// Helpers of the sleep and the wake: the free space of the volume that holds a path, and the
// errors for a folder that could not be removed or renamed into place.
#pragma once

#include <cstdint>

#include "base/message.hpp"
#include "platform/platform.hpp"

namespace ivra {

// The free bytes of the volume that holds `path` (the choice of `disk_for_path`, links resolved,
// so a folder reached through a link is checked on the disk it is on), read afresh; 0 when no
// listed volume holds it.
std::uint64_t free_bytes_for_path(platform::Platform& platform, const Path& path);

// `remove_failed` {path, detail}.
Message remove_failed_error(const Path& path, const IoError& error);

// Removes `source` with everything in it (a failed removal is ignored), then gives
// `write_failed` {path: target, detail}.
Message rename_failed_error(platform::Platform& platform, const Path& source, const Path& target,
                            const IoError& error);

}  // namespace ivra
