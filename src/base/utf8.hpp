// UTF-8 encoding, decoding and Unicode case mapping, shared by the JSON reader and the path and
// drive-key texts.
#pragma once

#include <string>
#include <string_view>

namespace ivra {

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t cp);

// Decodes text that is already valid UTF-8 (display texts, paths from the system); a sequence
// cut short at the end is decoded from the bytes that are there.
std::u32string decode_utf8(std::string_view text);

// Full Unicode case mapping through the C library's UTF-8 locale, which carries the case
// tables. ASCII is mapped by hand, so the result does not depend on the locale for it; without
// that locale other characters stay as they are.
std::string unicode_lower(std::string_view text);
std::string unicode_upper(std::string_view text);

}  // namespace ivra
