// Real volumes for tests that run as root: an ext4 image on a loop device, or a tmpfs, mounted
// and undone in the destructor.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/platform_skips.hpp"

namespace ivra::test {

inline std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

inline bool run_quiet(const std::string& command) {
  return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()) == 0;
}

class LoopVolume {
 public:
  // Why a volume cannot be made here, or empty when `mount` may be called.
  static std::string unavailable() {
    if (!test::running_as_root()) return "needs root (loop-mounted ext4 volumes)";
    if (!run_quiet("command -v mkfs.ext4 && command -v losetup"))
      return "needs mkfs.ext4 and losetup";
    return {};
  }

  LoopVolume(std::filesystem::path image, std::filesystem::path mount_point)
      : image_(std::move(image)), mount_point_(std::move(mount_point)) {}
  LoopVolume(const LoopVolume&) = delete;
  LoopVolume& operator=(const LoopVolume&) = delete;
  ~LoopVolume() { unmount(); }

  // Makes a labelled ext4 image of `megabytes` and mounts it; false when any step fails.
  bool mount(int megabytes, const std::string& label, bool read_only = false) {
    std::filesystem::create_directories(mount_point_);
    if (!run_quiet("truncate -s " + std::to_string(megabytes) + "M " + shell_quote(image_)) ||
        !run_quiet("mkfs.ext4 -q -F -L " + shell_quote(label) + " " + shell_quote(image_))) {
      return false;
    }
    FILE* p =
        ::popen(("losetup --find --show " + shell_quote(image_) + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return false;
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, p) != nullptr;
    ::pclose(p);
    if (!read) return false;
    device_ = line;
    while (!device_.empty() && (device_.back() == '\n' || device_.back() == ' ')) {
      device_.pop_back();
    }
    if (device_.empty()) return false;
    mounted_ = run_quiet("mount " + std::string(read_only ? "-o ro " : "") + shell_quote(device_) +
                         " " + shell_quote(mount_point_));
    return mounted_;
  }

  void unmount() {
    if (mounted_) run_quiet("umount " + shell_quote(mount_point_));
    mounted_ = false;
    if (!device_.empty()) run_quiet("losetup -d " + shell_quote(device_));
    device_.clear();
  }

  const std::filesystem::path& mount_point() const { return mount_point_; }
  const std::string& device() const { return device_; }

 private:
  std::filesystem::path image_;
  std::filesystem::path mount_point_;
  std::string device_;
  bool mounted_ = false;
};

// A size-limited tmpfs mounted for one test (as root), unmounted in the destructor.
class TmpfsMount {
 public:
  explicit TmpfsMount(std::filesystem::path mount_point) : mount_point_(std::move(mount_point)) {
    std::filesystem::create_directories(mount_point_);
    mounted_ = test::running_as_root() &&
               run_quiet("mount -t tmpfs -o size=4m tmpfs " + shell_quote(mount_point_));
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  ~TmpfsMount() {
    if (mounted_) run_quiet("umount " + shell_quote(mount_point_));
  }
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path mount_point_;
  bool mounted_ = false;
};

}  // namespace ivra::test
