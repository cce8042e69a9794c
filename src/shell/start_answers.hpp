// The answers the page's first rows wait for, asked of the core while the web view's process
// starts (it takes a few hundred milliseconds to ask for the page) and handed to the page's first
// load inside its HTML. The page then renders its rows within the script that loads it, so they
// are in the first frame the web view draws, rather than in one drawn 100 ms after the load.
// Without the toolkit: any thread.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dispatcher.hpp"

namespace ivra::shell {

// One start-up call of the page: its command and its arguments as the bridge reads them (the
// compact JSON text of the args object).
struct StartCall {
  std::string_view command;
  std::string_view args;
};

// The page's start-up calls (ui/src/ipc/startCalls.ts), in its order: the first four go out at
// once, the lists once the recovery has answered, since it may change what they list.
inline constexpr std::array<StartCall, 4> FIRST_START_CALLS{{
    {"app_info", "{}"},
    {"drive_speeds", "{}"},
    {"get_preferences", "{}"},
    {"recover_interrupted", "{}"},
}};
inline constexpr std::array<StartCall, 6> AFTER_RECOVERY_CALLS{{
    {"scan_library", "{}"},
    {"get_archive_drive", "{}"},
    {"main_drive", "{}"},
    {"list_sleeping", "{}"},
    {"get_history", R"({"limit":30})"},
    {"list_archive_drives", "{}"},
}};

// The id of the page's element that holds the answers.
inline constexpr std::string_view START_ANSWERS_ID = "ivra-start-answers";

class StartAnswers {
 public:
  StartAnswers();
  StartAnswers(const StartAnswers&) = delete;
  StartAnswers& operator=(const StartAnswers&) = delete;

  // Asks the dispatcher for the first calls, then, once the recovery has answered (either way),
  // for the lists. A sync command runs on the calling thread: called on a worker. Once.
  void ask(AppState& state, const Dispatcher& dispatcher);

  // Calls `ready` once every answer is in: at once when they are, else on the thread that gives
  // the last one.
  void when_complete(std::function<void()> ready);

  // Every answer, as the JSON object the page reads (`{"<command>": {"args", "ok", "value"}}`),
  // when all are in and none has been handed out; from then on none is handed out again.
  std::optional<std::string> take_all();

  // A call of the page: true when it is a start-up call with the same arguments that has been
  // asked and not handed out yet; `respond` then gets its answer, now or once it is in.
  bool join(std::string_view command, std::string_view args, const Responder& respond);

  // Nothing more is handed out (a later load of the page asks afresh); calls already joined
  // still get their answers.
  void close();

 private:
  struct Entry {
    explicit Entry(StartCall c) : call(c) {}
    StartCall call;
    bool asked = false;
    bool answered = false;
    bool handed_out = false;
    std::optional<Answer> answer;  // kept until it is handed out
    std::vector<Responder> waiting;
  };

  void dispatch(AppState& state, const Dispatcher& dispatcher, std::size_t index);
  void answered(AppState& state, const Dispatcher& dispatcher, std::size_t index, Answer answer);
  bool complete_locked() const;

  std::mutex mutex_;
  std::vector<Entry> entries_;  // the first calls, then the lists; fixed once built
  std::vector<std::function<void()>> on_complete_;
  bool closed_ = false;
};

// `json` made safe inside an HTML script element: `<`, `>` and `&` and the line separators
// U+2028 and U+2029 written as JSON escapes, so no text of the answers (game names come from
// files on disk) can end the element or open a comment. JSON has these only inside strings,
// where the escapes mean the same characters.
std::string script_safe_json(std::string_view json);

// The page's HTML with the answers in a `<script type="application/json">` element at the end of
// its head; nothing when the HTML has no `</head>`.
std::optional<std::string> with_start_answers(std::string_view html, std::string_view answers);

}  // namespace ivra::shell
