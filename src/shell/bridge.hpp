// The page bridge without the toolkit (docs/BRIDGE.md): routes each call of the page to a shell
// service or to the core's dispatcher, keeps the page's event subscriptions, and answers through
// tokens bound to the page load that made the call. The view is reached only through `PageView`,
// so all of it runs, and is tested, without a display.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "base/json.hpp"
#include "core/dispatcher.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/start_answers.hpp"

namespace ivra::shell {

// One argument of a page function: its name in the function's body, and its value as a string.
struct PageArgument {
  std::string name;
  std::string value;
};

// What the bridge needs of the web view. The GTK backend implements it; tests fake it.
class PageView {
 public:
  virtual ~PageView() = default;
  // Calls a function of the page shown now, `body` reading each argument by name. Every value
  // goes over as a string, so what the shell hands over stays data. Main thread only.
  virtual void call_function(std::string_view body, const std::vector<PageArgument>& args) = 0;
  // Runs `fn` on the main thread: at once when called there, else queued in call order.
  virtual void post(std::function<void()> fn) = 0;
};

// `text` as a JSON string: the shell's own refusals and text answers.
std::string json_string(std::string_view text);
// A refusal with the shell's own text, and one with a rejection's value.
Answer refusal(std::string_view text);
Answer rejection(const Rejection& r);

struct PageLoad;  // one load of the page; ends when the next one is committed

// Where a later message to the page goes: the view and the load it must still show.
struct PageBinding {
  PageView* view;
  std::weak_ptr<PageLoad> load;
};

// A page callback taking many messages in order (the updater's progress). Any thread; messages
// after the page that passed the channel is gone are dropped.
class PageChannel {
 public:
  void operator()(std::string json_text) const;

 private:
  friend class Reply;
  PageChannel(PageBinding binding, std::string callback)
      : binding_(std::move(binding)), callback_(std::move(callback)) {}
  PageBinding binding_;
  std::string callback_;
};

// The answer to one call. Usable from any thread, and copied freely; the first answer is sent,
// and only while the page that made the call is still the one shown: a reloaded page numbers its
// calls afresh, so an answer meant for the old one would settle one of its own.
class Reply {
 public:
  void operator()(Answer answer) const;
  std::int64_t id() const { return state_->id; }
  // A callback channel the page passed as `callback` (a callback id's number text), bound to the
  // same page load as this call.
  PageChannel channel(std::string callback) const;

 private:
  friend class Bridge;
  struct State {
    State(PageBinding b, std::int64_t i) : binding(std::move(b)), id(i) {}
    PageBinding binding;
    std::int64_t id;
    std::atomic<bool> sent{false};
  };
  explicit Reply(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// A call of a shell service, as its handler gets it.
struct ServiceCall {
  std::string_view cmd;        // "plugin:<service>|<command>", for rejections
  const json::Value& payload;  // the args object, as the core's strict reader read it
  const Args& args;            // its members, with the dispatcher's rejection texts
  Reply reply;
};
using Service = std::function<void(const ServiceCall&)>;

// The member `key` that names a callback of the page (an event handler, a channel): the callback
// id's JSON number text. Anything but a number is refused with `expected` as the reason.
tl::expected<std::string, Rejection> callback_id(const Args& args, std::string_view key,
                                                 std::string_view expected);

class Bridge {
 public:
  // Serves the event services itself; others are added with `add_service`.
  Bridge(PageView& view, AppState& state, const Dispatcher& dispatcher);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Serves `plugin:<key>`, `key` being "service|command". A later handler for a key replaces
  // the earlier. Before the loop runs.
  void add_service(std::string key, Service service);

  // One message of the page, taken while the view shows `view_uri`: only the page's own origin
  // may call. Every call whose id can be read is answered once. Main thread.
  void receive(std::string_view view_uri, std::string_view message);

  // A new page (a reload too) is in the view: the old one's subscriptions end, and answers and
  // channel messages meant for it are dropped. Main thread.
  void page_committed();

  // Sends an event to the subscribers of the page shown when it is delivered. Any thread.
  void emit(std::string_view event, const json::Json& payload);

  // The first load of the page takes its start-up calls' answers from `answers` (the ones its
  // HTML did not carry), once each; a later load asks the core afresh. Before the loop runs.
  void use_start_answers(StartAnswers* answers) { start_answers_ = answers; }

 private:
  void call_service(const BridgeCall& call, std::string_view key, Reply reply);
  void listen(const ServiceCall& call);
  void unlisten(const ServiceCall& call);
  Reply reply_to(std::int64_t id) const;

  PageView& view_;
  AppState& state_;
  const Dispatcher& dispatcher_;
  std::map<std::string, Service, std::less<>> services_;
  std::shared_ptr<PageLoad> load_;  // main thread only
  std::int64_t last_event_id_ = 0;  // main thread only; not reset by a reload
  StartAnswers* start_answers_ = nullptr;
  int loads_committed_ = 0;  // main thread only
};

}  // namespace ivra::shell
