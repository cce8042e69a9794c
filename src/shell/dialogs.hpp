// The shell's dialog services, plugin:dialog|message and plugin:dialog|open: their options read
// once from the call, and the dialogs behind one interface, so the desktop's boxes and pickers
// and their stand-ins under test automation answer the page the same way.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "base/json.hpp"
#include "base/message.hpp"
#include "shell/bridge.hpp"

namespace ivra::shell {

// A question with two buttons. Members of the wrong type are left out, like absent ones.
struct MessageDialog {
  std::string message;
  std::string title;  // also the box's question, shown above the message
  bool warning = false;
  std::string ok = "Ok";
  std::string cancel = "Cancel";
};

struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;  // file chooser patterns, one per extension
};

// A picker of one file or one folder.
struct OpenDialog {
  bool directory = false;
  std::string title;
  std::string default_path;
  std::vector<FileFilter> filters;  // none for a folder
};

// `args` is the call's args object: {message, title, kind, buttons: {OkCancelCustom: [ok,
// cancel]}}.
MessageDialog read_message_dialog(const json::Value& args);
// {options: {directory, title, defaultPath, filters: [{name, extensions}]}}. A `directory` that
// is neither a boolean nor null is an error.
tl::expected<OpenDialog, JsonError> read_open_dialog(const json::Value& args);

// The chooser pattern of a file extension in any letter case: "png" is "*.[pP][nN][gG]", since
// the chooser's patterns are case-sensitive; the pattern's own special characters match
// themselves.
std::string any_case_pattern(std::string_view extension);

class Dialogs {
 public:
  // The label of the button used, or the path chosen; nothing when the dialog was dismissed.
  using Done = std::function<void(std::optional<std::string>)>;
  virtual ~Dialogs() = default;
  // Main thread; `done` is called once, later, on the main thread.
  virtual void message(const MessageDialog& dialog, Done done) = 0;
  virtual void open(const OpenDialog& dialog, Done done) = 0;
};

// Serves plugin:dialog|message and plugin:dialog|open with `dialogs`, which must outlive the
// bridge. The answer is the text that `done` got, or null.
void add_dialog_services(Bridge& bridge, Dialogs& dialogs);

}  // namespace ivra::shell
