/*
 * Turns VDF text into a tree of entries and reads Steam's library list out of that tree. Tokens
 * are pulled one at a time from a VdfReader, whose position carries over between calls;
 * parse_block asks for them, calls itself for a nested block, and the first error text ends the
 * whole parse. read_library_folders joins file reading, parsing and key lookup and adds the file's
 * path to its errors. library_for_path then matches a caller's text against that result.
 */
#include "core/steam/vdf.hpp"

#include <algorithm>

#include "core/files.hpp"
#include "core/steam/steam.hpp"

namespace ivra {

namespace {

// Above the highest code point, 0x10FFFF, so it equals no real character: an undecodable byte is
// kept as ordinary text.
constexpr char32_t INVALID_CODE_POINT = 0xFFFFFFFF;

struct Char {
  char32_t cp;
  std::size_t len;  // bytes
};

// Decodes one character at `i` (i < s.size()); an invalid sequence is one byte of its own.
Char decode(std::string_view s, std::size_t i) {
  // char may be signed, and a byte such as 0xE2 would then be negative and miss the range tests
  // below.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return {c, 1};
  std::size_t len = 0;
  char32_t min = 0;
  // 0xC0 and 0xC1 could only begin overlong forms and 0x80 to 0xBF are continuation bytes, so none
  // of them may lead a sequence.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, min = 0x10000;
  } else {
    return {INVALID_CODE_POINT, 1};
  }
  // Checked before the loop reads the following bytes, so a sequence cut off by the end of the
  // text is never read past it.
  if (i + len > s.size()) return {INVALID_CODE_POINT, 1};
  // Keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for four. E2
  // 82 AC gives 0x2, then 0x82, then 0x20AC.
  char32_t cp = c & (0x7Fu >> len);
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return {INVALID_CODE_POINT, 1};
    cp = (cp << 6) | (b(i + k) & 0x3Fu);
  }
  // Refuses overlong forms (E0 80 AF would give 0x2F, below the minimum 0x800), values past the
  // Unicode range and surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {INVALID_CODE_POINT, 1};
  return {cp, len};
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_decimal_number(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Bytes of multi-byte UTF-8 characters pass unchanged, whatever the locale.
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Collects entries up to the end of its own block; the caller has already consumed the opening
// brace. Depth 0 is the top level, which must finish at the end of the text, while a deeper block
// must finish at its '}'.
tl::expected<VdfBlock, std::string> parse_block(VdfReader& reader, int depth) {
  VdfBlock entries;
  while (true) {
    auto token = next_vdf_token(reader);
    if (!token) return tl::unexpected(std::move(token.error()));
    switch (token->kind) {
      case VdfToken::Kind::text: {
        std::string key = std::move(token->text);
        auto value = next_vdf_token(reader);
        if (!value) return tl::unexpected(std::move(value.error()));
        if (value->kind == VdfToken::Kind::text) {
          entries.push_back({std::move(key), VdfValue{std::move(value->text)}});
        } else if (value->kind == VdfToken::Kind::open) {
          // Tested before the call, which bounds the recursion: 64 nested blocks are accepted and
          // the 65th is refused.
          if (depth >= VDF_MAX_DEPTH) return tl::unexpected(vdf_depth_error());
          auto block = parse_block(reader, depth + 1);
          if (!block) return block;
          entries.push_back({std::move(key), VdfValue{std::move(*block)}});
        } else {
          return tl::unexpected("missing value for key \"" + key + "\"");
        }
        break;
      }
      case VdfToken::Kind::open:
        return tl::unexpected(std::string("unexpected '{'"));
      case VdfToken::Kind::close:
        if (depth == 0) return tl::unexpected(std::string("unexpected '}'"));
        return entries;
      case VdfToken::Kind::end:
        if (depth > 0) return tl::unexpected(std::string("unexpected end of file, missing '}'"));
        return entries;
    }
  }
}

}  // namespace

tl::expected<VdfToken, std::string> next_vdf_token(VdfReader& reader) {
  const std::string_view s = reader.text_;
  std::size_t& i = reader.pos_;
  while (true) {
    // White space and comments can alternate, so the outer loop repeats until neither is found.
    while (i < s.size()) {
      Char c = decode(s, i);
      if (!is_white_space(c.cp)) break;
      i += c.len;
    }
    if (i < s.size() && s[i] == '/') {
      // One "/" starts a comment that runs to the end of the line.
      std::size_t eol = s.find('\n', i);
      i = eol == std::string_view::npos ? s.size() : eol + 1;
      continue;
    }
    break;
  }
  if (i >= s.size()) return VdfToken{VdfToken::Kind::end, {}};

  if (s[i] == '"') {
    // Past the opening quote, white space, braces and "/" are plain text until the closing quote.
    ++i;
    std::string text;
    while (true) {
      if (i >= s.size()) return tl::unexpected(std::string("unterminated string"));
      Char c = decode(s, i);
      if (c.cp == '"') {
        ++i;
        return VdfToken{VdfToken::Kind::text, std::move(text)};
      }
      if (c.cp == '\\') {
        ++i;
        if (i >= s.size()) return tl::unexpected(std::string("unterminated string"));
        Char e = decode(s, i);
        if (e.cp == 'n') {
          text.push_back('\n');
        } else if (e.cp == 't') {
          text.push_back('\t');
        } else {
          // Any other escaped character stands for itself: D:\\SteamLibrary in the file becomes
          // D:\SteamLibrary, and \" adds a quote without ending the string.
          text.append(s.substr(i, e.len));
        }
        i += e.len;
        continue;
      }
      text.append(s.substr(i, c.len));
      i += c.len;
    }
  }
  if (s[i] == '{') {
    ++i;
    return VdfToken{VdfToken::Kind::open, {}};
  }
  if (s[i] == '}') {
    ++i;
    return VdfToken{VdfToken::Kind::close, {}};
  }
  // An unquoted token. It is never empty, because its first character has passed all the tests
  // above. A "/" inside it does not start a comment, and a backslash has no special meaning.
  const std::size_t start = i;
  while (i < s.size()) {
    Char c = decode(s, i);
    if (is_white_space(c.cp) || c.cp == '"' || c.cp == '{' || c.cp == '}') break;
    i += c.len;
  }
  return VdfToken{VdfToken::Kind::text, std::string(s.substr(start, i - start))};
}

std::string vdf_depth_error() {
  return "blocks nested deeper than " + std::to_string(VDF_MAX_DEPTH) + " levels";
}

tl::expected<VdfBlock, std::string> parse_vdf(std::string_view text) {
  VdfReader reader(text);
  return parse_block(reader, 0);
}

bool vdf_key_equals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The pointer refers into the block, so it is valid only while the block lives and is not changed.
const VdfEntry* find_vdf_entry(const VdfBlock& block, std::string_view key) {
  for (const auto& entry : block) {
    if (vdf_key_equals(entry.key, key)) return &entry;
  }
  return nullptr;
}

std::optional<std::string> find_vdf_key(const VdfBlock& block, std::string_view key) {
  const VdfEntry* entry = find_vdf_entry(block, key);
  if (entry == nullptr || entry->value.text() == nullptr) return std::nullopt;
  return *entry->value.text();
}

std::optional<std::string> find_vdf_key(const VdfValue& value, std::string_view key) {
  const VdfBlock* block = value.block();
  if (block == nullptr) return std::nullopt;
  return find_vdf_key(*block, key);
}

Path library_folders_file(const Path& steam_root) {
  return steam_root / "steamapps" / "libraryfolders.vdf";
}

std::string_view without_byte_order_mark(std::string_view text) {
  constexpr std::string_view mark = "\xEF\xBB\xBF";
  if (text.starts_with(mark)) text.remove_prefix(mark.size());
  return text;
}

Message oversized_steam_file_error(const Path& path, const OversizedFile& file) {
  return Message(Code::read_failed)
      .with_detail("path", path)
      .with_detail_text("detail", oversized_file_text(file));
}

Result<std::vector<Path>> read_library_folders(platform::Platform& platform,
                                               const Path& steam_root) {
  const Path file = library_folders_file(steam_root);
  auto text = read_limited_text_file(platform, file, STEAM_TEXT_LIMIT);
  if (!text) {
    // Only an oversized file is reported; after other read errors the Steam folder itself still
    // counts as a library.
    if (const auto* big = std::get_if<OversizedFile>(&text.error())) {
      return fail(oversized_steam_file_error(file, *big));
    }
    return std::vector<Path>{steam_root};
  }
  auto parsed = parse_vdf(without_byte_order_mark(*text));
  if (!parsed) {
    return fail(
        Message(Code::file_damaged).with_detail("path", file).with_arg("detail", parsed.error()));
  }
  const VdfEntry* list = find_vdf_entry(*parsed, "libraryfolders");
  if (list == nullptr) {
    return fail(Message(Code::file_damaged)
                    .with_detail("path", file)
                    .with_arg("detail", "missing libraryfolders"));
  }
  std::vector<Path> libraries;
  // If the entry holds text instead of a block, no library is collected and the Steam folder is
  // added below.
  if (const VdfBlock* children = list->value.block()) {
    for (const auto& child : *children) {
      if (auto path = find_vdf_key(child.value, "path")) {
        libraries.push_back(path_from_utf8(*path));
      } else if (child.value.text() != nullptr && is_decimal_number(child.key)) {
        // The list Steam wrote before 2021: "1" "D:\\SteamLibrary".
        libraries.push_back(path_from_utf8(*child.value.text()));
      }
    }
  }
  // Steam counts its own folder as a library whatever the list says; older lists name only the
  // other libraries. Compared as the system compares folders: on Windows "c:/games/steam" and
  // "C:\Games\Steam" are one.
  const std::string own = folder_prefix(path_text(resolved_path(steam_root)));
  const bool named = std::any_of(libraries.begin(), libraries.end(), [&](const Path& library) {
    return folder_prefix(path_text(resolved_path(library))) == own;
  });
  // This also covers an empty list, so a successful result holds at least one folder.
  if (!named) libraries.insert(libraries.begin(), steam_root);
  return libraries;
}

Result<Path> library_for_path(platform::Platform& platform, std::string_view library_text) {
  const auto unknown = [&] {
    return fail(Message(Code::library_unknown).with_arg("library", library_text));
  };
  auto root = find_steam_root(platform);
  if (!root) return unknown();
  auto libraries = read_library_folders(platform, *root);
  if (!libraries) {
    // A damaged list is reported as an unknown library; only a read failure keeps its own error.
    if (libraries.error().code() == Code::read_failed) return fail(std::move(libraries.error()));
    return unknown();
  }
  // The first match that ignores case is only remembered, since an exact one may follow: with
  // "/Games" and "/games" listed, asking for "/games" returns the second.
  const Path* folded = nullptr;
  for (const auto& library : *libraries) {
    const std::string text = path_text(library);
    if (text == library_text) return library;
    if (folded == nullptr && vdf_key_equals(text, library_text)) folded = &library;
  }
  if (folded != nullptr) return *folded;
  return unknown();
}

}  // namespace ivra
