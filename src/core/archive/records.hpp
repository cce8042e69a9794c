// The records of a game's archive folder: the summary "ivra.json" (also the result of the sleep
// and wake commands) and the file index "files.json", with their readers, which take the object
// form (keys in any order, unknown keys skipped) or the array form (values in field order).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "core/settings.hpp"

namespace ivra {

inline constexpr std::uint32_t SUMMARY_FORMAT = 1;

inline constexpr std::string_view ARCHIVE_FILE_NAME = "game.tar.zst";
inline constexpr std::string_view INDEX_FILE_NAME = "files.json";
inline constexpr std::string_view SUMMARY_FILE_NAME = "ivra.json";

// Zstandard levels by the `compression` setting.
inline constexpr std::array<std::pair<Compression, int>, 3> COMPRESSION_LEVELS = {{
    {Compression::fast, 1},
    {Compression::balanced, 3},
    {Compression::smallest, 9},
}};
int compression_level(Compression c);

struct Summary {
  std::uint32_t format = SUMMARY_FORMAT;
  std::uint32_t app_id = 0;
  std::string name;
  std::string install_dir;
  std::string library;
  std::uint64_t size_bytes = 0;
  std::uint64_t archive_bytes = 0;
  std::uint64_t file_count = 0;
  std::int64_t slept_at = 0;
  std::string ivra_version;

  bool operator==(const Summary&) const = default;
};

struct FileEntry {
  std::string path;  // relative text, components joined by "/"
  std::uint64_t size = 0;
  std::string blake3;  // 64 lower-case hexadecimal digits

  bool operator==(const FileEntry&) const = default;
};

struct Index {
  std::vector<std::string> dirs;
  std::vector<FileEntry> files;

  bool operator==(const Index&) const = default;
};

// Members of the written forms.
void write_u32_field(json::Json& object, std::string_view key, std::uint32_t value);
void write_file_count_field(json::Json& object, std::uint64_t file_count);
void write_version_field(json::Json& object, std::string_view version);

json::Json summary_to_json(const Summary& summary);
json::Json index_to_json(const Index& index);
// The command result: compact.
std::string serialize_summary(const Summary& summary);
// The file forms: pretty, two-space indent, no final line break.
std::string summary_file_text(const Summary& summary);
std::string index_file_text(const Index& index);

tl::expected<Summary, JsonError> deserialize_summary(std::string_view text);
tl::expected<Index, JsonError> deserialize_index(std::string_view text);
tl::expected<Summary, JsonError> read_summary_value(const json::Value& value);
tl::expected<Index, JsonError> read_index_value(const json::Value& value);
tl::expected<FileEntry, JsonError> deserialize_file_entry(const json::Value& value);

}  // namespace ivra
