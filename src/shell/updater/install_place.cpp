#include "shell/updater/install_place.hpp"

#include <system_error>

#include "ivra_config.hpp"

namespace ivra::updater {

std::filesystem::path package_marker(const std::filesystem::path& executable) {
  return executable.parent_path() / std::string(config::PACKAGE_MARKER);
}

tl::expected<void, UpdateError> check_replaceable(const std::filesystem::path& executable) {
  const auto marker = package_marker(executable);
  std::error_code ec;
  // Any entry of that name counts, a broken link too: refusing wrongly costs less than
  // overwriting a file the package manager tracks.
  const auto status = std::filesystem::symlink_status(marker, ec);
  if (!ec && std::filesystem::exists(status)) {
    return tl::unexpected(update_error(UpdateErrorCode::package_managed, marker.string()));
  }
  return {};
}

}  // namespace ivra::updater
