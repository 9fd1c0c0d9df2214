// The driver every fuzz target links: runs LLVMFuzzerTestOneInput over each file named on the
// command line (directories are walked, in name order). CTest uses it to replay a corpus; libFuzzer
// brings its own main (libfuzz-<name>).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "vey/core/files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool run_one(const std::filesystem::path& file) {
  auto bytes = vey::read_file(file);
  if (!bytes) {
    std::fprintf(stderr, "cannot read %s\n", bytes.error().c_str());
    return false;
  }
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 0;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path arg = argv[i];
    std::error_code ec;
    if (std::filesystem::is_directory(arg, ec)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(arg))
        if (entry.is_regular_file()) files.push_back(entry.path());
      std::ranges::sort(files);
      for (const auto& f : files) ok = run_one(f) && ok, ++count;
    } else {
      ok = run_one(arg) && ok;
      ++count;
    }
  }
  std::printf("replayed %zu inputs\n", count);
  if (count == 0) {
    std::fprintf(stderr, "no inputs: name corpus files or directories\n");
    return 1;
  }
  return ok ? 0 : 1;
}
