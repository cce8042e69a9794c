/*
 * Calls the updater's commands through the bridge as a page would and compares the answers word
 * for word. The fixture registers the services over an updater without an endpoint. Calls with bad
 * arguments have their answer as soon as send returns, while well-formed ones are answered from a
 * worker, through work posted to the view.
 */
#include "shell/update_services.hpp"

#include <gtest/gtest.h>

#include "fake_page_view.hpp"
#include "support/log_capture.hpp"

namespace ivra::shell {
namespace {

using Answer = test::FakePageView::PageAnswer;

struct UpdateServicesTest : test::BridgeFixture {
  UpdateServices updates;
  UpdateServicesTest() {
    // No endpoint, and a file of the test's own to replace: nothing is fetched or replaced.
    updates.updater = updater::Updater(updater::UpdaterSettings{});
    updates.install_target = home / "ivra";
    add_update_services(bridge, state.pools.workers(), updates);
  }

  // The answer of a call whose work runs on a worker.
  std::vector<Answer> answer_from_worker(std::string_view cmd, std::string_view args) {
    // Answers of earlier calls are dropped, so the list returned holds this call's alone. args
    // goes in unquoted and must itself be valid JSON.
    view.calls.clear();
    bridge.receive(PAGE_URI, R"({"id":1,"cmd":")" + std::string(cmd) + R"(","args":)" +
                                 std::string(args) + "}");
    // The wait comes first: until the worker has posted its answer, run_posted has nothing to run.
    EXPECT_TRUE(view.wait_posted());
    view.run_posted();
    return view.answers();
  }
};

TEST_F(UpdateServicesTest, AnInstallationWithoutItsHandleOrChannelIsRefusedAtOnce) {
  struct Case {
    const char* args;
    const char* refusal;
  } cases[] = {
      {R"({"onEvent":3})",
       R"("invalid args `rid` for command `plugin:updater|download_and_install`: command plugin:updater|download_and_install missing required key rid")"},
      {R"({"rid":1})",
       R"("invalid args `onEvent` for command `plugin:updater|download_and_install`: command plugin:updater|download_and_install missing required key onEvent")"},
      {R"({"rid":1,"onEvent":"3"})",
       R"("invalid args `onEvent` for command `plugin:updater|download_and_install`: expected a channel id number")"},
      {R"({"rid":-1,"onEvent":3})",
       R"("invalid args `rid` for command `plugin:updater|download_and_install`: invalid value: integer `-1`, expected u64")"},
  };
  for (const auto& c : cases) {
    view.calls.clear();
    send(1, "plugin:updater|download_and_install", c.args);
    EXPECT_EQ(view.answers(), (std::vector<Answer>{{"1", false, c.refusal}})) << c.args;
  }
}

TEST_F(UpdateServicesTest, TheUpdatersAnswersComeBackFromTheWorkers) {
  ivra::test::LogCapture log;
  EXPECT_EQ(answer_from_worker("plugin:updater|check", "{}"),
            (std::vector<Answer>{{"1", false, R"("no update endpoint is set")"}}));
  // Both arguments are well formed here, so the call gets as far as the worker, where no update is
  // stored under handle 7.
  EXPECT_EQ(answer_from_worker("plugin:updater|download_and_install", R"({"rid":7,"onEvent":3})"),
            (std::vector<Answer>{{"1", false, R"("no update with handle 7")"}}));
  // The channel named by onEvent hears nothing of a call that fails before any download.
  EXPECT_TRUE(view.callbacks().empty());
  // A failed installation is logged in the same words; a failed check is not.
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "[ivra_lib][WARN] the update failed: no update with handle 7"});
}

}  // namespace
}  // namespace ivra::shell
