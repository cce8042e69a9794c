/*
 * Checks evaluate_manifest over manifest texts built in place, with no network involved. The
 * result has two layers: the outer one holds an error for a malformed manifest, and the inner one
 * is empty when the manifest is sound but offers nothing to install. The helper joins the JSON by
 * hand, so the tests can also produce texts that a JSON library would not write, such as objects
 * with repeated names.
 */
#include "shell/updater/manifest.hpp"

#include <gtest/gtest.h>

namespace ivra::updater {
namespace {

// A pre-release, so that the plain 0.1.0 already counts as newer.
constexpr const char* CURRENT_VERSION = "0.1.0-beta.8";
constexpr const char* TARGET_PLATFORM = "linux-x86_64";

// Joins the parts as text without checking them. `extra` goes first and must be empty or end with
// a comma: version 0.2.0 with platforms {} and no extra gives {"version":"0.2.0","platforms":{}}.
std::string manifest(
    const std::string& version, const std::string& platforms,
    const std::string& extra = R"("notes":"Faster sleep","pub_date":"2025-03-01T10:00:00Z",)") {
  return "{" + extra + R"("version":")" + version + R"(","platforms":)" + platforms + "}";
}

// The entries differ in url and signature, so taking the wrong target's entry would show.
const std::string LINUX_PLATFORMS =
    R"({"linux-x86_64":{"url":"https://dl.example/ivra-0.1.0","signature":"c2ln"},)"
    R"("windows-x86_64":{"url":"https://dl.example/ivra.exe","signature":"d2lu"}})";

TEST(Manifest, NewerVersionGivesTheUpdateForThisTarget) {
  // Semantic versions compare numeric parts as numbers: 10 is above 8 here, while a comparison as
  // text would put "10" below "8".
  std::string text = manifest("0.1.0-beta.10", LINUX_PLATFORMS);
  auto result = evaluate_manifest(text, CURRENT_VERSION, TARGET_PLATFORM);
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(*result);
  const UpdateInfo& info = **result;
  EXPECT_EQ(info.current_version, CURRENT_VERSION);
  EXPECT_EQ(info.version, "0.1.0-beta.10");
  EXPECT_EQ(info.date, "2025-03-01T10:00:00Z");
  EXPECT_EQ(info.body, "Faster sleep");
  EXPECT_EQ(info.url, "https://dl.example/ivra-0.1.0");
  EXPECT_EQ(info.signature, "c2ln");
  EXPECT_EQ(info.raw_json, json::Json::parse(text));  // the whole manifest, in its order
}

TEST(Manifest, ALeadingByteOrderMarkIsNoPartOfTheJson) {
  auto result = evaluate_manifest("\xEF\xBB\xBF" + manifest("0.1.0", LINUX_PLATFORMS),
                                  CURRENT_VERSION, TARGET_PLATFORM);
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->version, "0.1.0");
}

TEST(Manifest, NotesAndDateMayBeAbsent) {
  auto result =
      evaluate_manifest(manifest("0.1.0", LINUX_PLATFORMS, ""), CURRENT_VERSION, TARGET_PLATFORM);
  ASSERT_TRUE(result && *result);
  EXPECT_FALSE((*result)->date);
  EXPECT_FALSE((*result)->body);
}

// These manifests are a success with an empty inner value, not an error. 0.0.9 is below even a
// pre-release of 0.1.0, and build metadata such as +r2 has no part in precedence, so beta.8+r2
// ranks equal to beta.8.
TEST(Manifest, NothingNewOrNothingForThisTargetIsNoUpdate) {
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"same version", manifest(CURRENT_VERSION, LINUX_PLATFORMS)},
      {"older pre-release", manifest("0.1.0-beta.7", LINUX_PLATFORMS)},
      {"older release", manifest("0.0.9", LINUX_PLATFORMS)},
      {"same version, other build", manifest("0.1.0-beta.8+r2", LINUX_PLATFORMS)},
      {"newer, other target only",
       manifest("0.2.0", R"({"windows-x86_64":{"url":"https://x/y","signature":"c2ln"}})")},
      {"newer, no platforms at all", manifest("0.2.0", "{}")},
  };
  for (const auto& c : cases) {
    auto result = evaluate_manifest(c.text, CURRENT_VERSION, TARGET_PLATFORM);
    // The message after << is evaluated only when the assertion fails, so error() is not called on
    // a success.
    ASSERT_TRUE(result) << c.what << ": " << result.error();
    EXPECT_FALSE(*result) << c.what;
  }
}

// The 200 brackets of the depth case are all closed, so that text is well-formed JSON and only its
// nesting is refused. In the UTF-8 case 0xC3 opens a two-byte sequence, which 0x28 cannot
// continue.
TEST(Manifest, MalformedManifestsAreErrors) {
  using C = UpdateErrorCode;
  struct Case {
    const char* what;
    std::string text;
    UpdateErrorCode code;
    // The loop compares this for each case, also for those that leave it at its default.
    const char* detail = "";
  } cases[] = {
      {"not JSON", "{\"version\":", C::manifest_not_json},
      {"empty", "", C::manifest_not_json},
      {"an array", "[]", C::manifest_not_object},
      {"no version", R"({"platforms":{}})", C::manifest_no_version},
      {"version not text", R"({"version":1,"platforms":{}})", C::manifest_no_version},
      {"version not semantic", manifest("v0.2.0", LINUX_PLATFORMS), C::manifest_version_invalid,
       "v0.2.0"},
      {"no platforms", R"({"version":"0.2.0"})", C::manifest_no_platforms},
      {"platforms not an object", R"({"version":"0.2.0","platforms":[]})",
       C::manifest_no_platforms},
      {"entry without url", manifest("0.2.0", R"({"linux-x86_64":{"signature":"c2ln"}})"),
       C::manifest_entry_no_url},
      {"entry with empty signature",
       manifest("0.2.0", R"({"linux-x86_64":{"url":"https://x/y","signature":""}})"),
       C::manifest_entry_no_signature},
      {"entry not an object", manifest("0.2.0", R"({"linux-x86_64":"https://x/y"})"),
       C::manifest_entry_not_object},
      {"notes not text", manifest("0.2.0", LINUX_PLATFORMS, R"("notes":5,)"),
       C::manifest_field_not_text, "notes"},
      // Names given twice: another reader would take the other one.
      {"version twice", manifest("0.2.0", LINUX_PLATFORMS, R"("version":"9.0.0",)"),
       C::manifest_field_repeated, "version"},
      {"target entry twice",
       manifest("0.2.0", R"({"linux-x86_64":{"url":"https://x/y","signature":"c2ln"},)"
                         R"("linux-x86_64":{"url":"https://evil/z","signature":"c2ln"}})"),
       C::manifest_field_repeated, "linux-x86_64"},
      {"url twice",
       manifest(
           "0.2.0",
           R"({"linux-x86_64":{"url":"https://x/y","url":"https://evil/z","signature":"c2ln"}})"),
       C::manifest_field_repeated, "url"},
      {"nested beyond the reader's depth",
       manifest("0.2.0", LINUX_PLATFORMS,
                R"("extra":)" + std::string(200, '[') + std::string(200, ']') + ","),
       C::manifest_not_json},
      {"invalid UTF-8", manifest("0.2.0", LINUX_PLATFORMS, "\"notes\":\"\xC3\x28\","),
       C::manifest_not_json},
  };
  for (const auto& c : cases) {
    auto result = evaluate_manifest(c.text, CURRENT_VERSION, TARGET_PLATFORM);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().code, c.code) << c.what << ": " << result.error();
    EXPECT_EQ(result.error().detail, c.detail) << c.what;
    EXPECT_NE(update_error_text(result.error()).find("invalid update manifest"), std::string::npos)
        << c.what;
  }
}

// The manifest is sound here, so the error has to come from the running version, which the text
// must quote.
TEST(Manifest, CurrentVersionMustBeSemantic) {
  auto result = evaluate_manifest(manifest("0.2.0", LINUX_PLATFORMS), "beta", TARGET_PLATFORM);
  ASSERT_FALSE(result);
  EXPECT_NE(update_error_text(result.error()).find("\"beta\""), std::string::npos);
}

}  // namespace
}  // namespace ivra::updater
