// The process checks and detached starts against real processes of this machine.
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/message.hpp"
#include "core/steam/steam.hpp"
#include "platform/platform.hpp"
#include "support/temp_dir.hpp"

// Handed to posix_spawn so that the sleepers get the same environment as the test.
extern char** environ;

namespace ivra {
namespace {

namespace fs = std::filesystem;

// A running copy of `sleep`, ended and reaped when the test ends.
class Sleeper {
 public:
  // Starts the program at once and keeps the result for started(). The folder change is a spawn
  // action, so it happens in the child and the test's own working folder stays as it was.
  Sleeper(const Path& program, const std::optional<Path>& cwd = std::nullopt) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());
    // argv takes pointers to writable characters, so the arguments live in local strings that last
    // until the spawn call has returned.
    std::string arg0 = program.string();
    // Sixty seconds is far longer than a test needs, and it bounds the life of a sleeper whose
    // destructor never runs.
    std::string arg1 = "60";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    rc_ = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Sleeper() {
    // When the spawn failed there is no child, and pid_ may still be -1; kill with -1 would signal
    // every process this user may signal.
    if (rc_ != 0) return;
    kill(pid_, SIGKILL);
    // SIGKILL alone would leave a zombie, which would show up as a child of this process in later
    // tests.
    waitpid(pid_, nullptr, 0);
  }
  bool started() const { return rc_ == 0; }

 private:
  pid_t pid_ = -1;
  int rc_ = -1;
};

// The kernel names a process after the file it runs, so the file name chosen here becomes the
// process name. The path is returned so that the call can stand directly in a Sleeper's
// constructor.
Path copy_of_sleep(const Path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file("/bin/sleep", to);
  return to;
}

// Processes whose parent is this process.
std::vector<std::string> children_of_this_process() {
  // Each entry is a pid and a state letter, so a failed comparison shows whether a leftover child
  // is running or a zombie (Z).
  std::vector<std::string> out;
  const std::string self = std::to_string(getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // Skips entries of /proc that are not processes, and processes that ended since the folder was
    // listed.
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...; comm may hold spaces, so read after the last ')'.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    // For "812 (my prog) S 700 ..." the rest is " S 700 ...", which gives state "S" and ppid
    // "700".
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == self) out.push_back(entry.path().filename().string() + " " + state);
  }
  return out;
}

// Polls up to 1000 times with 10 ms between tries, about ten seconds in all, because a detached
// program cannot be waited for as a child.
bool wait_for_file(const Path& path) {
  for (int i = 0; i < 1000; ++i) {
    std::error_code ec;
    // On an error file_size returns the largest value of its type, which is above 0, so the error
    // code has to be checked too.
    if (fs::file_size(path, ec) > 0 && !ec) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(RealProcesses, ACopyOfSleepNamedSteamMakesSteamRun) {
  test::TempDir tmp;
  auto& platform = platform::system_platform();
  // Declared after tmp and therefore destroyed first: the process is gone before its program file
  // is removed.
  Sleeper steam(copy_of_sleep(tmp / "bin/steam"));
  ASSERT_TRUE(steam.started());
  EXPECT_TRUE(is_steam_running(platform));
  // The listing reads names only unless asked for paths.
  bool seen = false;
  for (const auto& p : platform.list_processes(false)) {
    if (p.name == "steam") seen = true;
    EXPECT_FALSE(p.exe || p.cwd);
  }
  EXPECT_TRUE(seen);
}

TEST(RealProcesses, AProcessThatEndedButIsNotReapedIsNotListed) {
  auto& platform = platform::system_platform();
  // Takes a fresh listing on each call, so the same check works before and after the child ends.
  const auto listed = [&](const std::string& name) {
    for (const auto& p : platform.list_processes(false)) {
      if (p.name == name) return true;
    }
    return false;
  };
  // Two pipes keep parent and child in step: the child writes to `ready` once it has its name,
  // then blocks on `go` until the parent has seen it listed.
  int go[2];
  int ready[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child makes only plain system calls and leaves through _exit, so it runs none of the
  // destructors or exit handlers copied from the test program.
  if (child == 0) {
    ::prctl(PR_SET_NAME, "ivra-zombie", 0, 0, 0);
    char c = 0;
    (void)!::write(ready[1], &c, 1);
    (void)!::read(go[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  // Blocks until the child has renamed itself; a listing taken earlier could still show the old
  // name.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_TRUE(listed("ivra-zombie"));
  ASSERT_EQ(::write(go[1], &c, 1), 1);
  // Ended, and left unreaped until the check is done.
  siginfo_t info{};
  // WEXITED waits for the end and WNOWAIT leaves the child unreaped, so the next listing is
  // certain to meet a zombie.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(listed("ivra-zombie"));
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  for (int fd : {go[0], go[1], ready[0], ready[1]}) ::close(fd);
}

TEST(RealProcesses, AProgramRunFromInsideAGameFolderMakesTheGameRun) {
  test::TempDir tmp;
  auto& platform = platform::system_platform();
  const Path common = tmp / "lib/steamapps/common";
  fs::create_directories(common / "Game");
  // "Gam" is a prefix of "Game" as text but another folder, so a match on bare text would wrongly
  // report it as running.
  fs::create_directories(common / "Gam");
  fs::create_directories(common / "Other/bin");
  fs::create_directories(common / "Idle");

  Sleeper by_exe(copy_of_sleep(common / "Game/bin/game"));
  ASSERT_TRUE(by_exe.started());
  EXPECT_TRUE(is_game_running(platform, common / "Game"));
  // A trailing slash must not change the answer.
  EXPECT_TRUE(is_game_running(platform, common / "Game/"));
  EXPECT_FALSE(is_game_running(platform, common / "Gam"));
  EXPECT_FALSE(is_game_running(platform, common / "Idle"));

  // A launcher outside the folder whose working folder is inside (games under a
  // compatibility layer run this way).
  Sleeper by_cwd("/bin/sleep", common / "Other/bin");
  ASSERT_TRUE(by_cwd.started());
  // The program file is /bin/sleep, outside the library, so only the working folder can make this
  // true.
  EXPECT_TRUE(is_game_running(platform, common / "Other"));
}

TEST(RealProcesses, SpawnDetachedLeavesNoChildAndPassesArguments) {
  test::TempDir tmp;
  const Path script = tmp / "record.sh";
  const Path out = tmp / "out.txt";
  // The script writes to a temporary name and renames it when done, so wait_for_file never sees a
  // half-written file. It records its parent's pid, a bar, then its arguments.
  test::write_file(script, "#!/bin/sh\necho \"$PPID|$*\" > \"$1.tmp\"\nmv \"$1.tmp\" \"$1\"\n");
  fs::permissions(script, fs::perms::owner_all);

  auto started = platform::system_platform().spawn_detached(script, {out.string(), "two words"});
  ASSERT_TRUE(started) << io_error_text(started.error());
  // The intermediate child is reaped before the call returns; the program is not ours.
  EXPECT_EQ(children_of_this_process(), std::vector<std::string>{});
  ASSERT_TRUE(wait_for_file(out));
  const std::string text = test::read_file(out);
  // The part from the bar on is the arguments, compared exactly; the part before it is the
  // parent's pid, which must not be this process.
  EXPECT_EQ(text.substr(text.find('|')), "|" + out.string() + " two words\n");
  EXPECT_NE(text.substr(0, text.find('|')), std::to_string(getpid()));
}

TEST(RealProcesses, SpawnDetachedReportsWhyAProgramCannotStart) {
  test::TempDir tmp;
  test::write_file(tmp / "not-executable.sh", "#!/bin/sh\n");
  // Readable and writable but without any execute bit, so the start has to fail with EACCES.
  fs::permissions(tmp / "not-executable.sh", fs::perms::owner_read | fs::perms::owner_write);
  auto& platform = platform::system_platform();

  auto missing = platform.spawn_detached(tmp / "missing", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(io_error_text(missing.error()), "No such file or directory (os error 2)");
  // Even root needs an execute bit.
  auto denied = platform.spawn_detached(tmp / "not-executable.sh", {});
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().code.value(), EACCES);
  // Failed starts must leave no unreaped child behind either.
  EXPECT_EQ(children_of_this_process(), std::vector<std::string>{});
}

TEST(RealProcesses, SpawnDetachedSearchesPath) {
  test::TempDir tmp;
  const Path out = tmp / "out.txt";
  // The output path is written into the script, since this start passes no arguments.
  test::write_file(tmp / "bin/fake-steam", "#!/bin/sh\necho started > \"" + out.string() +
                                               ".tmp\"\nmv \"" + out.string() + ".tmp\" \"" +
                                               out.string() + "\"\n");
  fs::permissions(tmp / "bin/fake-steam", fs::perms::owner_all);
  const char* old = std::getenv("PATH");
  // Copied at once, because a later setenv may invalidate the pointer that getenv returned.
  const std::string saved = old != nullptr ? old : "";
  // The search has to go past a folder that does not exist before it finds the script. /bin stays
  // in the list because the script calls mv by its bare name.
  setenv("PATH", ("/nonexistent:" + (tmp / "bin").string() + ":/bin").c_str(), 1);
  auto started = platform::system_platform().spawn_detached("fake-steam", {});
  auto missing = platform::system_platform().spawn_detached("no-such-program-here", {});
  // Restored before any ASSERT, which would return from the test and leave the changed PATH to the
  // tests that follow.
  setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(started);
  EXPECT_TRUE(wait_for_file(out));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code.value(), ENOENT);
}

}  // namespace
}  // namespace ivra
