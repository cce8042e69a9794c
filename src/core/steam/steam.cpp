#include "core/steam/steam.hpp"

#include <filesystem>
#include <system_error>
#include <vector>

namespace ivra {

bool is_existing_folder(const Path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

bool is_existing_file(const Path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

Path resolved_path(const Path& path) {
  std::error_code ec;
  Path resolved = std::filesystem::weakly_canonical(path, ec);
  if (ec) return path.lexically_normal();
  return resolved;
}

std::optional<Path> find_steam_root(platform::Platform& platform) {
  for (const Path& candidate : platform.steam_root_candidates()) {
    if (!is_existing_folder(candidate)) continue;
    // Windows paths reach the same folder whatever their spelling, and the system reports them
    // as Steam wrote them: the folder is the text that was read, untouched.
    if constexpr (NATIVE_SYNTAX == PathSyntax::windows) return candidate;
    // ~/.steam/steam is usually a link; Steam writes the real folder into its library list,
    // and /proc shows real paths, so the real folder is what everything compares against.
    std::error_code ec;
    Path real = std::filesystem::canonical(candidate, ec);
    if (ec || !is_existing_folder(real)) continue;
    return real;
  }
  return std::nullopt;
}

bool is_steam_process_name(std::string_view name) {
  return name == "steam" || name.find("steam.exe") != std::string_view::npos;
}

bool is_steam_running(platform::Platform& platform) {
  for (const auto& process : platform.list_processes(false)) {
    if (process.current_user && is_steam_process_name(process.name)) return true;
  }
  return false;
}

std::string folder_prefix(std::string_view folder, PathSyntax syntax) {
  std::string text = normalize_for_compare(folder, syntax);
  const char sep = syntax == PathSyntax::windows ? '\\' : '/';
  while (!text.empty() && text.back() == sep) text.pop_back();
  text.push_back(sep);
  return text;
}

bool lies_under(std::string_view path, std::string_view prefix, PathSyntax syntax) {
  const std::string text = normalize_for_compare(path, syntax);
  return text.starts_with(prefix);
}

bool is_game_running(platform::Platform& platform, const Path& install_folder) {
  std::vector<std::string> prefixes{folder_prefix(path_text(install_folder))};
  // The system reports real paths: a folder reached through a link is compared by its real
  // path as well.
  std::error_code ec;
  Path real = std::filesystem::canonical(install_folder, ec);
  if (!ec) {
    std::string p = folder_prefix(path_text(real));
    if (p != prefixes.front()) prefixes.push_back(std::move(p));
  }
  const char sep = NATIVE_SYNTAX == PathSyntax::windows ? '\\' : '/';
  for (const auto& process : platform.list_processes(true)) {
    for (const auto& prefix : prefixes) {
      if (process.exe && lies_under(path_text(*process.exe), prefix)) return true;
      // A working folder is a folder: the install folder itself counts.
      if (process.cwd && lies_under(path_text(*process.cwd) + sep, prefix)) return true;
    }
  }
  return false;
}

Path steam_program(const Path& steam_root) {
  // A "\\" joins them unless the folder's text already ends with a separator.
  if constexpr (NATIVE_SYNTAX == PathSyntax::windows) return steam_root / "steam.exe";
  Path script = steam_root / "steam.sh";
  if (is_existing_file(script)) return script;
  return "steam";
}

Status open_steam(platform::Platform& platform) {
  auto root = find_steam_root(platform);
  if (!root) return fail(Code::steam_not_installed);
  auto started = platform.spawn_detached(steam_program(*root), {});
  if (!started) return fail(Message(Code::steam_start_failed).with_io_error(started.error()));
  return {};
}

}  // namespace ivra
