#pragma once

#include "core/app.hpp"
#include "core/dispatcher.hpp"

namespace ivra {

// {"version": …, "os": …} of this build.
json::Json app_info();
// Stores true in `Cancel`; the running sleep or wake sees it at its next poll.
void cancel_operation(AppState& state);

}  // namespace ivra
