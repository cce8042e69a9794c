/*
 * Checks percent encoding on its own and then the send_feedback command, whose mailto link carries
 * the encoded subject and body. The command runs through a Dispatcher with a fake shell, which
 * records the link in its opened list, so the test can compare the exact text.
 */
#include "core/preferences/feedback.hpp"

#include <gtest/gtest.h>

#include "core/commands.hpp"
#include "platform/fake/fake_platform.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

namespace ivra {
namespace {

TEST(Feedback, PercentEncodeTable) {
  struct Case {
    const char* text;
    const char* encoded;
  };
  // Encoding goes byte by byte over UTF-8, so the two bytes C3 A9 of one accented letter become
  // %C3%A9. A space becomes %20 and not a plus sign, and a literal plus becomes %2B.
  const Case cases[] = {
      {"", ""},
      {"AZaz09", "AZaz09"},
      {"~-._", "~-._"},
      {"a b", "a%20b"},
      {"\n\r\t", "%0A%0D%09"},
      {"\xC3\xA9", "%C3%A9"},
      {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},
      {"+&=?#%/", "%2B%26%3D%3F%23%25%2F"},
      {"@:;,!*'()\"<>\\", "%40%3A%3B%2C%21%2A%27%28%29%22%3C%3E%5C"},
      {"\x7f", "%7F"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode(c.text), c.encoded) << c.text;
  // The length is given explicitly because a C string would end at the zero byte and test empty
  // input instead.
  EXPECT_EQ(percent_encode(std::string_view("\0", 1)), "%00");
}

TEST(Feedback, SendFeedbackOpensTheMailtoLink) {
  test::TempDir home;
  platform::FakePlatform platform(home.path());
  test::FakeShell shell;
  AppState state(platform, shell);
  Dispatcher d;
  register_preference_commands(d);

  auto a = test::call(d, state, "send_feedback",
                      R"({"subject":"Ivra 0.1 & me","body":"line 1\nline 2"})");
  EXPECT_EQ(a.json_text, "null");
  auto empty = test::call(d, state, "send_feedback", R"({"subject":"","body":""})");
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(shell.opened,
            (std::vector<std::string>{
                "mailto:support@ivra.app?subject=Ivra%200.1%20%26%20me&body=line%201%0Aline%202",
                "mailto:support@ivra.app?subject=&body=",
            }));

  // A shell error comes back as a coded message with its text in detail, while an absent argument
  // is answered with a plain string.
  shell.open_error = "no handler for mailto";
  auto failed = test::call(d, state, "send_feedback", R"({"subject":"s","body":"b"})");
  EXPECT_EQ(failed.json_text, R"({"code":"internal","args":{"detail":"no handler for mailto"}})");
  auto missing = test::call(d, state, "send_feedback", R"({"subject":"s"})");
  EXPECT_EQ(
      missing.json_text,
      R"("invalid args `body` for command `send_feedback`: command send_feedback missing required key body")");
}

}  // namespace
}  // namespace ivra
