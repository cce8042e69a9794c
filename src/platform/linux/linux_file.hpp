// A file of this system: an open descriptor.
#pragma once

#include "platform/file.hpp"

namespace ivra::platform {

// Wraps a descriptor that is already open: the constructor opens nothing and only stores its
// arguments. The operations act on that one descriptor, so they share its file offset.
class LinuxFile final : public File {
 public:
  LinuxFile(int fd, bool direct) : fd_(fd), direct_(direct) {}
  ~LinuxFile() override;

  bool is_direct() const override { return direct_; }
  tl::expected<std::size_t, IoError> read(void* buffer, std::size_t size) override;
  tl::expected<void, IoError> write_all(const void* buffer, std::size_t size) override;
  tl::expected<void, IoError> seek(std::uint64_t offset) override;
  tl::expected<void, IoError> sync() override;
  void drop_cache() override;
  void start_writeback(std::uint64_t offset, std::uint64_t length) override;
  void start_readahead() override;
  tl::expected<std::int64_t, IoError> modified_unix_nanos() override;
  tl::expected<std::uint64_t, IoError> size() override;
  // Returns an error to the caller, which the destructor has no way to do.
  tl::expected<void, IoError> close() override;

 private:
  int fd_ = -1;
  // Fixed at construction and reported as given by is_direct(); the descriptor is not queried for
  // it.
  bool direct_ = false;
};

}  // namespace ivra::platform
