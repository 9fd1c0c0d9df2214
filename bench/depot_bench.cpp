// Depot-sized work: parsing and digesting a 200,000-file depot (the cap), scanning an install
// root of 1,000 builds, and the ways of copying a reused file and checking it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "vey/core/files.h"
#include "vey/depot/depot.h"
#include "vey/depot/depot_digest.h"
#include "vey/depot/depot_document.h"
#include "vey/depot/file_copy.h"
#include "vey/depot/receipt.h"
#include "vey/vault/sha256.h"

namespace {
namespace fs = std::filesystem;
using vey::Json;

// Every benchmark works under its own subdirectory of $VEY_BENCH_DIR, or of /tmp when the variable
// is unset, so the remove_all calls below clear only what this program made there.
fs::path bench_dir() {
  const char* dir = std::getenv("VEY_BENCH_DIR");
  return fs::path(dir != nullptr ? dir : "/tmp") / "vey-depot-bench";
}

// A depot at the file cap, about 34 MB of pretty-printed JSON like a publisher would serve.
const std::string& big_depot_text() {
  // Built once per process by this static initializer and handed out by reference, so every
  // benchmark below works on identical text and none pays to build it inside its timing.
  static const std::string text = [] {
    Json files = Json::array();
    for (int i = 0; i < 200000; ++i) {
      // Paths fall into 200 packs of 1,000 files each. For example, i = 123456 gives
      // content/pack-123/asset-123456.bin with bytes 4096 + 123456 = 127552.
      files.push_back({{"path", "content/pack-" + std::to_string(i / 1000) + "/asset-" + std::to_string(i) + ".bin"},
                       {"sha256", vey::vault::sha256_hex(std::to_string(i))},
                       {"bytes", 4096 + i},
                       {"executable", false}});
    }
    Json doc = {{"slug", "korvo"},
                {"build", "200k"},
                {"root", "https://cdn.example/korvo/200k"},
                {"files", files},
                {"launch", {{"exec", "content/pack-0/asset-0.bin"}}}};
    // An indent of 2 gives the pretty-printed form, so its whitespace counts toward the text every
    // benchmark parses.
    return doc.dump(2);
  }();
  return text;
}

void ParseJson200k(benchmark::State& state) {
  const std::string& text = big_depot_text();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
  // Bytes per run let the report show parse throughput, and json_mb reports the text size in
  // decimal megabytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["json_mb"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(ParseJson200k)->Unit(benchmark::kMillisecond);

void DepotDigest200k(benchmark::State& state) {
  // The text is parsed once outside the loop, so only the digest of the finished tree is timed.
  const Json doc = Json::parse(big_depot_text());
  for (auto _ : state) {
    auto d = vey::depot::depot_digest(doc);
    if (!d) state.SkipWithError(d.error().c_str());
  }
}
BENCHMARK(DepotDigest200k)->Unit(benchmark::kMillisecond);

void ParseDepot200k(benchmark::State& state) {
  const Json doc = Json::parse(big_depot_text());
  for (auto _ : state) {
    state.PauseTiming();
    // The copy is taken with timing paused because parse_depot is given the tree by move. Each
    // iteration therefore needs a fresh tree, and only the parse itself is measured.
    Json copy = doc;
    state.ResumeTiming();
    auto d = vey::depot::parse_depot(std::move(copy), false);
    if (!d) state.SkipWithError(d.error().c_str());
  }
}
BENCHMARK(ParseDepot200k)->Unit(benchmark::kMillisecond);

// The same depot from its text, never built as a tree: what `vey digest` and an install do.
void DepotTextDigest200k(benchmark::State& state) {
  const std::string& text = big_depot_text();
  for (auto _ : state) {
    auto d = vey::depot::depot_text_digest(text);
    // A run counts only if the call succeeds and its result is set; otherwise the benchmark is
    // marked as an error.
    if (!d || !*d) state.SkipWithError("no digest");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(DepotTextDigest200k)->Unit(benchmark::kMillisecond);

void ReadDepotText200k(benchmark::State& state) {
  const std::string& text = big_depot_text();
  for (auto _ : state) {
    auto d = vey::depot::read_depot_text(text, "bench", false);
    if (!d || !*d) state.SkipWithError("no depot");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ReadDepotText200k)->Unit(benchmark::kMillisecond);

// 1,000 builds of 50 files each, receipts as the installer writes them.
void ScanInstalls1000(benchmark::State& state) {
  const fs::path root = bench_dir() / "scan";
  // Clearing the root first leaves exactly the builds made here, so the scan count below can be
  // held to 1,000.
  fs::remove_all(root);
  Json doc = Json::parse(R"({"slug":"s","build":"b","root":"https://x","launch":{"exec":"f0"},"files":[]})");
  for (int i = 0; i < 50; ++i) {
    doc["files"].push_back({{"path", "f" + std::to_string(i)}, {"sha256", std::string(64, 'a')}, {"bytes", i}});
  }
  for (int b = 0; b < 1000; ++b) {
    // b % 100 spreads the builds over 100 slugs with 10 builds each. For example, b = 235 lands in
    // title-35/235, so all 1,000 directories are distinct.
    doc["slug"] = "title-" + std::to_string(b % 100);
    doc["build"] = std::to_string(b);
    auto depot = vey::depot::parse_depot(doc, false);
    fs::path dir = root / doc["slug"].get<std::string>() / doc["build"].get<std::string>();
    fs::create_directories(dir);
    if (!depot) {
      state.SkipWithError(depot.error().c_str());
      return;
    }
    // Receipts are written before the timed loop. Any failure marks the benchmark as an error and
    // returns before timing starts.
    if (auto ok = vey::depot::write_receipt(*depot, depot->root, "0x00", dir); !ok) {
      state.SkipWithError(ok.error().c_str());
      return;
    }
  }
  for (auto _ : state) {
    // Only the scan is timed. Any count other than 1,000 marks the run as an error.
    auto builds = vey::depot::scan_installs(root);
    if (builds.size() != 1000) state.SkipWithError("scan missed builds");
  }
  fs::remove_all(root);
}
BENCHMARK(ScanInstalls1000)->Unit(benchmark::kMillisecond);

// Reusing a file: the installer's copy (clone, else copy_file_range) followed by a hash of the
// copy, against one pass that reads, hashes and writes.
fs::path reuse_source(std::size_t bytes) {
  const fs::path p = bench_dir() / ("reuse-" + std::to_string(bytes));
  // The source file is kept between runs and rewritten only when it is missing or has another
  // size.
  if (!fs::exists(p) || fs::file_size(p) != bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    std::string block(1 << 20, '\0');
    // Each byte is derived from its index, so the block is not one repeated value. The block is
    // built once and then written whole.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
    // Whole 1 MiB blocks are written until the total reaches bytes; for 256 << 20 that is exactly
    // 256 blocks.
    for (std::size_t done = 0; done < bytes; done += block.size())
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  return p;
}

void CopyThenHash(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const fs::path src = reuse_source(bytes);
  const fs::path dst = bench_dir() / "reuse-copy";
  for (auto _ : state) {
    // The previous copy is removed first, so the O_EXCL create below succeeds on every iteration.
    fs::remove(dst);
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    // The file is opened for reading as well as writing because the same descriptor is then handed
    // to sha256_fd_hex to hash the copy.
    int out = ::open(dst.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    auto how = vey::depot::copy_contents(in, out);
    auto hash = vey::vault::sha256_fd_hex(out);
    ::close(in);
    ::close(out);
    // Both descriptors are closed before this check, so a failed run still releases them.
    if (!how || !hash) state.SkipWithError("copy failed");
  }
  fs::remove(dst);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
// 256 << 20 is 256 MiB. Timing by wall clock counts the time spent blocked on the disk, which this
// thread's CPU time would miss.
BENCHMARK(CopyThenHash)->Arg(256 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReadHashWrite(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const fs::path src = reuse_source(bytes);
  const fs::path dst = bench_dir() / "reuse-copy";
  // One 256 KiB buffer is allocated outside the loop and reused for every read.
  std::vector<char> buffer(256 * 1024);
  for (auto _ : state) {
    fs::remove(dst);
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    vey::vault::Sha256 hash;
    // A single pass: each chunk is hashed and then written, and the loop ends at end of file or on
    // a read error (n <= 0).
    for (;;) {
      ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n <= 0) break;
      hash.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      if (!vey::write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(n))))
        state.SkipWithError("write failed");
    }
    // finish() is kept from being optimized away, so computing the digest stays inside the timed
    // region.
    benchmark::DoNotOptimize(hash.finish());
    ::close(in);
    ::close(out);
  }
  fs::remove(dst);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(ReadHashWrite)->Arg(256 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void HashOnly(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const fs::path src = reuse_source(bytes);
  // This is the floor for the two benchmarks above: it hashes the source by path and writes
  // nothing.
  for (auto _ : state) benchmark::DoNotOptimize(vey::vault::sha256_file_hex(src));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(HashOnly)->Arg(256 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
