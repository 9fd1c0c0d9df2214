/*
 * Hashes a build's files on several threads. Workers take indices from a shared atomic counter
 * over a largest-first order and write each hash into its file's own slot, so results keep the
 * files' order. hash_one reads without following links and checks the bytes read against the
 * listed size. The calling thread only waits and ticks, and the first error stops workers from
 * taking new files.
 */
#include "hash_files.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>

#include "vey/core/files.h"
#include "vey/vault/sha256.h"

namespace vey::pack {
namespace fs = std::filesystem;

namespace {

Result<std::string> hash_one(const fs::path& dir, const FoundFile& file, HashCounts& counts) {
  const fs::path full = dir / file.path;
  // Not through a link put there since the folder was listed.
  Fd fd(::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return fail(path_error(file.path, errno));
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  vault::Sha256 hash;
  std::uint64_t read = 0;
  auto ok = read_blocks(fd.get(), [&](std::string_view block) -> Status {
    hash.update(block);
    read += block.size();
    counts.bytes.fetch_add(block.size(), std::memory_order_relaxed);
    return {};
  });
  if (!ok) return fail(path_error(file.path, ok.error()));
  if (read != file.bytes) return fail(file.path + " changed while it was packed");
  counts.files.fetch_add(1, std::memory_order_relaxed);
  return vault::to_hex(hash.finish());
}

}  // namespace

Result<std::vector<std::string>> hash_files(const fs::path& dir, const std::vector<FoundFile>& files, unsigned workers,
                                            HashCounts& counts, const std::function<void()>& tick,
                                            std::chrono::milliseconds every) {
  std::vector<std::size_t> order(files.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // stable_sort keeps files of equal size in listing order.
  std::ranges::stable_sort(order, std::greater<>(), [&](std::size_t i) { return files[i].bytes; });

  std::vector<std::string> hashes(files.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex lock;
  std::condition_variable finished;
  std::size_t running = 0;
  std::optional<std::string> first_error;

  auto work = [&] {
    // failed is checked before each new index; a file a worker has already started is still
    // finished.
    for (std::size_t n; !failed.load() && (n = next.fetch_add(1)) < order.size();) {
      const std::size_t i = order[n];
      auto h = hash_one(dir, files[i], counts);
      if (!h) {
        std::lock_guard hold(lock);
        // Only the first error is kept; later ones are dropped.
        if (!first_error) first_error = h.error();
        failed = true;
        break;
      }
      // Each index is taken once, so each slot is written by exactly one thread.
      hashes[i] = std::move(*h);
    }
    std::lock_guard hold(lock);
    --running;
    finished.notify_all();
  };

  // Between one and files.size() threads: 8 workers and 3 files give 3. With no files, one worker
  // starts, finds nothing and ends.
  const std::size_t count = std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(files.size(), 1));
  std::vector<std::jthread> threads;
  running = count;
  for (std::size_t w = 0; w < count; ++w) threads.emplace_back(work);
  {
    std::unique_lock hold(lock);
    while (running != 0) {
      // This wakes when running reaches zero or after every. tick runs with the lock released, so
      // workers can still count themselves finished meanwhile.
      finished.wait_for(hold, every, [&] { return running == 0; });
      if (running != 0 && tick) {
        hold.unlock();
        tick();
        hold.lock();
      }
    }
  }
  // Destroying the jthreads joins them before hashes is read.
  threads.clear();
  if (first_error) return fail(*first_error);
  return hashes;
}

}  // namespace vey::pack
