// The process list from /proc, and detached starts by a double fork.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/linux_platform.hpp"

extern char** environ;

namespace ivra::platform {

namespace {

bool all_digits(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

std::optional<Path> read_link(const std::string& path) {
  std::error_code ec;
  Path target = std::filesystem::read_symlink(path, ec);
  if (ec) return std::nullopt;
  return target;
}

// The files execvp would try for `program`, resolved before forking so that the child does
// nothing but async-signal-safe calls.
std::vector<std::string> exec_candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  const char* env = std::getenv("PATH");
  std::string path = env != nullptr ? env : "/bin:/usr/bin";
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    // An empty PATH element means the working folder.
    std::string candidate = end > start ? path.substr(start, end - start) : std::string(".");
    candidate.push_back('/');
    candidate.append(program);
    out.push_back(std::move(candidate));
    start = end + 1;
  }
  return out;
}

void write_errno(int fd, int err) {
  while (::write(fd, &err, sizeof err) < 0 && errno == EINTR) {
  }
}

// A process that has ended but is not yet reaped (state Z or X in its stat line) still has an
// entry and a comm; it runs nothing, so a dead Steam must not hold a wake up.
bool has_ended(const std::string& base) {
  std::ifstream stat(base + "/stat");
  std::string line;
  if (!stat || !std::getline(stat, line)) return true;
  // The name in parentheses may hold anything, spaces and ")" too: the state follows the last ")".
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return true;
  const char state = line[close + 2];
  return state == 'Z' || state == 'X' || state == 'x';
}

// The real user id of the "Uid:" line of /proc/PID/status; nothing when it cannot be read.
std::optional<uid_t> real_uid(const std::string& base) {
  std::ifstream status(base + "/status");
  std::string line;
  while (status && std::getline(status, line)) {
    if (!line.starts_with("Uid:")) continue;
    const char* p = line.c_str() + 4;
    char* end = nullptr;
    errno = 0;
    const unsigned long uid = std::strtoul(p, &end, 10);
    if (end == p || errno != 0) return std::nullopt;
    return static_cast<uid_t>(uid);
  }
  return std::nullopt;
}

}  // namespace

std::vector<ProcessEntry> LinuxPlatform::list_processes(bool with_paths) {
  std::vector<ProcessEntry> out;
  const uid_t own = ::getuid();
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return out;
  while (dirent* entry = ::readdir(proc)) {
    if (!all_digits(entry->d_name)) continue;
    std::string base("/proc/");
    base.append(entry->d_name);
    std::ifstream comm(base + "/comm");
    std::string name;
    // A process that ended since the listing has no comm any more: it is not running.
    if (!comm || !std::getline(comm, name)) continue;
    if (has_ended(base)) continue;
    ProcessEntry process;
    process.name = std::move(name);
    // A process whose status cannot be read has ended meanwhile or is hidden from us: not ours.
    process.current_user = real_uid(base) == own;
    if (with_paths) {
      process.exe = read_link(base + "/exe");
      process.cwd = read_link(base + "/cwd");
    }
    out.push_back(std::move(process));
  }
  ::closedir(proc);
  return out;
}

// The intermediate child starts the program in a session of its own and exits at once; the
// program is then adopted by init (or the session's subreaper), so no zombie is ever left
// and nothing waits for it. A close-on-exec pipe carries an exec failure back.
tl::expected<void, IoError> LinuxPlatform::spawn_detached(const Path& program,
                                                          const std::vector<std::string>& args) {
  const std::vector<std::string> candidates = exec_candidates(program.native());
  std::vector<std::string> arg_texts;
  arg_texts.push_back(program.native());
  arg_texts.insert(arg_texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : arg_texts) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return tl::unexpected(IoError::from_errno(errno));

  const pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return tl::unexpected(IoError::from_errno(err));
  }
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild < 0) {
      write_errno(pipe_fds[1], errno);
      ::_exit(1);
    }
    if (grandchild > 0) ::_exit(0);

    // The program starts with no blocked signals, nothing ignored, and no input of ours.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) {
      struct sigaction old {};
      if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(sig, &dfl, nullptr);
      }
    }
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd > 0) {
      ::dup2(null_fd, 0);
      ::close(null_fd);
    }
    int err = ENOENT;
    bool denied = false;
    for (const auto& candidate : candidates) {
      ::execve(candidate.c_str(), argv.data(), environ);
      err = errno;
      if (err == EACCES) {
        denied = true;
      } else if (err != ENOENT && err != ENOTDIR && err != ENAMETOOLONG && err != ELOOP) {
        break;
      }
    }
    if (denied && (err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG || err == ELOOP)) {
      err = EACCES;
    }
    write_errno(pipe_fds[1], err);
    ::_exit(127);
  }

  ::close(pipe_fds[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n = 0;
  do {
    n = ::read(pipe_fds[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(pipe_fds[0]);
  if (n == static_cast<ssize_t>(sizeof err)) return tl::unexpected(IoError::from_errno(err));
  return {};
}

}  // namespace ivra::platform
