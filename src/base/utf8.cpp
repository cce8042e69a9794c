/*
 * Checks, decodes, encodes and case-maps UTF-8. lossy_utf8 holds the strict rules, and
 * is_valid_utf8 is answered through it; decode_utf8 trusts its input, so doubtful bytes must go
 * through lossy_utf8 first. The case functions decode the text, map each code point through range
 * tables and encode it again with append_utf8.
 */
#include "base/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace ivra {

namespace {

// Code points from first to last, in steps of stride, that map by adding delta. With first 0x100,
// last 0x12E, stride 2 and delta 1, 0x102 becomes 0x103, while 0x103 lies between the steps and
// stays.
struct CaseRun {
  std::uint32_t first;
  std::uint32_t last;
  std::uint32_t stride;
  std::int32_t delta;
};

#include "base/case_tables.inc"

template <std::size_t N>
char32_t map_case(const CaseRun (&runs)[N], char32_t cp) {
  // Finds the first run that starts after cp, so the one before it is the only candidate. This
  // needs runs sorted by first and not overlapping.
  const auto* it = std::upper_bound(std::begin(runs), std::end(runs), std::uint32_t{cp},
                                    [](std::uint32_t c, const CaseRun& r) { return c < r.first; });
  if (it == std::begin(runs)) return cp;
  const CaseRun& run = *std::prev(it);
  if (cp > run.last || (cp - run.first) % run.stride != 0) return cp;
  return static_cast<char32_t>(static_cast<std::int64_t>(cp) + run.delta);
}

}  // namespace

// The value is not checked: callers must keep out surrogates and values above U+10FFFF, as
// path_to_utf8 does. U+20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    char32_t cp = len == 1 ? c : static_cast<char32_t>(c & (0x7Fu >> len));
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    }
    out.push_back(cp);
    // May step past the end after a cut sequence; the loop condition then ends the walk.
    i += len;
  }
  return out;
}

std::string unicode_lower(std::string_view text) {
  std::string out;
  for (char32_t cp : decode_utf8(text)) {
    if (cp == 0x130) {  // İ lower-cases to two code points
      out += "i\xCC\x87";
      continue;
    }
    // ASCII letters are mapped by arithmetic and never reach the tables.
    if (cp >= 'A' && cp <= 'Z') {
      cp = cp - 'A' + 'a';
    } else if (cp >= 0x80) {
      cp = map_case(LOWER_RUNS, cp);
    }
    append_utf8(out, cp);
  }
  return out;
}

std::string unicode_upper(std::string_view text) {
  std::string out;
  for (char32_t cp : decode_utf8(text)) {
    if (cp == 0xDF) {  // ß has no single upper-case letter
      out += "SS";
      continue;
    }
    if (cp >= 'a' && cp <= 'z') {
      cp = cp - 'a' + 'A';
    } else if (cp >= 0x80) {
      cp = map_case(UPPER_RUNS, cp);
    }
    append_utf8(out, cp);
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  // A replaced sequence always makes the result differ, since the output is valid and the input
  // was not. A genuine U+FFFD in the input is copied and still counts as valid.
  return lossy_utf8(bytes) == bytes;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < s.size()) {
    unsigned char c = byte(i);
    std::size_t len = 0;
    std::uint32_t min = 0;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, min = 0x10000;
    }
    // A length of 0 marks a byte that cannot start a sequence: a stray continuation byte, 0xC0,
    // 0xC1, or anything above 0xF4.
    bool ok = len != 0 && i + len <= s.size();
    std::uint32_t cp = 0;
    std::size_t good = 1;  // bytes to skip on failure: the maximal valid prefix, at least one
    if (len != 0) {
      cp = c & (0x7Fu >> len);
      for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        std::uint32_t next = (cp << 6) | (byte(i + k) & 0x3Fu);
        // Reject overlong forms, surrogates and values above U+10FFFF as early as possible.
        if (k == 1) {
          if ((len == 3 && c == 0xE0 && byte(i + 1) < 0xA0) ||
              (len == 3 && c == 0xED && byte(i + 1) > 0x9F) ||
              (len == 4 && c == 0xF0 && byte(i + 1) < 0x90) ||
              (len == 4 && c == 0xF4 && byte(i + 1) > 0x8F)) {
            ok = false;
            break;
          }
        }
        cp = next;
        good = k + 1;
      }
      if (ok && cp < min) ok = false;
    }
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // For E2 82 41, good is 2: one U+FFFD stands for E2 82, and 41 is read afresh as "A".
      i += good;
    }
  }
  return out;
}

}  // namespace ivra
