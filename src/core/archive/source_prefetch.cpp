#include "core/archive/source_prefetch.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/archive/blake3_hash.hpp"

namespace ivra {

namespace {

enum class Kind { opened, open_failed, data, end, read_failed };

// One event of the source stream, in file order.
struct Segment {
  Kind kind = Kind::end;
  std::optional<std::int64_t> modified = std::nullopt;  // opened
  std::optional<IoError> error = std::nullopt;          // open_failed, read_failed
  std::size_t offset = 0;                               // data: where in the block
  std::size_t length = 0;
  std::string digest = {};  // end: of the whole file's data, set by the hashing stage

  static Segment of(Kind kind) {
    Segment s;
    s.kind = kind;
    return s;
  }
};

struct Block {
  std::unique_ptr<std::byte[]> bytes;
  std::size_t used = 0;
  std::vector<Segment> segments;
};

// Files this small are asked into the cache as soon as they are opened, a window of them ahead
// of the one being read: a disk then has many of them on the way at once instead of one.
// Larger ones are left to the system's own read-ahead, which follows a sequential read.
constexpr std::uint64_t READ_AHEAD_FILE = 1u << 20;
constexpr std::size_t READ_AHEAD_FILES = 64;
constexpr std::uint64_t READ_AHEAD_BYTES = 16u << 20;
// A partly filled block goes to a waiting writer only once it holds this many files or bytes,
// so that small files travel between the stages in batches, not one hand-off each.
constexpr std::size_t BATCH_FILES = 32;
constexpr std::size_t BATCH_BYTES = 512u << 10;

// The scan found a regular file: it is opened as that file itself (a link that took its place
// is refused, never followed), and its time comes from the one read of its metadata.
class PlatformPrefetchFile final : public PrefetchFile {
 public:
  explicit PlatformPrefetchFile(platform::File::Timed opened)
      : file_(std::move(opened.file)), modified_(opened.modified_unix_nanos) {}
  tl::expected<std::int64_t, IoError> modified_unix_nanos() override { return modified_; }
  tl::expected<std::size_t, IoError> read_full(std::byte* buffer, std::size_t size) override {
    return file_->read_full(buffer, size);
  }
  void start_readahead() override { file_->start_readahead(); }

 private:
  std::unique_ptr<platform::File> file_;
  std::int64_t modified_;
};

tl::expected<std::unique_ptr<PrefetchFile>, IoError> open_platform_file(
    platform::Platform& platform, const Path& path) {
  auto opened = platform.open_regular_timed(path);
  if (!opened) return tl::unexpected(opened.error());
  return std::make_unique<PlatformPrefetchFile>(std::move(*opened));
}

}  // namespace

// Blocks travel free → read (reading thread) → hashed (hashing thread) → consumed (the
// writer) → free, each queue in file order.
struct SourcePrefetcher::State {
  const std::vector<ScannedFile>& files;
  PrefetchOpener open;
  std::size_t block_size;
  std::vector<Block> blocks;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::size_t> free;
  std::deque<std::size_t> read;
  std::deque<std::size_t> hashed;
  bool reading_done = false;
  bool hashing_done = false;
  std::atomic<bool> stopping{false};
  std::atomic<bool> consumer_waiting{false};
  std::thread reader;
  std::thread hashing;

  // The consumer's place: its block, the next segment in it, and the read position in a data
  // segment.
  std::optional<std::size_t> block;
  std::size_t segment = 0;
  std::size_t in_segment = 0;
  bool at_end = true;  // the current file's data is exhausted (or no file is current)
  std::string digest;  // the current file's, once its end was read

  State(const std::vector<ScannedFile>& f, PrefetchOpener opener, std::size_t size,
        std::size_t count)
      : files(f),
        open(std::move(opener)),
        block_size(std::max<std::size_t>(size, 1)),
        blocks(std::max<std::size_t>(count, 3)) {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      blocks[i].bytes.reset(new std::byte[block_size]);
      free.push_back(i);
    }
  }

  // Waits for the front of `queue`; nullopt when `stopping`, or when `done` and it is empty.
  std::optional<std::size_t> pop(std::deque<std::size_t>& queue, const bool* done) {
    std::unique_lock lock(mutex);
    changed.wait(lock,
                 [&] { return stopping.load() || !queue.empty() || (done != nullptr && *done); });
    if (stopping.load() || queue.empty()) return std::nullopt;
    std::size_t i = queue.front();
    queue.pop_front();
    return i;
  }

  void push(std::deque<std::size_t>& queue, std::size_t i) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(i);
    }
    changed.notify_all();
  }

  void finish(bool& done) {
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    changed.notify_all();
  }

  // Reading stage -----------------------------------------------------------------------------

  std::optional<std::size_t> take_free() {
    auto i = pop(free, nullptr);
    if (i) {
      blocks[*i].used = 0;
      blocks[*i].segments.clear();
    }
    return i;
  }

  // The files opened ahead of the one being read, in list order.
  struct Opened {
    tl::expected<std::unique_ptr<PrefetchFile>, IoError> file;
    std::uint64_t read_ahead = 0;  // the bytes asked into the cache
  };
  std::deque<Opened> ahead;
  std::size_t next_to_open = 0;
  std::uint64_t ahead_bytes = 0;

  // Opens files ahead, and asks the small ones into the cache, while the window has room.
  void open_ahead() {
    while (next_to_open < files.size() && ahead.size() < READ_AHEAD_FILES &&
           ahead_bytes < READ_AHEAD_BYTES) {
      const ScannedFile& f = files[next_to_open++];
      Opened o{open(f.absolute), 0};
      if (o.file && f.size < READ_AHEAD_FILE) {
        (*o.file)->start_readahead();
        o.read_ahead = f.size;
        ahead_bytes += f.size;
      }
      ahead.push_back(std::move(o));
    }
  }

  void read_all() {
    auto current = take_free();
    if (!current) return;
    std::size_t files_in_block = 0;
    // A partly filled block goes on early when the writer waits for data and the block holds
    // a batch.
    auto pass_if_wanted = [&]() -> bool {
      const Block& b = blocks[*current];
      if (!consumer_waiting.load() || b.segments.empty()) return true;
      if (files_in_block < BATCH_FILES && b.used < BATCH_BYTES) return true;
      push(read, *current);
      files_in_block = 0;
      current = take_free();
      return current.has_value();
    };
    // A file that fails is reported in its turn, and the files after it still follow.
    for (const ScannedFile& f : files) {
      if (stopping.load()) return;
      open_ahead();
      Opened front = std::move(ahead.front());
      ahead.pop_front();
      ahead_bytes -= front.read_ahead;
      ++files_in_block;
      auto& file = front.file;
      if (!file) {
        Segment s = Segment::of(Kind::open_failed);
        s.error = file.error();
        blocks[*current].segments.push_back(std::move(s));
        if (!pass_if_wanted()) return;
        continue;
      }
      Segment opened = Segment::of(Kind::opened);
      auto modified = (*file)->modified_unix_nanos();
      if (modified) opened.modified = *modified;
      blocks[*current].segments.push_back(std::move(opened));
      Segment last = Segment::of(Kind::end);  // or the failed read, in the end's place
      std::uint64_t left = f.size;  // never past the scanned size: a grown file is cut there
      while (left > 0) {
        if (stopping.load()) return;
        Block* b = &blocks[*current];
        if (b->used == block_size) {
          push(read, *current);
          files_in_block = 0;
          current = take_free();
          if (!current) return;
          b = &blocks[*current];
        }
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, block_size - b->used));
        auto n = (*file)->read_full(b->bytes.get() + b->used, want);
        if (!n) {
          last = Segment::of(Kind::read_failed);
          last.error = n.error();
          break;
        }
        if (*n > 0) {
          Segment s = Segment::of(Kind::data);
          s.offset = b->used;
          s.length = *n;
          b->segments.push_back(std::move(s));
        }
        b->used += *n;
        left -= *n;
        if (*n < want) break;  // the file ends early
        if (!pass_if_wanted()) return;
      }
      blocks[*current].segments.push_back(std::move(last));
      if (!pass_if_wanted()) return;
    }
    push(read, *current);
  }

  // Hashing stage: whole segments at a time, from the bytes the writer will be handed.
  void hash_all() {
    Blake3 hasher;
    while (auto i = pop(read, &reading_done)) {
      Block& b = blocks[*i];
      for (Segment& s : b.segments) {
        if (s.kind == Kind::opened) {
          hasher = Blake3();
        } else if (s.kind == Kind::data) {
          hasher.update(std::span<const std::byte>(b.bytes.get() + s.offset, s.length));
        } else if (s.kind == Kind::end) {
          s.digest = hasher.hex();
        }
      }
      push(hashed, *i);
    }
  }

  // Writer side -------------------------------------------------------------------------------

  // The next segment, waiting for the stages when needed; nullptr when they have nothing more.
  const Segment* peek() {
    while (true) {
      if (block && segment < blocks[*block].segments.size()) {
        return &blocks[*block].segments[segment];
      }
      if (block) {
        push(free, *block);
        block.reset();
      }
      {
        std::lock_guard lock(mutex);
        consumer_waiting = hashed.empty();
      }
      block = pop(hashed, &hashing_done);
      consumer_waiting = false;
      if (!block) return nullptr;
      segment = 0;
      in_segment = 0;
    }
  }
};

tl::expected<std::unique_ptr<SourcePrefetcher>, IoError> SourcePrefetcher::create(
    platform::Platform& platform, const std::vector<ScannedFile>& files, std::size_t block_size,
    std::size_t blocks) {
  return create(files, block_size, blocks,
                [&platform](const Path& path) { return open_platform_file(platform, path); });
}

tl::expected<std::unique_ptr<SourcePrefetcher>, IoError> SourcePrefetcher::create(
    const std::vector<ScannedFile>& files, std::size_t block_size, std::size_t blocks,
    PrefetchOpener open) {
  auto state = std::make_unique<State>(files, std::move(open), block_size, blocks);
  std::unique_ptr<SourcePrefetcher> out(new SourcePrefetcher(std::move(state)));
  State* s = out->state_.get();
  try {
    s->reader = std::thread([s] {
      s->read_all();
      s->finish(s->reading_done);
    });
    s->hashing = std::thread([s] {
      s->hash_all();
      s->finish(s->hashing_done);
    });
  } catch (const std::system_error& e) {
    return tl::unexpected(IoError::from_code(e.code()));  // the destructor joins what started
  }
  return out;
}

SourcePrefetcher::SourcePrefetcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

SourcePrefetcher::~SourcePrefetcher() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  if (state_->reader.joinable()) state_->reader.join();
  if (state_->hashing.joinable()) state_->hashing.join();
}

tl::expected<std::optional<std::int64_t>, IoError> SourcePrefetcher::open_next() {
  State& s = *state_;
  // Whatever the writer left unread of the current file is skipped.
  while (!s.at_end) {
    const Segment* seg = s.peek();
    if (seg == nullptr) break;
    ++s.segment;
    if (seg->kind != Kind::data) s.at_end = true;
  }
  s.digest.clear();
  const Segment* seg = s.peek();
  if (seg == nullptr) return tl::unexpected(IoError::other("no more source files"));
  ++s.segment;
  s.in_segment = 0;
  if (seg->kind == Kind::open_failed) return tl::unexpected(*seg->error);
  s.at_end = false;
  return seg->modified;
}

tl::expected<std::size_t, IoError> SourcePrefetcher::read(std::span<std::byte> dest) {
  State& s = *state_;
  if (s.at_end) return 0;
  const Segment* seg = s.peek();
  if (seg == nullptr) return 0;
  switch (seg->kind) {
    case Kind::data: {
      if (dest.empty()) return 0;
      std::size_t n = std::min(dest.size(), seg->length - s.in_segment);
      std::memcpy(dest.data(), s.blocks[*s.block].bytes.get() + seg->offset + s.in_segment, n);
      s.in_segment += n;
      if (s.in_segment == seg->length) {
        ++s.segment;
        s.in_segment = 0;
      }
      return n;
    }
    case Kind::read_failed:
      return tl::unexpected(*seg->error);  // stays: the error repeats
    case Kind::end:
      s.digest = seg->digest;
      return 0;  // stays until open_next
    default:
      return 0;
  }
}

const std::string& SourcePrefetcher::hex_digest() const {
  return state_->digest;
}

}  // namespace ivra
