#include "core/startup.hpp"

#include "core/log.hpp"
#include "ivra_config.hpp"

namespace ivra {

void install_log(platform::Platform& platform) {
  auto dir = platform.log_dir();
  if (!dir) return;
  log::install(std::make_shared<log::Logger>(*dir / std::string(log::file_name), [&platform] {
    return platform.now_unix_nanos() / 1'000'000'000;
  }));
}

Status startup_open_journal(AppState&) {
  log::info(log::target_lib, "Ivra " + std::string(config::version) + " starting");
  return {};
}

void startup_readmit_avatar(AppState&) {}

}  // namespace ivra
