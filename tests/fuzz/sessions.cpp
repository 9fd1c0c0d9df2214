// The sessions file: read leniently, and what is read must survive being written and read again.
#include <cstdint>
#include <cstdlib>

#include "fuzz_input.h"
#include "vey/depot/session.h"

namespace {

// Three sessions in three states: a finished one with times and an exit code, a running one with a
// pid, and a detached one.
const char* const kTemplate = R"({"version":1,"sessions":[
  {"slug":"korvo","build":"7","state":"measured","started_at":100,"ended_at":160,"seconds":60,"exit_code":0},
  {"slug":"korvo","build":"7","state":"running","started_at":200,"pid":4242},
  {"slug":"web","build":"1","state":"detached","started_at":300,"pid":1}]})";

// The first byte modulo 10 picks the path; "sessions" and "sessions", "0" replace the whole list
// or its first entry.
const std::vector<std::vector<std::string>> kPlaces = {
    {"sessions"},
    {"sessions", "0"},
    {"sessions", "0", "slug"},
    {"sessions", "0", "state"},
    {"sessions", "0", "seconds"},
    {"sessions", "0", "exit_code"},
    {"sessions", "1", "pid"},
    {"sessions", "1", "started_at"},
    {"sessions", "2", "build"},
    {"version"},
};

void read(const vey::Json& document) {
  // The reading is lenient: it returns a plain list and no error, dropping whatever it cannot use.
  auto sessions = vey::depot::sessions_from_json(document);
  for (const auto& s : sessions) {
    vey::fuzz::print(s.slug);
    vey::fuzz::print(vey::depot::format_duration(s.seconds));
  }
  // Writing the read sessions out and reading them again must keep their count; only the count is
  // compared, and any change aborts.
  auto again = vey::depot::sessions_from_json(vey::depot::sessions_to_json(sessions));
  if (again.size() != sessions.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vey::fuzz::read_plain_and_spliced(vey::fuzz::bytes_of(data, size), kTemplate, kPlaces,
                                    [](const vey::Json& document) { read(document); });
  return 0;
}
