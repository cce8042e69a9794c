#include "core/archive/source_prefetch.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/message.hpp"
#include "core/archive/blake3_hash.hpp"
#include "support/archive_support.hpp"
#include "support/os_texts.hpp"
#include "support/system_disk.hpp"

namespace ivra {
namespace {

using test::bytes_of;
using test::noise;
using test::TempDir;
using test::write_file;

// The expected digest is taken in one update over the whole text, so it does not depend on how the
// prefetcher cut the file into blocks.
std::string hex_of(std::string_view bytes) {
  Blake3 h;
  h.update(bytes_of(bytes));
  return h.hex();
}

// What a consumer got from one file: its data, and the error that ended it (none when a read
// returned 0). An error is read twice, as it must stay.
struct Drained {
  std::string data;
  std::optional<std::string> error;
  std::optional<std::string> error_again;
};

Drained drain(SourcePrefetcher& source, std::size_t piece) {
  Drained out;
  std::vector<std::byte> buffer(piece);
  while (true) {
    auto n = source.read(buffer);
    if (!n) {
      out.error = io_error_text(n.error());
      auto again = source.read(buffer);
      // If the second read succeeds, error_again stays empty and the caller's comparison with the
      // first error fails.
      if (!again) out.error_again = io_error_text(again.error());
      return out;
    }
    if (*n == 0) return out;
    out.data.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
}

// Source files in memory, for the prefetcher's opener: each fails where its script says, every
// read can be held back until the test lets it go, and the test can wait for the reader to get
// somewhere. Must outlive the prefetchers it serves.
class ScriptedFiles {
 public:
  // The defaults describe a file that opens, reports its time and reads to its end. fail_at counts
  // from 0, so 0 makes the first read of a non-empty file fail.
  struct Script {
    std::string bytes;
    std::optional<std::size_t> fail_at = std::nullopt;  // a read of the byte there fails
    bool open_fails = false;
    bool time_fails = false;
  };

  // Each file gets its own time, one nanosecond apart, so a time handed over with the wrong file
  // shows, as does one rounded to coarser units.
  static constexpr std::int64_t time_of(std::size_t index) {
    return 1'700'000'000'000'000'000 + static_cast<std::int64_t>(index);
  }

  // The file's list entry: the script's length as its scanned size, and as its time the one
  // `open_next` is to report.
  ScannedFile add(Script script) {
    // The map is filled without the lock and the opener looks files up in it, so add every file
    // before creating the prefetcher.
    const std::size_t index = scripts_.size();
    const std::string name = "f" + std::to_string(index);
    // The entry is built before the script is moved into the map, since it still needs the
    // script's length and flags.
    ScannedFile entry{name, Path("/scripted") / name, script.bytes.size(),
                      script.time_fails ? std::nullopt : std::optional(time_of(index))};
    scripts_.emplace(entry.absolute, Entry{std::move(script), index});
    return entry;
  }

  PrefetchOpener opener() {
    return [this](const Path& path) -> tl::expected<std::unique_ptr<PrefetchFile>, IoError> {
      auto it = scripts_.find(path);
      if (it == scripts_.end()) return tl::unexpected(IoError::from_errno(ENOENT));
      const Entry& entry = it->second;
      // No File exists yet when opening fails, so the count of open files is left alone.
      if (entry.script.open_fails) return tl::unexpected(IoError::from_errno(EACCES));
      return std::make_unique<File>(*this, entry.script, entry.index);
    };
  }

  // Reads wait until `release`.
  void hold() {
    // To catch the very first read, call this before the prefetcher is created; a read that has
    // already passed the wait is not stopped.
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      // The lock ends before the notification, so a woken reader can take it at once. Calling this
      // with nothing held does no harm.
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }

  // Wait until a read waits at the hold, or until `bytes` bytes in all were read; false when
  // the reader never gets there (the guard keeps a fault from hanging the test run).
  bool wait_until_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, GUARD, [&] { return waiting_at_hold_; });
  }
  bool wait_until_read(std::uint64_t bytes) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, GUARD, [&] { return bytes_read_ >= bytes; });
  }

  std::uint64_t bytes_read() {
    std::lock_guard lock(mutex_);
    return bytes_read_;
  }
  int open_files() {
    std::lock_guard lock(mutex_);
    return open_files_;
  }

 private:
  static constexpr std::chrono::seconds GUARD{60};

  // Opened and closed on the prefetcher's side while the test looks at the counters, so everything
  // shared goes through the owner's mutex. It keeps references to the owner and to the script
  // stored in the map, which is why both must outlive it.
  class File final : public PrefetchFile {
   public:
    File(ScriptedFiles& owner, const Script& script, std::size_t index)
        : owner_(owner), script_(script), index_(index) {
      std::lock_guard lock(owner_.mutex_);
      ++owner_.open_files_;
    }
    ~File() override {
      std::lock_guard lock(owner_.mutex_);
      --owner_.open_files_;
    }

    tl::expected<std::int64_t, IoError> modified_unix_nanos() override {
      if (script_.time_fails) return tl::unexpected(IoError::from_errno(EIO));
      return time_of(index_);
    }

    // Like a platform file: whole, short only at the end, and a failed read gives no count
    // (what it had got by then is lost).
    tl::expected<std::size_t, IoError> read_full(std::byte* buffer, std::size_t size) override {
      std::unique_lock lock(owner_.mutex_);
      // The flag is set and announced before the wait, so wait_until_held returns only once the
      // reader is truly inside a read. With no hold the wait falls through at once.
      owner_.waiting_at_hold_ = owner_.held_;
      owner_.changed_.notify_all();
      owner_.changed_.wait(lock, [&] { return !owner_.held_; });
      owner_.waiting_at_hold_ = false;
      const std::size_t n = std::min(size, script_.bytes.size() - at_);
      // The read fails if its range takes in the byte at fail_at. With fail_at 61, a read of 61
      // bytes from 0 still succeeds (61 > 61 is false), and the next one, from 61, fails with
      // nothing copied.
      const bool fails = script_.fail_at && at_ + n > *script_.fail_at;
      const std::size_t copied = fails ? *script_.fail_at - at_ : n;
      std::memcpy(buffer, script_.bytes.data() + at_, copied);
      // The position stops at the failing byte, so another read there fails again. Bytes copied
      // before the failure sit in the buffer but are not added to bytes_read_, which counts
      // successful reads alone.
      at_ += copied;
      if (fails) return tl::unexpected(IoError::from_errno(EIO));
      owner_.bytes_read_ += n;
      owner_.changed_.notify_all();
      return n;
    }

   private:
    ScriptedFiles& owner_;
    const Script& script_;
    std::size_t index_;
    std::size_t at_ = 0;
  };

  struct Entry {
    Script script;
    std::size_t index;
  };
  // A map keeps its entries in place when others are added, so the script references held by open
  // files stay valid.
  std::map<Path, Entry> scripts_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // This and the fields below are guarded by mutex_, and changes that a waiter looks for are
  // announced through changed_.
  bool held_ = false;
  bool waiting_at_hold_ = false;
  std::uint64_t bytes_read_ = 0;
  int open_files_ = 0;
};

// Reads every file of the list in turn, checking its data, digest and last-write time, then the
// end of the list.
void expect_all_files(SourcePrefetcher& source, const std::vector<ScannedFile>& files,
                      const std::vector<std::string>& contents, std::size_t piece,
                      std::size_t first = 0) {
  for (std::size_t i = first; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].relative);
    auto opened = source.open_next();
    // A failed ASSERT leaves this helper and not the test that called it.
    ASSERT_TRUE(opened) << io_error_text(opened.error());
    EXPECT_EQ(*opened, files[i].modified);
    const Drained got = drain(source, piece);
    EXPECT_EQ(got.error, std::nullopt);
    EXPECT_EQ(got.data.size(), contents[i].size());
    // Compared as a bool so that a mismatch does not print whole files of noise.
    EXPECT_TRUE(got.data == contents[i]) << "data differs";
    EXPECT_EQ(source.hex_digest(), hex_of(contents[i]));
  }
  auto past = source.open_next();
  ASSERT_FALSE(past);
  EXPECT_EQ(io_error_text(past.error()), "no more source files");
}

constexpr std::size_t BLOCK = 64;  // with three blocks, most files cross a block boundary
constexpr std::size_t BLOCKS = 3;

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
    auto source = SourcePrefetcher::create(test::disk(), files, 4096, 3);
    ASSERT_TRUE(source);
    for (std::size_t i = 0; i < contents.size(); ++i) {
      ASSERT_TRUE((*source)->open_next()) << i;
      if (piece == 1 && i % 2 == 1) continue;  // left unread: skipped by the next open
      EXPECT_EQ(drain(**source, piece).data, contents[i]) << i;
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
  auto source = SourcePrefetcher::create(test::disk(), files, 4096, 3);
  ASSERT_TRUE(source);
  auto grown = (*source)->open_next();
  ASSERT_TRUE(grown);
  EXPECT_EQ(*grown, test::stored_mtime(1'234'567'890'123'456'789));
  EXPECT_EQ(drain(**source, 100).data, "0123");
  EXPECT_EQ((*source)->hex_digest(), hex_of("0123"));
  ASSERT_TRUE((*source)->open_next());
  EXPECT_EQ(drain(**source, 100).data, "abc");
  auto gone = (*source)->open_next();
  ASSERT_FALSE(gone);
  EXPECT_EQ(io_error_text(gone.error()), test::missing_file_text());
}

TEST(SourcePrefetcher, HandsOverEveryFileWholeAndInOrderAcrossBlocks) {
  struct Case {
    const char* what;
    std::vector<std::size_t> sizes;
  };
  std::vector<std::size_t> small;
  for (std::size_t i = 0; i < 200; ++i) small.push_back(i % 7);
  const Case cases[] = {
      {"empty files", {0, 0, 0}},
      {"a block, one byte less and one more", {BLOCK - 1, BLOCK, BLOCK + 1, BLOCK}},
      {"files that end where blocks end", {BLOCK, 2 * BLOCK, BLOCKS * BLOCK, BLOCK}},
      {"a file longer than all the blocks", {10 * BLOCK + 3}},
      {"many small files in each block", small},
      {"empty files between full blocks", {BLOCK, 0, BLOCK, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    std::vector<ScannedFile> files;
    std::vector<std::string> contents;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      const std::string name = "f" + std::to_string(i);
      contents.push_back(noise(c.sizes[i], i + 1));
      write_file(t / name, contents.back());
      const std::int64_t modified = ScriptedFiles::time_of(i);
      test::set_mtime_nanos(t / name, modified);
      // The time as the file system keeps it, which the scan would have read.
      files.push_back({name, t / name, c.sizes[i], test::stored_mtime(modified)});
    }
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, BLOCK, 5 * BLOCK}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece));
      auto source = SourcePrefetcher::create(test::disk(), files, BLOCK, BLOCKS);
      ASSERT_TRUE(source);
      expect_all_files(**source, files, contents, piece);
    }
  }
}

TEST(SourcePrefetcher, AFailedFileIsAnErrorForThatFileAlone) {
  const std::string bytes = noise(3 * BLOCK, 9);
  const std::string eio = "Input/output error (os error 5)";
  struct Case {
    const char* what;
    ScriptedFiles::Script failing;
    std::optional<std::string> open_error;
    std::optional<std::string> read_error;
    bool read_it = true;
  };
  // The failing file stands between two good ones of 67 and 129 bytes. The 67 bytes fill one block
  // and 3 bytes of the next, which leaves 61 for the start of the failing file: that is the BLOCK
  // - 3 of the fourth case.
  const Case cases[] = {
      {"it cannot be opened", {bytes, std::nullopt, true}, "Permission denied (os error 13)", {}},
      {"its first read fails", {bytes, 0}, {}, eio},
      {"a read fails inside its second block", {bytes, BLOCK + 5}, {}, eio},
      // The file starts 3 bytes into a block: its read fails just as the next block begins.
      {"a read fails where a block begins", {bytes, BLOCK - 3}, {}, eio},
      {"the read of its last byte fails", {bytes, bytes.size() - 1}, {}, eio},
      {"it fails and is skipped unread", {bytes, BLOCK + 5}, {}, {}, false},
      {"its time cannot be read", {bytes, std::nullopt, false, true}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedFiles scripted;
    const std::vector<std::string> contents = {noise(BLOCK + 3, 1), bytes, noise(2 * BLOCK + 1, 2)};
    const std::vector<ScannedFile> files = {scripted.add({contents[0]}), scripted.add(c.failing),
                                            scripted.add({contents[2]})};
    auto source = SourcePrefetcher::create(files, BLOCK, BLOCKS, scripted.opener());
    ASSERT_TRUE(source);

    auto first = (*source)->open_next();
    ASSERT_TRUE(first);
    EXPECT_EQ(drain(**source, 13).data, contents[0]);

    auto opened = (*source)->open_next();
    if (c.open_error) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(io_error_text(opened.error()), *c.open_error);
    } else {
      ASSERT_TRUE(opened) << io_error_text(opened.error());
      // Both sides are empty when the time cannot be read: that alone is no error, and the file's
      // data and digest must still be whole.
      EXPECT_EQ(*opened, files[1].modified);
    }
    if (c.read_it && !c.open_error) {
      const Drained got = drain(**source, 13);
      EXPECT_EQ(got.error, c.read_error);
      if (c.read_error) {
        // What came before the error is the file's own start, never passed off as all of it.
        EXPECT_EQ(got.error_again, c.read_error);
        // Only an upper limit, because the good bytes of the failing read itself are lost. With
        // fail_at 69 the consumer may get the 61 bytes of the read before it and not the other 8.
        EXPECT_LE(got.data.size(), *c.failing.fail_at);
        EXPECT_TRUE(got.data == bytes.substr(0, got.data.size()));
        EXPECT_EQ((*source)->hex_digest(), "");
      } else {
        EXPECT_TRUE(got.data == bytes);
        EXPECT_EQ((*source)->hex_digest(), hex_of(bytes));
      }
    }
    // Starts at the third file, which must arrive whole whether the failed one was read to its
    // error, skipped unread or never opened.
    expect_all_files(**source, files, contents, 13, 2);
  }
}

TEST(SourcePrefetcher, PlatformFileErrorsReachTheConsumer) {
  TempDir t;
  std::filesystem::create_directory(t / "folder");
  write_file(t / "after", "after");
  write_file(t / "elsewhere", "outside the game");
#ifndef _WIN32
  std::filesystem::create_symlink(t / "elsewhere", t / "link");
#endif
  struct Case {
    const char* what;
    const char* name;
    std::optional<std::string> open_error;
    std::optional<std::string> read_error;
  };
  const Case cases[] = {
      {"a file gone since the scan", "gone", test::missing_file_text(), {}},
#ifdef _WIN32
      // Windows refuses to open a folder as a file.
      {"a folder where the file was", "folder", io_error_text(IoError::from_win32(5)), {}},
#else
      {"a folder where the file was", "folder", {}, "Is a directory (os error 21)"},
      // Never read through: the data it points at is not the game's.
      {"a link where the file was", "link", "Too many levels of symbolic links (os error 40)", {}},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<ScannedFile> files = {
        {c.name, t / c.name, 10, std::nullopt},
        {"after", t / "after", 5, std::nullopt},
    };
    auto source = SourcePrefetcher::create(test::disk(), files, BLOCK, BLOCKS);
    ASSERT_TRUE(source);
    auto opened = (*source)->open_next();
    if (c.open_error) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(io_error_text(opened.error()), *c.open_error);
    } else {
      ASSERT_TRUE(opened);
      const Drained got = drain(**source, 100);
      EXPECT_EQ(got.data, "");
      EXPECT_EQ(got.error, c.read_error);
    }
    auto after = (*source)->open_next();
    ASSERT_TRUE(after);
    EXPECT_EQ(drain(**source, 100).data, "after");
  }
}

TEST(SourcePrefetcher, StopsInEveryState) {
  // Five files of five blocks each: far more than the blocks read ahead.
  std::vector<std::string> contents;
  for (std::size_t i = 0; i < 5; ++i) contents.push_back(noise(5 * BLOCK, 20 + i));
  // Holds a reference to the pointer and not to the prefetcher, so that a case can destroy the
  // prefetcher itself.
  struct Run {
    ScriptedFiles& scripted;
    std::unique_ptr<SourcePrefetcher>& source;
  };
  struct Case {
    const char* what;
    bool held = false;  // reads wait for the test from the start
    bool second_fails = false;
    std::function<void(Run&)> before_stop;
  };
  // Takes at most 10 bytes, so the consumer is left in the middle of its first block. The read may
  // return fewer, so only those returned are compared.
  auto read_start = [&](SourcePrefetcher& source) {
    ASSERT_TRUE(source.open_next());
    std::array<std::byte, 10> piece;
    auto n = source.read(piece);
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(piece.data()), *n),
              contents[0].substr(0, *n));
  };
  const Case cases[] = {
      {"before the first file", false, false, [](Run&) {}},
      {"while the reader waits for a free block", false, false,
       [](Run& r) {
         ASSERT_TRUE(r.scripted.wait_until_read(BLOCKS * BLOCK));
         // Every block is full and none is free: the reader can go no further.
         EXPECT_EQ(r.scripted.bytes_read(), BLOCKS * BLOCK);
       }},
      {"while the consumer holds a block in the middle of a file", false, false,
       [&](Run& r) {
         read_start(*r.source);
         ASSERT_TRUE(r.scripted.wait_until_read(BLOCKS * BLOCK));
         // Still 192 bytes: a block that is partly consumed is not free yet, so the reader cannot
         // refill it.
         EXPECT_EQ(r.scripted.bytes_read(), BLOCKS * BLOCK);
       }},
      {"while the reader is inside a read", true, false,
       [](Run& r) {
         ASSERT_TRUE(r.scripted.wait_until_held());
         // The stop needs its own thread because the reader is stuck in a read until release; on
         // this thread a reset that waits for the reader would never get to that call. The later
         // reset in the loop then finds an empty pointer and does nothing.
         std::thread stop([&] { r.source.reset(); });
         r.scripted.release();
         stop.join();
       }},
      {"after the consumer waited for data", true, false,
       [&](Run& r) {
         // The consumer blocks on data that the hold keeps back, so another thread has to let the
         // reader go. It waits until the reader is held first, so the data cannot have been there
         // early.
         std::thread let_go([&] {
           EXPECT_TRUE(r.scripted.wait_until_held());
           r.scripted.release();
         });
         read_start(*r.source);
         let_go.join();
       }},
      {"after a read error", false, true,
       [&](Run& r) {
         ASSERT_TRUE(r.source->open_next());
         EXPECT_EQ(drain(*r.source, 100).data, contents[0]);
         ASSERT_TRUE(r.source->open_next());
         EXPECT_TRUE(drain(*r.source, 100).error);
       }},
      {"after the last file", false, false,
       [&](Run& r) {
         for (const auto& bytes : contents) {
           ASSERT_TRUE(r.source->open_next());
           EXPECT_TRUE(drain(*r.source, 100).data == bytes);
         }
         EXPECT_FALSE(r.source->open_next());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedFiles scripted;
    std::vector<ScannedFile> files;
    for (std::size_t i = 0; i < contents.size(); ++i) {
      ScriptedFiles::Script script{contents[i]};
      if (c.second_fails && i == 1) script.fail_at = BLOCK;
      files.push_back(scripted.add(std::move(script)));
    }
    // Set before create, since the reader may start at once.
    if (c.held) scripted.hold();
    auto source = SourcePrefetcher::create(files, BLOCK, BLOCKS, scripted.opener());
    ASSERT_TRUE(source);
    Run run{scripted, *source};
    c.before_stop(run);
    scripted.release();  // a case that failed early must not leave the reader held
    // Destroying the prefetcher must end its reader and close its files before this returns, so
    // the count can be checked right after it.
    source->reset();
    EXPECT_EQ(scripted.open_files(), 0) << "a file stayed open after the stop";
  }
}

}  // namespace
}  // namespace ivra
