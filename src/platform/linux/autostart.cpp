// Start at login through the XDG autostart file.
#include "platform/linux/autostart.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "ivra_config.hpp"
#include "platform/file.hpp"
#include "platform/linux/linux_platform.hpp"

namespace ivra::platform {

namespace {

// Decides only whether an argument needs quotes; of these characters just the double quote,
// backtick, dollar sign and backslash also get a backslash inside them. "%" is absent because it
// is doubled with or without quotes.
bool is_reserved(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '"':
    case '\'':
    case '\\':
    case '>':
    case '<':
    case '~':
    case '|':
    case '&':
    case ';':
    case '$':
    case '*':
    case '?':
    case '#':
    case '(':
    case ')':
    case '`':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string desktop_exec_argument(std::string_view argument) {
  // An empty argument is quoted too, since without quotes it would vanish from the command line.
  bool quote = argument.empty();
  for (char c : argument) quote = quote || is_reserved(c);
  // The Exec rules: quoting, escapes inside quotes, and "%" as the field-code escape.
  std::string exec;
  if (quote) exec.push_back('"');
  for (char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) exec.push_back('\\');
    if (c == '%') exec.push_back('%');
    exec.push_back(c);
  }
  if (quote) exec.push_back('"');
  // The string-value escapes of the file, applied by readers before the Exec rules.
  std::string out;
  // This second pass doubles the backslashes the first one added: /opt/a$b becomes "/opt/a\$b" and
  // then "/opt/a\\$b", and one backslash in the argument ends up as four. Swapping the passes
  // would break the unescaping order of readers.
  for (char c : exec) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Only the path is escaped; " --hidden" follows outside its quotes, so it stays an argument of its
// own.
std::string autostart_entry(const Path& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         std::string(config::PRODUCT_NAME) +
         "\n"
         "Exec=" +
         desktop_exec_argument(program.native()) +
         " --hidden\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

tl::expected<Path, IoError> autostart_file() {
  auto base = xdg_dir("XDG_CONFIG_HOME", ".config");
  if (!base) return tl::unexpected(base.error());
  return *base / "autostart" / (std::string(config::IDENTIFIER) + ".desktop");
}

tl::expected<bool, IoError> LinuxPlatform::start_at_login_enabled() {
  auto file = autostart_file();
  if (!file) return tl::unexpected(file.error());
  struct stat st {};
  // Follows links, so a link to a regular file counts as on, while a folder of that name counts as
  // off.
  if (::stat(file->c_str(), &st) == 0) return S_ISREG(st.st_mode);
  // A missing entry or a parent that is no folder means off; other failures, such as a denied
  // search, are reported.
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return tl::unexpected(IoError::from_errno(errno));
}

tl::expected<void, IoError> LinuxPlatform::set_start_at_login(bool on) {
  auto file = autostart_file();
  if (!file) return tl::unexpected(file.error());
  if (!on) {
    // Switching off what is already off succeeds.
    if (::unlink(file->c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
      return tl::unexpected(IoError::from_errno(errno));
    }
    return {};
  }
  // Resolved before anything is created, so a failure here leaves the disk untouched.
  auto program = executable_path();
  if (!program) return tl::unexpected(program.error());
  std::error_code ec;
  std::filesystem::create_directories(file->parent_path(), ec);
  if (ec) return tl::unexpected(IoError::from_code(ec));
  // Written whole under a temporary name, then renamed, so a session manager never reads half
  // an entry.
  Path tmp = *file;
  // In the same folder as the entry, so the rename stays within one file system.
  tmp += ".tmp";
  const std::string text = autostart_entry(*program);
  {
    auto out = File::open(tmp, File::Mode::write_truncate);
    if (!out) return tl::unexpected(out.error());
    if (auto w = (*out)->write_all(text.data(), text.size()); !w) return w;
    // Closed explicitly because the destructor discards the error of a failed close.
    if (auto c = (*out)->close(); !c) return c;
  }
  if (::rename(tmp.c_str(), file->c_str()) != 0) {
    // Saved first, as the unlink may overwrite errno.
    const int err = errno;
    ::unlink(tmp.c_str());
    return tl::unexpected(IoError::from_errno(err));
  }
  return {};
}

}  // namespace ivra::platform
