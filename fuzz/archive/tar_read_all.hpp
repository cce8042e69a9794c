// Reads a whole tar stream the way the verifier and the restore do: every entry, its data in
// chunks. Crashes (through the sanitizers) are the only finding; errors are expected.
#pragma once

#include <array>
#include <cstdlib>

#include "core/archive/tar.hpp"

namespace ivra::fuzz {

inline void read_all(ByteSource& source) {
  tar::Reader reader(source);
  std::array<std::byte, 4096> chunk;
  while (true) {
    auto next = reader.next();
    if (!next || !*next) return;
    const tar::Entry& e = **next;
    // The reader never keeps more than its caps.
    if (e.path.size() > tar::MAX_PAX_HEADER || e.link_name.size() > tar::MAX_PAX_HEADER) {
      std::abort();
    }
    std::uint64_t got = 0;
    while (true) {
      auto n = reader.read_data(chunk);
      if (!n) return;
      if (*n == 0) break;
      got += *n;
    }
    if (got != e.size) std::abort();
  }
}

}  // namespace ivra::fuzz
