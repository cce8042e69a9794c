/*
 * Turns the mount table into MountLine records and answers two questions from them: which mounts
 * are visible disk volumes, and which mount holds a path. Both answers depend on table order,
 * which parse keeps, because a later line for a mount point hides an earlier one. Nothing here
 * keeps state or queries the system.
 */
#include "platform/linux/mountinfo.hpp"

#include <array>
#include <charconv>
#include <unordered_map>

namespace ivra::platform::mountinfo {

namespace {

// Empty pieces are kept, so field positions stay true and "a\n" gives "a" and "". The pieces are
// views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(sep, start);
    if (end == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

bool has_option(std::string_view options, std::string_view wanted) {
  for (std::string_view o : split(options, ',')) {
    if (o == wanted) return true;
  }
  return false;
}

// The whole text must be digits that fit: "8x", an empty text and an overflowing number all fail.
bool parse_unsigned(std::string_view text, unsigned& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool is_octal(char c) {
  return c >= '0' && c <= '7';
}

}  // namespace

std::string decode_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A first digit of at most 3 keeps the value within a byte: "\040" gives 0*64 + 4*8 + 0 = 32,
    // a space. A cut-off or other backslash sequence is copied as it stands.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' &&
        is_octal(text[i + 2]) && is_octal(text[i + 3])) {
      int value = (text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0');
      out.push_back(static_cast<char>(value));
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::vector<MountLine> parse(std::string_view text) {
  std::vector<MountLine> out;
  for (std::string_view line : split(text, '\n')) {
    if (line.empty()) continue;
    std::vector<std::string_view> f = split(line, ' ');
    // id parent maj:min root mount-point options [optional...] - type source super-options
    std::size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    // Also catches a line with no "-" or too few fields, so the fixed indexes up to f[5] below are
    // in range.
    if (dash + 2 >= f.size()) continue;
    std::string_view dev = f[2];
    std::size_t colon = dev.find(':');
    MountLine m;
    if (colon == std::string_view::npos || !parse_unsigned(dev.substr(0, colon), m.major) ||
        !parse_unsigned(dev.substr(colon + 1), m.minor)) {
      continue;
    }
    // Decoded only after the split, or a space in a folder name would shift the later fields.
    m.root = decode_escapes(f[3]);
    m.mount_point = decode_escapes(f[4]);
    if (m.mount_point.empty() || m.mount_point.front() != '/') continue;
    m.fs_type = decode_escapes(f[dash + 1]);
    m.source = decode_escapes(f[dash + 2]);
    std::string_view super_options = dash + 3 < f.size() ? f[dash + 3] : std::string_view();
    m.read_only = has_option(f[5], "ro") || has_option(super_options, "ro");
    out.push_back(std::move(m));
  }
  return out;
}

bool is_disk_file_system(std::string_view fs_type) {
  static constexpr std::array<std::string_view, 17> disk_types = {
      "ext2", "ext3",  "ext4",    "xfs", "btrfs",    "f2fs",    "vfat",   "msdos",    "exfat",
      "ntfs", "ntfs3", "fuseblk", "jfs", "reiserfs", "hfsplus", "nilfs2", "bcachefs",
  };
  for (std::string_view t : disk_types) {
    if (t == fs_type) return true;
  }
  return false;
}

std::vector<MountLine> disk_mounts(const std::vector<MountLine>& lines) {
  std::unordered_map<std::string, std::size_t> last;
  for (std::size_t i = 0; i < lines.size(); ++i) last[lines[i].mount_point] = i;
  std::vector<MountLine> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const MountLine& m = lines[i];
    // Tested before the type: a tmpfs mounted over an ext4 folder must hide it, not let it
    // through.
    if (last[m.mount_point] != i) continue;
    if (!is_disk_file_system(m.fs_type)) continue;
    if (!m.source.starts_with("/dev/")) continue;
    out.push_back(m);
  }
  return out;
}

const MountLine* holding_mount(const std::vector<MountLine>& lines, std::string_view path,
                               std::optional<Device> device) {
  // The "/" check stops "/mnt/a" from holding "/mnt/ab".
  const auto holds = [&](const std::string& mount_point) {
    if (mount_point == "/") return path.starts_with('/');
    return path.starts_with(mount_point) &&
           (path.size() == mount_point.size() || path[mount_point.size()] == '/');
  };
  const MountLine* best = nullptr;
  bool best_on_device = false;
  for (const MountLine& m : lines) {
    if (!holds(m.mount_point)) continue;
    const bool on_device = device && m.major == device->major && m.minor == device->minor;
    if (best != nullptr) {
      if (m.mount_point.size() < best->mount_point.size()) continue;
      // Equal lengths here mean the same mount point, as both are prefixes of `path`. A match on
      // the device is given up only for a later match; with no device known, the last listed wins.
      if (m.mount_point == best->mount_point && best_on_device && !on_device) continue;
    }
    best = &m;
    best_on_device = on_device;
  }
  return best;
}

// "/" stays as it is, and an empty text becomes "/".
std::string with_trailing_slash(std::string_view mount_point) {
  std::string out(mount_point);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out != "/") out.push_back('/');
  return out;
}

}  // namespace ivra::platform::mountinfo
