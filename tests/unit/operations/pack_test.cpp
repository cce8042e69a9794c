/*
 * Archives small games from temporary folders and checks the result from outside: command-line
 * tools, Python or the zstd and BLAKE3 libraries read back what `archive_game` wrote. `Game`
 * supplies the folders, the request and the recorded progress, and a test changes files, hooks or
 * the cancel flag around the run. The order matters, because `request` scans the install folder at
 * once: a change made after it is a change behind the scan's back. The later tests call the
 * verifier on its own, with damaged archives or altered index entries, and read a truncated frame
 * through the decoder.
 */
#include "core/operations/pack.hpp"

#include <blake3.h>
#include <zstd.h>

#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "core/archive/zstd_stream.hpp"
#include "ivra_config.hpp"
#include "platform/fake/fake_platform.hpp"
#include "support/archive_support.hpp"
#include "support/platform_skips.hpp"
#include "support/system_disk.hpp"

namespace ivra {
namespace {

using test::noise;
using test::read_file;
using test::run_command;
using test::shell_quote;
using test::TempDir;
using test::write_file;

// One progress call as it arrived. The defaulted comparison lets a test compare a whole sequence
// of calls in one step.
struct Sent {
  std::uint64_t done, total;
  Phase phase;
  bool operator==(const Sent&) const = default;
};

// A library with one game, an archive folder with its working folder, and a request for it.
struct Game {
  // First, because the paths and the platform below are initialised from it in the order of
  // declaration.
  TempDir dir;
  Path library = dir / "lib";
  Path manifest = library / "steamapps" / "appmanifest_440.acf";
  Path install = library / "steamapps" / "common" / "Game";
  Path working = dir / "archive" / "440.partial";
  platform::FakePlatform platform{dir.path()};
  // Shared with the request, so a test can raise the flag from inside a callback while the run is
  // under way.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::vector<Sent> sent;
  // Succeeds at once unless a test replaces it.
  std::function<Status(const Path&)> wait = [](const Path&) -> Status { return {}; };

  Game() {
    write_file(manifest, "\"AppState\"\n{\n\t\"appid\"\t\t\"440\"\n}\n");
    std::filesystem::create_directories(install);
    std::filesystem::create_directories(working);
  }

  // Takes the scan now and copies the paths as they are at this moment, so `working` has to be
  // changed before the call, and files changed after it no longer match the scan.
  ArchiveRequest request(int level = 1) {
    auto scan = scan_folder(install);
    EXPECT_TRUE(scan);
    ArchiveRequest r;
    r.working_folder = working;
    r.installed_manifest = manifest;
    r.install_folder = install;
    r.scan = *scan;
    r.size_total = size_total(*scan);
    r.level = level;
    r.app_id = 440;
    r.name = "Team Fortress 2";
    r.install_dir = "Game";
    r.library = library.string();
    // Captures `this`, so the `Game` has to outlive the request. A test that sets its own callback
    // has to fill `sent` itself.
    r.progress = [this](std::uint64_t d, std::uint64_t t, Phase p) { sent.push_back({d, t, p}); };
    r.cancel = cancel;
    // Looks `wait` up when it is called, so a hook set after the request was made still takes
    // effect.
    r.wait = [this](const Path& p) { return wait(p); };
    return r;
  }

  Result<Summary> run(const ArchiveRequest& r) { return archive_game(platform, r); }
  // Scans immediately before archiving; a test that needs a change in between makes the request
  // itself.
  Result<Summary> run() { return run(request()); }

  Path archive() const { return working / "game.tar.zst"; }
};

#ifdef _WIN32
// Under Wine the Linux tools cannot run: the libraries themselves read the archive back.
std::string decompress(const Path& archive) {
  const std::string frame = read_file(archive);
  std::string out;
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  ZSTD_inBuffer in{frame.data(), frame.size(), 0};
  std::string chunk(1 << 16, '\0');
  // Starts above zero to enter the loop; the decoder returns 0 once a frame is fully decoded and
  // flushed.
  std::size_t r = 1;
  while (in.pos < in.size && r != 0) {
    ZSTD_outBuffer o{chunk.data(), chunk.size(), 0};
    r = ZSTD_decompressStream(dctx, &o, &in);
    EXPECT_FALSE(ZSTD_isError(r)) << ZSTD_getErrorName(r);
    if (ZSTD_isError(r)) break;
    out.append(chunk.data(), o.pos);
  }
  ZSTD_freeDCtx(dctx);
  return out;
}

std::string b3sum(const Path& file) {
  const std::string bytes = read_file(file);
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, bytes.data(), bytes.size());
  std::uint8_t digest[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&hasher, digest, BLAKE3_OUT_LEN);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  // High half first, so the byte 0xA5 becomes "a5", the same lower-case text the command-line tool
  // prints.
  for (std::uint8_t b : digest) {
    out.push_back(HEX[b >> 4]);
    out.push_back(HEX[b & 15]);
  }
  return out;
}
#else
std::string decompress(const Path& archive) {
  auto r = run_command("zstd -dc " + shell_quote(archive));
  EXPECT_EQ(r.status, 0);
  return r.output;
}

std::string b3sum(const Path& file) {
  auto r = run_command("b3sum --no-names " + shell_quote(file));
  EXPECT_EQ(r.status, 0);
  // A digest of 32 bytes is 64 hex digits; the cut drops the line end after them.
  return r.output.substr(0, 64);
}
#endif

// Every folder and file below `root`, by relative path: "dir" or the file's bytes and mtime.
std::map<std::string, std::string> tree(const Path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    std::string rel = std::filesystem::relative(e.path(), root).string();
    if (e.is_directory()) {
      out[rel] = "dir";
    } else {
      auto meta = platform::entry_meta(e.path());
      // Whole seconds, since the plain tar header has no room for a fraction. Unreadable metadata
      // gives -1, which matches no expected entry because `fill` never expects a negative time.
      std::int64_t secs = meta ? meta->modified_unix_nanos / 1'000'000'000 : -1;
      out[rel] = read_file(e.path()) + "@" + std::to_string(secs);
    }
  }
  return out;
}

// The fixture of the tool tests: folders (one empty), files of the sizes around a block, a
// random one, names of 100 and 101 bytes and a long one whose cut falls inside a character.
struct Fixture {
  std::string name100, name101, name_cut;
  std::map<std::string, std::string> expected;  // the tree a tool must extract
};

// Writes the files with fixed times and builds, next to them, the map that `tree` should return
// for an extracted copy.
Fixture fill(const Path& install) {
  Fixture f;
  // "deep/" is 5 bytes, so 95 more make exactly 100, the size of the name field in a tar header;
  // the next name is one byte over.
  f.name100 = "deep/" + std::string(95, 'x');
  f.name101 = "deep/" + std::string(96, 'y');
  // 5 + 94 gives 99 bytes, then come characters of two bytes each. A cut at 100 bytes therefore
  // keeps the first half of a character and loses the second.
  f.name_cut = "deep/" + std::string(94, 'z') + "\xC3\xA9\xC3\xA9\xC3\xA9.bin";
  // The fraction is close to a full second, so rounding up instead of cutting off would show as
  // 1650000001.
  const std::int64_t t = 1'650'000'000'987'654'321;
  struct File {
    std::string path;
    std::string bytes;
    std::int64_t mtime;
  };
  const std::vector<File> files = {
      {"empty.txt", "", t},
      {"bin/one", "1", t + 1'000'000'000},
      {"bin/block511", std::string(511, 'a'), t},
      {"bin/block512", std::string(512, 'b'), t},
      {"bin/block513", std::string(513, 'c'), t},
      {"data/noise.pak", noise(300'000, 7), t},
      {"data/text.txt", std::string(200'000, 't'), t},
      {"Gr\xC3\xBC\xC3\x9F"
       "e/\xE6\x97\xA5\xE6\x9C\xAC.cfg",
       "cfg", t},
      {"old.dat", "from 1969", -86'400'000'000'000},
      {f.name100, "hundred", t},
      {f.name101, "hundred and one", t},
      {f.name_cut, "cut", t},
  };
  for (const auto& file : files) {
    write_file(install / file.path, file.bytes);
    test::set_mtime_nanos(install / file.path, file.mtime);
    // A time before 1970 is expected as 0: the file of 1969 has -86400 seconds and comes out of
    // the archive with 0.
    std::int64_t secs = file.mtime < 0 ? 0 : file.mtime / 1'000'000'000;
    f.expected[file.path] = file.bytes + "@" + std::to_string(secs);
  }
  // No file lies below these two, so they reach the extracted tree only if the archive holds
  // entries for folders themselves.
  std::filesystem::create_directories(install / "empty" / "folder");
  for (const char* d : {"bin", "data", "deep", "empty", "empty/folder",
                        "Gr\xC3\xBC\xC3\x9F"
                        "e"}) {
    f.expected[d] = "dir";
  }
  return f;
}

TEST(ArchiveGame, GnuTarAndPythonExtractTheSameTree) {
  IVRA_SKIP_WITHOUT_LINUX_TOOLS();
  Game g;
  Fixture fixture = fill(g.install);
  auto request = g.request(3);
  auto summary = g.run(request);
  ASSERT_TRUE(summary) << message_display(summary.error());

  const Path out = g.dir / "gnu";
  std::filesystem::create_directories(out);
  auto x = run_command("zstd -dc " + shell_quote(g.archive()) + " | tar -xf - -C " +
                       shell_quote(out) + " 2>&1");
  ASSERT_EQ(x.status, 0) << x.output;
  // Compares names, bytes, seconds and empty folders in one go; an extra entry fails as well as a
  // lacking one.
  EXPECT_EQ(tree(out), fixture.expected);

  // The listing is in archive order: the folders, then the files, each sorted.
  auto listing = run_command("zstd -dc " + shell_quote(g.archive()) + " | tar -tf -");
  ASSERT_EQ(listing.status, 0);
  std::string expected_listing;
  // Folder names are expected without a slash at the end, just as the scan lists them.
  for (const auto& d : request.scan.dirs) expected_listing += d + "\n";
  for (const auto& f : request.scan.files) expected_listing += f.relative + "\n";
  EXPECT_EQ(listing.output, expected_listing);

  const Path tar_file = g.dir / "plain.tar";
  const Path py_out = g.dir / "python";
  // Python gets a plain tar file, so this check does not depend on its support for zstd.
  ASSERT_EQ(
      run_command("zstd -dcq " + shell_quote(g.archive()) + " -o " + shell_quote(tar_file)).status,
      0);
  // The `filter` argument is passed only where this Python knows it; an older `extractall` would
  // reject the unknown keyword.
  auto py = run_command(
      "python3 -c \"import sys, tarfile\n"
      "with tarfile.open(sys.argv[1]) as t:\n"
      "    kw = {'filter': 'data'} if hasattr(tarfile, 'data_filter') else {}\n"
      "    t.extractall(sys.argv[2], **kw)\n"
      "    print('\\n'.join(m.name for m in t.getmembers()))\" " +
      shell_quote(tar_file) + " " + shell_quote(py_out) + " 2>&1");
  ASSERT_EQ(py.status, 0) << py.output;
  EXPECT_EQ(tree(py_out), fixture.expected);
  std::string names;
  for (const auto& d : request.scan.dirs) names += d + "\n";
  for (const auto& f : request.scan.files) names += f.relative + "\n";
  // The names Python prints are the full ones, so the long names are shown to be rejoined with
  // their entries and not left cut at 100 bytes.
  EXPECT_EQ(py.output, names);
}

TEST(ArchiveGame, WritesTheFolderItDescribes) {
  Game g;
  fill(g.install);
  auto request = g.request(3);
  auto summary = g.run(request);
  ASSERT_TRUE(summary) << message_display(summary.error());

  EXPECT_EQ(summary->format, 1u);
  EXPECT_EQ(summary->app_id, 440u);
  EXPECT_EQ(summary->name, "Team Fortress 2");
  EXPECT_EQ(summary->install_dir, "Game");
  EXPECT_EQ(summary->library, g.library.string());
  EXPECT_EQ(summary->size_bytes, request.size_total);
  EXPECT_EQ(summary->archive_bytes, std::filesystem::file_size(g.archive()));
  EXPECT_EQ(summary->file_count, request.scan.files.size());
  EXPECT_EQ(summary->slept_at, 1'772'356'502);
  EXPECT_EQ(summary->ivra_version, config::VERSION);

  // The full set of names is compared, so a temporary file left in the working folder fails the
  // test too.
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(g.working)) {
    names.insert(e.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"appmanifest_440.acf", "files.json", "game.tar.zst",
                                          "ivra.json"}));
  EXPECT_EQ(read_file(g.working / "appmanifest_440.acf"), read_file(g.manifest));
  EXPECT_EQ(read_file(g.working / "ivra.json"), summary_file_text(*summary));

  // The digests are those of the files, as an outside tool computes them.
  Index expected{request.scan.dirs, {}};
  for (const auto& f : request.scan.files) {
    expected.files.push_back({f.relative, f.size, b3sum(f.absolute)});
  }
  EXPECT_EQ(read_file(g.working / "files.json"), index_file_text(expected));

  // One frame: no content size, no checksum, no dictionary.
  const std::string compressed = read_file(g.archive());
  // The substring and the descriptor byte below need at least five bytes to be there.
  ASSERT_GE(compressed.size(), 6u);
  EXPECT_EQ(compressed.substr(0, 4), "\x28\xB5\x2F\xFD");
  const auto descriptor = static_cast<unsigned char>(compressed[4]);
  // 0xE7 is 1110 0111 in binary: the top two bits are the content size flag, the next the single
  // segment flag, then at the low end one bit for the checksum and two for the dictionary. The two
  // bits left out say nothing about these.
  EXPECT_EQ(descriptor & 0xE7, 0) << "content size, single segment, checksum or dictionary set";
  // The first frame is as long as the file, so nothing follows it.
  EXPECT_EQ(ZSTD_findFrameCompressedSize(compressed.data(), compressed.size()), compressed.size());
}

TEST(ArchiveGame, StreamHoldsExactlyTheHeadersOfTheTable) {
  Game g;
  std::filesystem::create_directories(g.install / "d" / "e");
  const std::string long_name = "d/" + std::string(99, 'n');  // 101 bytes
  write_file(g.install / "d" / "f", "hello");
  // The fraction must be dropped: 1600000000 seconds is 13727410000 in octal, the value expected
  // in the header below.
  test::set_mtime_nanos(g.install / "d" / "f", 1'600'000'000'999'999'999);
  write_file(g.install / long_name, std::string(512, 'x'));
  test::set_mtime_nanos(g.install / long_name, 0);
  // The mode field holds the permission bits as they are, of files and folders alike.
  std::filesystem::permissions(g.install / "d" / "f", std::filesystem::perms::owner_all);
  std::filesystem::permissions(g.install / "d" / "e", std::filesystem::perms::owner_all);
  ASSERT_TRUE(g.run());

  // The stream is spelled out byte for byte. "hello" has 5 bytes and gets 507 zeros to fill its
  // block of 512, while the file of 512 bytes (1000 in octal) needs none. The long name entry has
  // size 146 in octal, 102, which is 101 bytes and a closing zero. Two zero blocks, 1024 bytes,
  // end the archive.
  const std::string expected =
      test::dir_header("d") +
      // Without permission bits (Windows) a folder is 0755 and a file 0644, as before.
      (test::HAS_EXECUTE_BITS
           ? test::gnu_header("d/e", "0000700", "00000000000", "00000000000", '5')
           : test::dir_header("d/e")) +
      test::gnu_header("d/f", test::HAS_EXECUTE_BITS ? "0000700" : "0000644", "00000000005",
                       "13727410000", '0') +
      "hello" + std::string(507, '\0') + test::long_name_entry(long_name, "00000000146") +
      test::file_header(long_name, "00000001000", "00000000000") + std::string(512, 'x') +
      std::string(1024, '\0');
  EXPECT_EQ(decompress(g.archive()), expected);
}

TEST(ArchiveGame, FoldersWithoutFiles) {
  {
    // An empty install folder is still a valid game; its archive is nothing but the two closing
    // blocks.
    Game g;
    auto s = g.run();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->file_count, 0u);
    EXPECT_EQ(decompress(g.archive()), std::string(1024, '\0'));
  }
  Game g;
  std::filesystem::create_directories(g.install / "a" / "b");
  auto s = g.run();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->file_count, 0u);
  // The parent comes before its child, so a tool can create the folders in the order it reads
  // them.
  EXPECT_EQ(decompress(g.archive()),
            test::dir_header("a") + test::dir_header("a/b") + std::string(1024, '\0'));
  // The exact text is fixed here, including the indentation, the empty list on one line and no
  // line end at the close.
  EXPECT_EQ(read_file(g.working / "files.json"),
            "{\n  \"dirs\": [\n    \"a\",\n    \"a/b\"\n  ],\n  \"files\": []\n}");
}

TEST(ArchiveGame, BigFileAndNamesOfHundredAndHundredOneBytes) {
  IVRA_SKIP_WITHOUT_LINUX_TOOLS();
  Game g;
  // 8 GiB is 2 to the power 33, the first size that eleven octal digits cannot hold; they end at
  // 8589934591.
  const std::uint64_t big = 8'589'934'592;
  const std::string name100(100, 'h');
  const std::string name101(101, 'i');
  // One byte more than the name field holds, next to a name that just fits.
  test::make_sparse_file(g.install / "0big", big);
  write_file(g.install / name100, "100");
  write_file(g.install / name101, "101");
  auto request = g.request(1);
  auto summary = g.run(request);
  ASSERT_TRUE(summary) << message_display(summary.error());
  // The two small files have 3 bytes each.
  EXPECT_EQ(summary->size_bytes, big + 6);

  auto index = deserialize_index(read_file(g.working / "files.json"));
  ASSERT_TRUE(index);
  ASSERT_EQ(index->files.size(), 3u);
  // The digit sorts before the letters, so the big file is the first entry.
  EXPECT_EQ(index->files[0].size, big);
  EXPECT_EQ(index->files[0].blake3, b3sum(g.install / "0big"));

  // Decompressed into a sparse file, which GNU tar and Python then read with seeks.
  const Path tar_file = g.dir / "plain.tar";
  ASSERT_EQ(run_command("zstd -d -q --sparse " + shell_quote(g.archive()) + " -o " +
                        shell_quote(tar_file))
                .status,
            0);
  std::string head(512, '\0');
  std::ifstream(tar_file, std::ios::binary).read(head.data(), 512);
  // The first header carries the size in base-256.
  EXPECT_EQ(head.substr(124, 12), std::string("\x80\0\0\0\0\0\0\x02\0\0\0\0", 12));

  // In the long listing the third column is the size and the sixth the name.
  auto listing = run_command("tar -tvf " + shell_quote(tar_file) + " | awk '{print $3, $6}'");
  ASSERT_EQ(listing.status, 0);
  EXPECT_EQ(listing.output, "8589934592 0big\n3 " + name100 + "\n3 " + name101 + "\n");
  const Path out = g.dir / "out";
  std::filesystem::create_directories(out);
  // The big file is left out, as writing its 8 GiB would add nothing to the check of the names.
  ASSERT_EQ(run_command("tar -xf " + shell_quote(tar_file) + " -C " + shell_quote(out) +
                        " --exclude=0big")
                .status,
            0);
  EXPECT_EQ(read_file(out / name100), "100");
  EXPECT_EQ(read_file(out / name101), "101");
  auto py = run_command(
      "python3 -c \"import sys, tarfile\n"
      "for m in tarfile.open(sys.argv[1]).getmembers(): print(m.size, m.name)\" " +
      shell_quote(tar_file));
  // Both readers print size and name in the same form, so one must agree with the other.
  EXPECT_EQ(py.output, listing.output);
}

TEST(ArchiveGame, ProgressOfAGibibyteFollowsTheEightMebibyteStep) {
  Game g;
  const std::uint64_t total = 1ull << 30;
  test::make_sparse_file(g.install / "data.pak", total);
  ASSERT_TRUE(g.run());

  // The first call reports 0 before any byte is read.
  std::vector<Sent> expected{{0, total, Phase::archiving}};
  // 1 GiB in steps of 8 MiB is 128 calls, the last one with the full total.
  for (std::uint64_t d = 8ull << 20; d <= total; d += 8ull << 20) {
    expected.push_back({d, total, Phase::archiving});
  }
  // The empty read that ends the file's data sends the total again.
  expected.push_back({total, total, Phase::archiving});
  // The verification reads 16 MiB chunks, each at least one step.
  expected.push_back({0, total, Phase::verifying});
  // Here the steps are 16 MiB, so 64 calls follow the opening 0.
  for (std::uint64_t d = 16ull << 20; d <= total; d += 16ull << 20) {
    expected.push_back({d, total, Phase::verifying});
  }
  // The count goes back to 0 for the wait, with the total unchanged.
  expected.push_back({0, total, Phase::waiting_for_steam});
  EXPECT_EQ(g.sent, expected);
}

TEST(ArchiveGame, CancelWhileWritingEndsAtTheNextPull) {
  Game g;
  test::make_sparse_file(g.install / "big.pak", 256ull << 20);
  auto request = g.request();
  std::uint64_t done_at_cancel = 0;
  // Replaces the recording callback of `Game`, so it records the call itself before it decides.
  request.progress = [&](std::uint64_t d, std::uint64_t t, Phase p) {
    g.sent.push_back({d, t, p});
    // The opening call with 0 is passed over, so the flag goes up at the first real step; once it
    // is up, `done_at_cancel` is no longer changed.
    if (p == Phase::archiving && d > 0 && !g.cancel->load()) {
      done_at_cancel = d;
      *g.cancel = true;
    }
  };
  auto r = g.run(request);
  ASSERT_FALSE(r);
  // While writing, the cancel reaches the caller as a read that failed, so it carries the
  // archive's path and the detail "cancelled" and not the plain `cancelled` code.
  EXPECT_EQ(r.error(), Message(Code::write_failed)
                           .with_detail("path", g.archive())
                           .with_detail_text("detail", "cancelled"));
  EXPECT_EQ(done_at_cancel, 8ull << 20);
  // Still the call that raised the flag: no progress was sent after it.
  EXPECT_EQ(g.sent.back(), (Sent{8ull << 20, 256ull << 20, Phase::archiving}));
}

TEST(ArchiveGame, HashingReaderSeesCancelOnEveryPull) {
  TempDir t;
  write_file(t / "f", std::string(3 * 8192, 'r'));
  const std::vector<ScannedFile> files{{"f", t / "f", 3 * 8192, 0}};
  auto source = SourcePrefetcher::create(test::disk(), files, 1 << 20, 4);
  ASSERT_TRUE(source);
  // The reader takes its bytes from the source's current file, so that file is opened first.
  ASSERT_TRUE((*source)->open_next());
  std::atomic<bool> cancel{false};
  // An empty callback: nothing is sent, yet the throttle goes on counting, which the last check
  // relies on.
  ProgressCallback none;
  ProgressThrottle progress(none, 3 * 8192, Phase::archiving);
  HashingReader reader(**source, 3 * 8192, progress, cancel);
  std::array<std::byte, 8192> piece;
  ASSERT_EQ(reader.read(piece).value(), 8192u);
  cancel = true;
  auto r = reader.read(piece);
  ASSERT_FALSE(r);
  EXPECT_EQ(io_error_text(r.error()), "cancelled");
  // The refused pull adds nothing to either count, so both stay at the first 8192 of 24576 bytes.
  EXPECT_EQ(reader.count(), 8192u);
  EXPECT_EQ(progress.done(), 8192u);
}

TEST(ArchiveGame, CancelDuringVerificationAndWait) {
  {
    Game g;
    write_file(g.install / "f", "data");
    auto request = g.request();
    request.progress = [&](std::uint64_t, std::uint64_t, Phase p) {
      // The first call of the verifying phase raises the flag, so writing is already over and the
      // plain code is expected.
      if (p == Phase::verifying) *g.cancel = true;
    };
    auto r = g.run(request);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Message(Code::cancelled));
  }
  Game g;
  write_file(g.install / "f", "data");
  Path waited_for;
  g.wait = [&](const Path& p) -> Status {
    waited_for = p;
    // The hook's own error has to come back unchanged.
    return fail(Code::cancelled);
  };
  auto r = g.run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Message(Code::cancelled));
  EXPECT_EQ(waited_for, g.install);
}

TEST(ArchiveGame, SourceChangesAreCaught) {
  IVRA_SKIP_WITHOUT_SYMLINKS();
  // Each case sets one of the two hooks and leaves the other null.
  struct Case {
    const char* what;
    std::function<void(Game&)> before_archiving;  // after the scan
    std::function<void(Game&)> during_wait;
    Message error;
  };
  // The scan saw the 4 bytes of "data". With 3 left the archive cannot be filled as announced and
  // the file is named, while a longer file is reported as a changed game.
  const Case cases[] = {
      {"shrunk", [](Game& g) { write_file(g.install / "a" / "f", "dat"); }, nullptr,
       Message(Code::file_changed).with_arg("path", "a/f")},
      {"grown", [](Game& g) { write_file(g.install / "a" / "f", "data and more"); }, nullptr,
       Message(Code::game_changed).with_arg("game", "Team Fortress 2")},
      {"removed", [](Game& g) { std::filesystem::remove(g.install / "a" / "f"); }, nullptr,
       Message(Code::read_failed)
           .with_arg("path", "")
           .with_detail_text("detail", "No such file or directory (os error 2)")},
      {"touched during the wait", nullptr,
       [](Game& g) { test::set_mtime_nanos(g.install / "a" / "f", 1'000'000'001); },
       Message(Code::game_changed).with_arg("game", "Team Fortress 2")},
      {"manifest updated during the wait", nullptr,
       [](Game& g) { write_file(g.manifest, "\"AppState\"\n{\n\t\"appid\"\t\t\"441\"\n}\n"); },
       Message(Code::game_changed).with_arg("game", "Team Fortress 2")},
      {"folder added during the wait", nullptr,
       [](Game& g) { std::filesystem::create_directories(g.install / "new"); },
       Message(Code::game_changed).with_arg("game", "Team Fortress 2")},
      {"made executable during the wait", nullptr,
       [](Game& g) {
         // Changing permissions leaves the modification time alone, so this case and the next two
         // are noticed only if the mode is compared as well.
         std::filesystem::permissions(g.install / "a" / "f", std::filesystem::perms::owner_exec,
                                      std::filesystem::perm_options::add);
       },
       Message(Code::game_changed).with_arg("game", "Team Fortress 2")},
      {"made private during the wait", nullptr,
       [](Game& g) {
         std::filesystem::permissions(
             g.install / "a" / "f",
             std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
       },
       Message(Code::game_changed).with_arg("game", "Team Fortress 2")},
      {"folder made private during the wait", nullptr,
       [](Game& g) {
         std::filesystem::permissions(g.install / "a", std::filesystem::perms::owner_all);
       },
       Message(Code::game_changed).with_arg("game", "Team Fortress 2")},
      {"link added during the wait", nullptr,
       [](Game& g) { std::filesystem::create_symlink("f", g.install / "a" / "l"); },
       Message(Code::link_unsupported).with_arg("path", "a/l")},
  };
  // A new `Game` for every case, so no change carries over to the next.
  for (const auto& c : cases) {
    Game g;
    write_file(g.install / "a" / "f", "data");
    // The touched case sets a time just one nanosecond later, so a comparison in whole seconds
    // would miss it.
    test::set_mtime_nanos(g.install / "a" / "f", 1'000'000'000);
    // Made before the first hook runs, so that hook changes files the scan has already seen.
    auto request = g.request();
    if (c.before_archiving) c.before_archiving(g);
    if (c.during_wait) {
      g.wait = [&](const Path&) -> Status {
        c.during_wait(g);
        return {};
      };
    }
    auto r = g.run(request);
    ASSERT_FALSE(r) << c.what;
    Message expected = c.error;
    // The full path depends on the temporary folder of this `Game`, so the table leaves it empty
    // and it is filled in here.
    if (expected.code() == Code::read_failed) {
      expected = std::move(expected).with_detail("path", g.install / "a" / "f");
    }
    EXPECT_EQ(r.error(), expected) << c.what << ": " << message_display(r.error());
  }
}

TEST(ArchiveGame, WriteFailures) {
  {
    Game g;
    std::filesystem::remove(g.manifest);
    auto r = g.run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), Code::write_failed);
    // The error names the copy that could not be made in the working folder, not the manifest that
    // is gone.
    EXPECT_EQ(*r.error().arg("path"), path_text(g.working / "appmanifest_440.acf"));
  }
  Game g;
  // Scanned while everything is still in place; the folder is removed afterwards so that the run
  // itself meets the loss.
  auto request = g.request();
  std::filesystem::remove_all(g.working);
  auto r = g.run(request);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), Code::write_failed);
}

TEST(ArchiveGame, ArchiveDriveFillsUp) {
  if (!test::running_as_root()) GTEST_SKIP() << "mounting a size-limited tmpfs needs root";
  Game g;
  // Noise hardly compresses, so 4 MiB cannot fit into the 1 MiB file system mounted below.
  write_file(g.install / "movie.bik", noise(4 << 20, 5));
  const Path small = g.dir / "small";
  std::filesystem::create_directories(small);
  ASSERT_EQ(run_command("mount -t tmpfs -o size=1m tmpfs " + shell_quote(small)).status, 0);
  // Set before `run` builds its request, which copies the path; `archive` follows it too.
  g.working = small / "440.partial";
  std::filesystem::create_directories(g.working);
  auto r = g.run();
  // Unmounted before the assertions, because a failing `ASSERT` leaves the test at once and would
  // keep the mount in place.
  run_command("umount " + shell_quote(small));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Message(Code::write_failed)
                           .with_detail("path", small / "440.partial" / "game.tar.zst")
                           .with_detail_text("detail", "No space left on device (os error 28)"));
}

// The verifier over an archive written for `g`, with the index entries `files`.
Status verify(Game& g, const std::vector<FileEntry>& files, const std::vector<std::string>& dirs) {
  ProgressCallback none;
  ProgressThrottle progress(none, 0, Phase::verifying);
  std::atomic<bool> cancel{false};
  return verify_archive(test::disk(), g.archive(), files, dirs, progress, cancel);
}

TEST(VerifyArchive, FlippedByteOnDiskFails) {
  Game g;
  write_file(g.install / "noise.pak", noise(2 << 20, 3));
  write_file(g.install / "text.txt", std::string(1 << 20, 'q'));
  ASSERT_TRUE(g.run());
  auto index = deserialize_index(read_file(g.working / "files.json"));
  ASSERT_TRUE(index);
  // The intact archive has to pass first, or the failures below would prove nothing.
  ASSERT_TRUE(verify(g, index->files, index->dirs));

  const std::string original = read_file(g.archive());
  const std::size_t n = original.size();
  // The offsets reach from the frame descriptor at byte 4 over the compressed data to the very
  // last byte.
  for (std::size_t at : {std::size_t{4}, std::size_t{20}, n / 4, n / 2, 3 * n / 4, n - 2, n - 1}) {
    // Starts from the intact bytes on every round, so one bit is wrong at a time.
    std::string damaged = original;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
    {
      std::ofstream out(g.archive(), std::ios::binary | std::ios::trunc);
      out.write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
    }
    auto r = verify(g, index->files, index->dirs);
    ASSERT_FALSE(r) << "byte " << at << " of " << n;
    // A flipped bit may break the decoding or decode into other content, so either code is
    // accepted.
    EXPECT_TRUE(r.error().code() == Code::verify_unreadable ||
                r.error().code() == Code::verify_mismatch)
        << at << ": " << message_display(r.error());
  }
}

TEST(VerifyArchive, EntriesAgainstTheIndex) {
  Game g;
  std::filesystem::create_directories(g.install / "d");
  write_file(g.install / "d" / "f", "content");
  ASSERT_TRUE(g.run());
  auto index = deserialize_index(read_file(g.working / "files.json"));
  ASSERT_TRUE(index);
  const FileEntry f = index->files.at(0);
  FileEntry other_digest = f;
  // Swaps the first digit for a different one that is still valid hex, so the mismatch is one of
  // value and not of form.
  other_digest.blake3[0] = other_digest.blake3[0] == '0' ? '1' : '0';
  FileEntry upper = f;
  // The cast comes first because `toupper` is undefined for negative values, which a plain `char`
  // can have.
  for (auto& c : upper.blake3) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  FileEntry longer = f;
  longer.size += 1;
  FileEntry missing{"gone", 0, f.blake3};
  struct Case {
    const char* what;
    std::vector<FileEntry> files;
    std::vector<std::string> dirs;
    Message error;
  };
  auto at = [](Code c, const char* p) { return Message(c).with_arg("path", p); };
  // The digest is compared as exact text, so upper case counts as a mismatch. When a file and a
  // folder are both missing, the file is the one reported.
  const Case cases[] = {
      {"digest", {other_digest}, {"d"}, at(Code::verify_mismatch, "d/f")},
      {"upper-case digest", {upper}, {"d"}, at(Code::verify_mismatch, "d/f")},
      {"size", {longer}, {"d"}, at(Code::verify_mismatch, "d/f")},
      {"file not listed", {}, {"d"}, at(Code::verify_unexpected, "d/f")},
      {"folder not listed", {f}, {}, at(Code::verify_unexpected, "d")},
      {"file and folder missing",
       {f, missing},
       {"d", "gone-dir"},
       at(Code::verify_missing, "gone")},
      {"folder missing", {f}, {"d", "gone-dir"}, at(Code::verify_missing, "gone-dir")},
  };
  for (const auto& c : cases) {
    auto r = verify(g, c.files, c.dirs);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what << ": " << message_display(r.error());
  }
}

TEST(VerifyArchive, OtherEntryTypesAndBrokenFiles) {
  IVRA_SKIP_WITHOUT_SYMLINKS();
  Game g;
  // An archive made by GNU tar holding a symbolic link.
  write_file(g.dir / "src" / "f", "x");
  std::filesystem::create_symlink("f", g.dir / "src" / "l");
  // Replaces the archiver's output with one from another tool; the folder for it was made by the
  // constructor of `Game`.
  ASSERT_EQ(run_command("tar -cf - -C " + shell_quote(g.dir / "src") + " l | zstd -q -o " +
                        shell_quote(g.archive()))
                .status,
            0);
  auto link = verify(g, {}, {});
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), Message(Code::verify_unexpected).with_arg("path", "l"));

  // Overwrites the archive with text whose first bytes are no zstd frame, so decoding fails at the
  // start.
  write_file(g.archive(), "not zstd at all");
  auto garbage = verify(g, {}, {});
  ASSERT_FALSE(garbage);
  EXPECT_EQ(
      garbage.error(),
      Message(Code::verify_unreadable).with_detail_text("detail", "Unknown frame descriptor"));

  std::filesystem::remove(g.archive());
  auto absent = verify(g, {}, {});
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(),
            Message(Code::verify_unreadable)
                .with_detail_text("detail", "No such file or directory (os error 2)"));
}

TEST(ZstdDecoder, TruncatedFrameIsAnError) {
  Game g;
  write_file(g.install / "f", noise(100'000, 9));
  ASSERT_TRUE(g.run());
  std::string compressed = read_file(g.archive());
  // Half of the compressed noise is gone, so the input runs out before the frame's end.
  compressed.resize(compressed.size() / 2);
  MemorySource source(test::bytes_of(compressed));
  auto decoder = ZstdDecoder::create(source, 4096);
  ASSERT_TRUE(decoder);
  std::vector<std::byte> out(1 << 20);
  tl::expected<std::size_t, IoError> r = 0;
  // Reads until an error or a 0. A 0 would mean a regular end of the data, and the check below
  // would then fail.
  do {
    r = (*decoder)->read(out);
  } while (r && *r > 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(io_error_text(r.error()), "the compressed stream ends inside a frame");
}

}  // namespace
}  // namespace ivra
