// What it costs to make a staged build durable before it is renamed into place, measured on the
// file system that holds $VEY_BENCH_DIR (default /tmp): one syncfs, an fsync of every file after
// the last download, and for large files whether starting writeback while writing
// (sync_file_range) shortens the wait at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

fs::path bench_dir() {
  const char* dir = std::getenv("VEY_BENCH_DIR");
  return fs::path(dir != nullptr ? dir : "/tmp") / "vey-durability-bench";
}

constexpr std::size_t kBlock = 256 * 1024;

enum class Strategy { syncfs, fsync_each, kick_then_syncfs };

// Writes `files` files of `bytes` each into a fresh directory, then makes them durable.
void stage_and_sync(benchmark::State& state, Strategy strategy) {
  const auto files = static_cast<std::size_t>(state.range(0));
  const auto bytes = static_cast<std::size_t>(state.range(1));
  std::vector<char> block(kBlock, 'v');
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(bench_dir());
    fs::create_directories(bench_dir() / "d");
    ::sync();
    state.ResumeTiming();
    std::vector<fs::path> paths;
    for (std::size_t i = 0; i < files; ++i) {
      fs::path p = bench_dir() / "d" / ("f" + std::to_string(i));
      int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      std::size_t kicked = 0;
      for (std::size_t done = 0; done < bytes;) {
        std::size_t n = std::min(kBlock, bytes - done);
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) state.SkipWithError("write failed");
        done += n;
        if (strategy == Strategy::kick_then_syncfs && done - kicked >= (8u << 20)) {
          ::sync_file_range(fd, static_cast<off_t>(kicked), static_cast<off_t>(done - kicked), SYNC_FILE_RANGE_WRITE);
          kicked = done;
        }
      }
      ::close(fd);
      paths.push_back(std::move(p));
    }
    if (strategy == Strategy::fsync_each) {
      for (const auto& p : paths) {
        int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        ::fsync(fd);
        ::close(fd);
      }
      int dir = ::open((bench_dir() / "d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::fsync(dir);
      ::close(dir);
    } else {
      int dir = ::open((bench_dir() / "d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::syncfs(dir);
      ::close(dir);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * files));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files * bytes));
  fs::remove_all(bench_dir());
}

void Syncfs(benchmark::State& s) {
  stage_and_sync(s, Strategy::syncfs);
}
void FsyncEachAfterwards(benchmark::State& s) {
  stage_and_sync(s, Strategy::fsync_each);
}
void KickWritebackThenSyncfs(benchmark::State& s) {
  stage_and_sync(s, Strategy::kick_then_syncfs);
}

// 5,000 files of 4 KiB, and one file of 256 MiB.
BENCHMARK(Syncfs)
    ->Args({5000, 4096})
    ->Args({1, 256 << 20})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(FsyncEachAfterwards)
    ->Args({5000, 4096})
    ->Args({1, 256 << 20})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(KickWritebackThenSyncfs)->Args({1, 256 << 20})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
