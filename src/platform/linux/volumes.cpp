// The volume list from /proc/self/mountinfo, with labels from the file systems, kinds and the
// removable flag from sysfs, and sizes from statvfs, and the mount that holds a path. Read
// afresh on every call.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "platform/linux/linux_platform.hpp"
#include "platform/linux/mountinfo.hpp"

namespace ivra::platform {

namespace {

std::optional<std::string> read_small_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// The first line of a sysfs attribute, without its line end.
std::optional<std::string> read_attribute(const std::filesystem::path& path) {
  auto text = read_small_file(path.string());
  if (!text) return std::nullopt;
  std::size_t end = text->find('\n');
  if (end != std::string::npos) text->resize(end);
  return text;
}

// The device that holds the file system: the source's device node when it is there (btrfs and
// FUSE mounts list an anonymous number in mountinfo), else the number mountinfo lists.
std::optional<dev_t> device_of(const mountinfo::MountLine& m) {
  struct stat st {};
  if (::stat(m.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) return st.st_rdev;
  if (m.major != 0) return makedev(m.major, m.minor);
  return std::nullopt;
}

struct DiskFacts {
  DriveKind kind = DriveKind::unknown;
  bool removable = false;
};

// The whole disk behind a block device: a partition's parent in sysfs, else the device itself.
DiskFacts disk_facts(dev_t device) {
  DiskFacts facts;
  std::error_code ec;
  const std::filesystem::path link =
      "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::filesystem::path dir = std::filesystem::canonical(link, ec);
  if (ec) return facts;
  if (std::filesystem::exists(dir / "partition", ec)) dir = dir.parent_path();
  if (auto rotational = read_attribute(dir / "queue" / "rotational")) {
    if (*rotational == "0") facts.kind = DriveKind::ssd;
    if (*rotational == "1") facts.kind = DriveKind::hdd;
  }
  auto removable = read_attribute(dir / "removable");
  facts.removable =
      (removable && *removable == "1") || dir.filename().string().starts_with("mmcblk");
  return facts;
}

std::string label_of(const std::string& mount_point) {
  int fd = ::open(mount_point.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  char label[FSLABEL_MAX + 1] = {};
  std::string out;
  if (::ioctl(fd, FS_IOC_GETFSLABEL, label) == 0) {
    label[FSLABEL_MAX] = '\0';
    out = label;
  }
  ::close(fd);
  return out;
}

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return UINT64_MAX;
  return out;
}

}  // namespace

std::vector<VolumeMount> LinuxPlatform::list_volume_mounts() {
  auto text = read_small_file("/proc/self/mountinfo");
  if (!text) return {};
  std::vector<VolumeMount> out;
  for (const mountinfo::MountLine& m : mountinfo::disk_mounts(mountinfo::parse(*text))) {
    // Files bind-mounted over files (a container's /etc/hosts) are no volumes.
    struct stat st {};
    if (::stat(m.mount_point.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    VolumeMount v;
    v.mount_point = mountinfo::with_trailing_slash(m.mount_point);
    v.label = label_of(m.mount_point);
    if (auto device = device_of(m)) {
      DiskFacts facts = disk_facts(*device);
      v.kind = facts.kind;
      v.removable = facts.removable;
    }
    v.read_only = m.read_only;
    struct statvfs vfs {};
    if (::statvfs(m.mount_point.c_str(), &vfs) == 0) {
      v.total_bytes = saturating_product(vfs.f_blocks, vfs.f_frsize);
      v.free_bytes = saturating_product(vfs.f_bavail, vfs.f_frsize);
    }
    out.push_back(std::move(v));
  }
  return out;
}

std::optional<Path> LinuxPlatform::mount_point_of(const Path& path) {
  if (!path.is_absolute()) return std::nullopt;
  // The path itself, or its nearest folder that exists, reached as the system reaches it.
  Path existing = path;
  bool whole = true;
  struct stat st {};
  while (::stat(existing.c_str(), &st) != 0) {
    whole = false;
    Path parent = existing.parent_path();
    if (parent == existing) return std::nullopt;
    existing = std::move(parent);
  }
  char* real = ::realpath(existing.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  const std::string resolved(real);
  std::free(real);
  auto text = read_small_file("/proc/self/mountinfo");
  if (!text) return std::nullopt;
  const std::vector<mountinfo::MountLine> lines = mountinfo::parse(*text);
  const mountinfo::MountLine* m = mountinfo::holding_mount(
      lines, resolved, mountinfo::Device{major(st.st_dev), minor(st.st_dev)});
  if (m == nullptr) return std::nullopt;
  if (!whole && m->mount_point != resolved) return std::nullopt;
  return Path(mountinfo::with_trailing_slash(m->mount_point));
}

}  // namespace ivra::platform
