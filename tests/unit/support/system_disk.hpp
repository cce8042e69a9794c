// The system's own platform, for tests of core steps that take one and need nothing of the fake.
#pragma once

#include "platform/platform.hpp"

namespace ivra::test {

inline platform::Platform& disk() {
  return platform::system_platform();
}

}  // namespace ivra::test
