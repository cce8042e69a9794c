// A game whose folder and files are named in French, Japanese and emoji goes to sleep and wakes
// with every name and byte as it was: the names cross between UTF-8 text (the archive, the
// journal, the requests) and the system's paths at every step.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "operations/ops_fixture.hpp"
#include "platform/file.hpp"

namespace ivra {
namespace {

using test::OpsFixture;

// Every file below `root` by its UTF-8 path relative to it ("/" between the names), as the
// platform lists them, with its bytes; folders as "dir".
std::map<std::string, std::string> tree_of(const Path& root) {
  std::map<std::string, std::string> out;
  std::map<std::string, Path> pending{{"", root}};
  while (!pending.empty()) {
    auto [relative, folder] = *pending.begin();
    pending.erase(pending.begin());
    auto listed = platform::list_directory(folder, [&](const platform::ListedEntry& e) {
      const std::string name =
          relative.empty() ? std::string(e.name) : relative + "/" + std::string(e.name);
      const Path path = folder / path_from_utf8(e.name);
      if (e.type == platform::EntryType::directory) {
        out[name] = "dir";
        pending.emplace(name, path);
      } else {
        out[name] = test::read_file(path);
      }
    });
    EXPECT_TRUE(listed) << path_text(folder);
  }
  return out;
}

struct UnicodeNames : OpsFixture {};

TEST_F(UnicodeNames, SleepAndWakeGiveBackTheSameNamesAndBytes) {
  const std::string dir = "Jeu d\xE2\x80\x99\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";
  const std::map<std::string, std::string> files = {
      {"\xC3\xA9t\xC3\xA9.txt", "summer"},  // été.txt
      {"Sauvegardes/\xC3\x89"
       "cole \xC5\x93uvre.sav",
       std::string(70'000, 'x')},  // École œuvre
      {"\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF/\xE8\xA8\xAD\xE5\xAE\x9A.ini", "[\xE8\xA8\xAD]"},
      {"\xF0\x9F\x8E\xAE/\xF0\x9F\x98\x80 save.dat", std::string("\0\1\2", 3)},  // 🎮/😀 save.dat
  };
  install_game(70, "Jeu", dir, files);
  const Path folder = common() / path_from_utf8(dir);
  const auto before = tree_of(folder);
  ASSERT_EQ(before.size(), files.size() + 3);  // and the three folders
  for (const auto& [name, bytes] : files) EXPECT_EQ(before.at(name), bytes) << name;

  const auto slept = run("sleep_game", sleep_payload(70));
  ASSERT_TRUE(slept.ok) << slept.json_text;
  EXPECT_FALSE(std::filesystem::exists(folder));
  // The archive's list names the files in UTF-8.
  const std::string index = test::read_file(archive() / "70" / "files.json");
  for (const auto& [name, bytes] : files) EXPECT_NE(index.find(name), std::string::npos) << name;

  const auto woke = run("wake_game", "{\"appId\":70}");
  ASSERT_TRUE(woke.ok) << woke.json_text;
  EXPECT_EQ(tree_of(folder), before);
}

}  // namespace
}  // namespace ivra
