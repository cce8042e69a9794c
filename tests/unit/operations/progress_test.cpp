/*
 * Checks the throttle that thins out progress callbacks, the JSON of the progress events, and the
 * loop that waits for Steam and a game to exit. The throttle tests record callbacks in a vector
 * and compare what arrived, while the payload test reads the events FakeShell collected in order.
 * The wait tests mostly pass lambdas for the two checks and the pause, so a scripted run takes no
 * real time. The last one goes through the platform's process list instead and needs a second
 * thread to set the cancel flag.
 */
#include "core/operations/progress.hpp"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.hpp"
#include "support/fake_shell.hpp"

namespace ivra {
namespace {

// One recorded callback; the defaulted equality lets whole entries and vectors of them be compared
// at once.
struct Sent {
  std::uint64_t done, total;
  Phase phase;
  bool operator==(const Sent&) const = default;
};

TEST(ProgressThrottle, StepIsTheLargerOfATwoHundredthAndEightMebibytes) {
  struct Case {
    std::uint64_t total;
    std::uint64_t step;
  };
  // The division truncates: 1,073,741,824 / 200 gives 5,368,709, so 8 MiB wins, while
  // 107,374,182,400 / 200 is 536,870,912 and wins itself. A zero total still gets the minimum.
  const Case cases[] = {
      {0, 8'388'608},
      {1'073'741'824, 8'388'608},      // 1 GiB: 5,368,709 is below the minimum
      {107'374'182'400, 536'870'912},  // 100 GiB
  };
  // An empty callback is enough here, since only step() is read and nothing is fed.
  ProgressCallback none;
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressThrottle(none, c.total, Phase::archiving).step(), c.step) << c.total;
  }
}

TEST(ProgressThrottle, SendsEachStepAndAlwaysTheTotal) {
  std::vector<Sent> sent;
  ProgressCallback cb = [&](std::uint64_t d, std::uint64_t t, Phase p) {
    sent.push_back({d, t, p});
  };
  const std::uint64_t total = 1ull << 30;
  ProgressThrottle throttle(cb, total, Phase::verifying);
  // begin() sends 0 of the total before any read; that is the entry checked as sent.front().
  throttle.begin();
  // Reads of 3 MiB: a send once at least 8 MiB have passed since the last one.
  const std::uint64_t piece = 3ull << 20;
  std::uint64_t fed = 0;
  while (fed < total) {
    // 341 reads of 3 MiB make 1023 MiB, so the last read is cut to 1 MiB and the sum ends exactly
    // on the total.
    std::uint64_t n = std::min(piece, total - fed);
    throttle.add(n);
    fed += n;
  }
  // Must stop the test if it fails, because sent[1] and sent[2] are indexed below.
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.front(), (Sent{0, total, Phase::verifying}));
  // Reads of 3 MiB reach 3, 6 and then 9 MiB, the first sum at or above the 8 MiB step.
  EXPECT_EQ(sent[1].done, 9ull << 20);
  EXPECT_EQ(sent[2].done, 18ull << 20);
  EXPECT_EQ(sent.back(), (Sent{total, total, Phase::verifying}));
  // The last gap is left out because it is shorter: 113 sends of 9 MiB reach 1017 MiB, and the
  // total at 1024 MiB is sent after only 7 more.
  for (std::size_t i = 2; i + 1 < sent.size(); ++i) {
    EXPECT_EQ(sent[i].done - sent[i - 1].done, 9ull << 20) << i;
  }
  // Past the total every read sends again, an empty one too.
  std::size_t before = sent.size();
  throttle.add(0);
  EXPECT_EQ(sent.size(), before + 1);
  EXPECT_EQ(sent.back().done, total);
}

TEST(ProgressThrottle, ZeroTotalSendsAfterEveryRead) {
  std::vector<Sent> sent;
  ProgressCallback cb = [&](std::uint64_t d, std::uint64_t t, Phase p) {
    sent.push_back({d, t, p});
  };
  // begin() is not called, so the three entries come from the adds alone. With a total of 0 the
  // total is reached from the start, and done may pass it: 5 of 0 is sent unclamped.
  ProgressThrottle throttle(cb, 0, Phase::extracting);
  throttle.add(0);
  throttle.add(0);
  throttle.add(5);
  EXPECT_EQ(sent,
            (std::vector<Sent>{
                {0, 0, Phase::extracting}, {0, 0, Phase::extracting}, {5, 0, Phase::extracting}}));
}

TEST(Progress, EventPayloads) {
  test::FakeShell shell;
  report_sleep_progress(shell, 440, 0, 5, Phase::waiting_for_steam);
  report_wake_progress(shell, 70, 5, 5, Phase::cleaning);
  ASSERT_TRUE(
      emit_operation_progress(shell, OperationProgress{1, Action::sleep, Phase::verifying, 2, 3}));
  report_sleep_progress(shell, 1, 0, 0, Phase::archiving);
  report_wake_progress(shell, 1, 0, 0, Phase::extracting);
  using E = std::pair<std::string, std::string>;
  // Whole strings are compared, which pins the key order, the spelling of each phase and the order
  // of the events.
  EXPECT_EQ(
      shell.events,
      (std::vector<E>{
          {"operation-progress",
           R"({"app_id":440,"action":"sleep","phase":"waiting_for_steam","done_bytes":0,"total_bytes":5})"},
          {"operation-progress",
           R"({"app_id":70,"action":"wake","phase":"cleaning","done_bytes":5,"total_bytes":5})"},
          {"operation-progress",
           R"({"app_id":1,"action":"sleep","phase":"verifying","done_bytes":2,"total_bytes":3})"},
          {"operation-progress",
           R"({"app_id":1,"action":"sleep","phase":"archiving","done_bytes":0,"total_bytes":0})"},
          {"operation-progress",
           R"({"app_id":1,"action":"wake","phase":"extracting","done_bytes":0,"total_bytes":0})"},
      }));
}

TEST(WaitForSteamExit, PollsUntilBothChecksAreFalse) {
  std::atomic<bool> cancel{false};
  // Steam runs for two passes, then the game for one.
  std::vector<bool> steam = {true, true, false, false};
  std::vector<bool> game = {true, false};
  std::size_t steam_calls = 0, game_calls = 0;
  std::vector<std::chrono::milliseconds> pauses;
  std::vector<Path> asked;
  // Passes 1 and 2 see Steam and pause, pass 3 sees the game and pauses, pass 4 sees neither and
  // returns: four Steam checks, three pauses. The game is asked about only in passes 3 and 4. at()
  // throws if the loop polls more often than scripted.
  auto r = wait_for_steam_exit(
      cancel, "/lib/steamapps/common/Game", [&] { return steam.at(steam_calls++); },
      [&](const Path& p) {
        asked.push_back(p);
        return game.at(game_calls++);
      },
      [&](std::chrono::milliseconds d) { pauses.push_back(d); });
  ASSERT_TRUE(r);
  EXPECT_EQ(steam_calls, 4u);
  EXPECT_EQ(game_calls, 2u);
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(1500)));
  EXPECT_EQ(asked, std::vector<Path>(2, "/lib/steamapps/common/Game"));
}

TEST(WaitForSteamExit, CancelEndsTheWait) {
  std::atomic<bool> cancel{true};
  int checks = 0;
  // Both checks would report nothing running, so a loop that looked at the flag too late would
  // succeed here instead of returning the cancel.
  auto before = wait_for_steam_exit(
      cancel, "/g", [&] { return ++checks, false; }, [&](const Path&) { return ++checks, false; },
      [](std::chrono::milliseconds) {});
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error(), Message(Code::cancelled));
  EXPECT_EQ(checks, 0);

  // A cancel given while Steam runs is seen at the next pass.
  cancel = false;
  int pauses = 0;
  auto during = wait_for_steam_exit(
      cancel, "/g", [] { return true; }, [](const Path&) { return false; },
      [&](std::chrono::milliseconds) {
        // The flag is set inside the third pause and read before the next one, so the count stays
        // at 3.
        if (++pauses == 3) cancel = true;
      });
  ASSERT_FALSE(during);
  EXPECT_EQ(during.error(), Message(Code::cancelled));
  EXPECT_EQ(pauses, 3);
}

TEST(WaitForSteamExit, RealChecksOverThePlatformsProcessList) {
  platform::FakePlatform platform("/nonexistent");
  std::atomic<bool> cancel{false};
  // Both paths of this process lie outside the game folder and no Steam process is listed, so the
  // wait succeeds.
  platform.processes = {{"bash", Path("/usr/bin/bash"), Path("/home/u")}};
  EXPECT_TRUE(wait_for_steam_exit(platform, cancel, "/lib/steamapps/common/Game"));

  // A game process keeps the wait going until the cancel, seen at the next pass.
  platform.processes = {{"game", Path("/lib/steamapps/common/Game/bin/game"), std::nullopt}};
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel = true;
  });
  auto r = wait_for_steam_exit(platform, cancel, "/lib/steamapps/common/Game");
  // Joined before the assertions: a failed ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the program.
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Message(Code::cancelled));
}

}  // namespace
}  // namespace ivra
