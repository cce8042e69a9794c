/*
 * Checks parse_semver and compare_semver: which texts count as a version, how they split into
 * parts, and how two versions rank. The ranking tests go through order(), which parses both texts
 * before comparing them.
 */
#include "shell/updater/semver.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ivra::updater {
namespace {

// An unparsable text is recorded as a failure and then reported as equal, which keeps an empty
// result from being dereferenced.
std::strong_ordering order(const char* a, const char* b) {
  auto x = parse_semver(a);
  auto y = parse_semver(b);
  EXPECT_TRUE(x && y) << a << " / " << b;
  if (!x || !y) return std::strong_ordering::equal;
  return compare_semver(*x, *y);
}

TEST(SemVer, PrecedenceRisesAlongTheChain) {
  // Each entry ranks strictly below the next; every pair is checked both ways.
  const std::vector<const char*> chains[] = {
      {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
       "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"},
      {"0.1.0-beta.8", "0.1.0-beta.9", "0.1.0-beta.10", "0.1.0-beta.100", "0.1.0", "0.1.1", "0.2.0",
       "0.10.0", "1.0.0", "2.0.0", "10.0.0"},
      {"1.0.0-1", "1.0.0-2", "1.0.0-10", "1.0.0-A", "1.0.0-a", "1.0.0-a-b"},
  };
  for (const auto& chain : chains) {
    // Checks all pairs, not just neighbours: the chain of 11 entries gives 55 pairs, each in both
    // directions, which also exposes an order that is not transitive.
    for (std::size_t i = 0; i < chain.size(); ++i) {
      for (std::size_t j = i + 1; j < chain.size(); ++j) {
        EXPECT_EQ(order(chain[i], chain[j]), std::strong_ordering::less)
            << chain[i] << " < " << chain[j];
        EXPECT_EQ(order(chain[j], chain[i]), std::strong_ordering::greater)
            << chain[j] << " > " << chain[i];
      }
    }
  }
}

TEST(SemVer, BuildMetadataDoesNotCount) {
  EXPECT_EQ(order("1.2.3+build.5", "1.2.3"), std::strong_ordering::equal);
  EXPECT_EQ(order("1.2.3-beta.1+a", "1.2.3-beta.1+b"), std::strong_ordering::equal);
  EXPECT_EQ(order("0.1.0-beta.8", "0.1.0-beta.8"), std::strong_ordering::equal);
}

TEST(SemVer, ParsesTheParts) {
  auto v = parse_semver("12.3.45-rc.1.x-y+sha.0a1");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 12u);
  EXPECT_EQ(v->minor, 3u);
  EXPECT_EQ(v->patch, 45u);
  // Dots separate identifiers and hyphens do not, so x-y stays whole.
  EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(v->build, "sha.0a1");
  EXPECT_TRUE(parse_semver("1.0.0-0A.is.legal"));
  EXPECT_TRUE(parse_semver("1.0.0+001"));  // leading zeros are fine in build metadata
}

TEST(SemVer, RefusesWhatIsNotAVersion) {
  // The last text is well formed, but 99999999999999999999 exceeds the largest 64-bit unsigned
  // value, about 1.8e19, and must be refused rather than wrapped.
  for (const char* text : {"", "1", "1.0", "1.0.0.0", "v1.0.0", "01.0.0", "1.00.0", "1.0.0-",
                           "1.0.0-01", "1.0.0-a..b", "1.0.0+", "1.0.0-beta_1", "1..0", " 1.0.0",
                           "1.0.0 ", "-1.0.0", "1.0.0-a+b+c", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace ivra::updater
