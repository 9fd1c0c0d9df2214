#pragma once
// The SHA-256 of every file of a build folder, spread over the cores.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pack.h"
#include "vey/core/result.h"

namespace vey::pack {

// What the workers have done so far; read from any thread.
struct HashCounts {
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::size_t> files{0};
};

// Hashes `files` (paths relative to `dir`) with `workers` threads, largest files first so that
// the cores finish together, and returns the hashes in the files' order. The calling thread
// waits and calls `tick` every `every` while the workers run. Fails with the first error:
// "{path}: {system words}", or "{path} changed while it was packed" when a file's size differs
// from the listed one, so the document never states a size its hash does not match.
Result<std::vector<std::string>> hash_files(const std::filesystem::path& dir, const std::vector<FoundFile>& files,
                                            unsigned workers, HashCounts& counts,
                                            const std::function<void()>& tick = nullptr,
                                            std::chrono::milliseconds every = std::chrono::milliseconds(100));

}  // namespace vey::pack
