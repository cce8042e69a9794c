/*
 * Parses version text into numbers and identifiers and orders two parsed versions. Parsing peels
 * off the build part, then the pre-release part, and requires exactly three numbers in what is
 * left. Comparison relies on the parser having refused leading zeros and empty identifiers, so a
 * SemVer filled in by hand must keep those rules too.
 */
#include "shell/updater/semver.hpp"

#include <algorithm>
#include <limits>

namespace ivra::updater {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), is_digit);
}

std::optional<std::uint64_t> parse_number(std::string_view s) {
  // The empty test is needed because all_digits is true for an empty text.
  if (s.empty() || !all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying: 18446744073709551615 still fits, while the same
    // number ending in 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t pos = s.find(sep, start);
    // Empty parts are kept, so "1..2" gives "1", "" and "2" and the callers can reject the gap. An
    // empty text gives one empty part.
    parts.push_back(s.substr(start, pos == std::string_view::npos ? pos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return parts;
}

bool valid_identifiers(const std::vector<std::string_view>& ids, bool numeric_rule) {
  for (auto id : ids) {
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_ident_char)) return false;
    // A numeric pre-release identifier must not have a leading zero; build identifiers may.
    if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
  }
  return true;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  // The build part goes first because it may contain hyphens: in "1.0.0+a-b" the hyphen starts no
  // pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    std::string_view build = core.substr(plus + 1);
    if (!valid_identifiers(split(build, '.'), false)) return std::nullopt;
    v.build = std::string(build);
    core = core.substr(0, plus);
  }
  // Only the first hyphen separates; later ones belong to identifiers, so "1.0.0-rc-1" has the
  // single identifier "rc-1".
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    auto ids = split(core.substr(dash + 1), '.');
    if (!valid_identifiers(ids, true)) return std::nullopt;
    for (auto id : ids) v.pre.emplace_back(id);
    core = core.substr(0, dash);
  }
  auto nums = split(core, '.');
  if (nums.size() != 3) return std::nullopt;
  auto major = parse_number(nums[0]);
  auto minor = parse_number(nums[1]);
  auto patch = parse_number(nums[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above any of its pre-releases.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() <=> b.pre.empty();
  std::size_t n = std::min(a.pre.size(), b.pre.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& x = a.pre[i];
    const std::string& y = b.pre[i];
    bool xn = all_digits(x);
    bool yn = all_digits(y);
    // Numbers are compared as text, so they may exceed 64 bits: "2" ranks below "10" by length,
    // and "10" below "11" by characters.
    if (xn && yn) {
      // No leading zeros, so the longer number is the larger one.
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      if (auto c = x.compare(y) <=> 0; c != 0) return c;
    } else if (xn != yn) {
      // A numeric identifier ranks below an alphanumeric one: 1.0.0-1 comes before 1.0.0-alpha.
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x.compare(y) <=> 0; c != 0) {
      return c;
    }
  }
  // With all shared identifiers equal, the shorter list ranks lower: 1.0.0-alpha comes before
  // 1.0.0-alpha.1.
  return a.pre.size() <=> b.pre.size();
}

}  // namespace ivra::updater
