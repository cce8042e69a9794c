// The start-up steps that need no window: shared by the desktop shell's start-up hook and by
// ivra-invoke, so both start the core the same way.
#pragma once

#include "base/message.hpp"
#include "core/app.hpp"

namespace ivra {

// Installs the process-wide log in the log folder (nothing is logged when it cannot be
// resolved).
void install_log(platform::Platform& platform);

// Logs the start line, then opens the journal, applies its schema and prunes it, and shares it
// in `state.journal`. A journal that cannot be opened fails with `history_unavailable`.
Status startup_open_journal(AppState& state);

// Re-allows the profile picture in the asset scope, or forgets it when the file is gone.
void startup_readmit_avatar(AppState& state);

}  // namespace ivra
