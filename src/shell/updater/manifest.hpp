// The release manifest an update endpoint serves, and the update it describes.
//
//   {"version": "0.2.0", "notes": "...", "pub_date": "2025-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 .sig text>"}}}
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "base/json.hpp"
#include "shell/updater/update_error.hpp"

namespace ivra::updater {

struct UpdateInfo {
  std::string current_version;
  std::string version;
  std::optional<std::string> date;  // the manifest's pub_date
  std::optional<std::string> body;  // the manifest's notes
  json::Json raw_json;              // the whole manifest, its members in their order
  std::string url;                  // the package for this target
  std::string signature;            // base64 of the package's minisign signature file
};

// The update the manifest offers over `current_version`, or nullopt when its version is not newer
// or it has no package for `target`. Read with the base's strict JSON reader; a name repeated in
// the manifest's object, its "platforms" or this target's entry is refused. Errors: a
// `manifest_…` code for what is wrong with the manifest, `current_version_invalid`.
tl::expected<std::optional<UpdateInfo>, UpdateError> evaluate_manifest(
    std::string_view text, std::string_view current_version, std::string_view target);

}  // namespace ivra::updater
