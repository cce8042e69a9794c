#include "shell/asset_scope.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace ivra::shell {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// covers/ (allowed folder) with a.png, sub/b.png and a link out; coversx/ beside it shares
// the folder's name as a prefix; outside/secret.png is never allowed.
class AssetScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::canonical(dir.path());
    write_file(root / "covers/a.png", "a");
    write_file(root / "covers/sub/b.png", "b");
    write_file(root / "coversx/c.png", "c");
    write_file(root / "outside/secret.png", "s");
    write_file(root / "single/one.png", "1");
    write_file(root / "single/two.png", "2");
    fs::create_symlink(root / "outside/secret.png", root / "covers/escape.png");
    fs::create_symlink(root / "outside", root / "covers/escape-dir");
    fs::create_symlink(root / "covers/a.png", root / "covers/inner-link.png");
    ASSERT_TRUE(scope.allow_dir(root / "covers"));
    ASSERT_TRUE(scope.allow_file(root / "single/one.png"));
  }
  TempDir dir;
  fs::path root;
  AssetScope scope;
};

TEST_F(AssetScopeTest, ServesAllowedFilesAndFoldersWithEverythingBelow) {
  for (const char* rel : {"covers/a.png", "covers/sub/b.png", "single/one.png"}) {
    auto resolved = scope.resolve(root / rel);
    ASSERT_TRUE(resolved) << rel << ": " << resolved.error();
    EXPECT_EQ(*resolved, root / rel);
  }
  // A link that stays inside the folder is served as its target.
  auto inner = scope.resolve(root / "covers/inner-link.png");
  ASSERT_TRUE(inner);
  EXPECT_EQ(*inner, root / "covers/a.png");
}

TEST_F(AssetScopeTest, RefusesWhatTheScopeDoesNotCover) {
  for (const char* rel : {
           "outside/secret.png",            // never allowed
           "coversx/c.png",                 // shares the folder's name as a prefix only
           "single/two.png",                // beside an allowed single file
           "covers/escape.png",             // a link out of the allowed folder
           "covers/escape-dir/secret.png",  // a folder link out of it
           "covers/sub",                    // a folder is not a file to serve
           "covers/missing.png",            // nothing there
       }) {
    EXPECT_FALSE(scope.resolve(root / rel)) << rel;
  }
  EXPECT_FALSE(scope.resolve("covers/a.png")) << "relative";
  // ".." is resolved before the scope is asked, so it cannot climb out.
  EXPECT_FALSE(scope.resolve(root / "covers/../outside/secret.png"));
}

TEST_F(AssetScopeTest, EntriesAreKeptInCanonicalForm) {
  AssetScope linked;
  fs::create_symlink(root / "outside", root / "via-link");
  ASSERT_TRUE(linked.allow_dir(root / "via-link/"));
  ASSERT_TRUE(linked.allow_file(root / "single/./two.png"));
  // Requests name the real paths; the entries given through a link or a "." still match.
  EXPECT_TRUE(linked.resolve(root / "outside/secret.png"));
  EXPECT_TRUE(linked.resolve(root / "single/two.png"));
  // A folder that does not exist yet is kept and covers its files once they appear.
  ASSERT_TRUE(linked.allow_dir(root / "later"));
  EXPECT_FALSE(linked.resolve(root / "later/x.png"));
  write_file(root / "later/x.png", "x");
  EXPECT_TRUE(linked.resolve(root / "later/x.png"));
  EXPECT_FALSE(linked.allow_dir("relative/folder"));
  EXPECT_FALSE(linked.allow_file("x.png"));
}

TEST(AssetUrlPath, DecodesTheWholeEncodedPath) {
  struct Case {
    const char* url;
    const char* path;  // nullptr: refused
  } cases[] = {
      {"asset://localhost/%2Fhome%2Fme%2Fa%20b.png", "/home/me/a b.png"},
      {"asset://localhost/%2Fhome%2Fme%2Fa.png?x=1#f", "/home/me/a.png"},
      {"asset://localhost//plain/slashes.png", "/plain/slashes.png"},
      {"asset://localhost/%2Fa..b%2F.hidden", "/a..b/.hidden"},
      {"asset://localhost/%2F%C3%A8.png", "/\xC3\xA8.png"},
      {"asset://localhost/%2Fa%2F..%2Fetc%2Fpasswd", nullptr},
      {"asset://localhost/%2Fa%2F.%2Fb", nullptr},
      {"asset://localhost/%2Fa%2F..", nullptr},
      {"asset://localhost/%2F..", nullptr},
      {"asset://localhost/home%2Fme%2Fa.png", nullptr},  // not absolute
      {"asset://localhost/", nullptr},
      {"asset://localhost/%2Fa%00.png", nullptr},
      {"asset://localhost/%2Fa%2", nullptr},
      {"asset://localhost/%2Fa%zz", nullptr},
      {"asset://otherhost/%2Fa.png", nullptr},
      {"ivra://localhost/%2Fa.png", nullptr},
  };
  for (const auto& c : cases) {
    auto path = asset_url_path(c.url);
    if (c.path == nullptr) {
      EXPECT_FALSE(path) << c.url << " gave " << path.value_or("");
    } else {
      ASSERT_TRUE(path) << c.url << ": " << path.error();
      EXPECT_EQ(*path, c.path) << c.url;
    }
  }
}

}  // namespace
}  // namespace ivra::shell
