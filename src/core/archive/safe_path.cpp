/*
 * Splits the text at each "/" and refuses it at the first component that either syntax rejects.
 */
#include "core/archive/safe_path.hpp"

#include "core/path_text.hpp"

namespace ivra {

bool is_safe_archive_path(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('/', start);
    const std::string_view part =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!is_plain_name(part, PathSyntax::posix) || !is_plain_name(part, PathSyntax::windows)) {
      return false;
    }
    // A trailing "/" still leaves an empty last part to check.
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace ivra
