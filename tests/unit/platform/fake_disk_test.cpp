// The fake platform's disk: every step is the system's, unless the test's hook fails it, and then
// it fails with EIO and changes nothing.
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.hpp"
#include "support/temp_dir.hpp"

namespace ivra::platform {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

// The code is compared with a portable condition, so it matches by meaning, whatever category the
// platform's error code carries.
bool is_eio(const IoError& e) {
  return e.code == std::errc::io_error;
}

// Each case runs twice, first with its step failing and then with it allowed. The same done check
// must be false after the failure and true after the success, so a check that held from the start
// would be caught by the first run.
TEST(FakeDisk, EachStepFailsWhenToldAndLeavesTheDiskAsItWas) {
  struct Case {
    const char* name;
    DiskStep step;
    const char* asked;  // the path the step is asked with, below the test folder
    std::function<tl::expected<void, IoError>(FakePlatform&, const Path&)> act;
    std::function<bool(const Path&)> done;  // what the step leaves on the disk
  };
  // Reduces a result that carries a value, such as an open file, to the plain success or error
  // that act returns. The error passes through unchanged for the EIO check.
  const auto ok = [](auto r) -> tl::expected<void, IoError> {
    if (!r) return tl::unexpected(r.error());
    return {};
  };
  const std::vector<Case> cases = {
      {"open for writing", DiskStep::open_for_writing, "file",
       [&](FakePlatform& p, const Path& d) {
         // The file starts out holding "old", so a refused open must not have truncated it: done
         // wants it empty and has to be false then.
         return ok(p.open_file(d / "file", File::Mode::write_truncate, {}));
       },
       [](const Path& d) { return read_file(d / "file").empty(); }},
      {"create one folder", DiskStep::create_folder, "new",
       [&](FakePlatform& p, const Path& d) { return ok(p.create_directory(d / "new")); },
       [](const Path& d) { return fs::is_directory(d / "new"); }},
      {"create folders", DiskStep::create_folder, "a/b",
       [&](FakePlatform& p, const Path& d) { return ok(p.create_directories(d / "a/b")); },
       [](const Path& d) { return fs::is_directory(d / "a/b"); }},
      {"remove a file", DiskStep::remove, "file",
       [&](FakePlatform& p, const Path& d) { return ok(p.remove(d / "file")); },
       [](const Path& d) { return !fs::exists(d / "file"); }},
      {"remove a tree", DiskStep::remove, "folder",
       [&](FakePlatform& p, const Path& d) { return p.remove_all(d / "folder"); },
       [](const Path& d) { return !fs::exists(d / "folder"); }},
      {"remove a tree on threads", DiskStep::remove, "folder",
       [&](FakePlatform& p, const Path& d) {
         // An error from the threaded pass is returned at once. Running the sequential removal
         // anyway would replace the result under test with its own.
         auto r = p.remove_tree_parallel(d / "folder", 2, nullptr);
         // What the threads leave, the sequential removal takes, as the core does.
         return r ? p.remove_all(d / "folder") : r;
       },
       [](const Path& d) { return !fs::exists(d / "folder"); }},
      {"rename", DiskStep::rename, "file",
       [&](FakePlatform& p, const Path& d) { return p.rename_replacing(d / "file", d / "moved"); },
       [](const Path& d) { return !fs::exists(d / "file") && read_file(d / "moved") == "old"; }},
      {"set the time", DiskStep::set_time, "file",
       [&](FakePlatform& p, const Path& d) {
         // One second after the Unix epoch, a time that the freshly written fixture files do not
         // have.
         return p.set_modified_unix_nanos(d / "file", 1'000'000'000);
       },
       [](const Path& d) {
         return fs::last_write_time(d / "file") !=
                fs::last_write_time(d / "folder/inner");  // the fixture's files share a time
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each run builds its own folder and fake, so nothing left by the failing run can make the
    // succeeding one pass.
    for (const bool fails : {true, false}) {
      TempDir dir;
      write_file(dir / "file", "old");
      write_file(dir / "folder/inner", "x");
      // The two files are written one after the other and their times could differ. Without this
      // line "set the time" could look done before the step has run.
      fs::last_write_time(dir / "folder/inner", fs::last_write_time(dir / "file"));
      FakePlatform fake(dir / "home");
      std::vector<std::pair<DiskStep, Path>> asked;
      // Set only once the fixture is written and the fake is built, so that the first recorded
      // question comes from the act itself.
      fake.disk_fails = [&](DiskStep step, const Path& path) {
        asked.emplace_back(step, path);
        return fails && step == c.step;
      };
      auto r = c.act(fake, dir.path());
      ASSERT_FALSE(asked.empty());
      // Only the first question is compared, as one act may ask more than once. "remove a tree"
      // must begin with the folder itself, and "create folders" with the whole path "a/b".
      EXPECT_EQ(asked.front(), (std::pair{c.step, dir / c.asked}));
      if (fails) {
        ASSERT_FALSE(r);
        EXPECT_TRUE(is_eio(r.error())) << r.error().text;
        EXPECT_FALSE(c.done(dir.path()));
        // For the tree removals this shows that nothing inside the folder went before the refusal.
        EXPECT_EQ(read_file(dir / "folder/inner"), "x");
      } else {
        ASSERT_TRUE(r) << r.error().text;
        EXPECT_TRUE(c.done(dir.path()));
      }
    }
  }
}

// The hook chooses by step and path together: writes fail for b only and flushes for a only. Each
// file thus has one step that works and one that fails, which shows that the question carries the
// path the file was opened with.
TEST(FakeDisk, AnOpenFileIsAskedByItsPathForEachWriteAndFlush) {
  TempDir dir;
  FakePlatform fake(dir / "home");
  std::vector<std::pair<DiskStep, Path>> asked;
  fake.disk_fails = [&](DiskStep step, const Path& path) {
    asked.emplace_back(step, path);
    return (step == DiskStep::write && path == dir / "b") ||
           (step == DiskStep::flush_file && path == dir / "a");
  };
  auto a = fake.open_file(dir / "a", File::Mode::write_new, {});
  auto b = fake.open_file(dir / "b", File::Mode::append, {});
  ASSERT_TRUE(a && b);
  ASSERT_TRUE((*a)->write_all("aa", 2));
  auto synced = (*a)->sync();
  ASSERT_FALSE(synced);
  EXPECT_TRUE(is_eio(synced.error()));
  auto written = (*b)->write_all("bb", 2);
  ASSERT_FALSE(written);
  EXPECT_TRUE(is_eio(written.error()));
  // The refused write does not spoil the open file: its flush is asked separately and succeeds.
  ASSERT_TRUE((*b)->sync());
  ASSERT_TRUE((*a)->close() && (*b)->close());
  EXPECT_EQ(read_file(dir / "a"), "aa");
  // Opening created the file, and the refused write put no bytes in it.
  EXPECT_EQ(read_file(dir / "b"), "");

  // A file opened for reading is no write: only its flush would be asked.
  auto read = fake.open_file(dir / "a", File::Mode::read, {});
  ASSERT_TRUE(read);
  char bytes[2];
  EXPECT_EQ((*read)->read_full(bytes, 2), std::size_t{2});
  // The full list in call order. Refused steps appear too, because the hook records before it
  // answers, while closing and reading leave no entry.
  const std::vector<std::pair<DiskStep, Path>> expected = {
      {DiskStep::open_for_writing, dir / "a"},
      {DiskStep::open_for_writing, dir / "b"},
      {DiskStep::write, dir / "a"},
      {DiskStep::flush_file, dir / "a"},
      {DiskStep::write, dir / "b"},
      {DiskStep::flush_file, dir / "b"},
  };
  EXPECT_EQ(asked, expected);
}

TEST(FakeDisk, AVolumeFlushCoversWhatTheSystemsDoesUnlessWithheldAndFailsByItsFolder) {
  TempDir dir;
  FakePlatform fake(dir / "home");
  auto system = VolumeFlush::open(dir.path());
  ASSERT_TRUE(system);
  auto as_is = fake.open_volume_flush(dir.path());
  ASSERT_TRUE(as_is);
  // Compared with the system's own answer, so the test assumes neither yes nor no for the disk it
  // runs on.
  EXPECT_EQ((*as_is)->covers_writes(), (*system)->covers_writes());

  fake.no_volume_flush = true;
  auto withheld = fake.open_volume_flush(dir.path());
  ASSERT_TRUE(withheld);
  EXPECT_FALSE((*withheld)->covers_writes());

  // The hook is set after the flush object was opened, so the object has to consult it at the time
  // of the flush.
  fake.disk_fails = [&](DiskStep step, const Path& path) {
    return step == DiskStep::flush_volume && path == dir.path();
  };
  auto flushed = (*withheld)->flush();
  ASSERT_FALSE(flushed);
  EXPECT_TRUE(is_eio(flushed.error()));
  // Flushing the same folder as a directory still succeeds, so it is not asked as a volume flush.
  auto folder = fake.sync_directory(dir.path());
  ASSERT_TRUE(folder);
  // The same object flushes once the hook is gone: an earlier failure is not remembered.
  fake.disk_fails = nullptr;
  EXPECT_TRUE((*withheld)->flush());
}

}  // namespace
}  // namespace ivra::platform
