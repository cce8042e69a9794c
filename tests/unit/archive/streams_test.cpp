/*
 * Puts the reading thread of ReadAheadSource and the buffer of BufferedFileWriter between known
 * bytes and a check of what comes out. Sources are pulled with drain, which gathers bytes until a
 * zero count or an error, so data and failure can be checked together. The writer is fed both by
 * whole writes and by filling its room directly, then flushed before the file is read back.
 */
#include <gtest/gtest.h>

#include "base/message.hpp"
#include "core/archive/byte_stream.hpp"
#include "support/archive_support.hpp"

namespace ivra {
namespace {

using test::bytes_of;
using test::noise;
using test::read_file;
using test::TempDir;
using test::write_file;

// Hands out its bytes in odd pieces, then fails.
class FailingSource : public ByteSource {
 public:
  explicit FailingSource(std::string bytes) : bytes_(std::move(bytes)) {}
  tl::expected<std::size_t, IoError> read(std::span<std::byte> dest) override {
    if (pos_ == bytes_.size()) return tl::unexpected(IoError::other("disk gone"));
    // With 10,000 bytes this gives twelve pieces of 777 and a last one of 676, so pieces never
    // line up with 1024-byte blocks.
    std::size_t n = std::min({dest.size(), bytes_.size() - pos_, std::size_t{777}});
    std::memcpy(dest.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

// Returns what arrived before an error as well, so a caller can tell lost bytes from a late error.
// A zero count is the normal end and leaves `error` untouched.
std::string drain(ByteSource& source, std::size_t piece, std::string* error = nullptr) {
  std::string out;
  std::vector<std::byte> buffer(piece);
  while (true) {
    auto n = source.read(buffer);
    if (!n) {
      if (error != nullptr) *error = io_error_text(n.error());
      return out;
    }
    if (*n == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
}

TEST(ReadAheadSource, DeliversEverythingInOrderThenTheError) {
  const std::string bytes = noise(10'000, 1);
  MemorySource memory(bytes_of(bytes));
  auto ahead = ReadAheadSource::create(memory, 1024, 3);
  ASSERT_TRUE(ahead);
  EXPECT_EQ(drain(**ahead, 300), bytes);

  FailingSource failing(bytes);
  auto failing_ahead = ReadAheadSource::create(failing, 1024, 2);
  ASSERT_TRUE(failing_ahead);
  std::string error;
  EXPECT_EQ(drain(**failing_ahead, 4096, &error), bytes);
  EXPECT_EQ(error, "disk gone");
  // The error has to stay: a zero count here would look like a normal end of data.
  std::array<std::byte, 16> again;
  EXPECT_FALSE((*failing_ahead)->read(again));
}

TEST(ReadAheadSource, StopsWhenDroppedEarly) {
  const std::string bytes = noise(1 << 20, 2);
  MemorySource memory(bytes_of(bytes));
  auto ahead = ReadAheadSource::create(memory, 4096, 2);
  ASSERT_TRUE(ahead);
  std::array<std::byte, 10> piece;
  ASSERT_TRUE((*ahead)->read(piece));
  ahead->reset();  // joins the reading thread, which waits for a free block
}

TEST(BufferedFileWriter, WritesEverythingAndReportsWriteErrors) {
  TempDir t;
  const std::string bytes = noise(100'000, 3);
  {
    auto file = platform::File::open(t / "out", platform::File::Mode::write_truncate);
    ASSERT_TRUE(file);
    auto writer = BufferedFileWriter::create(**file, 8192);
    ASSERT_TRUE(writer);
    ASSERT_TRUE((*writer)->write(bytes_of(std::string_view(bytes).substr(0, 50'000))));
    // The rest filled in place.
    std::size_t at = 50'000;
    while (at < bytes.size()) {
      auto room = (*writer)->room();
      ASSERT_TRUE(room);
      // An empty room would make `n` zero and this loop endless.
      ASSERT_FALSE(room->empty());
      std::size_t n = std::min(room->size(), bytes.size() - at);
      std::memcpy(room->data(), bytes.data() + at, n);
      (*writer)->commit(n);
      at += n;
    }
    ASSERT_TRUE((*writer)->flush());
  }
  EXPECT_EQ(read_file(t / "out"), bytes);

#ifndef _WIN32
  // A device that is always full (a Linux device: Windows has none).
  auto full = platform::File::open("/dev/full", platform::File::Mode::write_truncate);
  ASSERT_TRUE(full);
  auto writer = BufferedFileWriter::create(**full, 8192);
  ASSERT_TRUE(writer);
  // Starts as success, so the loop runs until the first failed write. Buffering may delay the
  // error to a later write, or to the flush.
  tl::expected<void, IoError> r;
  for (int i = 0; i < 10 && r; ++i) r = (*writer)->write(bytes_of(bytes));
  if (r) r = (*writer)->flush();
  ASSERT_FALSE(r);
  EXPECT_EQ(io_error_text(r.error()), "No space left on device (os error 28)");
#endif
}

}  // namespace
}  // namespace ivra
