/*
 * Sends a fixed list of start-up commands to the dispatcher and hands each answer out at most
 * once, either all together as one JSON object or singly to a caller that joins. Every answer
 * comes in through one method, which stores it or passes it to waiting callers, starts the second
 * group after the last command of the first, and runs the completion callbacks. One mutex guards
 * the entries' flags and the closed flag; dispatching, responders and callbacks run outside it.
 * The free functions escape that JSON and place it in the page's head.
 */
#include "shell/start_answers.hpp"

#include <utility>

#include "shell/start_marks.hpp"

namespace ivra::shell {

StartAnswers::StartAnswers() {
  for (const StartCall& call : FIRST_START_CALLS) entries_.push_back(Entry{call});
  for (const StartCall& call : AFTER_RECOVERY_CALLS) entries_.push_back(Entry{call});
}

void StartAnswers::ask(AppState& state, const Dispatcher& dispatcher) {
  {
    const std::lock_guard lock(mutex_);
    // All flags are set before the first dispatch, so a join that arrives while an earlier command
    // still runs waits for its answer instead of being turned down.
    for (std::size_t i = 0; i < FIRST_START_CALLS.size(); ++i) entries_[i].asked = true;
  }
  for (std::size_t i = 0; i < FIRST_START_CALLS.size(); ++i) dispatch(state, dispatcher, i);
}

void StartAnswers::dispatch(AppState& state, const Dispatcher& dispatcher, std::size_t index) {
  // Read without the lock: the entries are neither added to nor removed after the constructor, and
  // their calls stay as built.
  const StartCall call = entries_[index].call;
  Invoke invoke{std::string(call.command), std::string(call.args), false,
                [this, &state, &dispatcher, index](Answer answer) {
                  answered(state, dispatcher, index, std::move(answer));
                }};
  // A host without the command: answered as the page's own call would be.
  if (!dispatcher.dispatch_command(state, invoke)) {
    answered(state, dispatcher, index, Dispatcher::not_found(call.command));
  }
}

void StartAnswers::answered(AppState& state, const Dispatcher& dispatcher, std::size_t index,
                            Answer answer) {
  // The recovery is known by its place, so it must stay the last of FIRST_START_CALLS.
  const bool recovery = entries_[index].call.command == FIRST_START_CALLS.back().command;
  std::vector<Responder> waiting;
  std::vector<std::function<void()>> ready;
  bool complete = false;
  {
    const std::lock_guard lock(mutex_);
    Entry& entry = entries_[index];
    entry.answered = true;
    // Taken out under the lock and called after it, since a responder that came back into this
    // object would lock the same non-recursive mutex again.
    waiting = std::move(entry.waiting);
    if (!entry.handed_out) entry.answer = answer;
    // The lists count as asked before the page can hear of the recovery's answer, so that its
    // calls of them join these.
    if (recovery) {
      for (std::size_t i = FIRST_START_CALLS.size(); i < entries_.size(); ++i) {
        entries_[i].asked = true;
      }
    }
    // Still false for the recovery's own answer, as the lists are dispatched only below; the last
    // of the ten answers makes it true.
    complete = complete_locked();
    if (complete) ready = std::move(on_complete_);
  }
  if (recovery) {
    for (std::size_t i = FIRST_START_CALLS.size(); i < entries_.size(); ++i) {
      dispatch(state, dispatcher, i);
    }
  }
  for (const Responder& respond : waiting) respond(answer);
  if (complete) start_mark("answers");
  for (const auto& fn : ready) fn();
}

bool StartAnswers::complete_locked() const {
  for (const Entry& entry : entries_) {
    if (!entry.answered) return false;
  }
  return true;
}

void StartAnswers::when_complete(std::function<void()> ready) {
  {
    const std::lock_guard lock(mutex_);
    // Test and push share one lock with the answering side, so the last answer cannot slip in
    // between and leave `ready` uncalled.
    if (!complete_locked()) {
      on_complete_.push_back(std::move(ready));
      return;
    }
  }
  ready();
}

std::optional<std::string> StartAnswers::take_all() {
  const std::lock_guard lock(mutex_);
  if (closed_ || !complete_locked()) return std::nullopt;
  // One joined answer is enough to refuse the whole set. Past this loop each entry still holds its
  // answer, which the dereferences below rely on.
  for (const Entry& entry : entries_) {
    if (entry.handed_out) return std::nullopt;
  }
  std::string out = "{";
  for (Entry& entry : entries_) {
    entry.handed_out = true;
    // The text is one character long before the first entry, which therefore gets no comma:
    // `{"app_info":{"args":{},"ok":true,"value":...},"drive_speeds":...`.
    if (out.size() > 1) out += ',';
    out += '"';
    out += entry.call.command;
    out += R"(":{"args":)";
    out += entry.call.args;
    out += R"(,"ok":)";
    out += entry.answer->ok ? "true" : "false";
    out += R"(,"value":)";
    out += entry.answer->json_text;
    out += '}';
    entry.answer.reset();
  }
  out += '}';
  closed_ = true;
  return out;
}

bool StartAnswers::join(std::string_view command, std::string_view args, const Responder& respond) {
  std::optional<Answer> answer;
  {
    const std::lock_guard lock(mutex_);
    if (closed_) return false;
    Entry* found = nullptr;
    for (Entry& entry : entries_) {
      if (entry.call.command == command) found = &entry;
    }
    // Arguments are compared as text: `{"limit": 30}`, with a space, does not match
    // `{"limit":30}`.
    if (found == nullptr || found->call.args != args || !found->asked || found->handed_out) {
      return false;
    }
    // Claimed even when the answer is still to come, so a second join of the same command gets
    // false.
    found->handed_out = true;
    if (!found->answered) {
      found->waiting.push_back(respond);
      return true;
    }
    answer = std::move(found->answer);
    found->answer.reset();
  }
  respond(std::move(*answer));
  return true;
}

void StartAnswers::close() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
}

std::string script_safe_json(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
               (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> with_start_answers(std::string_view html, std::string_view answers) {
  const std::size_t head_end = html.find("</head>");
  if (head_end == std::string_view::npos) return std::nullopt;
  std::string out;
  out.reserve(html.size() + answers.size() + 96);
  out += html.substr(0, head_end);
  out += R"(<script type="application/json" id=")";
  out += START_ANSWERS_ID;
  out += R"(">)";
  out += script_safe_json(answers);
  out += "</script>";
  out += html.substr(head_end);
  return out;
}

}  // namespace ivra::shell
