// The two kinds of dialog the shell shows over the main window: the desktop's own boxes and
// pickers, and, under --automation, the web view's confirm() and prompt(), which WebDriver's
// alert endpoints answer.
#pragma once

#include <memory>

#include "shell/dialogs.hpp"
#include "shell/window.hpp"

namespace ivra::shell {

// A GTK message box, and the desktop's file chooser, modal over `window`.
std::unique_ptr<Dialogs> native_dialogs(const MainWindow& window);
// The question as confirm() (OK is the ok button), the picker as prompt() (the typed text is the
// path; an empty one or a dismissal is none).
std::unique_ptr<Dialogs> automation_dialogs(const MainWindow& window);

}  // namespace ivra::shell
