#include <gtest/gtest.h>

#include "archive/archive_support.hpp"
#include "core/archive/blake3_hash.hpp"
#include "core/archive/byte_stream.hpp"
#include "core/archive/source_prefetch.hpp"
#include "core/message.hpp"

namespace ivra {
namespace {

using test::bytes_of;
using test::noise;
using test::read_file;
using test::TempDir;
using test::write_file;

std::string hex_of(std::string_view bytes) {
  Blake3 h;
  h.update(bytes_of(bytes));
  return h.hex();
}

// Hands out its bytes in odd pieces, then fails.
class FailingSource : public ByteSource {
 public:
  explicit FailingSource(std::string bytes) : bytes_(std::move(bytes)) {}
  tl::expected<std::size_t, IoError> read(std::span<std::byte> dest) override {
    if (pos_ == bytes_.size()) return tl::unexpected(IoError::other("disk gone"));
    std::size_t n = std::min({dest.size(), bytes_.size() - pos_, std::size_t{777}});
    std::memcpy(dest.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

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
    auto writer = BufferedFileWriter::create(*file, 8192);
    ASSERT_TRUE(writer);
    ASSERT_TRUE((*writer)->write(bytes_of(std::string_view(bytes).substr(0, 50'000))));
    // The rest filled in place.
    std::size_t at = 50'000;
    while (at < bytes.size()) {
      auto room = (*writer)->room();
      ASSERT_TRUE(room);
      ASSERT_FALSE(room->empty());
      std::size_t n = std::min(room->size(), bytes.size() - at);
      std::memcpy(room->data(), bytes.data() + at, n);
      (*writer)->commit(n);
      at += n;
    }
    ASSERT_TRUE((*writer)->flush());
  }
  EXPECT_EQ(read_file(t / "out"), bytes);

  // A device that is always full.
  auto full = platform::File::open("/dev/full", platform::File::Mode::write_truncate);
  ASSERT_TRUE(full);
  auto writer = BufferedFileWriter::create(*full, 8192);
  ASSERT_TRUE(writer);
  tl::expected<void, IoError> r;
  for (int i = 0; i < 10 && r; ++i) r = (*writer)->write(bytes_of(bytes));
  if (r) r = (*writer)->flush();
  ASSERT_FALSE(r);
  EXPECT_EQ(io_error_text(r.error()), "No space left on device (os error 28)");
}

TEST(SourcePrefetcher, FilesInOrderWithTheirDigests) {
  TempDir t;
  // Sizes around the block size, many small files, an empty one; blocks of 4 KiB.
  std::vector<std::string> contents = {noise(4096, 1), noise(4097, 2), "", noise(10'000, 3)};
  for (std::uint64_t i = 0; i < 50; ++i) contents.push_back(noise(i * 37, 10 + i));
  std::vector<ScannedFile> files;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const Path p = t / ("f" + std::to_string(i));
    write_file(p, contents[i]);
    files.push_back({"f" + std::to_string(i), p, contents[i].size(), 0});
  }
  for (std::size_t piece : {std::size_t{1}, std::size_t{8192}}) {
    auto source = SourcePrefetcher::create(files, 4096, 3);
    ASSERT_TRUE(source);
    for (std::size_t i = 0; i < contents.size(); ++i) {
      ASSERT_TRUE((*source)->open_next()) << i;
      if (piece == 1 && i % 2 == 1) continue;  // left unread: skipped by the next open
      EXPECT_EQ(drain(**source, piece), contents[i]) << i;
      EXPECT_EQ((*source)->hex_digest(), hex_of(contents[i])) << i;
    }
    auto past = (*source)->open_next();
    ASSERT_FALSE(past);
  }
}

TEST(SourcePrefetcher, ScannedSizeBoundsEachFile) {
  TempDir t;
  write_file(t / "grown", "0123456789");
  write_file(t / "shrunk", "abc");
  const std::vector<ScannedFile> files{
      {"grown", t / "grown", 4, 0},
      {"shrunk", t / "shrunk", 8, 0},
      {"gone", t / "gone", 1, 0},
  };
  test::set_mtime_nanos(t / "grown", 1'234'567'890'123'456'789);
  auto source = SourcePrefetcher::create(files, 4096, 3);
  ASSERT_TRUE(source);
  auto grown = (*source)->open_next();
  ASSERT_TRUE(grown);
  EXPECT_EQ(*grown, 1'234'567'890'123'456'789);
  EXPECT_EQ(drain(**source, 100), "0123");
  EXPECT_EQ((*source)->hex_digest(), hex_of("0123"));
  ASSERT_TRUE((*source)->open_next());
  EXPECT_EQ(drain(**source, 100), "abc");
  auto gone = (*source)->open_next();
  ASSERT_FALSE(gone);
  EXPECT_EQ(io_error_text(gone.error()), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace ivra
