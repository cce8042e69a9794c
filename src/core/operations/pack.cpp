/*
 * Packs a game into a compressed tar, proves the result by reading it back and writes the records
 * that describe it. Data runs from the prefetcher through HashingReader into the tar writer, the
 * compressor and a buffered file; the read-back runs the other way, through a decoder into a tar
 * reader. The sizes and digests gathered while packing are what the read-back is checked against,
 * so packing must come first. The records follow only after that proof, and the last step compares
 * the game with its scan once more.
 */
#include "core/operations/pack.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/archive/source_prefetch.hpp"
#include "core/archive/tar.hpp"
#include "core/archive/zstd_stream.hpp"
#include "core/files.hpp"
#include "core/path_text.hpp"
#include "ivra_config.hpp"

namespace ivra {

namespace {

// Stands in when a request has no cancel flag. It has static lifetime because Archiver keeps a
// reference to whichever flag it picks.
const std::atomic<bool> NEVER_CANCELLED{false};
// The source files are read ahead into a few blocks that together hold IO_CHUNK.
constexpr std::size_t PREFETCH_BLOCKS = 8;
constexpr std::size_t PREFETCH_BLOCK = IO_CHUNK / PREFETCH_BLOCKS;
// The decoder's own input buffer; the read-ahead in front of it holds the large blocks.
constexpr std::size_t DECODER_INPUT = 1u << 20;

// Drops the fraction and turns times before 1970 into 0: 1,999,999,999 ns gives 1, and -5 ns gives
// 0.
std::uint64_t unix_seconds(std::int64_t nanos) {
  return nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos / 1'000'000'000);
}

Message verify_unreadable(const IoError& error) {
  return Message(Code::verify_unreadable).with_io_error(error);
}
Message verify_unreadable(std::string text) {
  return Message(Code::verify_unreadable).with_detail_text("detail", std::move(text));
}
Message with_path(Code code, std::string_view relative) {
  return Message(code).with_arg("path", relative);
}

// One archiving run. It keeps references to the platform and the request, so both must outlive it;
// archive_game meets this by running it within a single call.
class Archiver {
 public:
  Archiver(platform::Platform& platform, const ArchiveRequest& request)
      : platform_(platform),
        req_(request),
        cancel_(request.cancel ? *request.cancel : NEVER_CANCELLED),
        archive_(request.working_folder / ARCHIVE_FILE_NAME) {}

  Result<Summary> run();

 private:
  Status write_archive();
  Status write_entries(tar::Writer& writer, ProgressThrottle& progress);
  Status verify();
  Status change_check();
  void send(std::uint64_t done, Phase phase) const {
    if (req_.progress) req_.progress(done, req_.size_total, phase);
  }

  platform::Platform& platform_;
  const ArchiveRequest& req_;
  const std::atomic<bool>& cancel_;
  Path archive_;
  // Set at the start of run and read again by change_check, which compares it with the manifest
  // then installed.
  Path manifest_copy_;
  // Filled by write_entries in scan order, then used by verify as the expected content and by run
  // for the index file.
  std::vector<FileEntry> entries_;
};

// The steps depend on each other's results, and the first failure ends the run, leaving the files
// written so far in the working folder.
Result<Summary> Archiver::run() {
  // The manifest copy, forced to the disk like every file that must outlive the sleep.
  manifest_copy_ = req_.working_folder / req_.installed_manifest.filename();
  {
    auto bytes = read_binary_file(platform_, req_.installed_manifest);
    if (!bytes) return fail(write_failed_error(manifest_copy_, bytes.error()));
    auto written = write_synced_file(platform_, manifest_copy_, *bytes);
    if (!written) return fail(write_failed_error(manifest_copy_, written.error()));
  }
  // Pack, hash and force the archive to the disk, then read it all back against the hashes.
  send(0, Phase::archiving);
  auto written = write_archive();
  if (!written) return fail(std::move(written.error()));
  auto verified = verify();
  if (!verified) return fail(std::move(verified.error()));

  // files.json and ivra.json, which describe the proven archive.
  Summary summary;
  summary.format = SUMMARY_FORMAT;
  summary.app_id = req_.app_id;
  summary.name = req_.name;
  summary.install_dir = req_.install_dir;
  summary.library = req_.library;
  summary.size_bytes = req_.size_total;
  auto meta = platform::entry_meta(archive_);
  // A failed size query does not fail the sleep; the summary then records 0.
  summary.archive_bytes = meta ? meta->size : 0;
  summary.file_count = entries_.size();
  summary.slept_at = static_cast<std::int64_t>(unix_seconds(platform_.now_unix_nanos()));
  summary.ivra_version = std::string(config::VERSION);

  Index index{req_.scan.dirs, entries_};
  const Path index_path = req_.working_folder / INDEX_FILE_NAME;
  auto index_written = write_synced_file(platform_, index_path, index_file_text(index));
  if (!index_written) return fail(write_failed_error(index_path, index_written.error()));
  const Path summary_path = req_.working_folder / SUMMARY_FILE_NAME;
  auto summary_written = write_synced_file(platform_, summary_path, summary_file_text(summary));
  if (!summary_written) return fail(write_failed_error(summary_path, summary_written.error()));
  // The folder's entries too, before the caller renames it into place.
  auto dir_synced = platform_.sync_directory(req_.working_folder);
  if (!dir_synced) return fail(write_failed_error(req_.working_folder, dir_synced.error()));

  // Neither Steam nor the game may run when the game goes, and nothing in it may have
  // changed since the scan.
  send(0, Phase::waiting_for_steam);
  // Without a wait callback the run goes straight to the change check.
  if (req_.wait) {
    auto waited = req_.wait(req_.install_folder);
    if (!waited) return fail(std::move(waited.error()));
  }
  // Comes after the wait, because Steam or the game could still alter files for as long as they
  // run.
  auto unchanged = change_check();
  if (!unchanged) return fail(std::move(unchanged.error()));
  return summary;
}

// Stacks tar writer, compressor and write buffer on the file, then closes the stack from the top
// down. Errors from these layers are reported as write_failed for the archive.
Status Archiver::write_archive() {
  auto opened = platform_.open_file(archive_, platform::File::Mode::write_truncate, {});
  if (!opened) return fail(write_failed_error(archive_, opened.error()));
  platform::File& file = **opened;
  auto failed = [&](const IoError& e) { return fail(write_failed_error(archive_, e)); };
  {
    auto buffered = BufferedFileWriter::create(file, ARCHIVE_WRITE_BUFFER);
    if (!buffered) return failed(buffered.error());
    auto compressor = ZstdCompressor::create(**buffered, req_.level, compression_workers());
    if (!compressor) return failed(IoError::other(compressor.error()));
    // The compressor's workers and buffers end with this scope, before the read-back.
    tar::Writer writer(**compressor);
    ProgressThrottle progress(req_.progress, req_.size_total, Phase::archiving);
    auto entries = write_entries(writer, progress);
    if (!entries) return entries;
    // The order matters: the end of the tar goes into the compressor, the compressor's remaining
    // output into the buffer, and the buffer into the file. Flushing earlier would leave the later
    // bytes behind.
    auto r = writer.finish();
    if (!r) return failed(r.error());
    r = (*compressor)->finish();
    if (!r) return failed(r.error());
    r = (*buffered)->flush();
    if (!r) return failed(r.error());
  }
  // Syncs only after the flush, since bytes still held in the program's own buffer would not be
  // covered by it.
  auto r = file.sync();
  if (!r) return failed(r.error());
  // The read-back must come from the disk, not from the cache that was just written.
  file.drop_cache();
  r = file.close();
  if (!r) return failed(r.error());
  return {};
}

// Writes all folders first, then the files. The prefetcher gets the same file list as the loop
// below, and open_next must be called once per file to keep the two in step; a skipped call would
// pair a name with another file's data.
Status Archiver::write_entries(tar::Writer& writer, ProgressThrottle& progress) {
  for (const auto& dir : req_.scan.dirs) {
    auto r = writer.write_directory(dir, req_.scan.dir_mode(dir));
    if (!r) return fail(write_failed_error(archive_, r.error()));
  }
  auto sources =
      SourcePrefetcher::create(platform_, req_.scan.files, PREFETCH_BLOCK, PREFETCH_BLOCKS);
  if (!sources) return fail(write_failed_error(archive_, sources.error()));
  entries_.reserve(req_.scan.files.size());
  for (const auto& f : req_.scan.files) {
    auto opened = (*sources)->open_next();
    if (!opened) return fail(read_failed_error(f.absolute, opened.error()));
    // A file whose modification time is not known is stored with time 0.
    const std::uint64_t mtime = *opened ? unix_seconds(**opened) : 0;
    HashingReader reader(**sources, f.size, progress, cancel_);
    auto copied = writer.write_file(f.relative, f.size, mtime, reader, f.mode);
    // Errors raised by the reader come out here too, which is how a cancel turns into write_failed
    // for the archive.
    if (!copied) return fail(write_failed_error(archive_, copied.error()));
    // Catches a file that ended early: with 100 bytes scanned and 90 read, count is 90 and the
    // sleep fails. A file that grew is cut at its scanned size instead.
    if (reader.count() != f.size) return fail(with_path(Code::file_changed, f.relative));
    entries_.push_back(FileEntry{f.relative, f.size, reader.hex_digest()});
  }
  return {};
}

// Checks against the digests taken while packing, so the archive is held to the bytes that were
// read then and the source is not read a second time.
Status Archiver::verify() {
  ProgressThrottle progress(req_.progress, req_.size_total, Phase::verifying);
  return verify_archive(platform_, archive_, entries_, req_.scan.dirs, progress, cancel_);
}

// Compares the manifest byte for byte with the copy taken at the start, and a fresh scan with the
// one that was packed. Any difference means that the archive may no longer match the game.
Status Archiver::change_check() {
  auto installed = read_binary_file(platform_, req_.installed_manifest);
  if (!installed) return fail(read_failed_error(req_.installed_manifest, installed.error()));
  auto copy = read_binary_file(platform_, manifest_copy_);
  if (!copy) return fail(read_failed_error(manifest_copy_, copy.error()));
  auto rescan = scan_folder(req_.install_folder);
  if (!rescan) return fail(std::move(rescan.error()));
  // A mode changed meanwhile is a change too: the archive would give back the old one.
  if (*installed != *copy || !dirs_equal(rescan->dirs, req_.scan.dirs) ||
      rescan->dir_modes != req_.scan.dir_modes || !files_equal(rescan->files, req_.scan.files)) {
    return fail(Message(Code::game_changed).with_arg("game", req_.name));
  }
  return {};
}

}  // namespace

// Crosses each entry off the expected lists as it is met. A second entry of the same name is
// therefore unexpected, and whatever is left at the end is missing.
Status verify_archive(platform::Platform& platform, const Path& archive,
                      const std::vector<FileEntry>& files, const std::vector<std::string>& dirs,
                      ProgressThrottle& progress, const std::atomic<bool>& cancel) {
  progress.begin();
  std::unordered_map<std::string, const FileEntry*> expected_files;
  expected_files.reserve(files.size());
  // The map points into the caller's vector, which must stay unchanged during the call.
  for (const auto& e : files) expected_files[e.path] = &e;
  std::unordered_set<std::string> expected_dirs(dirs.begin(), dirs.end());

  auto opened = platform.open_file(archive, platform::File::Mode::read, {});
  if (!opened) return fail(verify_unreadable(opened.error()));
  platform::File& file = **opened;
  file.drop_cache();
  // Three stages on three threads: reading the disk, decoding, and checking (here).
  FileSource file_source(file);
  auto disk = ReadAheadSource::create(file_source, IO_CHUNK);
  if (!disk) return fail(verify_unreadable(disk.error()));
  auto decoder = ZstdDecoder::create(**disk, DECODER_INPUT);
  if (!decoder) return fail(verify_unreadable(decoder.error()));
  auto decoded = ReadAheadSource::create(**decoder, IO_CHUNK);
  if (!decoded) return fail(verify_unreadable(decoded.error()));
  tar::Reader reader(**decoded);
  // A plain new leaves the bytes unset, where make_unique would first fill the whole chunk with
  // zeros.
  std::unique_ptr<std::byte[]> chunk(new std::byte[IO_CHUNK]);
  const std::span<std::byte> chunk_span(chunk.get(), IO_CHUNK);

  while (true) {
    auto next = reader.next();
    if (!next) return fail(verify_unreadable(next.error()));
    // An empty result is the regular end of the archive, not an error.
    if (!*next) break;
    const tar::Entry& entry = **next;
    // The lookups below match exact text, so the entry's name must first take the form of the
    // listed paths.
    const std::string text = relative_path_text("", lossy_utf8(entry.path));
    if (entry.type == tar::TYPE_DIRECTORY) {
      if (expected_dirs.erase(text) == 0) return fail(with_path(Code::verify_unexpected, text));
      continue;
    }
    // Only folders and regular files are packed, so any other type, such as a link, is foreign to
    // this archive.
    if (entry.type != tar::TYPE_FILE && entry.type != tar::TYPE_FILE_OLD) {
      return fail(with_path(Code::verify_unexpected, text));
    }
    auto found = expected_files.find(text);
    if (found == expected_files.end()) return fail(with_path(Code::verify_unexpected, text));
    const FileEntry& expected = *found->second;
    // The reference taken above stays valid, because it names the element in the vector and not
    // the map's node.
    expected_files.erase(found);
    Blake3 hasher;
    std::uint64_t count = 0;
    while (true) {
      if (cancel.load()) return fail(Code::cancelled);
      auto n = reader.read_data(chunk_span);
      if (!n) return fail(verify_unreadable(n.error()));
      if (*n == 0) break;
      hasher.update(chunk_span.first(*n));
      count += *n;
      progress.add(*n);
    }
    // Reached only once the entry's data has been read to its end, so both values cover the whole
    // file.
    if (count != expected.size || hasher.hex() != expected.blake3) {
      return fail(with_path(Code::verify_mismatch, text));
    }
  }
  // The sets are unordered, so with several entries missing the one named is arbitrary.
  if (!expected_files.empty()) {
    return fail(with_path(Code::verify_missing, expected_files.begin()->first));
  }
  if (!expected_dirs.empty()) {
    return fail(with_path(Code::verify_missing, *expected_dirs.begin()));
  }
  return {};
}

// Serves one file; the prefetcher behind it is shared and must already have been moved to that
// file by open_next.
HashingReader::HashingReader(SourcePrefetcher& source, std::uint64_t limit,
                             ProgressThrottle& progress, const std::atomic<bool>& cancel)
    : source_(source), limit_(limit), progress_(progress), cancel_(cancel) {}

tl::expected<std::size_t, IoError> HashingReader::read(std::span<std::byte> dest) {
  // The stream interface can only fail with an IoError, so a cancel travels as text.
  if (cancel_.load()) return tl::unexpected(IoError::other("cancelled"));
  // The prefetcher never reads past the scanned size, so its digest covers what is handed out.
  // At the limit the read is empty, which lets the prefetcher reach the file's end.
  auto got = source_.read(
      dest.first(static_cast<std::size_t>(std::min<std::uint64_t>(dest.size(), limit_))));
  if (!got) return got;
  const std::size_t n = *got;
  limit_ -= n;
  count_ += n;
  progress_.add(n);
  return n;
}

Message read_failed_error(const Path& path, const IoError& error) {
  return path_io_error(Code::read_failed, path, error);
}

Message archived_but_not_removed_error(const Path& path, const IoError& error) {
  return path_io_error(Code::archived_but_not_removed, path, error);
}

Result<Summary> archive_game(platform::Platform& platform, const ArchiveRequest& request) {
  return Archiver(platform, request).run();
}

}  // namespace ivra
