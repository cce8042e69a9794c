// Small restored files handed to the disk in batches: every file is closed by the end with its
// data whole, and the open files never pile up beyond the batches in flight.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/operations/writeback_batches.hpp"
#include "support/temp_dir.hpp"

namespace ivra {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(WritebackBatches, ClosesEveryFileWithItsDataAndBoundsTheOpenOnes) {
  struct Case {
    const char* name;
    std::size_t files;
    std::size_t size;
  };
  // Batches that fill by count, by bytes, and one left part-filled for the finish.
  const Case cases[] = {{"by count", 1000, 100},
                        {"by bytes", 40, 1u << 20},
                        {"one part-filled batch", 5, 10},
                        {"none", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::size_t before = open_descriptors();
    std::size_t most = before;
    {
      WritebackBatches batches;
      for (std::size_t i = 0; i < c.files; ++i) {
        auto f = platform::File::open(dir / std::to_string(i), platform::File::Mode::write_new);
        ASSERT_TRUE(f);
        const std::string data(c.size, static_cast<char>('a' + i % 26));
        ASSERT_TRUE((*f)->write_all(data.data(), data.size()));
        ASSERT_TRUE(batches.add(std::move(*f), c.size));
        most = std::max(most, open_descriptors());
      }
      ASSERT_TRUE(batches.finish());
      EXPECT_EQ(open_descriptors(), before);
    }
    EXPECT_LE(most, before + 3 * WritebackBatches::BATCH_FILES + 1);
    for (std::size_t i = 0; i < c.files; ++i) {
      EXPECT_EQ(test::read_file(dir / std::to_string(i)),
                std::string(c.size, static_cast<char>('a' + i % 26)));
    }
  }
}

}  // namespace
}  // namespace ivra
