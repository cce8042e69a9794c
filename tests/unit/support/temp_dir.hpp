// A fresh folder for one test, removed afterwards.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/path_utf8.hpp"

namespace ivra::test {

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  // `name` is UTF-8, as the program's texts are.
  std::filesystem::path operator/(std::string_view name) const {
    return path_ / path_from_utf8(name);
  }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `path`, creating the parent folders.
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);

}  // namespace ivra::test
