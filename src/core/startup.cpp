#include "core/startup.hpp"

#include <system_error>

#include "core/journal/journal.hpp"
#include "core/log.hpp"
#include "core/settings.hpp"
#include "ivra_config.hpp"

namespace ivra {

void install_log(platform::Platform& platform) {
  auto dir = platform.log_dir();
  if (!dir) return;
  log::install(std::make_shared<log::Logger>(
      platform, *dir / std::string(log::FILE_NAME),
      [&platform] { return platform.now_unix_nanos() / 1'000'000'000; }));
}

Status startup_open_journal(AppState& state) {
  log::info(log::TARGET_LIB, "Ivra " + std::string(config::VERSION) + " starting");
  auto journal = open_journal(state.platform);
  if (!journal) return fail(journal.error());
  state.journal = std::move(*journal);
  return {};
}

void startup_readmit_avatar(AppState& state) {
  auto path = settings_path(state.platform);
  if (!path) return;
  const Settings settings = load_settings(state.platform, *path);
  if (!settings.profile.avatar) return;
  const Path avatar = path_from_utf8(*settings.profile.avatar);
  std::error_code ec;
  if (std::filesystem::is_regular_file(avatar, ec)) {
    (void)state.shell.allow_asset_file(avatar);
    return;
  }
  // The picture is gone (or is a folder): forget it, keeping every other setting, unless
  // another copy of the program chose a new one meanwhile.
  (void)update_settings(state.platform, [&](Settings& current) {
    if (current.profile.avatar == settings.profile.avatar) current.profile.avatar.reset();
  });
}

}  // namespace ivra
