/*
 * Parses JSON text into a tree of values that remember their line and column, and turns such trees
 * into typed fields or into the `Json` type for writing. `parse` runs a recursive-descent parser
 * that stops at its first error. The `read_*` functions then check one value each, and
 * `read_record` and `read_array` hand members and items to callbacks. Errors found after parsing
 * reuse the position stored in the value, so a wrong type is reported where it stands in the text.
 * Numbers stay as source text until a reader asks for a type, which keeps large integers exact.
 */
#include "base/json.hpp"

#include <charconv>
#include <cstring>
#include <unordered_set>

#include "base/utf8.hpp"

namespace ivra::json {

// Indent -1 puts everything on one line. The `replace` handler writes U+FFFD for invalid UTF-8,
// where the default handler would throw.
std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

// The search doesn't stop at the first match, so the last of several equal keys wins. The pointer
// refers into this value and lasts only as long as its members do; a missing key gives null.
const Value* Value::find(std::string_view key) const {
  const Value* found = nullptr;
  for (const auto& m : members_) {
    if (m.key == key) found = &m.value;
  }
  return found;
}

// Converts the tree recursively. With duplicate keys the later assignment overwrites the earlier
// one, which agrees with `find`.
Json Value::to_json() const {
  switch (kind_) {
    case Kind::null:
      return nullptr;
    case Kind::boolean:
      return boolean_;
    case Kind::string:
      return text_;
    case Kind::number: {
      // Integers stay exact where 64 bits can hold them: signed when there is a minus sign,
      // unsigned otherwise. One that doesn't fit falls through to the double below, as
      // 18446744073709551616 does, being one more than the largest unsigned value.
      if (integer_) {
        if (negative_) {
          std::int64_t v = 0;
          auto r = std::from_chars(text_.data(), text_.data() + text_.size(), v);
          if (r.ec == std::errc()) return v;
        } else {
          std::uint64_t v = 0;
          auto r = std::from_chars(text_.data(), text_.data() + text_.size(), v);
          if (r.ec == std::errc()) return v;
        }
      }
      return std::strtod(text_.c_str(), nullptr);
    }
    case Kind::array: {
      Json out = Json::array();
      for (const auto& item : items_) out.push_back(item.to_json());
      return out;
    }
    case Kind::object: {
      Json out = Json::object();
      for (const auto& m : members_) out[m.key] = m.value.to_json();
      return out;
    }
  }
  return nullptr;
}

// Walks the text once with `i_` as the cursor, `line_` and `col_` moving along with it. Each parse
// method starts on the first character of its construct and, on success, leaves the cursor just
// past its end. After an error the parser isn't resumed.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  // Accepts exactly one value with whitespace around it. For `1 2` the value 1 is read, and the 2
  // is then refused as trailing at column 3.
  tl::expected<Value, JsonError> parse_document() {
    skip_ws();
    auto v = parse_value(0);
    if (!v) return v;
    skip_ws();
    if (i_ != s_.size()) return tl::unexpected(err("trailing characters"));
    return v;
  }

 private:
  // Bounds the recursion, and so the stack, on hostile nesting: 128 arrays or objects inside each
  // other parse, the 129th is refused.
  static constexpr int MAX_DEPTH = 128;

  // Reports the cursor's position at the time of the call, so whether a character is consumed
  // before or after the check decides where the error points.
  JsonError err(std::string message) const { return JsonError{std::move(message), line_, col_}; }

  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }
  // Must not be called at the end of the text, since it reads the current character. Lines and
  // columns count from 1.
  void advance() {
    if (s_[i_] == '\n') {
      ++line_;
      col_ = 1;
    } else {
      ++col_;
    }
    ++i_;
  }
  void skip_ws() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      advance();
    }
  }

  tl::expected<Value, JsonError> parse_value(int depth) {
    if (at_end()) return tl::unexpected(err("EOF while parsing a value"));
    Value v;
    // Taken before anything is consumed, so the value's position is its first character, such as
    // the opening bracket of an array. The helpers receive `v` with this already set.
    v.line_ = line_;
    v.column_ = col_;
    char c = peek();
    switch (c) {
      case 'n':
        return literal("null", Kind::null, false, std::move(v));
      case 't':
        return literal("true", Kind::boolean, true, std::move(v));
      case 'f':
        return literal("false", Kind::boolean, false, std::move(v));
      case '"': {
        v.kind_ = Kind::string;
        auto s = parse_string();
        if (!s) return tl::unexpected(s.error());
        v.text_ = std::move(*s);
        return v;
      }
      case '[':
        return parse_array(depth, std::move(v));
      case '{':
        return parse_object(depth, std::move(v));
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return parse_number(std::move(v));
        return tl::unexpected(err("expected value"));
    }
  }

  // Compares character by character, so `nul` fails as an early end and `nulx` fails at the x. It
  // doesn't look past the word: in `nullx` the caller refuses the x.
  tl::expected<Value, JsonError> literal(std::string_view word, Kind kind, bool b, Value v) {
    for (char w : word) {
      if (at_end()) return tl::unexpected(err("EOF while parsing a value"));
      if (peek() != w) return tl::unexpected(err("expected value"));
      advance();
    }
    v.kind_ = kind;
    v.boolean_ = b;
    return v;
  }

  // Checks the grammar and records sign, form and source text without converting. Range is judged
  // later by the reader that knows the wanted type.
  tl::expected<Value, JsonError> parse_number(Value v) {
    std::size_t start = i_;
    bool integer = true;
    if (peek() == '-') {
      v.negative_ = true;
      advance();
    }
    if (at_end()) return tl::unexpected(err("EOF while parsing a value"));
    if (peek() == '0') {
      advance();
      // JSON forbids leading zeros: `0` and `0.5` pass, `01` doesn't.
      if (!at_end() && peek() >= '0' && peek() <= '9') return tl::unexpected(err("invalid number"));
    } else if (peek() >= '1' && peek() <= '9') {
      while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    } else {
      return tl::unexpected(err("invalid number"));
    }
    if (!at_end() && peek() == '.') {
      // A fraction or an exponent makes the number a non-integer even when its value is whole, so
      // the integer readers refuse `1.0` and `1e3`.
      integer = false;
      advance();
      if (at_end()) return tl::unexpected(err("EOF while parsing a value"));
      if (!(peek() >= '0' && peek() <= '9')) return tl::unexpected(err("invalid number"));
      while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      integer = false;
      advance();
      if (!at_end() && (peek() == '+' || peek() == '-')) advance();
      if (at_end()) return tl::unexpected(err("EOF while parsing a value"));
      if (!(peek() >= '0' && peek() <= '9')) return tl::unexpected(err("invalid number"));
      while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    }
    v.kind_ = Kind::number;
    v.integer_ = integer;
    // Copies the digits, so the value doesn't depend on the input text staying alive.
    v.text_ = std::string(s_.substr(start, i_ - start));
    return v;
  }

  // Reads exactly four hex digits, the highest first, shifting in four bits each: `00e9` gives
  // 0xE9. A bad digit isn't consumed, so the error points at it.
  tl::expected<std::uint32_t, JsonError> hex4() {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) return tl::unexpected(err("EOF while parsing a string"));
      char c = peek();
      std::uint32_t d;
      if (c >= '0' && c <= '9') {
        d = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return tl::unexpected(err("invalid escape"));
      }
      v = (v << 4) | d;
      advance();
    }
    return v;
  }

  // Validates one UTF-8 sequence starting at i_ and copies it.
  tl::expected<void, JsonError> copy_utf8(std::string& out) {
    auto c = static_cast<unsigned char>(peek());
    // The lead byte gives the sequence length; 0 marks a stray continuation byte. The bounds test
    // matters because `substr` would silently shorten a sequence cut off by the end of the text.
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (len == 0 || c > 0xF4 || c == 0xC0 || c == 0xC1 || i_ + len > s_.size()) {
      return tl::unexpected(err("invalid unicode code point"));
    }
    std::string_view seq = s_.substr(i_, len);
    if (!is_valid_utf8(seq)) return tl::unexpected(err("invalid unicode code point"));
    out.append(seq);
    // Moves the cursor without `advance`, so a character of several bytes counts as one column.
    i_ += len;
    ++col_;
    return {};
  }

  // Expects the cursor on the opening quote and returns the text with its escapes decoded. Used
  // for object keys as well as for values.
  tl::expected<std::string, JsonError> parse_string() {
    advance();  // opening quote
    std::string out;
    while (true) {
      if (at_end()) return tl::unexpected(err("EOF while parsing a string"));
      auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        advance();
        return out;
      }
      // A raw line break is refused here too, so a string can't span lines; it has to be written
      // as an escape.
      if (c < 0x20) {
        return tl::unexpected(
            err("control character (\\u0000-\\u001F) found while parsing a string"));
      }
      if (c >= 0x80) {
        auto r = copy_utf8(out);
        if (!r) return tl::unexpected(r.error());
        continue;
      }
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        advance();
        continue;
      }
      advance();
      if (at_end()) return tl::unexpected(err("EOF while parsing a string"));
      char e = peek();
      // The escape letter is consumed before it is judged, so the error for an unknown one points
      // just after it.
      advance();
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          auto hi = hex4();
          if (!hi) return tl::unexpected(hi.error());
          std::uint32_t cp = *hi;
          // A low surrogate is valid only as the second half of a pair, which the branch below
          // consumes itself.
          if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return tl::unexpected(err("lone leading surrogate in hex escape"));
          }
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
              return tl::unexpected(err("unexpected end of hex escape"));
            }
            advance();
            advance();
            auto lo = hex4();
            if (!lo) return tl::unexpected(lo.error());
            if (*lo < 0xDC00 || *lo > 0xDFFF) {
              return tl::unexpected(err("lone leading surrogate in hex escape"));
            }
            // Each half carries ten bits. For D83D and DE00 this is 0x10000 + (0x3D << 10) + 0x200
            // = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          return tl::unexpected(err("invalid escape"));
      }
    }
  }

  tl::expected<Value, JsonError> parse_array(int depth, Value v) {
    // Checked before the bracket is consumed, so the error points at the bracket that goes too
    // deep.
    if (depth + 1 > MAX_DEPTH) return tl::unexpected(err("recursion limit exceeded"));
    v.kind_ = Kind::array;
    advance();
    skip_ws();
    if (at_end()) return tl::unexpected(err("EOF while parsing a list"));
    if (peek() == ']') {
      advance();
      return v;
    }
    while (true) {
      auto item = parse_value(depth + 1);
      if (!item) return item;
      v.items_.push_back(std::move(*item));
      skip_ws();
      if (at_end()) return tl::unexpected(err("EOF while parsing a list"));
      if (peek() == ',') {
        advance();
        skip_ws();
        // Caught here to give a precise message; `parse_value` would only say that it expected a
        // value.
        if (!at_end() && peek() == ']') return tl::unexpected(err("trailing comma"));
        continue;
      }
      if (peek() == ']') {
        advance();
        return v;
      }
      return tl::unexpected(err("expected `,` or `]`"));
    }
  }

  // Follows the same pattern as `parse_array`, with a quoted key and a colon before each item.
  tl::expected<Value, JsonError> parse_object(int depth, Value v) {
    if (depth + 1 > MAX_DEPTH) return tl::unexpected(err("recursion limit exceeded"));
    v.kind_ = Kind::object;
    advance();
    skip_ws();
    if (at_end()) return tl::unexpected(err("EOF while parsing an object"));
    if (peek() == '}') {
      advance();
      return v;
    }
    while (true) {
      if (at_end()) return tl::unexpected(err("EOF while parsing an object"));
      if (peek() != '"') return tl::unexpected(err("key must be a string"));
      auto key = parse_string();
      if (!key) return tl::unexpected(key.error());
      skip_ws();
      if (at_end()) return tl::unexpected(err("EOF while parsing an object"));
      if (peek() != ':') return tl::unexpected(err("expected `:`"));
      advance();
      skip_ws();
      auto item = parse_value(depth + 1);
      if (!item) return item;
      // Members keep their source order and duplicates are kept too. Whether a duplicate is an
      // error is left to the code that reads the object.
      v.members_.push_back(Member{std::move(*key), std::move(*item)});
      skip_ws();
      if (at_end()) return tl::unexpected(err("EOF while parsing an object"));
      if (peek() == ',') {
        advance();
        skip_ws();
        if (!at_end() && peek() == '}') return tl::unexpected(err("trailing comma"));
        continue;
      }
      if (peek() == '}') {
        advance();
        return v;
      }
      return tl::unexpected(err("expected `,` or `}`"));
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t col_ = 1;
};

// The text needs to live only for this call. Leading whitespace is skipped but a byte-order mark
// isn't, and it fails as an unexpected value.
tl::expected<Value, JsonError> parse(std::string_view text) {
  return Parser(text).parse_document();
}

// For values that parsed well but don't suit the reader: the error points at the start of the
// value.
JsonError error_at(const Value& at, std::string message) {
  return JsonError{std::move(message), at.line(), at.column()};
}

// Real positions start at 1, so zeros can't be mistaken for one.
JsonError without_position(JsonError error) {
  error.line = 0;
  error.column = 0;
  return error;
}

// Names a value for error messages. Scalars show their content, with numbers spelled as in the
// source (`1.50` stays `1.50`) and strings quoted and escaped by `compact`; arrays and objects
// show only their kind.
std::string describe(const Value& v) {
  switch (v.kind()) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return std::string("boolean `") + (v.as_bool() ? "true" : "false") + "`";
    case Kind::string:
      return "string " + compact(Json(v.text()));
    case Kind::number:
      return (v.is_integer() ? "integer `" : "floating point `") + v.text() + "`";
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
  }
  return "value";
}

namespace {

// For a value of the wrong kind, such as a string where a number belongs. `value_error` is for the
// right kind with content that doesn't fit.
JsonError type_error(const Value& v, std::string_view expected) {
  return error_at(v, "invalid type: " + describe(v) + ", expected " + std::string(expected));
}

JsonError value_error(const Value& v, std::string_view expected) {
  return error_at(v, "invalid value: " + describe(v) + ", expected " + std::string(expected));
}

// Converts from the source text straight to `T`, without passing through a double that would round
// large integers. 4294967296 read as `std::uint32_t` is out of range and becomes a value error,
// not a wrapped 0.
template <class T>
tl::expected<T, JsonError> read_integer(const Value& v, std::string_view name) {
  if (v.kind() != Kind::number || !v.is_integer()) return tl::unexpected(type_error(v, name));
  const std::string& t = v.text();
  T out{};
  auto r = std::from_chars(t.data(), t.data() + t.size(), out);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) {
    return tl::unexpected(value_error(v, name));
  }
  return out;
}

}  // namespace

tl::expected<bool, JsonError> read_bool(const Value& v) {
  if (v.kind() != Kind::boolean) return tl::unexpected(type_error(v, "a boolean"));
  return v.as_bool();
}

tl::expected<std::string, JsonError> read_string(const Value& v) {
  if (v.kind() != Kind::string) return tl::unexpected(type_error(v, "a string"));
  return v.text();
}

// Only an explicit null gives the empty optional. An absent key never gets here; `read_record`
// deals with it through the field's `required` flag.
tl::expected<std::optional<std::string>, JsonError> read_optional_string(const Value& v) {
  if (v.is_null()) return std::optional<std::string>();
  auto s = read_string(v);
  if (!s) return tl::unexpected(s.error());
  return std::optional<std::string>(std::move(*s));
}

tl::expected<std::uint32_t, JsonError> read_u32(const Value& v) {
  // The test is on the sign, so even `-0` is refused. A negative fraction goes on to
  // `read_integer`, which reports a wrong type instead.
  if (v.is_negative() && v.is_integer()) return tl::unexpected(value_error(v, "u32"));
  return read_integer<std::uint32_t>(v, "u32");
}

tl::expected<std::uint64_t, JsonError> read_u64(const Value& v) {
  if (v.is_negative() && v.is_integer()) return tl::unexpected(value_error(v, "u64"));
  return read_integer<std::uint64_t>(v, "u64");
}

tl::expected<std::int64_t, JsonError> read_i64(const Value& v) {
  return read_integer<std::int64_t>(v, "i64");
}

// Matches the members of an object to `fields` by name and passes each value to its field's
// callback, in the order of the text. Keys that match no field are ignored. Callbacks that ran
// before a failure aren't undone, so the caller must not rely on their results after an error.
tl::expected<void, JsonError> read_record(const Value& v, std::string_view struct_name,
                                          std::span<const Field> fields, bool array_form) {
  const std::string expected = "struct " + std::string(struct_name);
  // The array form goes by position: item k belongs to field k. The length must match exactly, so
  // fields that aren't required can't be left out here.
  if (v.kind() == Kind::array && array_form) {
    const auto& items = v.items();
    if (items.size() != fields.size()) {
      return tl::unexpected(error_at(v, "invalid length " + std::to_string(items.size()) +
                                            ", expected " + expected + " with " +
                                            std::to_string(fields.size()) + " elements"));
    }
    for (std::size_t k = 0; k < fields.size(); ++k) {
      auto r = fields[k].read(items[k]);
      if (!r) return r;
    }
    return {};
  }
  if (v.kind() != Kind::object) return tl::unexpected(type_error(v, expected));
  std::vector<bool> seen(fields.size(), false);
  for (const auto& m : v.members()) {
    for (std::size_t k = 0; k < fields.size(); ++k) {
      if (fields[k].name != m.key) continue;
      // Only known fields are checked for duplicates, and the error points at the second value.
      // The test comes before the callback, so no callback runs twice.
      if (seen[k]) {
        return tl::unexpected(error_at(m.value, "duplicate field `" + m.key + "`"));
      }
      seen[k] = true;
      auto r = fields[k].read(m.value);
      if (!r) return r;
      break;
    }
  }
  // Runs after all members, since they may come in any order. The first missing field in the order
  // of `fields` is reported, at the start of the object because it has no position of its own.
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (fields[k].required && !seen[k]) {
      return tl::unexpected(error_at(v, "missing field `" + std::string(fields[k].name) + "`"));
    }
  }
  return {};
}

// Passes the items to the callback in order and stops at the first error, which is returned
// unchanged. An empty array succeeds without a call; `expected` is used only when the value isn't
// an array.
tl::expected<void, JsonError> read_array(
    const Value& v, std::string_view expected,
    const std::function<tl::expected<void, JsonError>(const Value&)>& read_item) {
  if (v.kind() != Kind::array) return tl::unexpected(type_error(v, expected));
  for (const auto& item : v.items()) {
    auto r = read_item(item);
    if (!r) return r;
  }
  return {};
}

}  // namespace ivra::json
