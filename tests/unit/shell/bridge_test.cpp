/*
 * Drives a bridge from the page's side: a JSON message goes in through receive, is routed to a
 * core command or a registered service, and its answer comes out as a page function call recorded
 * by the fake view. Answers and events wait in the view's queue until run_posted plays the main
 * loop, which lets a test put a page reload or a second thread between sending and delivery.
 * Subscriptions, replies and channels all belong to the page that made them. Tests therefore clear
 * the recorded calls, act, run the queue and then compare.
 */
#include "shell/bridge.hpp"

#include <atomic>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "fake_page_view.hpp"

namespace ivra::shell {
namespace {

using Answer = test::FakePageView::PageAnswer;

struct BridgeTest : test::BridgeFixture {
  // Atomic because command handlers may in general run away from the test's thread; it counts
  // handler entries, including those that go on to refuse their arguments.
  std::atomic<int> echoed{0};
  std::vector<std::string> served;  // what the test service saw: its cmd and a member
  std::optional<Reply> held;        // the answer a test service keeps for later

  BridgeTest() {
    // Handlers capture the fixture, so what they saw can be checked afterwards. This one hands
    // back its value as JSON, while the async one returns a plain JSON string.
    dispatcher.add(
        {"echo", CommandKind::sync, [this](AppState&, const Args& args) -> CommandResult {
           ++echoed;
           auto value = args.value("value");
           if (!value) return tl::unexpected(value.error());
           return (*value)->to_json();
         }});
    dispatcher.add(
        {"echo_later", CommandKind::async, [](AppState&, const Args& args) -> CommandResult {
           auto value = args.text("value");
           if (!value) return tl::unexpected(value.error());
           return *value;
         }});
    bridge.add_service("process|restart", [this](const ServiceCall& call) {
      auto name = call.args.text("name");
      // A missing name is recorded as the error's JSON instead of being dropped, so a service that
      // got the wrong arguments shows up in the comparison.
      served.push_back(std::string(call.cmd) + " " + (name ? *name : name.error().value.dump()));
      call.reply({true, "\"served\""});
    });
    // Stores the reply without calling it, so the call stays open until the test answers it,
    // perhaps after a reload.
    bridge.add_service("updater|check", [this](const ServiceCall& call) { held = call.reply; });
  }
};

TEST_F(BridgeTest, RoutesEachCallToItsServiceOrTheCore) {
  struct Case {
    const char* message;
    Answer answer;
  } cases[] = {
      {R"({"id":1,"cmd":"echo","args":{"value":{"a":[1,"x"]}}})", {"1", true, R"({"a":[1,"x"]})"}},
      {R"({"id":2,"cmd":"echo","args":{}})",
       {"2", false,
        R"("invalid args `value` for command `echo`: command echo missing required key value")"}},
      {R"({"id":3,"cmd":"nope"})", {"3", false, R"("Command nope not found")"}},
      // Core names are matched exactly: a plugin key is never one.
      {R"({"id":4,"cmd":"plugin:echo|echo"})",
       {"4", false,
        R"("plugin:echo|echo not allowed: the window's capability does not grant it")"}},
      {R"({"id":5,"cmd":"plugin:fs|read_file","args":{"path":"/etc/passwd"}})",
       {"5", false,
        R"("plugin:fs|read_file not allowed: the window's capability does not grant it")"}},
      // Allowed by the capability, but no service serves it.
      {R"({"id":6,"cmd":"plugin:window|title"})",
       {"6", false, R"("Command plugin:window|title not found")"}},
      {R"({"id":7,"cmd":"plugin:process|restart","args":{"name":"x"}})",
       {"7", true, R"("served")"}},
      {R"({"id":8,"cmd":"echo","args":[]})",
       {"8", false, R"("invalid IPC call: the arguments of echo are not a JSON object")"}},
      {R"({"id":9,"cmd":"echo","args":{"value":"\ud83c"}})",
       {"9", false,
        R"("invalid IPC call: the arguments of echo hold text with a lone UTF-16 surrogate, which is not valid Unicode")"}},
  };
  for (const auto& c : cases) {
    // Emptied for each case, so the comparison also catches a second answer to the same message.
    view.calls.clear();
    bridge.receive(PAGE_URI, c.message);
    view.run_posted();
    EXPECT_EQ(view.answers(), std::vector<Answer>{c.answer}) << c.message;
  }
  // Only calls 1 and 2 entered the handler: it counts before it reads its arguments, so the
  // missing value still counts. Calls 8 and 9 name the same command but are refused before
  // dispatch.
  EXPECT_EQ(echoed, 2);
  EXPECT_EQ(served, std::vector<std::string>{"plugin:process|restart x"});
}

TEST_F(BridgeTest, DropsCallsFromElsewhereAndCallsWithoutAnId) {
  const std::string echo = R"({"id":1,"cmd":"echo","args":{"value":1}})";
  for (const char* uri : {"", "about:blank", "https://example.com/", "ivra://localhostx/",
                          "ivra://other/", "asset://localhost/x"}) {
    bridge.receive(uri, echo);
  }
  for (const char* message : {"", "not json", R"({"cmd":"echo"})", R"({"id":0,"cmd":"echo"})",
                              R"({"cmd":"echo","args":{"value":"\ud83c"}})"}) {
    bridge.receive(PAGE_URI, message);
  }
  view.run_posted();
  // Not even a refusal goes out: a foreign sender gets no answer, and a message without a usable
  // id has nothing to address one to.
  EXPECT_TRUE(view.calls.empty());
  EXPECT_EQ(echoed, 0);
}

TEST_F(BridgeTest, AnAsyncCommandIsAnsweredFromItsWorkerOnTheMainLoop) {
  bridge.receive(PAGE_URI, R"({"id":4,"cmd":"echo_later","args":{"value":"done"}})");
  // The worker posts its answer at a time of its own, so the queue must be seen non-empty before
  // it is run; running it at once could find nothing.
  ASSERT_TRUE(view.wait_posted());
  view.run_posted();
  EXPECT_EQ(view.answers(), (std::vector<Answer>{{"4", true, R"("done")"}}));
}

TEST_F(BridgeTest, ACallIsAnsweredOnce) {
  send(1, "plugin:updater|check");
  ASSERT_TRUE(held);
  (*held)({true, "1"});
  // Copies of a reply share the fact that it was used: the first answer, "1", wins, and neither
  // the copy nor the original can send another.
  Reply copy = *held;
  copy({true, "2"});
  (*held)({false, "3"});
  view.run_posted();
  EXPECT_EQ(view.answers(), (std::vector<Answer>{{"1", true, "1"}}));
}

TEST_F(BridgeTest, EventsReachTheirSubscribersOnly) {
  send(1, "plugin:event|listen", R"({"event":"progress","target":{"kind":"Any"},"handler":3})");
  send(2, "plugin:event|listen", R"({"event":"progress","handler":4})");
  send(3, "plugin:event|listen", R"({"event":"closing","handler":5})");
  // The answer to a listen is the subscription's id, counted up from 1, and not the page's handler
  // number. Below, handler 3 is called with id 1, handler 4 with id 2 and handler 5 with id 3.
  EXPECT_EQ(view.answers(),
            (std::vector<Answer>{{"1", true, "1"}, {"2", true, "2"}, {"3", true, "3"}}));

  view.calls.clear();
  bridge.emit("progress", json::Json{{"done", 1}});
  bridge.emit("nobody-listens", nullptr);
  bridge.emit("closing", nullptr);
  view.run_posted();
  using Callback = std::pair<std::string, std::string>;
  EXPECT_EQ(view.callbacks(),
            (std::vector<Callback>{{"3", R"({"event":"progress","id":1,"payload":{"done":1}})"},
                                   {"4", R"({"event":"progress","id":2,"payload":{"done":1}})"},
                                   {"5", R"({"event":"closing","id":3,"payload":null})"}}));

  // An unlisten names the event and its id: a wrong name ends nothing.
  send(4, "plugin:event|unlisten", R"({"event":"closing","eventId":1})");
  // Call 4 paired id 1 with "closing", though id 1 listens to "progress", so it ended nothing.
  // This one matches and removes handler 3, which leaves handler 4 alone for the next event.
  send(5, "plugin:event|unlisten", R"({"event":"progress","eventId":1})");
  view.calls.clear();
  bridge.emit("progress", 7);
  view.run_posted();
  EXPECT_EQ(view.callbacks(),
            (std::vector<Callback>{{"4", R"({"event":"progress","id":2,"payload":7})"}}));
}

TEST_F(BridgeTest, RefusesSubscriptionsWithoutAnEventOrAHandler) {
  struct Case {
    const char* cmd;
    const char* args;
    const char* refusal;
  } cases[] = {
      {"plugin:event|listen", R"({"handler":3})",
       R"("invalid args `event` for command `plugin:event|listen`: command plugin:event|listen missing required key event")"},
      {"plugin:event|listen", R"({"event":"x"})",
       R"("invalid args `handler` for command `plugin:event|listen`: command plugin:event|listen missing required key handler")"},
      {"plugin:event|listen", R"({"event":"x","handler":"3"})",
       R"("invalid args `handler` for command `plugin:event|listen`: expected a callback id number")"},
      {"plugin:event|listen", R"({"event":7,"handler":3})",
       R"("invalid args `event` for command `plugin:event|listen`: invalid type: integer `7`, expected a string")"},
      {"plugin:event|unlisten", R"({"event":"x","eventId":-1})",
       R"("invalid args `eventId` for command `plugin:event|unlisten`: invalid value: integer `-1`, expected u64")"},
  };
  for (const auto& c : cases) {
    view.calls.clear();
    send(1, c.cmd, c.args);
    EXPECT_EQ(view.answers(), (std::vector<Answer>{{"1", false, c.refusal}})) << c.args;
  }
  // Nothing was subscribed by the refused calls.
  view.calls.clear();
  // "x" is the event named by the refused listens that had a readable name, so a subscription
  // stored before its handler was checked would be heard here.
  bridge.emit("x", 1);
  view.run_posted();
  EXPECT_TRUE(view.callbacks().empty());
}

TEST_F(BridgeTest, EventsFromOtherThreadsArriveInOrder) {
  send(1, "plugin:event|listen", R"({"event":"progress","handler":1})");
  view.calls.clear();
  std::thread worker([this] {
    for (int i = 0; i < 50; ++i) bridge.emit("progress", i);
  });
  // Joining first means all 50 events are queued before the loop runs, and the recorded calls are
  // touched by the test's thread alone.
  worker.join();
  view.run_posted();
  const auto got = view.callbacks();
  ASSERT_EQ(got.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(got[std::size_t(i)].second,
              R"({"event":"progress","id":1,"payload":)" + std::to_string(i) + "}");
  }
}

// A reloaded page numbers its calls and callbacks afresh: whatever was meant for the page before
// it must not reach it, however late it comes.
TEST_F(BridgeTest, NothingMeantForAPageReachesTheOneAfterIt) {
  send(1, "plugin:event|listen", R"({"event":"progress","handler":1})");
  send(2, "plugin:updater|check");
  ASSERT_TRUE(held);
  // A copy is needed because the second check call below overwrites the kept reply. The channel
  // made from it stays tied to the page before the reload.
  const Reply old_call = *held;
  const PageChannel old_channel = old_call.channel("9");

  // An answer sent before the reload, but delivered by the loop after it.
  old_call({true, "\"sent before\""});
  bridge.emit("progress", "posted before");
  // The reload falls between posting and delivery, so whether a job still belongs to the current
  // page has to be decided when it runs, not when it is queued.
  bridge.page_committed();
  view.calls.clear();
  view.run_posted();
  EXPECT_TRUE(view.calls.empty());

  // The new page's call 2 gets its own answer, not the old one's; the old channel stays silent
  // while the new page's channel of the same number is heard.
  send(1, "plugin:event|listen", R"({"event":"progress","handler":1})");
  send(2, "plugin:updater|check");
  const Reply new_call = *held;
  old_channel("{\"old\":true}");
  new_call.channel("9")("{\"new\":true}");
  new_call({true, "\"mine\""});
  bridge.emit("progress", "after");
  view.run_posted();
  using Callback = std::pair<std::string, std::string>;
  // The new listen is answered with 2: subscription ids go on counting across pages, although the
  // page's own numbers start again. The single "after" event shows that the first page's
  // subscription ended with it, since both used handler 1.
  EXPECT_EQ(view.answers(), (std::vector<Answer>{{"1", true, "2"}, {"2", true, "\"mine\""}}));
  EXPECT_EQ(view.callbacks(),
            (std::vector<Callback>{{"9", "{\"new\":true}"},
                                   {"1", R"({"event":"progress","id":2,"payload":"after"})"}}));
}

TEST_F(BridgeTest, AnAsyncAnswerForAReloadedPageIsDropped) {
  bridge.receive(PAGE_URI, R"({"id":4,"cmd":"echo_later","args":{"value":"late"}})");
  bridge.page_committed();
  // The worker may finish before or after the reload. Its answer is queued either way and must
  // come to nothing once the loop runs it.
  ASSERT_TRUE(view.wait_posted());
  view.run_posted();
  EXPECT_TRUE(view.calls.empty());
}

}  // namespace
}  // namespace ivra::shell
