// Steam's VDF text (nested blocks of quoted keys and values) and Steam's library list.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "base/message.hpp"
#include "core/files.hpp"
#include "platform/platform.hpp"

namespace ivra {

struct VdfEntry;
using VdfBlock = std::vector<VdfEntry>;

// A text or a block of entries, in file order; keys may repeat.
struct VdfValue {
  std::variant<std::string, VdfBlock> data;

  const std::string* text() const { return std::get_if<std::string>(&data); }
  const VdfBlock* block() const { return std::get_if<VdfBlock>(&data); }
};

struct VdfEntry {
  std::string key;
  VdfValue value;
};

struct VdfToken {
  enum class Kind { text, open, close, end };
  Kind kind = Kind::end;
  std::string text;  // for `text`
};

// The tokenizer's state over UTF-8 text. A byte that does not begin a valid UTF-8 sequence is
// taken as one character of its own (never white space), so no input can break the reader.
class VdfReader {
 public:
  explicit VdfReader(std::string_view text) : text_(text) {}

 private:
  friend tl::expected<VdfToken, std::string> next_vdf_token(VdfReader& reader);
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The next token, or "unterminated string". At the end it keeps returning `end`.
tl::expected<VdfToken, std::string> next_vdf_token(VdfReader& reader);

// Blocks nest at most this deep; deeper input fails with vdf_depth_error().
inline constexpr int VDF_MAX_DEPTH = 64;
std::string vdf_depth_error();

// The top-level entries of a whole file, or the reader's error text.
tl::expected<VdfBlock, std::string> parse_vdf(std::string_view text);

// Keys compare equal ignoring ASCII case only (A-Z and a-z), at equal lengths.
bool vdf_key_equals(std::string_view a, std::string_view b);
// The first entry of `block` whose key matches; later matches are never consulted.
const VdfEntry* find_vdf_entry(const VdfBlock& block, std::string_view key);
// The text of the first match in `value`: absent when `value` is not a block, nothing matches,
// or the first match holds a block.
std::optional<std::string> find_vdf_key(const VdfValue& value, std::string_view key);
std::optional<std::string> find_vdf_key(const VdfBlock& block, std::string_view key);

// Steam's text files (the library list, app manifests) hold a few kilobytes; one above this is
// no file that Steam wrote, and reading it whole would hold every command that looks at it.
inline constexpr std::uint64_t STEAM_TEXT_LIMIT = 16ull << 20;
// read_failed {path, detail: the file's size and the limit}.
Message oversized_steam_file_error(const Path& path, const OversizedFile& file);

// "steamapps/libraryfolders.vdf" of the Steam folder.
Path library_folders_file(const Path& steam_root);

// The text without a leading UTF-8 byte-order mark, which some editors write.
std::string_view without_byte_order_mark(std::string_view text);

// The library folders in file order, as the file writes them (not normalised, not tested,
// not deduplicated): the "path" of each block, or a numbered entry's text (the list before
// 2021). The Steam folder always counts: it comes first when the list does not name it, links
// and "." resolved. A file that is not a regular file of UTF-8 text gives the Steam folder
// alone; a leading byte-order mark is skipped. Errors: file_damaged {path, detail}, read_failed
// {path, detail} for a file above STEAM_TEXT_LIMIT.
Result<std::vector<Path>> read_library_folders(platform::Platform& platform,
                                               const Path& steam_root);

// The library of Steam's list that `library_text` names (ASCII case ignored), as the list
// writes it. An exact match wins over a match that differs in case, so two libraries whose
// paths differ only in case (distinct folders on Linux) are never confused.
// Errors: library_unknown {library}, read_failed {path, detail} for a library list above
// STEAM_TEXT_LIMIT.
Result<Path> library_for_path(platform::Platform& platform, std::string_view library_text);

}  // namespace ivra
