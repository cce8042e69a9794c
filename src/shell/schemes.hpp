// The web context's own schemes: ivra://localhost/<path> serves the embedded page, and
// asset://localhost/<encoded path> a local file inside the run-time asset scope.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/asset_map.hpp"
#include "shell/asset_scope.hpp"

namespace ivra::shell {

// Registers both schemes on `context`, secure, and the page's CORS-enabled. `assets` and `scope`
// must live as long as the context.
void register_schemes(WebKitWebContext* context, const AssetMap& assets, const AssetScope& scope);

}  // namespace ivra::shell
