// Planning an update of a 200,000-file build against the build already installed: what `vey
// status` and `vey update --dry-run` do once the depot is fetched. The parts are timed apart —
// loading the stat cache, scanning the install root, and the plan itself (warm cache, or no cache
// and the receipt vouching for unchanged files) — beside the floor any plan has to pay: one stat()
// of every candidate (what `find -printf` does for the same tree).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "vey/depot/depot.h"
#include "vey/depot/install_layout.h"
#include "vey/depot/receipt.h"
#include "vey/depot/stat_cache.h"
#include "vey/depot/update.h"
#include "vey/vault/sha256.h"

namespace {
namespace fs = std::filesystem;
using vey::Json;

constexpr int kFiles = 200000;

fs::path bench_dir() {
  const char* dir = std::getenv("VEY_BENCH_DIR");
  return fs::path(dir != nullptr ? dir : "/tmp") / "vey-plan-bench";
}

std::string file_path(int i) {
  return "d" + std::to_string(i / 1000) + "/f" + std::to_string(i);
}

// Build 1 installed under <dir>/games/huge/1 with its receipt; made once and kept between runs.
struct Tree {
  fs::path root;
  fs::path cache_file;
  vey::depot::Depot next;  // build 2: the same files
};

const Tree& tree() {
  static const Tree t = [] {
    Tree out;
    out.root = bench_dir() / "games";
    out.cache_file = bench_dir() / "stat-cache";
    const fs::path build = out.root / "huge" / "1";
    Json files = Json::array();
    for (int i = 0; i < kFiles; ++i) {
      const std::string content = std::to_string(i) + "\n";
      files.push_back({{"path", file_path(i)}, {"sha256", vey::vault::sha256_hex(content)}, {"bytes", content.size()}});
    }
    Json doc = {{"slug", "huge"},
                {"build", "1"},
                {"root", "https://cdn.example/huge/1"},
                {"files", files},
                {"launch", {{"exec", file_path(0)}}}};
    if (!fs::exists(build / vey::depot::kReceiptName)) {
      fs::remove_all(bench_dir());
      for (int i = 0; i < kFiles; ++i) {
        const fs::path p = build / file_path(i);
        if (i % 1000 == 0) fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << std::to_string(i) << "\n";
      }
      auto installed = vey::depot::parse_depot(doc, false);
      if (!installed || !vey::depot::write_receipt(*installed, installed->root, "0x00", build)) std::abort();
      // Every file once hashed by an install or verify: the warm cache.
      vey::depot::StatCache cache(out.cache_file);
      for (int i = 0; i < kFiles; ++i) {
        struct stat st {};
        if (::stat((build / file_path(i)).c_str(), &st) != 0) std::abort();
        cache.record(st, files[static_cast<std::size_t>(i)]["sha256"].get<std::string>());
      }
      cache.save();
    }
    doc["build"] = "2";
    auto next = vey::depot::parse_depot(doc, false);
    if (!next) std::abort();
    out.next = std::move(*next);
    return out;
  }();
  return t;
}

void StatCacheLoad200k(benchmark::State& state) {
  const Tree& t = tree();
  for (auto _ : state) {
    vey::depot::StatCache cache(t.cache_file);
    if (cache.size() < kFiles) state.SkipWithError("the cache is not warm");
  }
}
BENCHMARK(StatCacheLoad200k)->Unit(benchmark::kMillisecond)->UseRealTime();

void ScanInstalls200k(benchmark::State& state) {
  const Tree& t = tree();
  for (auto _ : state) {
    auto builds = vey::depot::scan_installs(t.root);
    if (builds.size() != 1 || builds[0].files.size() != kFiles) state.SkipWithError("scan missed the build");
  }
}
BENCHMARK(ScanInstalls200k)->Unit(benchmark::kMillisecond)->UseRealTime();

void check_plan(benchmark::State& state, const vey::depot::ReusePlan& plan) {
  if (plan.reused_files != kFiles || plan.fetch_bytes != 0) state.SkipWithError("the plan does not reuse every file");
}

void PlanWarmCache200k(benchmark::State& state) {
  const Tree& t = tree();
  const auto scanned = vey::depot::scan_installs(t.root);
  vey::depot::StatCache cache(t.cache_file);
  for (auto _ : state) check_plan(state, vey::depot::plan_reuse(t.next, scanned, &cache));
}
BENCHMARK(PlanWarmCache200k)->Unit(benchmark::kMillisecond)->UseRealTime();

void PlanReceiptOnly200k(benchmark::State& state) {
  const Tree& t = tree();
  const auto scanned = vey::depot::scan_installs(t.root);
  for (auto _ : state) check_plan(state, vey::depot::plan_reuse(t.next, scanned, nullptr));
}
BENCHMARK(PlanReceiptOnly200k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The anchor: one stat() of every file of the build.
void StatEveryFile200k(benchmark::State& state) {
  const Tree& t = tree();
  const fs::path build = t.root / "huge" / "1";
  std::vector<std::string> paths;
  for (int i = 0; i < kFiles; ++i) paths.push_back((build / file_path(i)).string());
  for (auto _ : state) {
    struct stat st {};
    for (const std::string& p : paths) {
      if (::stat(p.c_str(), &st) != 0) state.SkipWithError("a file is missing");
    }
  }
}
BENCHMARK(StatEveryFile200k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
