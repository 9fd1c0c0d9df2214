// The depot document: validation, the path rules, placeholders and the digest's canonical walk.
#include <cstdint>

#include "fuzz_input.h"
#include "vey/depot/depot.h"
#include "vey/depot/depot_digest.h"
#include "vey/depot/depot_document.h"

namespace {

const char* const kTemplate = R"({"depot_version":1,"slug":"korvo","build":"7","platform":"any",
  "root":"https://cdn.example/korvo/7","notary":{"chain":1,"tx":"0xab"},
  "files":[{"path":"bin/korvo","sha256":"0x00000000000000000000000000000000000000000000000000000000000000aa",
            "bytes":12,"executable":true},
           {"path":"data/A.pak","sha256":"00000000000000000000000000000000000000000000000000000000000000bb",
            "bytes":0}],
  "launch":{"exec":"bin/korvo","args":["--connect={server}","{build_dir}/x"],"env":{"A":"b"},"cwd":"data"}})";

const std::vector<std::vector<std::string>> kPlaces = {
    {"files", "0", "path"},
    {"files", "1", "path"},
    {"files", "0", "sha256"},
    {"files", "0", "bytes"},
    {"launch", "exec"},
    {"launch", "cwd"},
    {"launch", "args"},
    {"launch", "env"},
    {"root"},
    {"depot_version"},
    {"files"},
    {"notary"},
    {"launch", "args", "0"},
    {"files", "1"},
    {"build"},
    {"x"},
};

void read_depot(vey::Json document) {
  (void)vey::depot::depot_digest(document);
  (void)vey::depot::canonical_json(document);
  for (bool insecure : {false, true}) {
    auto depot = vey::depot::parse_depot(document, insecure);
    if (!depot) {
      vey::fuzz::print(depot.error());
      continue;
    }
    for (const auto& f : depot->files) vey::fuzz::print(f.path);
    (void)vey::depot::expand_placeholders(depot->launch.args, {{"server", "h:1"}, {"build_dir", "/b"}});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = vey::fuzz::bytes_of(data, size);
  if (auto document = vey::depot::parse_depot_text(input, "fuzz")) read_depot(std::move(*document));
  (void)vey::depot::validate_depot_path(input);

  const auto [place, text] = vey::fuzz::splice_of(input, kPlaces.size());
  vey::Json document = *vey::parse_json(kTemplate, vey::BigIntegers::as_text);
  vey::fuzz::put(document, kPlaces[place], vey::fuzz::value_of(text));
  read_depot(std::move(document));
  return 0;
}
