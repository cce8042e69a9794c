/*
 * Pins the exact text of messages in three forms: the short display, the debug form and JSON.
 * Messages are built from a code and chained arguments, then rendered and compared with literals,
 * so key order, escaping and number format are all fixed. Errors from other layers are all brought
 * down to one "detail" argument, and bytes that are not valid UTF-8 are replaced before they reach
 * a message.
 */
#include "base/message.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "support/native_paths.hpp"

namespace ivra {
namespace {

TEST(Message, CodesAreTheFiftyFiveSnakeCaseNamesInOrder) {
  std::set<std::string_view> seen;
  // Empty at first, which sorts before any real name, so the first code passes the order check
  // too.
  std::string_view previous;
  for (Code c : all_codes()) {
    std::string_view name = code_name(c);
    EXPECT_TRUE(seen.insert(name).second) << name;
    EXPECT_LT(previous, name) << "table order is alphabetical";
    for (char ch : name) EXPECT_TRUE((ch >= 'a' && ch <= 'z') || ch == '_') << name;
    previous = name;
  }
  // Every insert above had to be new, so the set's size is the number of codes in the table.
  EXPECT_EQ(seen.size(), CODE_COUNT);
  EXPECT_EQ(code_name(Code::already_asleep), "already_asleep");
  EXPECT_EQ(code_name(Code::write_failed), "write_failed");
}

TEST(Message, NoArgsFormsShowTheCodeAlone) {
  Message m(Code::busy);
  // With no arguments the display form drops the parentheses, while the other two keep an empty
  // object.
  EXPECT_EQ(message_display(m), "busy");
  EXPECT_EQ(message_debug(m), R"(Message { code: "busy", args: {} })");
  EXPECT_EQ(message_to_json_text(m), R"({"code":"busy","args":{}})");
}

TEST(Message, ArgsAreOrderedByKeyWhateverTheInsertionOrder) {
  Message m = Message(Code::write_failed).with_arg("path", "/a").with_arg("detail", "boom");
  EXPECT_EQ(message_display(m), "write_failed(detail=boom, path=/a)");
  EXPECT_EQ(message_to_json_text(m),
            R"({"code":"write_failed","args":{"detail":"boom","path":"/a"}})");
  EXPECT_EQ(message_debug(m),
            R"(Message { code: "write_failed", args: {"detail": "boom", "path": "/a"} })");
}

TEST(Message, SettingAKeyTwiceKeepsTheSecondValue) {
  Message m = Message(Code::internal).with_arg("detail", "first").with_arg("detail", "second");
  // The second value replaces the first; a duplicate key would otherwise appear twice in the
  // output.
  ASSERT_EQ(m.args().size(), 1u);
  EXPECT_EQ(*m.arg("detail"), "second");
}

TEST(Message, U64ArgsAreDecimalWithoutPadding) {
  Message m = Message(Code::archive_drive_full)
                  .with_u64_arg("free_bytes", 0)
                  .with_u64_arg("needed_bytes", std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(*m.arg("free_bytes"), "0");
  // Arguments are held as text, so the largest 64-bit value keeps all its digits; as a JSON number
  // it could be rounded by readers that use doubles.
  EXPECT_EQ(*m.arg("needed_bytes"), "18446744073709551615");
}

TEST(Message, DetailWithQuotesBackslashesAndLineBreaks) {
  Message m = Message(Code::internal).with_detail_text("detail", "a \"q\" \\ b\nc");
  // The display form shows quotes, backslash and line break as they are. JSON and debug escape
  // them, so those two stay on one line.
  EXPECT_EQ(message_display(m), "internal(detail=a \"q\" \\ b\nc)");
  EXPECT_EQ(message_to_json_text(m), R"({"code":"internal","args":{"detail":"a \"q\" \\ b\nc"}})");
  EXPECT_EQ(message_debug(m),
            R"(Message { code: "internal", args: {"detail": "a \"q\" \\ b\nc"} })");
}

TEST(Message, DetailTexts) {
  struct Case {
    const char* name;
    Message message;
    std::string detail;
  };
  // Line and column of a JSON error are added only when there is a position; 0 and 0 mean none,
  // and the text then stands alone.
  const Case cases[] = {
      {"os error", Message(Code::read_failed).with_io_error(IoError::from_errno(ENOENT)),
       "No such file or directory (os error 2)"},
      {"text error", Message(Code::read_failed).with_io_error(IoError::other("cancelled")),
       "cancelled"},
      {"json with position",
       Message(Code::file_damaged).with_json_error(JsonError{"expected value", 3, 7}),
       "expected value at line 3 column 7"},
      {"json without position",
       Message(Code::file_damaged).with_json_error(JsonError{"missing field `x`", 0, 0}),
       "missing field `x`"},
      {"database", Message(Code::history_unavailable).with_db_error("file is not a database"),
       "file is not a database"},
      {"shell", Message(Code::internal).with_detail_error("unknown path"), "unknown path"},
  };
  for (const auto& c : cases) EXPECT_EQ(*c.message.arg("detail"), c.detail) << c.name;
}

TEST(Message, PathBuildersUseTheDisplayTextAndReplaceInvalidBytes) {
  Message m =
      write_failed_error(test::with_invalid_unit("/tmp/a", "b"), IoError::from_errno(EACCES));
  EXPECT_EQ(m.code(), Code::write_failed);
  // The invalid unit becomes one U+FFFD, the bytes EF BF BD. The literal is split because "b" is a
  // hex digit and would be read as part of the last escape.
  EXPECT_EQ(*m.arg("path"),
            "/tmp/a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(*m.arg("detail"), "Permission denied (os error 13)");
  Message r = path_io_error(Code::remove_failed, "/x", IoError::from_errno(EBUSY));
  EXPECT_EQ(message_display(r),
            "remove_failed(detail=Device or resource busy (os error 16), path=/x)");
}

TEST(Message, LossyUtf8KeepsValidTextAndReplacesEachBadSequence) {
  EXPECT_EQ(lossy_utf8("plain ascii"), "plain ascii");
  EXPECT_EQ(lossy_utf8("caf\xC3\xA9 \xF0\x9F\x8E\xAE"), "caf\xC3\xA9 \xF0\x9F\x8E\xAE");
  EXPECT_EQ(lossy_utf8("\xC3"), "\xEF\xBF\xBD");                                  // cut short
  // C0 can't start a valid sequence, and AF is then a stray continuation byte, so each is replaced
  // on its own.
  EXPECT_EQ(lossy_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // overlong
  // After ED only 80 to 9F may follow, so A0 ends the sequence at once; A0 and 80 are then stray
  // bytes, which makes three replacements.
  EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

TEST(Message, WriteMessageListKeepsListOrder) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  // "B" comes before "A" on purpose: sorting the list by code or by game would swap the two.
  write_message_list(o, "resolved",
                     {Message(Code::recovered_sleep_kept).with_arg("game", "B"),
                      Message(Code::recovered_sleep_finished).with_arg("game", "A")});
  EXPECT_EQ(o.dump(), R"({"resolved":[{"code":"recovered_sleep_kept","args":{"game":"B"}},)"
                      R"({"code":"recovered_sleep_finished","args":{"game":"A"}}]})");
}

}  // namespace
}  // namespace ivra
