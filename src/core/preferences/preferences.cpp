/*
 * Carries out the settings commands: a change goes through `update_settings`, and the answer is
 * then read back with `load_preferences`, so the page gets what is stored and not an echo of its
 * request. Text from the page is walked with `decode_at`, which keeps trimming and cutting from
 * splitting a character. The picture commands share one order: a new file is in place before the
 * settings name it, and an old one is deleted only after they have stopped naming it.
 */
#include "core/preferences/preferences.hpp"

#include <array>
#include <system_error>

#include "core/log.hpp"
#include "core/operations/fs_steps.hpp"
#include "core/path_text.hpp"
#include "platform/file.hpp"

namespace ivra {

namespace {

using json::Field;
using json::Value;
using Void = tl::expected<void, JsonError>;

// Decodes one UTF-8 sequence at `i`; gives the scalar value and its length in bytes. A byte that
// does not begin a valid sequence counts as one unit of its own (value 0xFFFD).
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1};
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b & 0xE0) == 0xC0) {
    // `min` is the smallest value that needs this length, so that overlong forms can be refused:
    // the bytes C0 80 decode to 0, below 0x80, and count as an invalid byte.
    len = 2, cp = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3, cp = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4, cp = b & 0x07, min = 0x10000;
  } else {
    return {0xFFFD, 1};
  }
  // A sequence cut off by the end of the text is refused here, before the loop would read past it.
  // Callers can therefore add the returned length without passing the end.
  if (i + len > s.size()) return {0xFFFD, 1};
  for (std::size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return {0xFFFD, 1};
    // Each continuation byte brings six bits. E2 82 AC starts with 2, becomes 2 * 64 + 2 = 130,
    // then 130 * 64 + 44 = 8364, which is 0x20AC.
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1};
  return {cp, len};
}

// 0xFFFD is not in this set, so an invalid byte ends the trimming and is kept.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// A clock before 1970 gives 0, which keeps a minus sign out of the picture's file name. The
// division drops the rest: 1'999'999 ns gives 1.
std::int64_t unix_millis(std::int64_t unix_nanos) {
  return unix_nanos < 0 ? 0 : unix_nanos / 1'000'000;
}

// Null leaves the slot empty, so `update_preferences` treats it just like a member that was not
// sent.
Void optional_bool(std::optional<bool>& slot, const Value& v) {
  if (v.is_null()) return {};
  auto b = json::read_bool(v);
  if (!b) return tl::unexpected(b.error());
  slot = *b;
  return {};
}

}  // namespace

json::Json write_preferences_view(const PreferencesView& v) {
  json::Json o = json::Json::object();
  o["profile"] = write_profile(v.profile);
  o["start_with_windows"] = v.start_with_windows;
  o["minimize_to_tray"] = v.minimize_to_tray;
  o["notifications"] = v.notifications;
  write_compression(o, v.compression);
  return o;
}

tl::expected<PreferencesPatch, JsonError> read_preferences_patch(const Value& v) {
  PreferencesPatch p;
  // The readers write into `p` by reference, so `p` has to stay alive until `read_record` is done.
  // On an error the partly filled patch is discarded.
  const std::array<Field, 4> fields = {
      Field{"start_with_windows", false,
            [&](const Value& x) { return optional_bool(p.start_with_windows, x); }},
      Field{"minimize_to_tray", false,
            [&](const Value& x) { return optional_bool(p.minimize_to_tray, x); }},
      Field{"notifications", false,
            [&](const Value& x) { return optional_bool(p.notifications, x); }},
      Field{"compression", false,
            [&](const Value& x) -> Void {
              if (x.is_null()) return {};
              auto c = read_compression(x);
              if (!c) return tl::unexpected(c.error());
              p.compression = *c;
              return {};
            }},
  };
  auto r = json::read_record(v, "PreferencesPatch", fields, false);
  if (!r) return tl::unexpected(r.error());
  return p;
}

// `count` runs over scalar values while `i` runs over bytes: with n = 2, "néz" is cut after 1 + 2
// = 3 bytes. An invalid byte uses up one of the `n`.
std::string truncate_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < n; ++count) {
    i += decode_at(text, i).second;
  }
  return std::string(text.substr(0, i));
}

std::string trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [cp, len] = decode_at(text, begin);
    if (!is_white_space(cp)) break;
    begin += len;
  }
  // The end of the last scalar value that is not white space.
  std::size_t end = begin;
  // Sequences can only be decoded forwards, so the end is found by walking the whole rest. For " a
  // b " `begin` is 1 and `end` moves to 2, then 4, giving "a b"; the inner space stays. Text of
  // nothing but white space leaves `end` at `begin` and gives the empty text.
  for (std::size_t i = begin; i < text.size();) {
    auto [cp, len] = decode_at(text, i);
    i += len;
    if (!is_white_space(cp)) end = i;
  }
  return std::string(text.substr(begin, end - begin));
}

// Works on the text alone and never touches the disk. Only the last extension counts: "a.tar.PNG"
// gives "png".
std::optional<std::string> avatar_extension(std::string_view source) {
  // The separators of the system's paths ("\\" too on Windows).
  constexpr std::string_view separators = NATIVE_SYNTAX == PathSyntax::windows ? "/\\" : "/";
  std::string_view s = source;
  while (s.size() > 1 && separators.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  const auto slash = s.find_last_of(separators);
  const std::string_view name = slash == std::string_view::npos ? s : s.substr(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  // A name whose only dot comes first, such as ".png", has no extension. "photo." passes this test
  // with an empty extension, which the list below then refuses.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::array<std::string_view, 5> accepted = {"png", "jpg", "jpeg", "gif", "webp"};
  for (auto a : accepted) {
    if (ext == a) return ext;
  }
  return std::nullopt;
}

Result<PreferencesView> load_preferences(platform::Platform& platform) {
  auto path = settings_path(platform);
  if (!path) return fail(path.error());
  const Settings s = load_settings(platform, *path);
  // A failed query does not fail the view, because the other members come from the settings and
  // can still be answered.
  auto autostart = platform.start_at_login_enabled();
  PreferencesView v;
  v.profile = s.profile;
  v.start_with_windows = autostart ? *autostart : false;
  v.minimize_to_tray = s.minimize_to_tray;
  v.notifications = s.notifications;
  v.compression = s.compression;
  return v;
}

Result<PreferencesView> get_preferences(AppState& state) {
  return load_preferences(state.platform);
}

Result<PreferencesView> update_preferences(AppState& state, const PreferencesPatch& patch) {
  // The registration comes first and returns on failure, so in that case nothing of the patch
  // reaches the settings file.
  if (patch.start_with_windows) {
    const bool on = *patch.start_with_windows;
    if (auto r = state.platform.set_start_at_login(on); !r) {
      return fail(Message(Code::internal).with_detail_text("detail", io_error_text(r.error())));
    }
    log::info(log::TARGET_PREFERENCES,
              std::string("start with Windows: ") + (on ? "true" : "false"));
  }
  auto saved = update_settings(state.platform, [&](Settings& s) {
    if (patch.minimize_to_tray) s.minimize_to_tray = *patch.minimize_to_tray;
    if (patch.notifications) s.notifications = *patch.notifications;
    if (patch.compression) s.compression = *patch.compression;
  });
  if (!saved) return fail(saved.error());
  return load_preferences(state.platform);
}

Result<PreferencesView> set_profile(AppState& state, std::string_view name,
                                    std::string_view email) {
  // Trimming comes before cutting so that leading spaces do not use up the limit: two spaces and a
  // 60-letter name keep all 60 letters.
  const std::string kept_name = truncate_chars(trim_white_space(name), PROFILE_NAME_MAX_CHARS);
  const std::string kept_email = truncate_chars(trim_white_space(email), PROFILE_EMAIL_MAX_CHARS);
  auto saved = update_settings(state.platform, [&](Settings& s) {
    s.profile.name = kept_name;
    s.profile.email = kept_email;
  });
  if (!saved) return fail(saved.error());
  return load_preferences(state.platform);
}

// Changes only the recorded path; no file is copied, and the picture named before is not deleted.
Status store_avatar_path(platform::Platform& platform, const Path& path) {
  return update_settings(platform, [&](Settings& s) { s.profile.avatar = path_text(path); });
}

void delete_avatar_file(platform::Platform& platform, std::string_view path) {
  const Path target = path_from_utf8(path);
  auto dir = platform.app_data_dir();
  // The parent is compared by its spelling, without resolving links or "..": a path through a
  // subfolder, or one that leaves the folder and returns, does not match and is left alone.
  if (!dir || target.parent_path() != *dir) return;
  auto meta = platform::entry_meta(target);
  if (!meta || meta->type == platform::EntryType::directory) return;
  (void)platform.remove(target);
}

Result<PreferencesView> set_avatar(AppState& state, std::string_view source_text) {
  auto ext = avatar_extension(source_text);
  // `ext` also names the copy, so the stored file ends in the lower-cased form whatever the
  // source's spelling.
  if (!ext) return fail(Code::avatar_unsupported);
  const Path source = path_from_utf8(source_text);
  std::error_code ec;
  const auto status = std::filesystem::status(source, ec);
  if (ec) return fail(path_io_error(Code::read_failed, source, IoError::from_code(ec)));
  // Only a regular file is copied: a folder cannot be, and a pipe or device could block the
  // window while it is read.
  if (!std::filesystem::is_regular_file(status)) {
    return fail(path_io_error(Code::read_failed, source,
                              IoError::other("the source path is not a regular file")));
  }
  const auto size = std::filesystem::file_size(source, ec);
  if (ec) return fail(path_io_error(Code::read_failed, source, IoError::from_code(ec)));
  // A file of exactly the limit is accepted; one more byte is refused.
  if (size > AVATAR_MAX_BYTES) return fail(Code::avatar_too_big);

  auto dir = state.platform.app_data_dir();
  if (!dir) return fail(Message(Code::internal).with_io_error(dir.error()));
  if (auto made = state.platform.create_directories(*dir); !made) {
    return fail(write_failed_error(*dir, made.error()));
  }
  // The time in the name lets the old picture stay beside the new one until the settings are
  // saved. With the clock at 5'000'000 ns a PNG becomes "avatar-5.png".
  const Path target =
      *dir /
      ("avatar-" + std::to_string(unix_millis(state.platform.now_unix_nanos())) + "." + *ext);
  // Through the platform's files: the standard library's copy on Windows takes every two files
  // of one drive for the same file and refuses to overwrite.
  if (auto copied = copy_file_durably(state.platform, source, target); !copied) {
    return fail(write_failed_error(target, copied.error()));
  }

  // Filled inside the change function, from the same settings that are being changed, so it names
  // exactly the picture this save replaces.
  std::optional<std::string> previous;
  auto stored = update_settings(state.platform, [&](Settings& s) {
    previous = s.profile.avatar;
    s.profile.avatar = path_text(target);
  });
  // Returning here leaves the previous picture on the disk, where the settings may still name it.
  if (!stored) return fail(stored.error());
  // A copy made within the same millisecond as the previous one has replaced it under the same
  // name: that file is the new picture and must stay.
  if (previous && path_from_utf8(*previous) != target)
    delete_avatar_file(state.platform, *previous);
  (void)state.shell.allow_asset_file(target);
  return load_preferences(state.platform);
}

Result<PreferencesView> remove_avatar(AppState& state) {
  std::optional<std::string> previous;
  auto saved = update_settings(state.platform, [&](Settings& s) {
    previous = s.profile.avatar;
    s.profile.avatar.reset();
  });
  // The file goes only after the save: if that fails, the profile keeps a picture that still
  // exists.
  if (!saved) return fail(saved.error());
  if (previous) delete_avatar_file(state.platform, *previous);
  return load_preferences(state.platform);
}

Status sign_out(AppState& state) {
  // `busy` is held to the end of the function, so it covers the deletion of the picture as well as
  // the save.
  auto busy = BusyGuard::take(state.busy);
  if (!busy) return fail(busy.error());
  std::optional<std::string> previous;
  auto saved = update_settings(state.platform, [&](Settings& s) {
    // Has to be read before the next line, which resets name, email and picture together.
    previous = s.profile.avatar;
    s.profile = Profile{};
  });
  if (!saved) return fail(saved.error());
  if (previous) delete_avatar_file(state.platform, *previous);
  log::info(log::TARGET_PREFERENCES, "signed out");
  return {};
}

}  // namespace ivra
