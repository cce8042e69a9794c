// Semantic versions (major.minor.patch[-pre][+build]) and their precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ivra::updater {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // Dot-separated pre-release identifiers; empty for a release.
  std::vector<std::string> pre;
  // Build metadata plays no part in precedence.
  std::string build;
};

// Strict parse: no leading "v", no leading zeros in numbers, no empty identifiers.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence only: two versions that differ in build metadata compare equal.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

}  // namespace ivra::updater
