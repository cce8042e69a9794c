// The web context's own schemes: ivra://localhost/<path> serves the embedded page, and
// asset://localhost/<encoded path> a local file inside the run-time asset scope.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/asset_map.hpp"
#include "shell/asset_scope.hpp"
#include "shell/start_answers.hpp"

namespace ivra::shell {

// Registers both schemes on `context`, secure, and the page's CORS-enabled. With `start`, the
// first request of the page's `entry` waits a little for the start-up answers and carries them
// when they are in. `assets`, `scope` and `start` must live as long as the context.
void register_schemes(WebKitWebContext* context, const AssetMap& assets, const AssetScope& scope,
                      std::string_view entry, StartAnswers* start);

}  // namespace ivra::shell
