/*
 * Makes a freshly named folder below the system's temporary folder, deletes it with its contents
 * when its owner goes away, and writes and reads whole files as raw bytes. Construction throws
 * when no folder can be made.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

namespace ivra::test {

#ifdef _WIN32
TempDir::TempDir() {
  std::random_device random;
  for (int tries = 0; tries < 100; ++tries) {
    const std::filesystem::path candidate =
        std::filesystem::temp_directory_path() /
        ("ivra-test-" + std::to_string(random()) + std::to_string(random()));
    // False means that the folder already exists, so the loop draws another name; other failures
    // throw from here.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no fresh temporary folder");
}
#else
TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ivra-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in this buffer, which therefore holds the final
  // path afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}
#endif

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The increment that follows opens the folder, so the owner's bits must be added before it.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace ivra::test
