// A title's shard list and a shard's own status document, and the rows as `vey servers` shows them.
#include <cstdint>

#include "fuzz_input.h"
#include "vey/depot/deeplink.h"
#include "vey/depot/shard_list.h"

namespace {

// The shard list the spliced reading starts from. The first server has every optional field set;
// the second has only an id, a name and a bracketed IPv6 address.
const char* const kTemplate = R"({"servers":[
  {"id":"eu-1","name":"Harbour","addr":"eu.example:7777","players":3,"max_players":16,"map":"docks",
   "ping_ms":20,"status_url":"https://eu.example/status"},
  {"id":"us-1","name":"West","addr":"[::1]:7000"}]})";
const char* const kStatus = R"({"players":1,"max_players":4,"tick":64.5})";

const std::vector<std::vector<std::string>> kPlaces = {
    {"servers"},
    {"servers", "0"},
    {"servers", "0", "id"},
    {"servers", "0", "name"},
    {"servers", "0", "addr"},
    {"servers", "0", "players"},
    {"servers", "0", "max_players"},
    {"servers", "0", "map"},
    {"servers", "0", "status_url"},
    {"servers", "1", "addr"},
    {"servers", "0", "ping_ms"},
};
// The status document has three places. place is drawn against the eleven list places, so it is
// reduced modulo 3: place 7 gives 7 % 3 = 1, which is "max_players".
const std::vector<std::vector<std::string>> kStatusPlaces = {{"players"}, {"max_players"}, {"tick"}};

// The reader takes body text, not a Json, so spliced documents are written back to compact text
// before they reach it.
void read(std::string_view body) {
  auto shards = vey::depot::parse_shard_list(body);
  if (!shards) {
    vey::fuzz::print(shards.error());
    return;
  }
  // For each row that read: its name, its map (empty when absent), whether it is full, and a join
  // link built from its address.
  for (const auto& s : *shards) {
    vey::fuzz::print(s.name);
    vey::fuzz::print(s.map.value_or(""));
    (void)s.full();
    (void)vey::depot::format_join_link("korvo", s.addr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = vey::fuzz::bytes_of(data, size);
  // The raw input is tried both as a shard list and as a status document.
  read(input);
  if (auto status = vey::depot::parse_shard_status(input); !status) vey::fuzz::print(status.error());

  // A single splice drives both documents: the same text is put into the shard list here and into
  // the status document below.
  const auto [place, text] = vey::fuzz::splice_of(input, kPlaces.size());
  vey::Json document = *vey::parse_json(kTemplate);
  vey::fuzz::put(document, kPlaces[place], vey::fuzz::value_of(text));
  read(vey::compact_json(document));

  vey::Json status = *vey::parse_json(kStatus);
  vey::fuzz::put(status, kStatusPlaces[place % kStatusPlaces.size()], vey::fuzz::value_of(text));
  (void)vey::depot::parse_shard_status(vey::compact_json(status));
  return 0;
}
