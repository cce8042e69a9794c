// The flush faults that tests inject (inject_flush_faults), asked by the flushes themselves.
#pragma once

#include "platform/file.hpp"

namespace ivra::platform::detail {

// True when the flush of this kind and path is to fail.
bool flush_fault(FlushKind kind, const Path& path);
bool volume_flush_withheld();

}  // namespace ivra::platform::detail
