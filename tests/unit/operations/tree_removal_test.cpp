// The removal of a game folder by a few threads at once: everything below the folder goes,
// nothing a link points at, and an entry that cannot go fails it as the sequential removal does.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/operations/fs_steps.hpp"
#include "platform/file.hpp"
#include "support/loop_volume.hpp"
#include "support/system_disk.hpp"
#include "support/temp_dir.hpp"

namespace ivra {
namespace {

using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

// Entries below `root`, links not followed, `root` itself not counted.
std::size_t count_entries(const fs::path& root) {
  std::size_t n = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) ++n;
  return n;
}

// A game's shape: a few top folders, one of them holding many folders of files, one deep chain.
void lay_out_game(const fs::path& game) {
  for (int d = 0; d < 30; ++d) {
    for (int f = 0; f < 12; ++f) {
      write_file(game / "bin" / std::to_string(d) / ("f" + std::to_string(f)), "x");
    }
  }
  write_file(game / "data/pack.vpk", std::string(100000, 'p'));
  fs::path deep = game / "deep";
  for (int i = 0; i < 9; ++i) deep /= "d" + std::to_string(i);
  write_file(deep / "leaf", "leaf");
  fs::create_directories(game / "empty/one/two");
  write_file(game / "top.txt", "top");
}

TEST(TreeRemoval, RemovesEveryShapeAndNeverFollowsALink) {
  struct Case {
    const char* name;
    // Lays out what is removed below `dir`, and what must outlast it in `outside`; answers the
    // path given to the removal.
    std::function<fs::path(const fs::path& dir, const fs::path& outside)> lay_out;
    unsigned workers;
  };
  const std::vector<Case> cases = {
      {"a game, eight workers",
       [](const fs::path& dir, const fs::path&) {
         lay_out_game(dir / "game");
         return dir / "game";
       },
       8},
      {"a game, one worker",
       [](const fs::path& dir, const fs::path&) {
         lay_out_game(dir / "game");
         return dir / "game";
       },
       1},
      {"links inside, to folders and files outside, and dangling",
       [](const fs::path& dir, const fs::path& outside) {
         lay_out_game(dir / "game");
         fs::create_directory_symlink(outside, dir / "game/bin/3/to_folder");
         fs::create_directory_symlink(outside, dir / "game/to_folder");
         fs::create_symlink(outside / "kept.txt", dir / "game/deep/to_file");
         fs::create_symlink(dir / "nowhere", dir / "game/dangling");
         return dir / "game";
       },
       8},
      {"the folder itself a link",
       [](const fs::path& dir, const fs::path& outside) {
         fs::create_directory_symlink(outside, dir / "game");
         return dir / "game";
       },
       8},
      {"a file",
       [](const fs::path& dir, const fs::path&) {
         write_file(dir / "game", "just a file");
         return dir / "game";
       },
       8},
      {"nothing there", [](const fs::path& dir, const fs::path&) { return dir / "game"; }, 8},
      {"a folder of many levels within only one sub-folder",
       [](const fs::path& dir, const fs::path&) {
         fs::path p = dir / "game";
         for (int i = 0; i < 6; ++i) p /= "only";
         for (int f = 0; f < 50; ++f) write_file(p / ("f" + std::to_string(f)), "x");
         return dir / "game";
       },
       8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TempDir outside;
    write_file(outside / "kept.txt", "kept");
    write_file(outside / "sub/kept2.txt", "kept2");
    const fs::path target = c.lay_out(dir.path(), outside.path());
    const std::size_t entries =
        fs::exists(fs::symlink_status(target)) && fs::is_directory(fs::symlink_status(target))
            ? count_entries(target)
            : 0;
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::uint64_t> told;
    bool told_elsewhere = false;
    auto r = platform::remove_tree_parallel(target, c.workers, [&](std::uint64_t n) {
      told_elsewhere |= std::this_thread::get_id() != caller;
      told.push_back(n);
    });
    ASSERT_TRUE(r) << r.error().code.message();
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_EQ(test::read_file(outside / "kept.txt"), "kept");
    EXPECT_EQ(test::read_file(outside / "sub/kept2.txt"), "kept2");
    EXPECT_FALSE(told_elsewhere);
    for (std::size_t i = 0; i < told.size(); ++i) {
      EXPECT_LE(told[i], entries + 1);
      if (i > 0) {
        EXPECT_GE(told[i], told[i - 1]);
      }
    }
  }
}

TEST(TreeRemoval, AFolderDeeperThanTheThreadsGoIsFinishedByTheSequentialRemoval) {
  TempDir dir;
  fs::path p = dir / "game";
  for (int i = 0; i < 140; ++i) p /= "d";
  write_file(p / "leaf", "leaf");
  write_file(dir / "game/side/file", "x");
  // The threads leave the deepest levels and say so; the operations' removal finishes them.
  EXPECT_FALSE(platform::remove_tree_parallel(dir / "game", 8));
  EXPECT_FALSE(fs::exists(dir / "game/side"));
  ASSERT_TRUE(fs::exists(dir / "game"));
  EXPECT_TRUE(remove_tree_in_parallel(test::disk(), dir / "game", nullptr));
  EXPECT_FALSE(fs::exists(dir / "game"));
}

TEST(TreeRemoval, AnEntryThatCannotGoFailsAsTheSequentialRemovalDoesAndTheRestGoes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount";
  TempDir dir;
  lay_out_game(dir / "game");
  lay_out_game(dir / "same");
  const test::TmpfsMount mount(dir / "game/bin/7");  // a mount point cannot be removed
  const test::TmpfsMount same_mount(dir / "same/bin/7");
  ASSERT_TRUE(mount.mounted() && same_mount.mounted());
  write_file(dir / "game/bin/7/inside", "x");

  auto parallel = remove_tree_in_parallel(test::disk(), dir / "game", nullptr);
  auto sequential = remove_tree(test::disk(), dir / "same");
  ASSERT_FALSE(parallel);
  ASSERT_FALSE(sequential);
  EXPECT_EQ(parallel.error().code, sequential.error().code);
  EXPECT_EQ(parallel.error().code, std::errc::device_or_resource_busy);
  // Everything else is gone: the mount point and the folders above it are what is left.
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(dir / "game")) {
    left.push_back(e.path().lexically_relative(dir / "game").string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"bin", "bin/7"}));
}

}  // namespace
}  // namespace ivra
