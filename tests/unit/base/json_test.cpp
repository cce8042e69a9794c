/*
 * Checks a JSON layer in three steps: parsing text into values, reading values into typed fields
 * and records, and writing values back as text. Most tests are tables of input and expected
 * result, and the error messages are compared word for word, so a change of wording in the parser
 * or the readers has to be made here too. Parsing and reading fail separately: a number too large
 * for its type parses well and is refused only by the typed reader.
 */
#include "base/json.hpp"

#include <gtest/gtest.h>

#include <array>

namespace ivra::json {
namespace {

// Lines and columns count from 1, and columns count bytes. As a rule the position is that of the
// offending byte, as in "[1 2]", where the 2 is at column 4. At an early end it is one past the
// last byte, so "nul" gives 4. A bad escape is reported just after it: in the lone surrogate case
// the escape covers columns 2 to 7 and the error is at 8.
TEST(JsonParse, SyntaxErrorsCarryTheirPosition) {
  struct Case {
    const char* text;
    const char* message;
    std::uint64_t line, column;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value", 1, 1},
      {"   ", "EOF while parsing a value", 1, 4},
      {"{\"a\":1,}", "trailing comma", 1, 8},
      {"[1,]", "trailing comma", 1, 4},
      {"{\"a\":1}\n x", "trailing characters", 2, 2},
      {"\xEF\xBB\xBF{}", "expected value", 1, 1},
      {"{\"a\" 1}", "expected `:`", 1, 6},
      {"{a:1}", "key must be a string", 1, 2},
      {"01", "invalid number", 1, 2},
      {"\"a\\x\"", "invalid escape", 1, 5},
      {"\"\\udc00\"", "lone leading surrogate in hex escape", 1, 8},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
      {"[1 2]", "expected `,` or `]`", 1, 4},
      {"{\"a\":1", "EOF while parsing an object", 1, 7},
      {"nul", "EOF while parsing a value", 1, 4},
      {"\"\xFF\"", "invalid unicode code point", 1, 2},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
    EXPECT_EQ(r.error().line, c.line) << c.text;
    EXPECT_EQ(r.error().column, c.column) << c.text;
  }
}

TEST(JsonParse, DeepNestingFailsInsteadOfExhaustingTheStack) {
  // Nothing is closed, so a parser without a depth limit would either overflow the stack or report
  // an early end. The message shows that the limit stopped it first.
  std::string deep(100000, '[');
  auto r = parse(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "recursion limit exceeded");
}

TEST(JsonParse, ValuesAndEscapes) {
  auto r = parse(
      R"( {"s":"a\"\\\/\b\f\n\r\t\u00e9\ud83c\udfae","n":-12.5e3,"t":true,"z":null,"l":[]} )");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->find("s")->text(), "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x8E\xAE");
  EXPECT_FALSE(r->find("n")->is_integer());
  EXPECT_TRUE(r->find("t")->as_bool());
  EXPECT_TRUE(r->find("z")->is_null());
  EXPECT_EQ(r->find("l")->items().size(), 0u);
  // A missing key gives a null pointer, which differs from a key whose value is null, like "z"
  // above.
  EXPECT_EQ(r->find("missing"), nullptr);
}

// The edges of each type are tried from both sides. The way a number is written decides its kind:
// 1e3 equals 1000 but counts as floating point and is refused, and the message repeats the text as
// it was written.
TEST(JsonRead, IntegerRangesAndTypes) {
  struct Case {
    const char* text;
    bool u32_ok;
    std::string u32_error;
  };
  const Case cases[] = {
      {"0", true, ""},
      {"4294967295", true, ""},
      {"4294967296", false, "invalid value: integer `4294967296`, expected u32"},
      {"-1", false, "invalid value: integer `-1`, expected u32"},
      {"1.5", false, "invalid type: floating point `1.5`, expected u32"},
      {"1e3", false, "invalid type: floating point `1e3`, expected u32"},
      {"\"30\"", false, "invalid type: string \"30\", expected u32"},
      {"null", false, "invalid type: null, expected u32"},
      {"true", false, "invalid type: boolean `true`, expected u32"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    auto r = read_u32(*v);
    EXPECT_EQ(bool(r), c.u32_ok) << c.text;
    if (!r) {
      EXPECT_EQ(r.error().message, c.u32_error) << c.text;
    }
  }
  EXPECT_EQ(*read_u64(*parse("18446744073709551615")), 18446744073709551615ull);
  // One above 2^64 - 1: the value must not wrap round to 0.
  EXPECT_FALSE(read_u64(*parse("18446744073709551616")));
  EXPECT_EQ(*read_i64(*parse("-9223372036854775808")), INT64_MIN);
  EXPECT_FALSE(read_i64(*parse("9223372036854775808")));
}

struct Point {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::optional<std::string> label;
};

// Describes the record as a table of name, required flag and a function that stores the value. The
// functions write into the local point by reference, so they are valid only during this call.
// After an error the half-filled point is dropped and only the error is returned.
tl::expected<Point, JsonError> read_point(const Value& v, bool array_form) {
  Point p;
  const std::array<Field, 3> fields = {
      Field{"x", true,
            [&](const Value& f) -> tl::expected<void, JsonError> {
              auto r = read_u32(f);
              if (!r) return tl::unexpected(r.error());
              p.x = *r;
              return {};
            }},
      Field{"y", true,
            [&](const Value& f) -> tl::expected<void, JsonError> {
              auto r = read_u32(f);
              if (!r) return tl::unexpected(r.error());
              p.y = *r;
              return {};
            }},
      Field{"label", false,
            [&](const Value& f) -> tl::expected<void, JsonError> {
              auto r = read_optional_string(f);
              if (!r) return tl::unexpected(r.error());
              p.label = *r;
              return {};
            }},
  };
  auto r = read_record(v, "Point", fields, array_form);
  if (!r) return tl::unexpected(r.error());
  return p;
}

TEST(JsonRead, RecordsFromObjectsAndArrays) {
  struct Case {
    const char* text;
    bool array_form;
    std::string error;  // empty: reads
  };
  // Unknown keys are passed over with all they contain, and null is accepted for the optional
  // label. In the array form the elements follow the order of the field table, and even the
  // optional one must be present: two elements are refused where three are declared.
  const Case cases[] = {
      {R"({"x":1,"y":2})", false, ""},
      {R"({"y":2,"x":1,"other":{"deep":[1,2]},"label":null})", false, ""},
      {R"({"x":1,"x":1,"y":2})", false, "duplicate field `x`"},
      {R"({"x":1})", false, "missing field `y`"},
      {R"({"x":1,"y":-2})", false, "invalid value: integer `-2`, expected u32"},
      {R"([1,2,"a"])", true, ""},
      {R"([1,2])", true, "invalid length 2, expected struct Point with 3 elements"},
      {R"([1,2,null])", false, "invalid type: sequence, expected struct Point"},
      {R"("x")", false, "invalid type: string \"x\", expected struct Point"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    auto p = read_point(*v, c.array_form);
    if (c.error.empty()) {
      ASSERT_TRUE(p) << c.text << ": " << p.error().message;
      // Every input that reads uses x = 1 and y = 2, one of them with the keys swapped, so a
      // mix-up of the fields would show.
      EXPECT_EQ(p->x, 1u);
      EXPECT_EQ(p->y, 2u);
    } else {
      ASSERT_FALSE(p) << c.text;
      EXPECT_EQ(p.error().message, c.error) << c.text;
      EXPECT_GT(p.error().line, 0u) << "record errors keep the value's place";
    }
  }
}

TEST(JsonWrite, PrettyFormHasTwoSpacesAndNoFinalLineBreak) {
  // The keys are set in the order b, a, c and expected back in that order, so a container that
  // sorts its keys would fail here. The empty object stays on one line even in the pretty form.
  Json o = Json::object();
  o["b"] = 1;
  o["a"] = Json::object();
  o["c"] = Json::array({1});
  EXPECT_EQ(pretty(o), "{\n  \"b\": 1,\n  \"a\": {},\n  \"c\": [\n    1\n  ]\n}");
  EXPECT_EQ(compact(o), R"({"b":1,"a":{},"c":[1]})");
}

}  // namespace
}  // namespace ivra::json
