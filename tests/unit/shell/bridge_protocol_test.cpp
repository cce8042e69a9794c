/*
 * Checks the rules a page's call meets before anything runs: how a JSON message splits into an id,
 * a command name and argument text, which prefixed commands are let through, and when the command
 * line asks for a hidden start. Literals go straight into free functions, so no window, loop or
 * shared state is involved. A refused message falls into one of two groups by whether its id could
 * be read, since an answer can only find its call through that id.
 */
#include "shell/bridge_protocol.hpp"

#include <gtest/gtest.h>

namespace ivra::shell {
namespace {

TEST(BridgeCall, ReadsIdCommandAndArgs) {
  auto call = parse_bridge_call(R"({"id":7,"cmd":"get_history","args":{"limit":30,"x":[1.5]}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 7);
  EXPECT_EQ(call->cmd, "get_history");
  // The arguments are compared as text: they travel on as JSON to be read later, so the nested
  // list and the 1.5 must survive the round trip.
  EXPECT_EQ(call->args_text, R"({"limit":30,"x":[1.5]})");
  // Args left out count as none.
  auto bare = parse_bridge_call(R"({"id":1,"cmd":"app_info"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->args_text, "{}");
  // Large unsigned values pass through unchanged for the command's own range check.
  auto big = parse_bridge_call(R"({"id":2,"cmd":"c","args":{"n":18446744073709551615}})");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->args_text, R"({"n":18446744073709551615})");
}

TEST(BridgeCall, RefusesBrokenCalls) {
  // An id is a whole number from 1 to below 2^53, the range where a JavaScript number holds each
  // integer exactly. So 0, -3, 1.5 and 9007199254740992, which is 2^53, leave the call without a
  // usable id. Once id 4 is read, a bad command or bad arguments can be answered. Arguments may be
  // left out, but null, a list or text in their place is refused.
  struct Case {
    const char* text;
    bool answerable;  // the id can be read, so the refusal is answered
  } cases[] = {
      {"", false},
      {"{", false},
      {"[1,2]", false},
      {R"("text")", false},
      {R"({"cmd":"app_info","args":{}})", false},
      {R"({"id":"1","cmd":"app_info"})", false},
      {R"({"id":1.5,"cmd":"app_info"})", false},
      {R"({"id":0,"cmd":"app_info"})", false},
      {R"({"id":-3,"cmd":"app_info"})", false},
      {R"({"id":9007199254740992,"cmd":"app_info"})", false},
      {R"({"id":18446744073709551615,"cmd":"app_info"})", false},
      {R"({"id":4,"args":{}})", true},
      {R"({"id":4,"cmd":5})", true},
      {R"({"id":4,"cmd":"app_info","args":[]})", true},
      {R"({"id":4,"cmd":"app_info","args":"{}"})", true},
      {R"({"id":4,"cmd":"app_info","args":null})", true},
  };
  for (const auto& c : cases) {
    auto call = parse_bridge_call(c.text);
    // The failure has to be certain before error() is read, so this check ends the test where the
    // ones below let it go on.
    ASSERT_FALSE(call) << c.text;
    EXPECT_EQ(call.error().id.has_value(), c.answerable) << c.text;
    if (c.answerable) {
      EXPECT_EQ(*call.error().id, 4) << c.text;
    }
    EXPECT_FALSE(call.error().text.empty());
  }
}

// What JSON.stringify writes for a string with half a surrogate pair: the call is answered.
TEST(BridgeCall, AnswersACallWithALoneSurrogate) {
  struct Case {
    const char* text;
    bool answerable;
  } cases[] = {
      {R"({"id":5,"cmd":"set_profile","args":{"name":"Ada \ud83c","email":""}})", true},
      {R"({"id":5,"cmd":"set_profile","args":{"name":"\udf2e"}})", true},
      {R"({"id":5,"cmd":"set_profile","args":{"name":"\ud83c\ud83c\udf2e"}})", true},
      {R"({"id":5,"cmd":"set_profile","args":{"\udc00":1}})", true},
      {R"({"id":5,"cmd":"set_profile","args":{"name":"\ud83c\u0041"}})", true},
      // Broken besides: cut short, without an id, with an id that is text.
      {R"({"id":5,"cmd":"set_profile","args":{"name":"\ud83c)", false},
      {R"({"cmd":"set_profile","args":{"name":"\ud83c"}})", false},
      {R"({"id":"5","cmd":"set_profile","args":{"name":"\ud83c"}})", false},
  };
  for (const auto& c : cases) {
    auto call = parse_bridge_call(c.text);
    ASSERT_FALSE(call) << c.text;
    EXPECT_EQ(call.error().id.has_value(), c.answerable) << c.text;
    if (c.answerable) {
      EXPECT_EQ(*call.error().id, 5) << c.text;
      // The refusal names the command, so the parser must recover both id and command from a
      // message whose arguments it cannot accept.
      EXPECT_NE(call.error().text.find("set_profile"), std::string::npos) << call.error().text;
      EXPECT_NE(call.error().text.find("lone UTF-16 surrogate"), std::string::npos);
    }
  }
}

TEST(BridgeCall, KeepsPairedSurrogatesAndEscapedBackslashes) {
  // A pair is one character; "\\ud83c" is a backslash followed by the letters "ud83c".
  auto pair = parse_bridge_call(R"({"id":6,"cmd":"c","args":{"s":"\ud83c\udf2e"}})");
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->args_text, "{\"s\":\"\xF0\x9F\x8C\xAE\"}");
  auto text = parse_bridge_call(R"({"id":7,"cmd":"c","args":{"s":"\\ud83c"}})");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->args_text, R"({"s":"\\ud83c"})");
}

TEST(Capability, AllowsTheListedServiceCommandsOnly) {
  struct Case {
    const char* cmd;
    bool allowed;
  } cases[] = {
      {"plugin:event|listen", true},
      {"plugin:event|unlisten", true},
      {"plugin:dialog|message", true},
      {"plugin:dialog|open", true},
      {"plugin:process|restart", true},
      {"plugin:updater|check", true},
      {"plugin:updater|download_and_install", true},
      {"plugin:notification|notify", true},
      {"plugin:opener|open_url", true},
      {"plugin:window|title", true},
      {"plugin:dialog|save", false},
      {"plugin:dialog|ask", false},
      {"plugin:window|close", false},  // queries only
      {"plugin:window|set_title", false},
      {"plugin:opener|open_path", false},
      {"plugin:fs|read_file", false},
      {"plugin:shell|execute", false},
      {"plugin:autostart|enable", false},
      {"plugin:log|log", false},
      {"plugin:Dialog|message", false},
      {"plugin:dialog|Message", false},
      {"plugin:dialog|", false},
      {"plugin:|message", false},
      {"plugin:dialog|message open", false},
  };
  for (const auto& c : cases) {
    auto key = plugin_key(c.cmd);
    // Each row has the prefixed form, even those with an empty service or command name, so a false
    // below comes from the capability and not from a failed split.
    ASSERT_TRUE(key) << c.cmd;
    EXPECT_EQ(capability_allows(*key), c.allowed) << c.cmd;
  }
}

TEST(Capability, PluginKeysAreOnlyThePrefixedForm) {
  auto key = plugin_key("plugin:event|listen");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->service, "event");
  EXPECT_EQ(key->command, "listen");
  // These lack, in turn, the prefix, the bar, the lower-case spelling of the prefix, and the
  // colon.
  for (const char* cmd : {"app_info", "plugin:event", "Plugin:event|listen", "plugin event|x"}) {
    EXPECT_FALSE(plugin_key(cmd)) << cmd;
  }
}

TEST(StartedHidden, OnlyTheExactSwitchInAnyPosition) {
  struct Case {
    std::vector<const char*> argv;
    bool hidden;
  } cases[] = {
      {{"/usr/bin/ivra"}, false},
      {{"/usr/bin/ivra", "--hidden"}, true},
      {{"/usr/bin/ivra", "--automation", "--hidden"}, true},
      {{"--hidden"}, true},  // the program's own path counts too
      {{"/usr/bin/ivra", "--Hidden"}, false},
      {{"/usr/bin/ivra", "-hidden"}, false},
      {{"/usr/bin/ivra", "--hidden=1"}, false},
      {{"/usr/bin/ivra", " --hidden"}, false},
      {{"/usr/bin/ivra", "--hidden "}, false},
      {{"/usr/bin/ivra", "hidden"}, false},
  };
  for (const auto& c : cases) {
    // The vector's array has no null pointer after its last entry, unlike the argv of main, so the
    // function has to stop at the count it is given.
    EXPECT_EQ(started_hidden(static_cast<int>(c.argv.size()), c.argv.data()), c.hidden)
        << c.argv.back();
  }
}

}  // namespace
}  // namespace ivra::shell
