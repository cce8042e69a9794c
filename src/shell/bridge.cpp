/*
 * Routes each message of the page to a shell service or the core's dispatcher and carries answers
 * and events back. In `receive` a message passes the origin check and the parser; a service call
 * then needs the capability's grant and a handler in the table, while other commands are offered
 * to the start answers before the dispatcher. Answers and channel messages leave through
 * `deliver`, which holds the page load only weakly, so replacing `load_` in `page_committed`
 * silences them. Events read `load_` at delivery instead, and so reach whichever page is shown
 * then.
 */
#include "shell/bridge.hpp"

#include <utility>

#include "core/log.hpp"

namespace ivra::shell {

namespace {

// The arguments arrive as strings, so the body converts them: `ok` is compared with 'true' because
// the string "false" would itself count as true in JavaScript.
constexpr std::string_view ANSWER_FUNCTION =
    "window.__IVRA_IPC__.answer(Number(id), ok === 'true', json);";
constexpr std::string_view CALLBACK_FUNCTION = "window.__IVRA_IPC__.callback(Number(id), json);";

// Calls the page function on the main thread if the load is still the one shown by then.
void deliver(const PageBinding& binding, std::string_view body, std::vector<PageArgument> args) {
  // The load is checked inside the posted function, since a new page may be committed while it
  // waits in the queue. The captured binding keeps its pointer weak; a strong one would hold the
  // old load alive and the check would never drop anything.
  binding.view->post([binding, body, args = std::move(args)] {
    if (binding.load.expired()) return;
    binding.view->call_function(body, args);
  });
}

}  // namespace

std::string json_string(std::string_view text) {
  return json::compact(json::Json(std::string(text)));
}

Answer refusal(std::string_view text) {
  return {false, json_string(text)};
}

Answer rejection(const Rejection& r) {
  return {false, json::compact(r.value)};
}

tl::expected<std::string, Rejection> callback_id(const Args& args, std::string_view key,
                                                 std::string_view expected) {
  auto value = args.value(key);
  if (!value) return tl::unexpected(value.error());
  if ((*value)->kind() != json::Kind::number) {
    return tl::unexpected(args.invalid(key, JsonError{std::string(expected)}));
  }
  return (*value)->text();
}

struct Subscription {
  std::int64_t event_id;
  std::string event;
  std::string handler;  // the callback id's JSON number text
};

// Lives exactly as long as its page is the one shown: its end is what makes every token bound
// to it refuse.
struct PageLoad {
  std::vector<Subscription> subscriptions;
};

void PageChannel::operator()(std::string json_text) const {
  deliver(binding_, CALLBACK_FUNCTION, {{"id", callback_}, {"json", std::move(json_text)}});
}

void Reply::operator()(Answer answer) const {
  // `exchange` tests and sets the flag in one step, so of two threads answering together only one
  // sends. The flag lives in the shared state, which makes all copies of a reply count as one.
  if (state_->sent.exchange(true)) return;
  deliver(state_->binding, ANSWER_FUNCTION,
          {{"id", std::to_string(state_->id)},
           {"ok", answer.ok ? "true" : "false"},
           {"json", std::move(answer.json_text)}});
}

PageChannel Reply::channel(std::string callback) const {
  return PageChannel(state_->binding, std::move(callback));
}

Bridge::Bridge(PageView& view, AppState& state, const Dispatcher& dispatcher)
    : view_(view), state_(state), dispatcher_(dispatcher), load_(std::make_shared<PageLoad>()) {
  add_service("event|listen", [this](const ServiceCall& call) { listen(call); });
  add_service("event|unlisten", [this](const ServiceCall& call) { unlisten(call); });
}

void Bridge::add_service(std::string key, Service service) {
  services_.insert_or_assign(std::move(key), std::move(service));
}

Reply Bridge::reply_to(std::int64_t id) const {
  return Reply(std::make_shared<Reply::State>(PageBinding{&view_, load_}, id));
}

void Bridge::page_committed() {
  // `load_` is the strong reference that keeps a load alive, so this assignment expires the old
  // bindings and discards the old subscriptions together.
  load_ = std::make_shared<PageLoad>();
  // The count rises whether or not start answers are set. The first commit makes it 1 and leaves
  // them open; the second makes it 2 and closes them.
  if (++loads_committed_ > 1 && start_answers_ != nullptr) start_answers_->close();
}

void Bridge::receive(std::string_view view_uri, std::string_view message) {
  // The origin ends in a slash, so a host that merely begins with "localhost" does not match.
  if (!view_uri.starts_with(PAGE_ORIGIN)) {
    log::warn(log::TARGET_LIB, "dropped a bridge message from outside the page's origin");
    return;
  }
  auto call = parse_bridge_call(message);
  if (!call) {
    if (const auto id = call.error().id) {
      const Reply reply = reply_to(*id);
      reply(refusal(call.error().text));
    } else {
      // Nothing to answer it with: the page's call waits, so at least the log tells.
      log::warn(log::TARGET_LIB,
                "dropped a bridge call whose id cannot be read: " + call.error().text);
    }
    return;
  }
  const Reply reply = reply_to(call->id);
  if (auto key = plugin_key(call->cmd)) {
    if (!capability_allows(*key)) {
      reply(refusal(capability_refusal(call->cmd)));
      return;
    }
    call_service(*call, key->service + "|" + key->command, reply);
    return;
  }
  // A "plugin:" name without a '|' has no key and arrives here as an ordinary command. When `join`
  // returns true the dispatcher is not asked.
  if (start_answers_ != nullptr && start_answers_->join(call->cmd, call->args_text, reply)) return;
  Invoke invoke{call->cmd, call->args_text, false, reply};
  if (!dispatcher_.dispatch_command(state_, invoke)) reply(Dispatcher::not_found(call->cmd));
}

void Bridge::call_service(const BridgeCall& call, std::string_view key, Reply reply) {
  auto payload = json::parse(call.args_text);
  if (!payload) {
    reply(refusal("invalid args for command " + call.cmd));
    return;
  }
  const auto service = services_.find(key);
  if (service == services_.end()) {
    reply(Dispatcher::not_found(call.cmd));
    return;
  }
  // `args` and the call refer to the local `payload`, which ends with this function. A service
  // that answers later must copy what it needs and keep a copy of the reply.
  const Args args(call.cmd, &*payload, false);
  service->second(ServiceCall{call.cmd, *payload, args, std::move(reply)});
}

void Bridge::listen(const ServiceCall& call) {
  auto reject = [&](const Rejection& r) { call.reply(rejection(r)); };
  auto event = call.args.text("event");
  if (!event) return reject(event.error());
  auto handler = callback_id(call.args, "handler", "expected a callback id number");
  if (!handler) return reject(handler.error());
  // The id is raised before it is stored, so the first subscription gets 1 and the answer below
  // reports the same number.
  load_->subscriptions.push_back({++last_event_id_, *event, std::move(*handler)});
  call.reply({true, std::to_string(last_event_id_)});
}

void Bridge::unlisten(const ServiceCall& call) {
  auto reject = [&](const Rejection& r) { call.reply(rejection(r)); };
  auto event = call.args.text("event");
  if (!event) return reject(event.error());
  auto event_id = call.args.u64("eventId");
  if (!event_id) return reject(event_id.error());
  // Name and id must both match. An unknown id removes nothing and is still answered with null.
  std::erase_if(load_->subscriptions, [&](const Subscription& s) {
    return s.event == *event && std::uint64_t(s.event_id) == *event_id;
  });
  call.reply({true, "null"});
}

void Bridge::emit(std::string_view event, const json::Json& payload) {
  // Name and payload are turned into owned text before posting, because the caller's references
  // may be gone when the function runs.
  view_.post([this, name = std::string(event), payload_text = json::compact(payload)] {
    for (const auto& sub : load_->subscriptions) {
      if (sub.event != name) continue;
      // The name is quoted and escaped, while the payload is JSON text already and goes in as it
      // is: event "tick" with id 3 and payload {"n":1} gives
      // {"event":"tick","id":3,"payload":{"n":1}}.
      const std::string text = std::string("{\"event\":") + json_string(name) +
                               ",\"id\":" + std::to_string(sub.event_id) +
                               ",\"payload\":" + payload_text + "}";
      view_.call_function(CALLBACK_FUNCTION, {{"id", sub.handler}, {"json", text}});
    }
  });
}

}  // namespace ivra::shell
