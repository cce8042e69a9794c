// The shell's update services: plugin:updater|check, plugin:updater|download_and_install and the
// plugin:process|restart that follows an installation. No GTK: the updater's calls block on the
// network, so they run on the worker pool, and their answers and channel messages reach the page
// through the bridge's tokens, in order.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core/pools.hpp"
#include "shell/bridge.hpp"
#include "shell/updater/plugin_answers.hpp"
#include "shell/updater/updater.hpp"

namespace ivra::shell {

struct UpdateServices {
  updater::Updater updater{updater::default_settings()};
  updater::UpdateHandles handles;
  std::optional<std::filesystem::path> install_target;  // else `executable`
  // The program's file as found at start, before an update replaced it (afterwards
  // /proc/self/exe names the old one); empty when it could not be read.
  std::filesystem::path executable;
  std::vector<char*> restart_args;  // the arguments as given, ending with nullptr
};

// Serves the three commands with `services` and `workers`, which must outlive the bridge.
void add_update_services(Bridge& bridge, ThreadPool& workers, UpdateServices& services);

}  // namespace ivra::shell
