#include "shell/start_answers.hpp"

#include <algorithm>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_page_view.hpp"

namespace ivra::shell {
namespace {

using namespace std::chrono_literals;
using PageAnswer = test::FakePageView::PageAnswer;

// The start-up commands as stand-ins that note each call and answer with its name and args; the
// recovery waits until the test lets it answer, and the scan fails.
struct StartAnswersTest : test::BridgeFixture {
  StartAnswers answers;  // after the fixture: outlives the workers that answer it
  std::mutex mutex;
  std::vector<std::string> asked;  // in the order the core ran them
  std::promise<void> recovery_may_answer;
  std::shared_future<void> recovery_gate = recovery_may_answer.get_future().share();

  StartAnswersTest() {
    auto note = [this](std::string_view name, const Args& args) -> CommandResult {
      {
        const std::lock_guard lock(mutex);
        asked.emplace_back(name);
      }
      auto limit = args.u32("limit");
      json::Json out{{"cmd", std::string(name)}};
      if (limit) out["limit"] = *limit;
      return out;
    };
    // app_info runs at once (sync), the others on the workers, as in the program.
    dispatcher.add({"app_info", CommandKind::sync,
                    [note](AppState&, const Args& args) { return note("app_info", args); }});
    for (std::string_view name :
         {"drive_speeds", "get_preferences", "get_archive_drive", "main_drive", "list_sleeping",
          "get_history", "list_archive_drives"}) {
      dispatcher.add({std::string(name), CommandKind::async,
                      [note, name](AppState&, const Args& args) { return note(name, args); }});
    }
    dispatcher.add(
        {"recover_interrupted", CommandKind::async, [this, note](AppState&, const Args& args) {
           recovery_gate.wait();
           return note("recover_interrupted", args);
         }});
    dispatcher.add(
        {"scan_library", CommandKind::async, [note](AppState&, const Args& args) -> CommandResult {
           note("scan_library", args);
           return tl::unexpected(Rejection(Message(Code::steam_not_installed)));
         }});
  }

  std::vector<std::string> asked_now() {
    const std::lock_guard lock(mutex);
    return asked;
  }

  // Waits until every answer is in.
  void wait_complete() {
    std::promise<void> done;
    answers.when_complete([&done] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(20s), std::future_status::ready);
  }
};

TEST_F(StartAnswersTest, AsksTheListsOnlyOnceTheRecoveryHasAnsweredAndHandsAllOutOnce) {
  answers.ask(state, dispatcher);
  for (int i = 0; i < 2000 && asked_now().size() < 3; ++i) std::this_thread::sleep_for(10ms);
  // The recovery has not answered: the lists are not asked, and nothing can be handed out.
  auto first = asked_now();
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (std::vector<std::string>{"app_info", "drive_speeds", "get_preferences"}));
  EXPECT_FALSE(answers.take_all());

  recovery_may_answer.set_value();
  wait_complete();
  const auto order = asked_now();
  ASSERT_EQ(order.size(), 10u);
  EXPECT_EQ(order[3], "recover_interrupted");

  const auto all = answers.take_all();
  ASSERT_TRUE(all);
  auto parsed = json::parse(*all);
  ASSERT_TRUE(parsed) << *all;
  const json::Json page = parsed->to_json();
  ASSERT_EQ(page.size(), 10u);
  for (const auto& call : FIRST_START_CALLS) EXPECT_TRUE(page.contains(call.command));
  EXPECT_EQ(page["get_history"], (json::Json{{"args", {{"limit", 30}}},
                                             {"ok", true},
                                             {"value", {{"cmd", "get_history"}, {"limit", 30}}}}));
  EXPECT_EQ(page["scan_library"]["ok"], false);
  EXPECT_EQ(page["scan_library"]["value"]["code"], "steam_not_installed");

  // Handed out: neither the HTML of a later load nor a call of the page gets them again.
  EXPECT_FALSE(answers.take_all());
  EXPECT_FALSE(answers.join("app_info", "{}", [](Answer) { FAIL() << "answered twice"; }));
}

TEST_F(StartAnswersTest, ThePagesOwnCallsTakeTheAnswersOnceEachWithTheSameArgs) {
  // Before anything is asked, no call is taken: it would wait for an answer nobody asked for.
  EXPECT_FALSE(answers.join("app_info", "{}", [](Answer) {}));
  answers.ask(state, dispatcher);
  // Nor a list before the recovery has answered.
  EXPECT_FALSE(answers.join("scan_library", "{}", [](Answer) {}));

  std::promise<Answer> recovery;
  ASSERT_TRUE(answers.join("recover_interrupted", "{}",
                           [&recovery](Answer a) { recovery.set_value(std::move(a)); }));
  recovery_may_answer.set_value();
  const Answer recovered = recovery.get_future().get();
  EXPECT_TRUE(recovered.ok);
  EXPECT_EQ(recovered.json_text, R"({"cmd":"recover_interrupted"})");
  wait_complete();

  struct Case {
    const char* command;
    const char* args;
    bool taken;
  } cases[] = {
      {"get_history", R"({"limit":5})", false},  // other args: the page asks the core
      {"get_history", R"({"limit":30})", true},
      {"get_history", R"({"limit":30})", false},  // once
      {"scan_library", "{}", true},
      {"list_sleeping_offline", "{}", false},  // no start-up call
      {"recover_interrupted", "{}", false},    // taken above
  };
  for (const auto& c : cases) {
    std::vector<Answer> got;
    EXPECT_EQ(answers.join(c.command, c.args, [&got](Answer a) { got.push_back(std::move(a)); }),
              c.taken)
        << c.command << " " << c.args;
    EXPECT_EQ(got.size(), c.taken ? 1u : 0u) << c.command;
  }
  // One was taken by a call: the HTML can no longer carry them all.
  EXPECT_FALSE(answers.take_all());

  answers.close();
  EXPECT_FALSE(answers.join("main_drive", "{}", [](Answer) {}));
}

TEST_F(StartAnswersTest, AHostWithoutTheCommandsGetsTheRefusalsThePageWouldHaveHad) {
  Dispatcher none;
  answers.ask(state, none);
  bool ready = false;
  answers.when_complete([&ready] { ready = true; });
  EXPECT_TRUE(ready);  // every answer was in at once: told at once
  const auto all = answers.take_all();
  ASSERT_TRUE(all);
  const json::Json page = json::parse(*all)->to_json();
  EXPECT_EQ(page["main_drive"], (json::Json{{"args", json::Json::object()},
                                            {"ok", false},
                                            {"value", "Command main_drive not found"}}));
}

TEST_F(StartAnswersTest, TheBridgeAnswersTheFirstLoadsCallsFromThemAndNotALaterLoads) {
  bridge.use_start_answers(&answers);
  recovery_may_answer.set_value();
  answers.ask(state, dispatcher);
  wait_complete();
  const auto count = [this](std::string_view name) {
    const auto all = asked_now();
    return std::count(all.begin(), all.end(), name);
  };

  bridge.page_committed();  // the first load
  send(1, "main_drive");
  EXPECT_EQ(view.answers(), (std::vector<PageAnswer>{{"1", true, R"({"cmd":"main_drive"})"}}));
  EXPECT_EQ(count("main_drive"), 1);  // the shell's own call only

  bridge.page_committed();  // a reload asks the core afresh
  view.calls.clear();
  bridge.receive(PAGE_URI, R"({"id":1,"cmd":"list_sleeping"})");
  ASSERT_TRUE(view.wait_posted());
  view.run_posted();
  EXPECT_EQ(view.answers(), (std::vector<PageAnswer>{{"1", true, R"({"cmd":"list_sleeping"})"}}));
  EXPECT_EQ(count("list_sleeping"), 2);
}

TEST(ScriptSafeJson, NoTextOfTheAnswersCanEndTheElementAndEachReadsBackTheSame) {
  const std::string texts[] = {
      "</script><script>alert(1)</script>",
      "<!-- a comment -->",
      "Tom & Jerry > Itchy",
      "line\xE2\x80\xA8separator\xE2\x80\xA9paragraph",
      "caf\xC3\xA9 \xF0\x9F\x8E\xAE \xE2\x80\xA7",  // other characters stay as they are
      "",
  };
  for (const std::string& text : texts) {
    const std::string json = json::compact(json::Json{{"name", text}});
    const std::string safe = script_safe_json(json);
    for (std::string_view banned : {"<", ">", "&", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
      EXPECT_EQ(safe.find(banned), std::string::npos) << text;
    }
    auto back = json::parse(safe);
    ASSERT_TRUE(back) << safe;
    EXPECT_EQ(back->to_json()["name"], text);
  }
  EXPECT_EQ(script_safe_json("caf\xC3\xA9 \xE2\x80\xA7"), "caf\xC3\xA9 \xE2\x80\xA7");
}

TEST(WithStartAnswers, PutsThemAtTheEndOfTheHeadOrNowhere) {
  const std::string html =
      "<html><head><title>Ivra</title></head><body><div id=\"root\"></div></body></html>";
  const auto page = with_start_answers(html, R"({"app_info":{"name":"</script>"}})");
  ASSERT_TRUE(page);
  EXPECT_EQ(*page,
            "<html><head><title>Ivra</title><script type=\"application/json\" "
            "id=\"ivra-start-answers\">{\"app_info\":{\"name\":\"\\u003c/script\\u003e\"}}"
            "</script></head><body><div id=\"root\"></div></body></html>");
  EXPECT_FALSE(with_start_answers("<html><body></body></html>", "{}"));
}

}  // namespace
}  // namespace ivra::shell
