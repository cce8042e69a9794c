// Where an update may go. A per-user installation (or a copy the user keeps anywhere) belongs to
// the user, and the updater replaces its program file. A system installation belongs to the
// package manager: it is marked by a file beside the program, and updates are refused there.
#pragma once

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include "shell/updater/update_error.hpp"

namespace ivra::updater {

// The marker beside a system installation's program file.
std::filesystem::path package_marker(const std::filesystem::path& executable);

// Refuses an `executable` that the package manager owns: `package_managed` with the marker.
tl::expected<void, UpdateError> check_replaceable(const std::filesystem::path& executable);

}  // namespace ivra::updater
