#include "shell/updater/manifest.hpp"

#include <set>

#include "shell/updater/semver.hpp"

namespace ivra::updater {
namespace {

using C = UpdateErrorCode;
using json::Kind;
using json::Value;

tl::unexpected<UpdateError> fail(UpdateErrorCode code, std::string detail = {}) {
  return tl::unexpected(update_error(code, std::move(detail)));
}

// An object of the manifest whose members are read. A name given twice is refused: readers that
// keep the first and readers that keep the last would see two different releases.
tl::expected<void, UpdateError> no_repeated_name(const Value& object) {
  std::set<std::string_view> names;
  for (const json::Member& m : object.members()) {
    if (!names.insert(m.key).second) return fail(C::manifest_field_repeated, m.key);
  }
  return {};
}

// A text member, or nullptr when it is absent or no text.
const std::string* text_member(const Value& object, std::string_view key) {
  const Value* v = object.find(key);
  return v != nullptr && v->kind() == Kind::string ? &v->text() : nullptr;
}

// An optional text field: absent or null gives nullopt, any other non-text is an error.
tl::expected<std::optional<std::string>, UpdateError> optional_text(const Value& object,
                                                                    const char* key) {
  const Value* v = object.find(key);
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (v->kind() != Kind::string) return fail(C::manifest_field_not_text, key);
  return std::optional<std::string>(v->text());
}

// A leading byte-order mark, which some editors write, is no part of the JSON.
std::string_view without_bom(std::string_view text) {
  constexpr std::string_view BOM = "\xEF\xBB\xBF";
  if (text.starts_with(BOM)) text.remove_prefix(BOM.size());
  return text;
}

}  // namespace

tl::expected<std::optional<UpdateInfo>, UpdateError> evaluate_manifest(
    std::string_view text, std::string_view current_version, std::string_view target) {
  auto current = parse_semver(current_version);
  if (!current) return fail(C::current_version_invalid, std::string(current_version));
  auto doc = json::parse(without_bom(text));
  if (!doc) return fail(C::manifest_not_json);
  if (doc->kind() != Kind::object) return fail(C::manifest_not_object);
  if (auto once = no_repeated_name(*doc); !once) return tl::unexpected(once.error());

  const std::string* version = text_member(*doc, "version");
  if (version == nullptr) return fail(C::manifest_no_version);
  auto offered = parse_semver(*version);
  if (!offered) return fail(C::manifest_version_invalid, *version);

  auto notes = optional_text(*doc, "notes");
  if (!notes) return tl::unexpected(notes.error());
  auto date = optional_text(*doc, "pub_date");
  if (!date) return tl::unexpected(date.error());

  const Value* platforms = doc->find("platforms");
  if (platforms == nullptr || platforms->kind() != Kind::object) {
    return fail(C::manifest_no_platforms);
  }
  if (auto once = no_repeated_name(*platforms); !once) return tl::unexpected(once.error());
  const Value* entry = platforms->find(target);
  const std::string* url = nullptr;
  const std::string* signature = nullptr;
  if (entry != nullptr) {
    if (entry->kind() != Kind::object) return fail(C::manifest_entry_not_object);
    if (auto once = no_repeated_name(*entry); !once) return tl::unexpected(once.error());
    url = text_member(*entry, "url");
    signature = text_member(*entry, "signature");
    if (url == nullptr || url->empty()) return fail(C::manifest_entry_no_url);
    if (signature == nullptr || signature->empty()) return fail(C::manifest_entry_no_signature);
  }

  if (compare_semver(*offered, *current) <= 0) return std::optional<UpdateInfo>{};
  if (entry == nullptr) return std::optional<UpdateInfo>{};

  UpdateInfo info;
  info.current_version = std::string(current_version);
  info.version = *version;
  info.date = std::move(*date);
  info.body = std::move(*notes);
  info.url = *url;
  info.signature = *signature;
  info.raw_json = doc->to_json();
  return std::optional<UpdateInfo>(std::move(info));
}

}  // namespace ivra::updater
