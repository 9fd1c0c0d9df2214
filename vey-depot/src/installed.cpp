/*
 * Removes and verifies installed builds against their install receipt. verify_build reads the
 * receipt's file list and hashes each listed file across threads through check_files and
 * check_file. It then walks the directory for files the receipt does not list. VerifyReport
 * collects missing, changed and extra paths and renders a summary. remove_build refuses any
 * directory without a receipt file, and superseded_builds returns the other builds of the newest
 * build's slug.
 */
#include "vey/depot/installed.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "vey/core/files.h"
#include "vey/depot/file_copy.h"
#include "vey/depot/install_layout.h"
#include "vey/vault/sha256.h"

namespace vey::depot {
namespace fs = std::filesystem;

Status remove_build(const fs::path& dir) {
  struct stat st {};
  const fs::path receipt = dir / kReceiptName;
  // The receipt must be a regular file, so a directory that was never installed by this code is
  // not removed recursively.
  if (::stat(receipt.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return fail(dir.string() + " has no install receipt — refusing to delete it");
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) return fail(path_error(dir, ec.message()));
  return {};
}

bool VerifyReport::passed() const {
  // Files that are not in the depot do not fail verification; they are only reported.
  return !receipt_error && !cancelled && missing.empty() && changed.empty();
}

std::string VerifyReport::summary() const {
  if (receipt_error) return *receipt_error;
  if (cancelled) return kCancelledText;
  // Precedence is receipt error, then cancellation, then a pass. Anything else becomes counts such
  // as "2 missing, 1 changed".
  if (passed()) return std::to_string(files) + " files, every hash matches";
  std::string out;
  auto add = [&out](std::size_t n, std::string_view what) {
    // Zero counts are dropped, so 0 missing and 3 changed reads just "3 changed".
    if (n == 0) return;
    if (!out.empty()) out += ", ";
    out += std::to_string(n) + " " + std::string(what);
  };
  add(missing.size(), "missing");
  add(changed.size(), "changed");
  add(not_in_depot.size(), "not in the depot");
  return out;
}

namespace {

enum class Found : char { matches, missing, changed };

Found check_file(const std::string& full, const std::string& sha, StatCache* cache) {
  // O_NONBLOCK keeps the open from blocking on a FIFO sitting where a file is expected; the stat
  // checks below then classify it.
  Fd fd(::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  // A path that is absent, or is not a regular file such as a directory, counts as missing.
  if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Found::missing;
  // The path exists but could not be opened, or the descriptor is no longer a regular file, so it
  // is reported as changed.
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Found::changed;
  auto actual = vault::sha256_fd_hex(fd.get());
  if (!actual) return Found::changed;
  // The stat and digest are recorded before comparing, so a file whose hash does not match is
  // cached too.
  if (cache != nullptr) cache->record(st, *actual);
  return *actual == sha ? Found::matches : Found::changed;
}

// Checks every file, spread over the cores; results in the files' order.
std::vector<Found> check_files(const std::vector<std::pair<std::string, std::string>>& files, StatCache* cache,
                               const VerifyWatch& watch = {}) {
  // Slots are pre-filled with matches, so entries skipped after cancellation read as matches;
  // verify_build discards the whole result in that case.
  std::vector<Found> found(files.size(), Found::matches);
  std::atomic<std::size_t> next{0};
  std::mutex report;
  std::size_t done = 0;
  auto work = [&] {
    // Each worker claims the next index atomically, so each file is checked by one thread and
    // writes land in distinct slots without a lock.
    for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
      if (watch.cancel != nullptr && watch.cancel->cancelled()) return;
      found[i] = check_file(files[i].first, files[i].second, cache);
      if (watch.on_file) {
        std::lock_guard lock(report);
        // The lock serialises the counter and the callback, so the callback sees done rise from 1
        // to files.size() in order.
        watch.on_file(++done, files.size());
      }
    }
  };
  // At least one worker even when hardware_concurrency reports 0. With no files this is 0, no
  // thread starts, and the caller's own work() returns at once.
  const std::size_t workers = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), files.size());
  std::vector<std::jthread> threads;
  for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work);
  // The caller works as well. The jthreads join when threads is destroyed, before found is
  // returned.
  work();
  return found;
}

}  // namespace

VerifyReport verify_build(const InstalledBuild& build, StatCache* cache, const VerifyWatch& watch) {
  VerifyReport report;
  report.slug = build.slug;
  report.build = build.build;
  auto receipt = read_receipt(build.dir);
  if (!receipt) {
    // With an unreadable receipt the report holds only the error, and passed() is false.
    report.receipt_error = receipt.error();
    return report;
  }
  std::set<std::string> listed;
  const std::string dir = build.dir.string();
  std::vector<std::string> paths;
  std::vector<std::pair<std::string, std::string>> checks;  // full path, sha256
  if (const Json* files = member(*receipt, "files"); files && files->is_array()) {
    for (const Json& f : *files) {
      if (!f.is_object()) continue;
      // A missing path or sha256 becomes an empty string and is still checked.
      std::string path = string_member(f, "path").value_or("");
      listed.insert(path);
      checks.emplace_back(dir + "/" + path, string_member(f, "sha256").value_or(""));
      paths.push_back(std::move(path));
    }
  }
  const std::vector<Found> found = check_files(checks, cache, watch);
  // Cancellation throws away the partial results instead of reporting them.
  if (watch.cancel != nullptr && watch.cancel->cancelled()) {
    report.cancelled = true;
    return report;
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (found[i] == Found::missing) report.missing.push_back(paths[i]);
    if (found[i] == Found::changed) report.changed.push_back(paths[i]);
  }
  // files counts distinct listed paths. A path listed twice is counted once but checked twice, and
  // can appear twice in missing or changed.
  report.files = listed.size();

  std::error_code ec;
  // The walk stops at the first iteration error, leaving not_in_depot with whatever was gathered
  // so far.
  for (auto it = fs::recursive_directory_iterator(build.dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    // generic_string gives '/'-separated relative paths, the form the receipt paths are compared
    // in.
    std::string rel = it->path().lexically_relative(build.dir).generic_string();
    if (rel != kReceiptName && !listed.contains(rel)) report.not_in_depot.push_back(std::move(rel));
  }
  std::ranges::sort(report.not_in_depot);
  return report;
}

std::vector<InstalledBuild> superseded_builds(const std::vector<InstalledBuild>& scanned,
                                              const InstalledBuild& newest) {
  std::vector<InstalledBuild> out;
  for (const InstalledBuild& b : scanned) {
    // Every build of the same slug with a different build name is returned, whatever its age.
    if (b.slug == newest.slug && b.build != newest.build) out.push_back(b);
  }
  return out;
}

}  // namespace vey::depot
