// The text of /proc/self/mountinfo and the choice of the mounts that are disk volumes. Pure
// functions of text, so the rules are tested with sample tables.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ivra::platform::mountinfo {

// One line of mountinfo, with its octal escapes decoded.
struct MountLine {
  unsigned major = 0;
  unsigned minor = 0;
  std::string root;         // the folder of the file system mounted here
  std::string mount_point;  // as listed, without a trailing "/" (except "/" itself)
  bool read_only = false;   // the mount or the file system's super block is read-only
  std::string fs_type;
  std::string source;
};

// "\040" and the other three-digit octal escapes of the kernel become their bytes.
std::string decode_escapes(std::string_view text);

// Every well-formed line in the listed order; malformed lines are skipped.
std::vector<MountLine> parse(std::string_view text);

// File systems that live on a disk. Network, RAM, optical, compressed read-only images and
// pseudo file systems are not among them.
bool is_disk_file_system(std::string_view fs_type);

// The mounts that can be volumes: one per mount path, the one visible there (a later mount on
// the same path hides the earlier ones), kept when it has a disk file system on a block-device
// source. In the listed order of the visible mounts.
std::vector<MountLine> disk_mounts(const std::vector<MountLine>& lines);

// The mount path with exactly one trailing "/".
std::string with_trailing_slash(std::string_view mount_point);

struct Device {
  unsigned major = 0;
  unsigned minor = 0;
};

// The mount, of any file system, that holds `path` (absolute, its links resolved): the one
// whose mount point is the longest that is `path` or one of its parent folders. Of mounts
// stacked on that mount point, the one on `device` (the path's own, when known), else the last
// listed, which hides the ones before it. Null when no mount point is such a prefix.
const MountLine* holding_mount(const std::vector<MountLine>& lines, std::string_view path,
                               std::optional<Device> device);

}  // namespace ivra::platform::mountinfo
