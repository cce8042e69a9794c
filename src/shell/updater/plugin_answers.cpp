/*
 * Answers the page's two updater requests with JSON text. A check that finds an update stores it
 * in the handle registry and answers with its number; an installation brings that number back,
 * looks the update up and passes it to the updater, sending a channel message for each download
 * event. The registry is the state the two share, so a check has to come before an installation.
 * Failures pass through as UpdateError values.
 */
#include "shell/updater/plugin_answers.hpp"

namespace ivra::updater {

using json::Json;

std::uint32_t UpdateHandles::add(UpdateInfo info) {
  std::lock_guard lock(mutex_);
  // The page checks at every start and on demand: the same release found again keeps its
  // handle, so the registry does not grow with every check.
  for (const auto& [rid, known] : handles_) {
    if (known.version == info.version && known.url == info.url &&
        known.signature == info.signature && known.raw_json == info.raw_json) {
      return rid;
    }
  }
  std::uint32_t rid = next_++;
  handles_.emplace(rid, std::move(info));
  return rid;
}

std::optional<UpdateInfo> UpdateHandles::find(std::uint64_t rid) const {
  std::lock_guard lock(mutex_);
  // The page's number has 64 bits and a handle 32: without this test the cast would wrap, and
  // 4294967297 would find handle 1.
  if (rid > UINT32_MAX) return std::nullopt;
  auto it = handles_.find(static_cast<std::uint32_t>(rid));
  if (it == handles_.end()) return std::nullopt;
  // Returns a copy, so a long download can use it without holding the lock.
  return it->second;
}

Json handle_json(std::uint32_t rid, const UpdateInfo& info) {
  // A missing text becomes null, so the page finds the same members in each answer.
  auto text_or_null = [](const std::optional<std::string>& s) { return s ? Json(*s) : Json(); };
  return Json{{"rid", rid},
              {"currentVersion", info.current_version},
              {"version", info.version},
              {"date", text_or_null(info.date)},
              {"body", text_or_null(info.body)},
              {"rawJson", info.raw_json}};
}

std::string channel_message(const DownloadEvent& event) {
  // "data" before "event", as the page has always been sent them.
  Json message;
  switch (event.kind) {
    case DownloadEvent::Kind::Started:
      message = {{"data",
                  {{"contentLength", event.content_length ? Json(*event.content_length) : Json()}}},
                 {"event", "Started"}};
      break;
    case DownloadEvent::Kind::Progress:
      message = {{"data", {{"chunkLength", event.chunk_length}}}, {"event", "Progress"}};
      break;
    case DownloadEvent::Kind::Finished:
      message = {{"event", "Finished"}};
      break;
  }
  return json::compact(message);
}

tl::expected<std::string, UpdateError> answer_check(const Updater& updater,
                                                    UpdateHandles& handles) {
  auto found = updater.check();
  if (!found) return tl::unexpected(found.error());
  // Two layers: the outer value is missing when the check failed, the inner one when it worked but
  // offers no update.
  if (!*found) return std::string("null");
  const UpdateInfo& info = **found;
  std::uint32_t rid = handles.add(info);
  return json::compact(handle_json(rid, info));
}

tl::expected<std::string, UpdateError> answer_download_and_install(
    const Updater& updater, const UpdateHandles& handles, std::uint64_t rid,
    const std::filesystem::path& executable, const std::function<void(const std::string&)>& send) {
  auto info = handles.find(rid);
  if (!info) {
    return tl::unexpected(update_error(UpdateErrorCode::unknown_handle, std::to_string(rid)));
  }
  auto done = updater.download_and_install(
      *info, [&](const DownloadEvent& e) { send(channel_message(e)); }, executable);
  if (!done) return tl::unexpected(done.error());
  return std::string("null");
}

}  // namespace ivra::updater
