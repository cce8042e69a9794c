// UTF-8 validation, encoding, decoding and Unicode case mapping, shared by the JSON reader, the
// messages and the path and drive-key texts.
#pragma once

#include <string>
#include <string_view>

namespace ivra {

// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// True when the bytes are valid UTF-8, so `lossy_utf8` would leave them as they are.
bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t cp);

// Decodes text that is already valid UTF-8 (display texts, paths from the system); a sequence
// cut short at the end is decoded from the bytes that are there.
std::u32string decode_utf8(std::string_view text);

// Unicode case mapping from the base's own tables (taken from the C library's C.UTF-8 locale by
// scripts/gen-case-tables), so it is the same on every system and under any locale. The
// mappings are the one-to-one ones, and two longer: İ lower-cases to "i" and a combining dot,
// ß upper-cases to "SS".
std::string unicode_lower(std::string_view text);
std::string unicode_upper(std::string_view text);

}  // namespace ivra
