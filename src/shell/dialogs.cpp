/*
 * Turns the page's JSON arguments into dialog options and the dialog's result into the call's
 * answer. Each service reads its payload into a plain struct, starts the dialog with a callback
 * from answer_with, and returns; the reply goes out when that callback runs. Reading is lenient,
 * and the one value that can fail a call is `directory`, which is answered at once with no dialog
 * shown.
 */
#include "shell/dialogs.hpp"

#include <utility>

namespace ivra::shell {

namespace {

// A member's text, or none when it is absent or not a string.
std::string text_of(const json::Value& object, std::string_view key) {
  const json::Value* member = object.find(key);
  return member != nullptr && member->kind() == json::Kind::string ? member->text() : std::string();
}

// Null stands for both an absent member and one of another kind, so callers treat the two alike.
const json::Value* object_member(const json::Value& object, std::string_view key) {
  const json::Value* member = object.find(key);
  return member != nullptr && member->kind() == json::Kind::object ? member : nullptr;
}

// A filter without a usable extensions array is still returned, with its name and no patterns.
FileFilter read_filter(const json::Value& filter) {
  FileFilter out{text_of(filter, "name"), {}};
  const json::Value* extensions = filter.find("extensions");
  if (extensions == nullptr || extensions->kind() != json::Kind::array) return out;
  for (const auto& extension : extensions->items()) {
    if (extension.kind() == json::Kind::string) {
      out.patterns.push_back(any_case_pattern(extension.text()));
    }
  }
  return out;
}

// The answer of a dialog: the text it gave, or null; dropped if the page has gone meanwhile.
Dialogs::Done answer_with(Reply reply) {
  // The closure owns its reply, because the service handler has returned by the time the dialog
  // answers. Text goes out quoted, so a file named null arrives as "null" and stays distinct from
  // the bare null of a dismissal.
  return [reply = std::move(reply)](std::optional<std::string> text) {
    reply({true, text ? json_string(*text) : "null"});
  };
}

}  // namespace

MessageDialog read_message_dialog(const json::Value& args) {
  MessageDialog dialog;
  dialog.message = text_of(args, "message");
  dialog.title = text_of(args, "title");
  dialog.warning = text_of(args, "kind") == "warning";
  if (const json::Value* buttons = object_member(args, "buttons")) {
    const json::Value* labels = buttons->find("OkCancelCustom");
    // Both labels are replaced or neither: ["Yes"] or ["Yes", 3] leaves the defaults "Ok" and
    // "Cancel".
    if (labels != nullptr && labels->kind() == json::Kind::array && labels->items().size() == 2 &&
        labels->items()[0].kind() == json::Kind::string &&
        labels->items()[1].kind() == json::Kind::string) {
      dialog.ok = labels->items()[0].text();
      dialog.cancel = labels->items()[1].text();
    }
  }
  return dialog;
}

tl::expected<OpenDialog, JsonError> read_open_dialog(const json::Value& args) {
  OpenDialog dialog;
  const json::Value* options = object_member(args, "options");
  if (options == nullptr) return dialog;
  // A null `directory` counts as absent and leaves the picker on files.
  if (const json::Value* directory = options->find("directory");
      directory != nullptr && !directory->is_null()) {
    auto value = json::read_bool(*directory);
    if (!value) return tl::unexpected(value.error());
    dialog.directory = *value;
  }
  dialog.title = text_of(*options, "title");
  dialog.default_path = text_of(*options, "defaultPath");
  const json::Value* filters = options->find("filters");
  // A folder picker drops its filters even when the page sent some.
  if (dialog.directory || filters == nullptr || filters->kind() != json::Kind::array) {
    return dialog;
  }
  for (const auto& filter : filters->items()) {
    if (filter.kind() == json::Kind::object) dialog.filters.push_back(read_filter(filter));
  }
  return dialog;
}

// Only ASCII letters become a two-case set; other bytes are copied, so "7z" gives "*.7[zZ]". A
// special character is put in brackets to lose its meaning: "a*" gives "*.[aA][*]".
std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    if (lower || upper) {
      pattern += '[';
      pattern += lower ? c : static_cast<char>(c - 'A' + 'a');
      pattern += upper ? c : static_cast<char>(c - 'a' + 'A');
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

void add_dialog_services(Bridge& bridge, Dialogs& dialogs) {
  bridge.add_service("dialog|message", [&dialogs](const ServiceCall& call) {
    dialogs.message(read_message_dialog(call.payload), answer_with(call.reply));
  });
  bridge.add_service("dialog|open", [&dialogs](const ServiceCall& call) {
    auto dialog = read_open_dialog(call.payload);
    if (!dialog) {
      // The rejection is filed under "options", the argument the command takes, although the bad
      // value is the `directory` inside it.
      call.reply(rejection(call.args.invalid("options", dialog.error())));
      return;
    }
    dialogs.open(*dialog, answer_with(call.reply));
  });
}

}  // namespace ivra::shell
