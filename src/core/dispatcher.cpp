/*
 * Finds a command by name, parses its JSON payload, runs its body and passes the outcome to the
 * invoke's responder as JSON text. Sync commands do this on the calling thread, async ones on a
 * worker. Args turns a missing or mistyped argument into a rejection that the body can return as
 * its result.
 */
#include "core/dispatcher.hpp"

#include <memory>

namespace ivra {

namespace {

// For key `id` of command `open` with reason `r` this gives "invalid args `id` for command `open`:
// r".
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

Answer answer_of(CommandResult result) {
  if (result) return Answer{true, json::compact(*result)};
  return Answer{false, json::compact(result.error().value)};
}

void run(AppState& state, const CommandSpec& spec, const Invoke& invoke, const Responder& respond) {
  // A payload that is not JSON reads as one without members: every argument is then missing.
  tl::expected<json::Value, JsonError> payload =
      invoke.bytes_payload ? tl::unexpected(JsonError{}) : json::parse(invoke.payload_text);
  const json::Value* object =
      payload && payload->kind() == json::Kind::object ? &*payload : nullptr;
  // Args only points at the payload and the command name, and the payload dies with this call, so
  // a body must not keep Args or values taken from it.
  Args args(spec.name, object, invoke.bytes_payload);
  respond(answer_of(spec.body(state, args)));
}

}  // namespace

tl::expected<const json::Value*, Rejection> Args::value(std::string_view key) const {
  // Checked first, since a bytes payload also leaves payload_ null and would otherwise be reported
  // as a missing key.
  if (bytes_) {
    return tl::unexpected(Rejection::text(
        invalid_args(key, command_,
                     "command " + std::string(command_) + " expected a value for key " +
                         std::string(key) + " but the IPC call used a bytes payload")));
  }
  const json::Value* member = payload_ ? payload_->find(key) : nullptr;
  if (!member) {
    return tl::unexpected(Rejection::text(invalid_args(
        key, command_,
        "command " + std::string(command_) + " missing required key " + std::string(key))));
  }
  return member;
}

// Drops the position from the JSON error, so the text carries only the description.
Rejection Args::invalid(std::string_view key, const JsonError& error) const {
  return Rejection::text(
      invalid_args(key, command_, json_error_text(json::without_position(error))));
}

tl::expected<std::string, Rejection> Args::text(std::string_view key) const {
  auto v = value(key);
  if (!v) return tl::unexpected(v.error());
  auto r = json::read_string(**v);
  if (!r) return tl::unexpected(invalid(key, r.error()));
  return *r;
}

tl::expected<std::uint32_t, Rejection> Args::u32(std::string_view key) const {
  auto v = value(key);
  if (!v) return tl::unexpected(v.error());
  auto r = json::read_u32(**v);
  if (!r) return tl::unexpected(invalid(key, r.error()));
  return *r;
}

tl::expected<std::uint64_t, Rejection> Args::u64(std::string_view key) const {
  auto v = value(key);
  if (!v) return tl::unexpected(v.error());
  auto r = json::read_u64(**v);
  if (!r) return tl::unexpected(invalid(key, r.error()));
  return *r;
}

void Dispatcher::add(CommandSpec spec) {
  commands_.push_back(std::move(spec));
}

// With duplicate names the one added first wins. The pointer leads into the vector, so a later
// add() may invalidate it, even for an async task still holding it.
const CommandSpec* Dispatcher::find(std::string_view name) const {
  for (const auto& c : commands_) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

Answer Dispatcher::not_found(std::string_view command) {
  return Answer{false, json::compact(json::Json("Command " + std::string(command) + " not found"))};
}

bool Dispatcher::dispatch_command(AppState& state, Invoke& invoke) const {
  const CommandSpec* spec = find(invoke.command);
  if (!spec) return false;
  if (spec->kind == CommandKind::sync) {
    run(state, *spec, invoke, invoke.respond);
    return true;
  }
  // Takes the invoke from the caller, whose object is left moved-from. Sharing it with the task
  // keeps the responder usable here if the post fails.
  auto owned = std::make_shared<Invoke>(std::move(invoke));
  bool started = state.pools.workers().post(
      [&state, spec, owned] { run(state, *spec, *owned, owned->respond); });
  // The task will not run in this case, so the rejection is sent from here; the command still
  // counts as dispatched and the result is true.
  if (!started) {
    owned->respond(answer_of(tl::unexpected(Rejection(
        Message(Code::internal).with_detail_text("detail", "no worker thread could be started")))));
  }
  return true;
}

}  // namespace ivra
