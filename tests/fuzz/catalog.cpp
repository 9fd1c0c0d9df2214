// The origin's catalog of titles, read into rows and printed as `vey games` would.
#include <cstdint>

#include "fuzz_input.h"
#include "vey/depot/catalog.h"

namespace {

// The template mixes a native build for the platform read below, a browser-only title, a title
// with signature fields, and unreachable depots with a reason, so rows, publisher text and depot
// trouble are all exercised.
const char* const kTemplate = R"({"manifests":[
    {"slug":"korvo","name":"Korvo","state":"early","builds":[{"kind":"native","platform":"linux-x86_64","depot":"/d.json","version":"0.9"}]},
    {"slug":"web","builds":[{"kind":"browser","url":"/play"}]},
    {"slug":"sig","publisher_address":"0xabc","publisher_sig":"0x12"}],
  "depots":{"reachable":false,"why":"disk"}})";

// Each path names a spot where fuzz input is spliced into the template, from whole arrays down to
// single fields.
const std::vector<std::vector<std::string>> kPlaces = {
    {"manifests"},
    {"manifests", "0"},
    {"manifests", "0", "name"},
    {"manifests", "0", "slug"},
    {"manifests", "0", "builds"},
    {"manifests", "1", "builds", "0", "url"},
    {"manifests", "2", "publisher_sig"},
    {"depots"},
    {"depots", "why"},
    {"depots", "reachable"},
};

// The printed row lines, publisher text and depot trouble are what the fuzzer exercises, and
// nothing here compares them to expected values.
void read(const vey::Json& reply) {
  vey::depot::Catalog catalog = vey::depot::read_catalog(reply, "https://origin.example", "linux-x86_64");
  for (const auto& row : catalog.rows) {
    vey::fuzz::print(row.line());
    vey::fuzz::print(row.publisher.text());
  }
  if (catalog.depot_trouble) vey::fuzz::print(*catalog.depot_trouble);
  (void)vey::pretty_json(reply);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Each input is read on its own and also spliced into the template, so both odd whole documents
  // and odd values inside a valid one are reached.
  vey::fuzz::read_plain_and_spliced(vey::fuzz::bytes_of(data, size), kTemplate, kPlaces,
                                    [](const vey::Json& document) { read(document); });
  return 0;
}
