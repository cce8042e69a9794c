/*
 * Turns three flags into one action; hiding is tested first, so it wins even while busy.
 */
#include "shell/close_policy.hpp"

namespace ivra::shell {

CloseAction close_action(bool minimize_to_tray, bool tray_host, bool busy) {
  if (minimize_to_tray && tray_host) return CloseAction::hide;
  return busy ? CloseAction::refuse : CloseAction::close;
}

}  // namespace ivra::shell
