// The buffer sizes of the archive's streams, the same for the sleep's packing and the wake's
// unpacking.
#pragma once

#include <cstddef>

namespace ivra {

// Source files are read ahead through this much memory; the archive is read back and hashed in
// pieces of this size.
inline constexpr std::size_t IO_CHUNK = 16u << 20;
inline constexpr std::size_t ARCHIVE_WRITE_BUFFER = 32u << 20;

}  // namespace ivra
