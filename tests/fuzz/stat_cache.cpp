// The stat cache's file in the state directory: damage of any kind must only cost entries. The
// input is the file; what loads is looked up, extended and written back, and the written file
// must load again, never larger than what was there plus the one entry recorded. (The recorded
// entry itself may go at the save: an entry of the same file with a later change time wins.)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vey/core/files.h"
#include "vey/depot/stat_cache.h"

namespace {

constexpr const char* kDigest = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

std::string scratch_file() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vey-fuzz-stat-cache." +
         std::to_string(::getpid());
}

// A stat that the first line of the input may well describe: its numbers, as far as they parse.
struct stat stat_from(const std::uint8_t* data, std::size_t size) {
  struct stat st {};
  st.st_mode = S_IFREG | 0644;
  std::uint64_t words[5] = {};
  std::memcpy(words, data, std::min(size, sizeof words));
  st.st_dev = static_cast<dev_t>(words[0]);
  st.st_ino = static_cast<ino_t>(words[1]);
  st.st_size = static_cast<off_t>(words[2] & 0x7fffffffffffffffULL);
  st.st_mtim.tv_sec = static_cast<time_t>(words[3] % 4'000'000'000ULL);
  st.st_ctim.tv_sec = static_cast<time_t>(words[4] % 4'000'000'000ULL);
  return st;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = scratch_file();
  {
    vey::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd || !vey::write_all(fd.get(), {reinterpret_cast<const char*>(data), size})) return 0;
  }
  const struct stat probe = stat_from(data, size);
  std::size_t loaded = 0;
  {
    vey::depot::StatCache cache(path);
    loaded = cache.size();
    (void)cache.lookup(probe);
    cache.record(probe, kDigest);
    if (cache.lookup(probe) != std::string(kDigest)) std::abort();
    cache.save();
  }
  {
    vey::depot::StatCache again(path);
    (void)again.lookup(probe);
    if (again.size() > loaded + 1) std::abort();
  }
  ::unlink(path.c_str());
  return 0;
}
