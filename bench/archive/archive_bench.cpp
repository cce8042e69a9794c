// ivra-bench-archive: one archive_game over a folder, as a sleep runs it (scan, pack with
// BLAKE3, force to disk, read back from the disk and prove, the index and summary, the change
// check), with no wait for Steam. For bench/archive/archive_bench.py.
//
//   ivra-bench-archive INSTALL_FOLDER MANIFEST WORKING_FOLDER [LEVEL]
//
// Prints one line of JSON: the seconds of the scan and of archive_game, the summary's sizes and
// the peak resident memory of the process. Exits 1 when the archive fails.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/message.hpp"
#include "core/operations/pack.hpp"
#include "platform/platform.hpp"

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: ivra-bench-archive INSTALL MANIFEST WORKING [LEVEL]\n");
    return 64;
  }
  using clock = std::chrono::steady_clock;
  auto seconds = [](clock::duration d) { return std::chrono::duration<double>(d).count(); };
  auto& platform = ivra::platform::system_platform();

  const auto start = clock::now();
  ivra::ArchiveRequest request;
  request.install_folder = argv[1];
  request.installed_manifest = argv[2];
  request.working_folder = argv[3];
  request.level = argc == 5 ? std::atoi(argv[4]) : 3;
  auto scan = ivra::scan_folder(request.install_folder);
  if (!scan) {
    std::fprintf(stderr, "%s\n", ivra::message_display(scan.error()).c_str());
    return 1;
  }
  request.scan = std::move(*scan);
  request.size_total = ivra::size_total(request.scan);
  request.app_id = 1;
  request.name = "Bench";
  request.install_dir = request.install_folder.filename().string();
  request.library = request.install_folder.parent_path().string();
  std::uint64_t events = 0;
  request.progress = [&events](std::uint64_t, std::uint64_t, ivra::Phase) { ++events; };
  const auto scanned = clock::now();

  auto summary = ivra::archive_game(platform, request);
  const auto finished = clock::now();
  if (!summary) {
    std::fprintf(stderr, "%s\n", ivra::message_display(summary.error()).c_str());
    return 1;
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "{\"scan_s\": %.3f, \"archive_s\": %.3f, \"size_bytes\": %llu, \"archive_bytes\": %llu, "
      "\"file_count\": %llu, \"events\": %llu, \"max_rss_kib\": %ld}\n",
      seconds(scanned - start), seconds(finished - scanned),
      static_cast<unsigned long long>(summary->size_bytes),
      static_cast<unsigned long long>(summary->archive_bytes),
      static_cast<unsigned long long>(summary->file_count), static_cast<unsigned long long>(events),
      usage.ru_maxrss);
  return 0;
}
