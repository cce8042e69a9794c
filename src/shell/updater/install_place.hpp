// Where an update may go. A per-user installation (or a copy the user keeps anywhere) belongs to
// the user, and the updater replaces its program file. A system installation belongs to the
// package manager: it is marked by a file beside the program, and updates are refused there.
#pragma once

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace ivra::updater {

// The marker beside a system installation's program file.
std::filesystem::path package_marker(const std::filesystem::path& executable);

// Refuses, with a text for the user, an `executable` that the package manager owns.
tl::expected<void, std::string> check_replaceable(const std::filesystem::path& executable);

}  // namespace ivra::updater
