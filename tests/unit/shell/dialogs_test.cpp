/*
 * Covers the way from a page's dialog call to its answer: JSON arguments are read into plain
 * option structs, file extensions become glob patterns, and the result the dialog ends with goes
 * back through the bridge. The readers are tested on their own first, then the services on a real
 * bridge with a fake in place of the dialogs. The fake keeps each completion callback, so a test
 * decides when a dialog ends and with what. Most malformed options fall back to defaults; a
 * directory switch of the wrong type is refused.
 */
#include "shell/dialogs.hpp"

#include <gtest/gtest.h>

#include "fake_page_view.hpp"

namespace ivra::shell {
namespace {

using Answer = test::FakePageView::PageAnswer;

// A bad literal is reported and yields a default value, since the fatal ASSERT form cannot be used
// in a function that returns something.
json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : json::Value();
}

TEST(MessageDialog, ReadsTheQuestionAndItsButtons) {
  struct Case {
    const char* args;
    MessageDialog want;
  } cases[] = {
      {R"({"message":"Sleep it?","title":"Hades","kind":"warning","buttons":{"OkCancelCustom":["Sleep","Keep"]}})",
       {"Sleep it?", "Hades", true, "Sleep", "Keep"}},
      {"{}", {"", "", false, "Ok", "Cancel"}},
      {R"({"kind":"info","title":"T"})", {"", "T", false, "Ok", "Cancel"}},
      // Members of the wrong type count as absent, and so do button lists that are not a pair
      // of texts.
      {R"({"message":5,"title":null,"kind":["warning"],"buttons":{"OkCancelCustom":["a",1]}})",
       {"", "", false, "Ok", "Cancel"}},
      {R"({"buttons":{"OkCancelCustom":["a","b","c"]}})", {"", "", false, "Ok", "Cancel"}},
      {R"({"buttons":["a","b"]})", {"", "", false, "Ok", "Cancel"}},
      {R"({"buttons":{"OkCancel":["a","b"]}})", {"", "", false, "Ok", "Cancel"}},
      {R"({"buttons":{"OkCancelCustom":["",""]}})", {"", "", false, "", ""}},
  };
  // Fields are compared one at a time, so a failure names the field along with the arguments that
  // caused it.
  for (const auto& c : cases) {
    const MessageDialog got = read_message_dialog(parsed(c.args));
    EXPECT_EQ(got.message, c.want.message) << c.args;
    EXPECT_EQ(got.title, c.want.title) << c.args;
    EXPECT_EQ(got.warning, c.want.warning) << c.args;
    EXPECT_EQ(got.ok, c.want.ok) << c.args;
    EXPECT_EQ(got.cancel, c.want.cancel) << c.args;
  }
}

TEST(OpenDialog, ReadsTheOptions) {
  auto full = read_open_dialog(parsed(
      R"({"options":{"title":"Cover","defaultPath":"/home/ada","filters":[{"name":"Images","extensions":["png","JPG",3]},"x",{"extensions":["*"]}]}})"));
  ASSERT_TRUE(full);
  EXPECT_FALSE(full->directory);
  EXPECT_EQ(full->title, "Cover");
  EXPECT_EQ(full->default_path, "/home/ada");
  // Three filters go in and two come out: the bare "x" is no object and is skipped, as is the
  // number 3 among the first filter's extensions.
  ASSERT_EQ(full->filters.size(), 2u);
  EXPECT_EQ(full->filters[0].name, "Images");
  EXPECT_EQ(full->filters[0].patterns,
            (std::vector<std::string>{"*.[pP][nN][gG]", "*.[jJ][pP][gG]"}));
  EXPECT_EQ(full->filters[1].name, "");
  // The star is treated as a literal character, as in any_case_pattern, and does not become a
  // match for all files. A filter without a name is kept with an empty one.
  EXPECT_EQ(full->filters[1].patterns, std::vector<std::string>{"*.[*]"});

  // A folder picker has no filters.
  auto folder = read_open_dialog(parsed(
      R"({"options":{"directory":true,"filters":[{"name":"Images","extensions":["png"]}]}})"));
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->directory);
  EXPECT_TRUE(folder->filters.empty());

  // Options that are null or a list count as none given. A null directory means false, and a title
  // or path of the wrong type reads as empty.
  for (const char* plain : {"{}", R"({"options":null})", R"({"options":[1]})",
                            R"({"options":{"directory":null,"title":7,"defaultPath":false}})"}) {
    auto got = read_open_dialog(parsed(plain));
    ASSERT_TRUE(got) << plain;
    EXPECT_FALSE(got->directory) << plain;
    EXPECT_EQ(got->title, "") << plain;
    EXPECT_EQ(got->default_path, "") << plain;
    EXPECT_TRUE(got->filters.empty()) << plain;
  }
}

// Unlike a title, this switch has no harmless fallback: guessing would open a file picker where a
// folder was wanted, or the reverse. Null is the one non-boolean that is accepted.
TEST(OpenDialog, RefusesADirectorySwitchThatIsNoBoolean) {
  for (const char* args : {R"({"options":{"directory":"yes"}})", R"({"options":{"directory":1}})",
                           R"({"options":{"directory":{}}})"}) {
    auto got = read_open_dialog(parsed(args));
    ASSERT_FALSE(got) << args;
    EXPECT_NE(got.error().message.find("expected a boolean"), std::string::npos)
        << got.error().message;
  }
}

// Letters turn into a lower and upper pair, while *, ? and the square brackets go into brackets of
// their own to lose their glob meaning. So "a?[b]" gives [aA], [?], [[], [bB] and []]. Digits,
// dots and the non-ASCII é stay as they are.
TEST(AnyCasePattern, MatchesEachLetterInEitherCaseAndOtherCharactersAsThemselves) {
  struct Case {
    const char* extension;
    const char* pattern;
  } cases[] = {
      {"png", "*.[pP][nN][gG]"},
      {"JPG", "*.[jJ][pP][gG]"},
      {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
      {"mp4", "*.[mM][pP]4"},
      {"*", "*.[*]"},
      {"a?[b]", "*.[aA][?][[][bB][]]"},
      {"", "*."},
      {"é", "*.é"},
  };
  for (const auto& c : cases) EXPECT_EQ(any_case_pattern(c.extension), c.pattern) << c.extension;
}

// Opens nothing and returns at once, as a dialog that does not block would. Both kinds put their
// callback in the same list, in call order.
class FakeDialogs : public Dialogs {
 public:
  void message(const MessageDialog& d, Done done) override {
    messages.push_back(d);
    pending.push_back(std::move(done));
  }
  void open(const OpenDialog& d, Done done) override {
    opens.push_back(d);
    pending.push_back(std::move(done));
  }
  std::vector<MessageDialog> messages;
  std::vector<OpenDialog> opens;
  std::vector<Done> pending;
};

struct DialogServicesTest : test::BridgeFixture {
  FakeDialogs dialogs;
  DialogServicesTest() { add_dialog_services(bridge, dialogs); }

  // The answer the page gets when the dialog the call opened ends with `result`.
  std::vector<Answer> answered(std::int64_t id, std::string_view cmd, std::string_view args,
                               std::optional<std::string> result) {
    view.calls.clear();
    send(id, cmd, args);
    // A refused call opens no dialog and leaves nothing pending; its answer was already delivered
    // by send, and the result passed in goes unused.
    if (!dialogs.pending.empty()) {
      dialogs.pending.back()(std::move(result));
      dialogs.pending.pop_back();
      // The dialog's end only queues the answer, so the loop has to run once more before the page
      // has it.
      view.run_posted();
    }
    return view.answers();
  }
};

TEST_F(DialogServicesTest, AnswerWithWhatTheDialogGave) {
  const char* question = R"({"message":"m","buttons":{"OkCancelCustom":["Sleep","Keep"]}})";
  EXPECT_EQ(answered(1, "plugin:dialog|message", question, "Sleep"),
            (std::vector<Answer>{{"1", true, R"("Sleep")"}}));
  // A dismissed dialog is a successful call with the value null, not a rejection, so the page can
  // tell it from a failure.
  EXPECT_EQ(answered(2, "plugin:dialog|message", question, std::nullopt),
            (std::vector<Answer>{{"2", true, "null"}}));
  EXPECT_EQ(answered(3, "plugin:dialog|open", "{}", "/home/ada/Giochi «x»"),
            (std::vector<Answer>{{"3", true, R"("/home/ada/Giochi «x»")"}}));
  EXPECT_EQ(answered(4, "plugin:dialog|open", "{}", std::nullopt),
            (std::vector<Answer>{{"4", true, "null"}}));
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[0].ok, "Sleep");
  EXPECT_EQ(dialogs.opens.size(), 2u);
}

TEST_F(DialogServicesTest, ABrokenPickerCallIsRefusedWithoutADialog) {
  const Answer refusal{
      "1", false,
      R"("invalid args `options` for command `plugin:dialog|open`: invalid type: string \"yes\", expected a boolean")"};
  EXPECT_EQ(answered(1, "plugin:dialog|open", R"({"options":{"directory":"yes"}})", std::nullopt),
            std::vector<Answer>{refusal});
  // The options are read before the dialog is asked for, so a refusal never flashes a picker on
  // screen.
  EXPECT_TRUE(dialogs.opens.empty());
}

TEST_F(DialogServicesTest, ADialogClosedAfterThePageReloadedAnswersNothing) {
  // Sent directly and not through answered, because the reload has to come between the dialog's
  // opening and its end.
  send(1, "plugin:dialog|message", R"({"message":"m"})");
  ASSERT_EQ(dialogs.pending.size(), 1u);
  bridge.page_committed();
  dialogs.pending[0]("Ok");
  view.run_posted();
  EXPECT_TRUE(view.answers().empty());
}

}  // namespace
}  // namespace ivra::shell
