// The one crossing between UTF-8 text and paths. The program's texts (settings, the journal,
// archive entry names, the page's requests) are UTF-8; a path holds the system's own form: bytes
// on POSIX systems, UTF-16 on Windows, where a path made from a narrow string would read it in
// the ANSI code page instead.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ivra {

using Path = std::filesystem::path;

// The path named by UTF-8 text. On POSIX systems the bytes as they are (a name there need not be
// UTF-8); on Windows, invalid sequences become U+FFFD.
Path path_from_utf8(std::string_view text);

// The text of a path: its bytes on POSIX systems, its UTF-8 form on Windows (an unpaired
// surrogate becomes U+FFFD). path_from_utf8 gives the same path back.
std::string path_to_utf8(const Path& path);

// A path's display text (messages, the log, the page): UTF-8, each invalid sequence replaced by
// U+FFFD. Not to be confused with core/path_text, the text rules of the two path syntaxes.
std::string path_text(const Path& path);

// Whether the path's name is text: valid UTF-8 bytes on POSIX systems, UTF-16 without an
// unpaired surrogate on Windows.
bool path_is_text(const Path& path);

}  // namespace ivra
