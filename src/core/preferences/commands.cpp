/*
 * Makes the preference operations callable by name through the dispatcher. Each handler reads the
 * arguments it needs, stops at the first bad one before anything is changed, and passes the
 * outcome to view_answer or null_answer. Operations that return the preferences answer with the
 * whole view, so the caller sees the state after a change without asking again.
 */
#include "core/commands.hpp"
#include "core/preferences/feedback.hpp"
#include "core/preferences/preferences.hpp"

namespace ivra {

namespace {

CommandResult view_answer(const Result<PreferencesView>& view) {
  if (!view) return tl::unexpected(view.error());
  return write_preferences_view(*view);
}

// A Status carries no value, so success is answered with a JSON null.
CommandResult null_answer(const Status& status) {
  if (!status) return tl::unexpected(status.error());
  return nullptr;
}

}  // namespace

void register_preference_commands(Dispatcher& d) {
  d.add({"get_preferences", CommandKind::sync, [](AppState& state, const Args&) -> CommandResult {
           return view_answer(get_preferences(state));
         }});
  d.add({"update_preferences", CommandKind::sync,
         [](AppState& state, const Args& args) -> CommandResult {
           auto value = args.value("patch");
           if (!value) return tl::unexpected(value.error());
           // The first star unwraps the expected value, the second follows the pointer it holds.
           auto patch = read_preferences_patch(**value);
           // The reader knows only the JSON error; args.invalid ties it to the argument's name.
           if (!patch) return tl::unexpected(args.invalid("patch", patch.error()));
           return view_answer(update_preferences(state, *patch));
         }});
  d.add({"set_profile", CommandKind::sync, [](AppState& state, const Args& args) -> CommandResult {
           auto name = args.text("name");
           if (!name) return tl::unexpected(name.error());
           // Both texts are read before set_profile runs, so a bad email doesn't leave a new name
           // stored.
           auto email = args.text("email");
           if (!email) return tl::unexpected(email.error());
           return view_answer(set_profile(state, *name, *email));
         }});
  d.add({"set_avatar", CommandKind::sync, [](AppState& state, const Args& args) -> CommandResult {
           auto source = args.text("source");
           if (!source) return tl::unexpected(source.error());
           return view_answer(set_avatar(state, *source));
         }});
  d.add({"remove_avatar", CommandKind::sync, [](AppState& state, const Args&) -> CommandResult {
           return view_answer(remove_avatar(state));
         }});
  d.add({"sign_out", CommandKind::sync, [](AppState& state, const Args&) -> CommandResult {
           return null_answer(sign_out(state));
         }});
  d.add(
      {"send_feedback", CommandKind::sync, [](AppState& state, const Args& args) -> CommandResult {
         auto subject = args.text("subject");
         if (!subject) return tl::unexpected(subject.error());
         auto body = args.text("body");
         if (!body) return tl::unexpected(body.error());
         return null_answer(send_feedback(state, *subject, *body));
       }});
}

}  // namespace ivra
