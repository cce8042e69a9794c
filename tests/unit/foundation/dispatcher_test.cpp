/*
 * Checks how a command call travels from its name and JSON payload to an answer, and the locking
 * and thread pools that commands rely on. A fixture registers small commands that echo their
 * arguments beside the application's own, then sends payloads through the dispatcher and compares
 * the JSON text exactly. Errors come in two shapes: a bad argument rejects with a plain string,
 * while a message from a command's body rejects with an object of code and arguments. The last
 * tests use the busy guard and the pools directly.
 */
#include "core/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/app_commands.hpp"
#include "core/commands.hpp"
#include "platform/fake/fake_platform.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

namespace ivra {
namespace {

using test::call;

struct DispatcherTest : ::testing::Test {
  test::TempDir home;
  platform::FakePlatform platform{home.path()};
  test::FakeShell shell;
  AppState state{platform, shell};
  Dispatcher d;
  // Counts the bodies that got past their arguments. It is atomic because async commands may run
  // on other threads.
  std::atomic<int> body_runs{0};

  DispatcherTest() {
    register_app_commands(d);
    // A command of each argument type, sync and async, echoing what it read.
    d.add({"echo_sync", CommandKind::sync, [this](AppState&, const Args& a) -> CommandResult {
             // Arguments are read one at a time and the first failure is returned at once, so the
             // order of the reads decides which error a payload with several mistakes gets.
             auto id = a.u32("appId");
             if (!id) return tl::unexpected(id.error());
             auto lib = a.text("library");
             if (!lib) return tl::unexpected(lib.error());
             auto size = a.u64("sizeBytes");
             if (!size) return tl::unexpected(size.error());
             // Reached only when all three arguments were read, so the count stays at 0 after any
             // rejection.
             ++body_runs;
             return json::Json::array({*id, *lib, *size});
           }});
    d.add({"echo_async", CommandKind::async, [this](AppState&, const Args& a) -> CommandResult {
             auto limit = a.u32("limit");
             if (!limit) return tl::unexpected(limit.error());
             ++body_runs;
             return json::Json(*limit);
           }});
    d.add({"fails", CommandKind::async, [](AppState&, const Args&) -> CommandResult {
             return tl::unexpected(Message(Code::busy));
           }});
  }
};

TEST_F(DispatcherTest, AnswersWithCompactJson) {
#ifdef _WIN32
  EXPECT_EQ(call(d, state, "app_info").json_text,
            R"({"version":"0.1.0-beta.8","os":"windows x86_64"})");
#else
  EXPECT_EQ(call(d, state, "app_info").json_text,
            R"({"version":"0.1.0-beta.8","os":"linux x86_64"})");
#endif
  // The size is the largest 64-bit unsigned value, which would lose digits if it passed through a
  // double. The extra key busy is not read by the command and does no harm.
  auto a = call(d, state, "echo_sync",
                R"({"appId":570,"library":"/games","sizeBytes":18446744073709551615,"busy":1})");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.json_text, R"([570,"/games",18446744073709551615])");
  auto b = call(d, state, "echo_async", R"({"limit":30})");
  EXPECT_TRUE(b.ok);
  EXPECT_EQ(b.json_text, "30");
}

TEST_F(DispatcherTest, BodyMessagesRejectAsObjects) {
  auto a = call(d, state, "fails");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json_text, R"({"code":"busy","args":{}})");
}

TEST_F(DispatcherTest, UnknownNamesAreNotHandled) {
  // Names are matched by exact case, so App_Info is not app_info. An unknown name returns false
  // without calling the callback; the caller then answers with not_found.
  Invoke invoke{"App_Info", "{}", false, [](Answer) { FAIL() << "must not answer"; }};
  EXPECT_FALSE(d.dispatch_command(state, invoke));
  EXPECT_EQ(Dispatcher::not_found("App_Info").json_text, R"("Command App_Info not found")");
}

TEST_F(DispatcherTest, ArgumentRejections) {
  struct Case {
    const char* command;
    const char* payload;
    const char* rejection;
  };
  // The texts tell apart a wrong type, a value out of range and a missing key. 4294967296 is 2^32,
  // one above the largest u32, so its value is invalid, whereas 1.5 has the wrong type. An array
  // has no keys, so its argument counts as missing.
  const Case cases[] = {
      {"echo_async", R"({"limit":-1})",
       "invalid args `limit` for command `echo_async`: invalid value: integer `-1`, expected u32"},
      {"echo_async", R"({"limit":1.5})",
       "invalid args `limit` for command `echo_async`: invalid type: floating point `1.5`, "
       "expected u32"},
      {"echo_async", R"({"limit":4294967296})",
       "invalid args `limit` for command `echo_async`: invalid value: integer `4294967296`, "
       "expected u32"},
      {"echo_async", R"({"limit":"30"})",
       "invalid args `limit` for command `echo_async`: invalid type: string \"30\", expected u32"},
      {"echo_async", R"({"limit":null})",
       "invalid args `limit` for command `echo_async`: invalid type: null, expected u32"},
      {"echo_async", R"([30])",
       "invalid args `limit` for command `echo_async`: command echo_async missing required key "
       "limit"},
      {"echo_sync", R"({"app_id":1,"library":"x","sizeBytes":1})",
       "invalid args `appId` for command `echo_sync`: command echo_sync missing required key "
       "appId"},
      {"echo_sync", R"({"appId":1,"library":"x"})",
       "invalid args `sizeBytes` for command `echo_sync`: command echo_sync missing required key "
       "sizeBytes"},
      {"echo_sync", R"({"appId":1,"library":7,"sizeBytes":1})",
       "invalid args `library` for command `echo_sync`: invalid type: integer `7`, expected a "
       "string"},
      {"echo_sync", R"({"appId":1,"library":"x","sizeBytes":-0.0})",
       "invalid args `sizeBytes` for command `echo_sync`: invalid type: floating point `-0.0`, "
       "expected u64"},
  };
  for (const auto& c : cases) {
    auto a = call(d, state, c.command, c.payload);
    EXPECT_FALSE(a.ok) << c.payload;
    // The rejection is itself a JSON string, so the expected text goes through the same quoting
    // before it is compared.
    EXPECT_EQ(a.json_text, json::compact(json::Json(c.rejection))) << c.payload;
  }
  EXPECT_EQ(body_runs.load(), 0) << "no body runs after an argument error";
}

TEST_F(DispatcherTest, BytesPayloadIsRefusedForTheFirstArgument) {
  // Shared between the test and the callback, so the promise lives as long as either needs it, and
  // the callback can be copied, which a promise held by value would prevent.
  auto promise = std::make_shared<std::promise<Answer>>();
  // The third field marks a bytes payload. The refusal comes when the body asks for its first
  // argument, so the command still counts as handled and dispatch returns true.
  Invoke invoke{"echo_async", "", true, [promise](Answer a) { promise->set_value(a); }};
  ASSERT_TRUE(d.dispatch_command(state, invoke));
  EXPECT_EQ(promise->get_future().get().json_text,
            json::compact(json::Json("invalid args `limit` for command `echo_async`: command "
                                     "echo_async expected a value for key limit but the IPC call "
                                     "used a bytes payload")));
}

TEST_F(DispatcherTest, CancelOperationSetsTheSharedFlag) {
  // The flag belongs to the state that all commands share, so a long operation running elsewhere
  // can see it.
  EXPECT_FALSE(state.cancel->load());
  auto a = call(d, state, "cancel_operation");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.json_text, "null");
  EXPECT_TRUE(state.cancel->load());
}

TEST_F(DispatcherTest, AsyncCommandsRunAtTheSameTime) {
  // Two tasks that each wait for the other would deadlock on a single worker.
  std::promise<void> first_started;
  auto started = first_started.get_future().share();
  std::atomic<bool> second_ran{false};
  // The body uses locals of this test by reference, so the test has to wait for its answer before
  // it ends.
  d.add({"waits", CommandKind::async, [&](AppState&, const Args&) -> CommandResult {
           first_started.set_value();
           while (!second_ran.load()) std::this_thread::yield();
           return nullptr;
         }});
  d.add({"second", CommandKind::async, [&](AppState&, const Args&) -> CommandResult {
           second_ran = true;
           return nullptr;
         }});
  auto done = std::make_shared<std::promise<Answer>>();
  Invoke w{"waits", "{}", false, [done](Answer a) { done->set_value(a); }};
  ASSERT_TRUE(d.dispatch_command(state, w));
  // Makes sure the first body already holds its worker before the second command is sent;
  // otherwise the second could finish first and prove nothing.
  started.wait();
  EXPECT_TRUE(call(d, state, "second").ok);
  // The first command can end only after the second has set second_ran. Without a second worker
  // the test would hang instead of failing.
  EXPECT_TRUE(done->get_future().get().ok);
}

TEST(BusyGuard, TakesOnceAndReleasesOnEveryPath) {
  std::atomic<bool> busy{false};
  {
    auto first = BusyGuard::take(busy);
    ASSERT_TRUE(first);
    // A second take gives nothing while the first guard lives; it does not wait.
    EXPECT_FALSE(BusyGuard::take(busy));
  }
  // Leaving the block destroyed the guard, which cleared the flag.
  EXPECT_FALSE(busy.load());
  EXPECT_TRUE(BusyGuard::take(busy));
}

TEST(Pools, BlockingJobThatThrowsBecomesAnError) {
  Pools pools;
  auto ok = pools.run_blocking([] { return 7; });
  EXPECT_EQ(*ok, 7);
  // The exception is caught around the job and returned as text holding its message, so the caller
  // gets an error value instead of a throw.
  auto bad = pools.run_blocking([]() -> int { throw std::runtime_error("boom"); });
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("boom"), std::string::npos);
}

}  // namespace
}  // namespace ivra
