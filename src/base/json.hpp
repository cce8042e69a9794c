// The program's one JSON reading layer, strict in the ways the files and commands need:
// every value keeps its position, a field given twice is an error, integers are checked against
// the field's range, null is refused unless allowed, unknown members are skipped, and records
// can be read from an object or from the array form. Writing goes through nlohmann's
// ordered_json, which keeps members in the order they were set.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "base/message.hpp"

namespace ivra::json {

using Json = nlohmann::ordered_json;

// Compact text: no spaces or line breaks.
std::string compact(const Json& value);
// Files: two-space indent, no final line break.
std::string pretty(const Json& value);

enum class Kind { null, boolean, number, string, array, object };

class Value;
struct Member;

class Value {
 public:
  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::null; }
  std::uint64_t line() const { return line_; }
  std::uint64_t column() const { return column_; }

  bool as_bool() const { return boolean_; }
  // The string's text, or a number's source text.
  const std::string& text() const { return text_; }
  const std::vector<Value>& items() const { return items_; }
  const std::vector<Member>& members() const { return members_; }
  // The last member of that name, or nullptr.
  const Value* find(std::string_view key) const;

  // Numbers: whether the source text is an integer (no fraction or exponent).
  bool is_integer() const { return kind_ == Kind::number && integer_; }
  bool is_negative() const { return negative_; }

  // Turns the value back into JSON (for values passed on unread).
  Json to_json() const;

 private:
  friend class Parser;
  Kind kind_ = Kind::null;
  bool boolean_ = false;
  bool integer_ = false;
  bool negative_ = false;
  std::string text_;
  std::vector<Value> items_;
  std::vector<Member> members_;
  std::uint64_t line_ = 0;
  std::uint64_t column_ = 0;
};

struct Member {
  std::string key;
  Value value;
};

// Parses one JSON value; white space may surround it, nothing else may follow.
tl::expected<Value, JsonError> parse(std::string_view text);

// The position of errors: readers attach the value's position; `without_position` drops it
// (command arguments are read from an already parsed payload, as values without a place).
JsonError error_at(const Value& at, std::string message);
JsonError without_position(JsonError error);

// A short description of a value for type errors: string "x", integer `5`, null, …
std::string describe(const Value& value);

// Scalar readers. `expected` names the wanted type in errors ("u32", "a string", …).
tl::expected<bool, JsonError> read_bool(const Value& v);
tl::expected<std::string, JsonError> read_string(const Value& v);
tl::expected<std::optional<std::string>, JsonError> read_optional_string(const Value& v);
tl::expected<std::uint32_t, JsonError> read_u32(const Value& v);
tl::expected<std::uint64_t, JsonError> read_u64(const Value& v);
tl::expected<std::int64_t, JsonError> read_i64(const Value& v);

// Reads a record (a struct of named fields) from an object, or from an array holding the
// fields in order when `array_form` is set. Each field's reader stores into the caller's
// record; absent optional fields keep their defaults. Errors:
//   "invalid type: …, expected struct Name"
//   "missing field `name`", "duplicate field `name`"
//   "invalid length N, expected struct Name with K elements"
struct Field {
  std::string_view name;
  bool required;
  std::function<tl::expected<void, JsonError>(const Value&)> read;
};

tl::expected<void, JsonError> read_record(const Value& v, std::string_view struct_name,
                                          std::span<const Field> fields, bool array_form);

// Reads a JSON array, calling `read_item` for each element.
tl::expected<void, JsonError> read_array(
    const Value& v, std::string_view expected,
    const std::function<tl::expected<void, JsonError>(const Value&)>& read_item);

}  // namespace ivra::json
