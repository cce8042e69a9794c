/*
 * Turns manifest text into an update, "nothing to install" or an error. The whole structure is
 * validated before versions are compared, so a malformed manifest is reported even when it offers
 * nothing newer. The update is assembled only after every check has passed.
 */
#include "shell/updater/manifest.hpp"

#include "shell/updater/semver.hpp"

namespace ivra::updater {
namespace {

using nlohmann::json;

tl::unexpected<std::string> fail(std::string what) {
  return tl::unexpected("invalid update manifest: " + what);
}

// An optional text field: absent or null gives nullopt, any other non-text is an error.
tl::expected<std::optional<std::string>, std::string> optional_text(const json& object,
                                                                    const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return fail(std::string("\"") + key + "\" is not a text");
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

tl::expected<std::optional<UpdateInfo>, std::string> evaluate_manifest(
    std::string_view text, std::string_view current_version, std::string_view target) {
  // This error lacks the "invalid update manifest" prefix because the fault lies with the running
  // program's version, not with the manifest.
  auto current = parse_semver(current_version);
  if (!current) {
    return tl::unexpected("the current version \"" + std::string(current_version) +
                          "\" is not a semantic version");
  }
  // With exceptions turned off, a syntax error comes back as a discarded value, which has to be
  // tested before any other use.
  json doc = json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded()) return fail("not JSON");
  if (!doc.is_object()) return fail("not a JSON object");

  auto version_it = doc.find("version");
  if (version_it == doc.end() || !version_it->is_string()) return fail("no \"version\" text");
  std::string version = version_it->get<std::string>();
  auto offered = parse_semver(version);
  if (!offered) return fail("\"" + version + "\" is not a semantic version");

  auto notes = optional_text(doc, "notes");
  if (!notes) return tl::unexpected(notes.error());
  auto date = optional_text(doc, "pub_date");
  if (!date) return tl::unexpected(date.error());

  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return fail("no \"platforms\" object");
  auto entry = platforms->find(std::string(target));
  // A missing entry for the target is no error, but a present one must be complete: non-empty url
  // and signature, both text.
  if (entry != platforms->end()) {
    if (!entry->is_object()) return fail("the platform entry is not an object");
    auto url = entry->find("url");
    auto signature = entry->find("signature");
    if (url == entry->end() || !url->is_string() || url->get_ref<const std::string&>().empty()) {
      return fail("the platform entry has no \"url\"");
    }
    if (signature == entry->end() || !signature->is_string() ||
        signature->get_ref<const std::string&>().empty()) {
      return fail("the platform entry has no \"signature\"");
    }
  }

  // Equal precedence is not an update: with 0.2.0 running, both 0.2.0+b1 and 0.2.0-rc.1 give
  // nullopt, while 0.2.1 goes on.
  if (compare_semver(*offered, *current) <= 0) return std::optional<UpdateInfo>{};
  if (entry == platforms->end()) return std::optional<UpdateInfo>{};

  UpdateInfo info;
  info.current_version = std::string(current_version);
  info.version = std::move(version);
  info.date = std::move(*date);
  info.body = std::move(*notes);
  // `entry` points into `doc`, so url and signature have to be copied out before `doc` is moved
  // away below.
  info.url = (*entry)["url"].get<std::string>();
  info.signature = (*entry)["signature"].get<std::string>();
  info.raw_json = std::move(doc);
  return std::optional<UpdateInfo>(std::move(info));
}

}  // namespace ivra::updater
