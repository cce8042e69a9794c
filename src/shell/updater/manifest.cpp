#include "shell/updater/manifest.hpp"

#include "shell/updater/semver.hpp"

namespace ivra::updater {
namespace {

using nlohmann::json;

tl::unexpected<UpdateError> fail(UpdateErrorCode code, std::string detail = {}) {
  return tl::unexpected(UpdateError{code, std::move(detail), {}, {}});
}

// An optional text field: absent or null gives nullopt, any other non-text is an error.
tl::expected<std::optional<std::string>, UpdateError> optional_text(const json& object,
                                                                    const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return fail(UpdateErrorCode::manifest_field_not_text, key);
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

tl::expected<std::optional<UpdateInfo>, UpdateError> evaluate_manifest(
    std::string_view text, std::string_view current_version, std::string_view target) {
  auto current = parse_semver(current_version);
  if (!current) {
    return fail(UpdateErrorCode::current_version_invalid, std::string(current_version));
  }
  json doc = json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded()) return fail(UpdateErrorCode::manifest_not_json);
  if (!doc.is_object()) return fail(UpdateErrorCode::manifest_not_object);

  auto version_it = doc.find("version");
  if (version_it == doc.end() || !version_it->is_string())
    return fail(UpdateErrorCode::manifest_no_version);
  std::string version = version_it->get<std::string>();
  auto offered = parse_semver(version);
  if (!offered) return fail(UpdateErrorCode::manifest_version_invalid, version);

  auto notes = optional_text(doc, "notes");
  if (!notes) return tl::unexpected(notes.error());
  auto date = optional_text(doc, "pub_date");
  if (!date) return tl::unexpected(date.error());

  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object())
    return fail(UpdateErrorCode::manifest_no_platforms);
  auto entry = platforms->find(std::string(target));
  if (entry != platforms->end()) {
    if (!entry->is_object()) return fail(UpdateErrorCode::manifest_entry_not_object);
    auto url = entry->find("url");
    auto signature = entry->find("signature");
    if (url == entry->end() || !url->is_string() || url->get_ref<const std::string&>().empty()) {
      return fail(UpdateErrorCode::manifest_entry_no_url);
    }
    if (signature == entry->end() || !signature->is_string() ||
        signature->get_ref<const std::string&>().empty()) {
      return fail(UpdateErrorCode::manifest_entry_no_signature);
    }
  }

  if (compare_semver(*offered, *current) <= 0) return std::optional<UpdateInfo>{};
  if (entry == platforms->end()) return std::optional<UpdateInfo>{};

  UpdateInfo info;
  info.current_version = std::string(current_version);
  info.version = std::move(version);
  info.date = std::move(*date);
  info.body = std::move(*notes);
  info.url = (*entry)["url"].get<std::string>();
  info.signature = (*entry)["signature"].get<std::string>();
  info.raw_json = std::move(doc);
  return std::optional<UpdateInfo>(std::move(info));
}

}  // namespace ivra::updater
