/*
 * Pins the JSON text of the archive's summary and index records, and what the readers accept or
 * refuse. Each record is written and compared byte for byte, then read back and compared as a
 * value. The rule tests run tables of hand-written texts through the readers and compare either
 * the record or the exact error message with its line and column.
 */
#include "core/archive/records.hpp"

#include <gtest/gtest.h>

namespace ivra {
namespace {

// The values are picked to strain the writer: the name holds quotes, a slash and a letter outside
// ASCII, the library holds a backslash, and the byte sizes do not fit in 32 bits. Quotes and
// backslashes come out escaped, the slash and the UTF-8 bytes as they are.
Summary sample_summary() {
  Summary s;
  s.app_id = 440;
  s.name = "Team Fortress 2 \"TF2\" / Über";
  s.install_dir = "Team Fortress 2";
  s.library = "D:\\Games";
  s.size_bytes = 26'843'545'600;
  s.archive_bytes = 12'000'000'000;
  s.file_count = 12'345;
  s.slept_at = 1'772'356'502;
  s.ivra_version = "0.3.1";
  return s;
}

TEST(Records, SummaryForms) {
  const Summary s = sample_summary();
  // The literal is split after \x9C because a hex escape takes in every hex digit that follows,
  // and the b and e of "ber" would count as such. The file form is indented by two spaces and has
  // no newline at its end.
  EXPECT_EQ(summary_file_text(s),
            "{\n"
            "  \"format\": 1,\n"
            "  \"app_id\": 440,\n"
            "  \"name\": \"Team Fortress 2 \\\"TF2\\\" / \xC3\x9C"
            "ber\",\n"
            "  \"install_dir\": \"Team Fortress 2\",\n"
            "  \"library\": \"D:\\\\Games\",\n"
            "  \"size_bytes\": 26843545600,\n"
            "  \"archive_bytes\": 12000000000,\n"
            "  \"file_count\": 12345,\n"
            "  \"slept_at\": 1772356502,\n"
            "  \"ivra_version\": \"0.3.1\"\n"
            "}");
  EXPECT_EQ(serialize_summary(s),
            "{\"format\":1,\"app_id\":440,\"name\":\"Team Fortress 2 \\\"TF2\\\" / \xC3\x9C"
            "ber\",\"install_dir\":\"Team Fortress 2\",\"library\":\"D:\\\\Games\","
            "\"size_bytes\":26843545600,\"archive_bytes\":12000000000,\"file_count\":12345,"
            "\"slept_at\":1772356502,\"ivra_version\":\"0.3.1\"}");
  // One reader takes both forms. A failed read makes value() throw, which fails the test.
  EXPECT_EQ(deserialize_summary(summary_file_text(s)).value(), s);
  EXPECT_EQ(deserialize_summary(serialize_summary(s)).value(), s);
}

TEST(Records, IndexForms) {
  // An empty list stays on one line as [] even in the indented form, whichever of the two lists it
  // is.
  Index empty{{"a", "a/b"}, {}};
  EXPECT_EQ(index_file_text(empty),
            "{\n"
            "  \"dirs\": [\n"
            "    \"a\",\n"
            "    \"a/b\"\n"
            "  ],\n"
            "  \"files\": []\n"
            "}");
  Index full{{}, {{"bin/game.exe", 3, std::string(64, 'a')}, {"e", 0, std::string(64, 'b')}}};
  EXPECT_EQ(index_file_text(full),
            "{\n"
            "  \"dirs\": [],\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"path\": \"bin/game.exe\",\n"
            "      \"size\": 3,\n"
            "      \"blake3\": \"" +
                std::string(64, 'a') +
                "\"\n"
                "    },\n"
                "    {\n"
                "      \"path\": \"e\",\n"
                "      \"size\": 0,\n"
                "      \"blake3\": \"" +
                std::string(64, 'b') +
                "\"\n"
                "    }\n"
                "  ]\n"
                "}");
  EXPECT_EQ(deserialize_index(index_file_text(full)).value(), full);
  EXPECT_EQ(deserialize_index(index_file_text(empty)).value(), empty);
}

TEST(Records, SummaryReadingRules) {
  // Kept without its braces so that a case can add keys or trailing text. The negative slept_at
  // shows that this field is signed, while a negative size is refused below.
  const std::string all_ten =
      R"("format":1,"app_id":440,"name":"n","install_dir":"d","library":"L","size_bytes":5,)"
      R"("archive_bytes":4,"file_count":1,"slept_at":-3,"ivra_version":"v")";
  Summary expected;
  expected.app_id = 440;
  expected.name = "n";
  expected.install_dir = "d";
  expected.library = "L";
  expected.size_bytes = 5;
  expected.archive_bytes = 4;
  expected.file_count = 1;
  expected.slept_at = -3;
  expected.ivra_version = "v";
  // The text "format 7" is a marker and not an error message: the loop gives that case its own
  // branch, where the read must succeed.
  struct Case {
    std::string text;
    std::string error;  // empty: reads as `expected`
  };
  // Keys may come in any order, unknown ones are skipped, and an array gives the fields by
  // position. A bad value is reported at the column where it starts: the ten fields take 147
  // characters, so after the brace, a comma, "name" and a colon the repeated value begins at
  // column 157. A missing field or a wrong element count is reported at the start of the object or
  // array itself. 4294967296 is one more than a u32 can hold.
  const Case cases[] = {
      {"{" + all_ten + "}", ""},
      {" \n{" + all_ten + "}\t\n", ""},
      {R"({"ivra_version":"v","slept_at":-3,"file_count":1,"archive_bytes":4,"size_bytes":5,)"
       R"("library":"L","install_dir":"d","name":"n","app_id":440,"format":1,"extra":[{"x":null}]})",
       ""},
      {R"([1,440,"n","d","L",5,4,1,-3,"v"])", ""},
      {R"({"format":7,"app_id":440,"name":"n","install_dir":"d","library":"L","size_bytes":5,)"
       R"("archive_bytes":4,"file_count":1,"slept_at":-3,"ivra_version":"v"})",
       "format 7"},
      {R"({"format":1,"app_id":440,"name":"n","install_dir":"d","library":"L","size_bytes":5,)"
       R"("archive_bytes":4,"file_count":1,"ivra_version":"v"})",
       "missing field `slept_at` at line 1 column 1"},
      {R"({"name":"n"})", "missing field `format` at line 1 column 1"},
      {R"([1,440,"n","d","L",5,4,1,-3])",
       "invalid length 9, expected struct Summary with 10 elements at line 1 column 1"},
      {R"([1,440,"n","d","L",5,4,1,-3,"v","w"])",
       "invalid length 11, expected struct Summary with 10 elements at line 1 column 1"},
      {R"("summary")",
       "invalid type: string \"summary\", expected struct Summary at line 1 column 1"},
      {"{" + all_ten + R"(,"name":"again"})", "duplicate field `name` at line 1 column 157"},
      {R"([1,4294967296,"n","d","L",5,4,1,-3,"v"])",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 4"},
      {R"([1,440,"n","d","L",-5,4,1,-3,"v"])",
       "invalid value: integer `-5`, expected u64 at line 1 column 20"},
      {R"([1,440,"n","d","L",5,4,1,-3,7])",
       "invalid type: integer `7`, expected a string at line 1 column 29"},
      {"{" + all_ten + "} x", "trailing characters at line 1 column 151"},
  };
  for (const auto& c : cases) {
    auto r = deserialize_summary(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.text << ": " << json_error_text(r.error());
      EXPECT_EQ(*r, expected) << c.text;
    } else if (c.error == "format 7") {
      // `format` is kept as read, never compared.
      ASSERT_TRUE(r);
      EXPECT_EQ(r->format, 7u);
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(json_error_text(r.error()), c.error) << c.text;
    }
  }
}

// The summary's rules hold for nested entries as well, and the position is then that of the inner
// value. In the case with a two-element entry, the entry's own bracket is the 24th character, so
// the error names column 24 and not column 1. Both lists are required, even if one would be empty.
TEST(Records, IndexReadingRules) {
  const std::string h(64, 'f');
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {R"({"files":[{"blake3":")" + h + R"(","size":2,"path":"a/b","x":1}],"dirs":["a"]})", ""},
      {R"([["a"],[["a/b",2,")" + h + R"("]]])", ""},
      {R"({"dirs":["a"]})", "missing field `files` at line 1 column 1"},
      {R"({"dirs":"a","files":[]})",
       "invalid type: string \"a\", expected a sequence at line 1 column 9"},
      {R"({"dirs":["a"],"files":[["a/b",2]]})",
       "invalid length 2, expected struct FileEntry with 3 elements at line 1 column 24"},
      {R"({"dirs":["a"],"files":[{"path":"a/b","size":2}]})",
       "missing field `blake3` at line 1 column 24"},
      {R"([["a"]])", "invalid length 1, expected struct Index with 2 elements at line 1 column 1"},
      {R"(3)", "invalid type: integer `3`, expected struct Index at line 1 column 1"},
      {R"({"dirs":[1],"files":[]})",
       "invalid type: integer `1`, expected a string at line 1 column 10"},
  };
  const Index expected{{"a"}, {{"a/b", 2, h}}};
  for (const auto& c : cases) {
    auto r = deserialize_index(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.text << ": " << json_error_text(r.error());
      EXPECT_EQ(*r, expected) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(json_error_text(r.error()), c.error) << c.text;
    }
  }
}

TEST(Records, CompressionLevels) {
  EXPECT_EQ(compression_level(Compression::fast), 1);
  EXPECT_EQ(compression_level(Compression::balanced), 3);
  EXPECT_EQ(compression_level(Compression::smallest), 9);
}

}  // namespace
}  // namespace ivra
