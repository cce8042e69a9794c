#include "shell/close_policy.hpp"

#include <gtest/gtest.h>

namespace ivra::shell {
namespace {

TEST(ClosePolicy, HidesOnlyWhenSomethingCanShowTheTrayIcon) {
  struct Case {
    bool minimize_to_tray;
    bool tray_host;
    bool busy;
    CloseAction action;
  } cases[] = {
      {true, true, false, CloseAction::hide},
      {true, true, true, CloseAction::hide},  // the operation goes on behind the tray
      // Without a host a hidden window could not come back: close as without the setting.
      {true, false, false, CloseAction::close},
      {true, false, true, CloseAction::refuse},
      {false, true, false, CloseAction::close},
      {false, true, true, CloseAction::refuse},
      {false, false, false, CloseAction::close},
      {false, false, true, CloseAction::refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(close_action(c.minimize_to_tray, c.tray_host, c.busy), c.action)
        << c.minimize_to_tray << c.tray_host << c.busy;
  }
}

}  // namespace
}  // namespace ivra::shell
