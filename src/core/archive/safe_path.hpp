// The rule an archive's entry paths keep, checked by the sleep before it packs and by the wake
// before it writes anything.
#pragma once

#include <string_view>

namespace ivra {

// An archive path is safe to join below the waking folder when it is not empty and each of its
// "/"-separated components is one plain name by both rule sets: the native one, and the Windows
// one (no "\", no drive or UNC prefix), so that an archive also wakes on the other system. The
// sleep applies the same rule, so it never writes an archive that cannot wake.
bool is_safe_archive_path(std::string_view text);

}  // namespace ivra
