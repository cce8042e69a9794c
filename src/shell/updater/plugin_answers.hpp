// What the shell's bridge needs to serve plugin:updater|check and
// plugin:updater|download_and_install: the page's update handle, the handle registry and the update
// channel messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "base/json.hpp"
#include "shell/updater/updater.hpp"

namespace ivra::updater {

// Updates found by checks, by handle. Handles stay valid for the life of the process, so a failed
// installation can be retried with the same handle; the same update found again gets the handle it
// already has. Safe to use from several threads.
class UpdateHandles {
 public:
  std::uint32_t add(UpdateInfo info);
  std::optional<UpdateInfo> find(std::uint64_t rid) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, UpdateInfo> handles_;
  std::uint32_t next_ = 1;
};

// {rid, currentVersion, version, date, body, rawJson}
json::Json handle_json(std::uint32_t rid, const UpdateInfo& info);

// {"event":"Started","data":{"contentLength":n|null}},
// {"event":"Progress","data":{"chunkLength":n}} or {"event":"Finished"}, as compact JSON text.
std::string channel_message(const DownloadEvent& event);

// The answer of plugin:updater|check as JSON text: "null", or the handle of the found update.
tl::expected<std::string, UpdateError> answer_check(const Updater& updater, UpdateHandles& handles);

// Runs plugin:updater|download_and_install for handle `rid`; `send` gets each channel message text
// in order. Answers "null" once the package is verified and installed.
tl::expected<std::string, UpdateError> answer_download_and_install(
    const Updater& updater, const UpdateHandles& handles, std::uint64_t rid,
    const std::filesystem::path& executable, const std::function<void(const std::string&)>& send);

}  // namespace ivra::updater
