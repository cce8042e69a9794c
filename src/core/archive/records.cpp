/*
 * Converts summaries and file indexes to JSON text and back. Writing builds a JSON object from the
 * record and prints it compact or pretty. Reading parses the text, then runs a table of fields
 * whose readers store into a local record, which is returned only if the whole read succeeded, so
 * a caller gets a record or an error and never a partly filled record. The keys are spelled out
 * separately on the two sides and have to stay the same in both.
 */
#include "core/archive/records.hpp"

namespace ivra {

namespace {

using json::Field;
using json::Value;

// Joins a JSON reader, which returns a value or an error, to a field of the record. On an error
// `out` keeps its old value and the error goes up unchanged; the value is moved in only on
// success.
template <class T, class Reader>
tl::expected<void, JsonError> assign(T& out, Reader read, const Value& v) {
  auto r = read(v);
  if (!r) return tl::unexpected(r.error());
  out = std::move(*r);
  return {};
}

}  // namespace

int compression_level(Compression c) {
  for (const auto& [setting, level] : COMPRESSION_LEVELS) {
    if (setting == c) return level;
  }
  // For a setting that the table lacks; the level is the one `balanced` has.
  return 3;
}

void write_u32_field(json::Json& object, std::string_view key, std::uint32_t value) {
  object[std::string(key)] = value;
}

void write_file_count_field(json::Json& object, std::uint64_t file_count) {
  object["file_count"] = file_count;
}

void write_version_field(json::Json& object, std::string_view version) {
  object["ivra_version"] = std::string(version);
}

// read_summary_value asks for these same ten keys, so a member added or renamed here needs the
// same change there, or the program could not read its own files.
json::Json summary_to_json(const Summary& s) {
  json::Json o = json::Json::object();
  write_u32_field(o, "format", s.format);
  write_u32_field(o, "app_id", s.app_id);
  o["name"] = s.name;
  o["install_dir"] = s.install_dir;
  o["library"] = s.library;
  o["size_bytes"] = s.size_bytes;
  o["archive_bytes"] = s.archive_bytes;
  write_file_count_field(o, s.file_count);
  o["slept_at"] = s.slept_at;
  write_version_field(o, s.ivra_version);
  return o;
}

json::Json index_to_json(const Index& index) {
  json::Json o = json::Json::object();
  // Both arrays are created before their loops, so an empty index is written with two empty arrays
  // and not with missing keys.
  o["dirs"] = json::Json::array();
  for (const auto& d : index.dirs) o["dirs"].push_back(d);
  o["files"] = json::Json::array();
  for (const auto& f : index.files) {
    json::Json e = json::Json::object();
    e["path"] = f.path;
    e["size"] = f.size;
    e["blake3"] = f.blake3;
    o["files"].push_back(std::move(e));
  }
  return o;
}

std::string serialize_summary(const Summary& summary) {
  return json::compact(summary_to_json(summary));
}

std::string summary_file_text(const Summary& summary) {
  return json::pretty(summary_to_json(summary));
}

std::string index_file_text(const Index& index) {
  return json::pretty(index_to_json(index));
}

tl::expected<Summary, JsonError> read_summary_value(const Value& v) {
  Summary s;
  // The order of this table is part of the format, because the array form is matched by position:
  // a new field in the middle would shift the values after it. The lambdas write into `s` by
  // reference and run inside read_record, while `s` is still alive. `format` is stored as read,
  // without comparing it with SUMMARY_FORMAT.
  const std::array<Field, 10> fields = {
      Field{"format", true, [&](const Value& x) { return assign(s.format, json::read_u32, x); }},
      Field{"app_id", true, [&](const Value& x) { return assign(s.app_id, json::read_u32, x); }},
      Field{"name", true, [&](const Value& x) { return assign(s.name, json::read_string, x); }},
      Field{"install_dir", true,
            [&](const Value& x) { return assign(s.install_dir, json::read_string, x); }},
      Field{"library", true,
            [&](const Value& x) { return assign(s.library, json::read_string, x); }},
      Field{"size_bytes", true,
            [&](const Value& x) { return assign(s.size_bytes, json::read_u64, x); }},
      Field{"archive_bytes", true,
            [&](const Value& x) { return assign(s.archive_bytes, json::read_u64, x); }},
      Field{"file_count", true,
            [&](const Value& x) { return assign(s.file_count, json::read_u64, x); }},
      Field{"slept_at", true,
            [&](const Value& x) { return assign(s.slept_at, json::read_i64, x); }},
      Field{"ivra_version", true,
            [&](const Value& x) { return assign(s.ivra_version, json::read_string, x); }},
  };
  auto r = json::read_record(v, "Summary", fields, true);
  if (!r) return tl::unexpected(r.error());
  return s;
}

tl::expected<FileEntry, JsonError> deserialize_file_entry(const Value& v) {
  FileEntry e;
  const std::array<Field, 3> fields = {
      Field{"path", true, [&](const Value& x) { return assign(e.path, json::read_string, x); }},
      Field{"size", true, [&](const Value& x) { return assign(e.size, json::read_u64, x); }},
      Field{"blake3", true, [&](const Value& x) { return assign(e.blake3, json::read_string, x); }},
  };
  auto r = json::read_record(v, "FileEntry", fields, true);
  if (!r) return tl::unexpected(r.error());
  return e;
}

tl::expected<Index, JsonError> read_index_value(const Value& v) {
  Index index;
  auto read_dirs = [&](const Value& x) -> tl::expected<void, JsonError> {
    // Starting from an empty list makes a repeated run of this reader replace the earlier entries
    // and not add to them.
    index.dirs.clear();
    return json::read_array(x, "a sequence", [&](const Value& item) {
      // The element is added first and then filled in place. If its text can't be read, an empty
      // element stays behind, but the whole index is dropped with the error.
      return assign(index.dirs.emplace_back(), json::read_string, item);
    });
  };
  auto read_files = [&](const Value& x) -> tl::expected<void, JsonError> {
    index.files.clear();
    return json::read_array(x, "a sequence", [&](const Value& item) {
      // deserialize_file_entry has the same shape as the plain JSON readers, so assign can use it
      // for a nested record.
      return assign(index.files.emplace_back(), deserialize_file_entry, item);
    });
  };
  const std::array<Field, 2> fields = {
      Field{"dirs", true, read_dirs},
      Field{"files", true, read_files},
  };
  auto r = json::read_record(v, "Index", fields, true);
  if (!r) return tl::unexpected(r.error());
  return index;
}

// Bad syntax stops here before a field is looked at; a wrong shape is found by read_summary_value.
// Both arrive as a JsonError, so the caller handles one kind of failure.
tl::expected<Summary, JsonError> deserialize_summary(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return tl::unexpected(v.error());
  return read_summary_value(*v);
}

tl::expected<Index, JsonError> deserialize_index(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return tl::unexpected(v.error());
  return read_index_value(*v);
}

}  // namespace ivra
