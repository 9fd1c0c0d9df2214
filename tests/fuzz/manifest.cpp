// The manifest: its fields, links resolved against an origin, the build choice and the publisher
// statement and check.
#include <cstdint>

#include "fuzz_input.h"
#include "vey/depot/manifest.h"
#include "vey/depot/publisher.h"

namespace {

// The valid manifest the spliced reading starts from: a native linux-x86_64 build at index 0 and a
// browser build at index 1, which the "0" and "1" steps in the places below index into.
const char* const kTemplate = R"({"manifest_version":1,"slug":"korvo","name":"Korvo","publisher":"Tower Rook",
  "state":"early","blurb":"b","repo":"https://git.example/korvo","source_required":false,
  "servers":{"url":"/korvo/shards.json"},
  "publisher_address":"0x2c7536E3605D9C16a7a3D7b1898e529396a65c23",
  "publisher_sig":"0x00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001b",
  "builds":[{"kind":"native","platform":"linux-x86_64","depot":"/korvo/depot.json","version":"1.0","bytes":10},
            {"kind":"browser","url":"https://play.example/korvo","notes":"n"}]})";

// The first input byte modulo 16 picks one path, and the rest of the input replaces the value
// there. For example, a first byte of 0x22 (34) gives 34 % 16 = 2, so the text replaces
// "publisher". "notary" is not in the template, so put adds it as a new member.
const std::vector<std::vector<std::string>> kPlaces = {
    {"slug"},
    {"name"},
    {"publisher"},
    {"state"},
    {"servers", "url"},
    {"servers"},
    {"publisher_address"},
    {"publisher_sig"},
    {"builds"},
    {"builds", "0", "platform"},
    {"builds", "0", "depot"},
    {"builds", "1", "url"},
    {"builds", "0", "kind"},
    {"builds", "0", "bytes"},
    {"manifest_version"},
    {"notary"},
};

// Only a manifest that parses goes on to link resolution, build selection and the publisher texts;
// a refused one just has its reason printed.
void read_manifest(const vey::Json& document) {
  auto manifest = vey::depot::parse_manifest(document);
  if (!manifest) {
    vey::fuzz::print(manifest.error());
    return;
  }
  // Links are resolved before selection and printing, so everything after this sees them resolved
  // against the fixed origin.
  vey::depot::resolve_links(*manifest, "https://origin.example");
  // Three platforms by three kinds, the empty kind included, make nine selections; their results
  // are thrown away.
  for (const char* platform : {"linux-x86_64", "any", "mac-arm64"}) {
    for (const char* kind : {"native", "browser", ""}) (void)vey::depot::select_build(manifest->builds, platform, kind);
  }
  vey::fuzz::print(vey::depot::publisher_statement(*manifest));
  vey::fuzz::print(vey::depot::publisher_check(*manifest).text());
  // servers_url is optional, so its scheme and host are printed only when it is set.
  if (manifest->servers_url) vey::fuzz::print(vey::depot::scheme_and_host(*manifest->servers_url));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = vey::fuzz::bytes_of(data, size);
  // The input read as a manifest of its own; most mutated inputs fail to parse here and go
  // straight to the spliced reading.
  if (auto document = vey::parse_json(input)) read_manifest(*document);

  const auto [place, text] = vey::fuzz::splice_of(input, kPlaces.size());
  vey::Json document = *vey::parse_json(kTemplate);
  vey::fuzz::put(document, kPlaces[place], vey::fuzz::value_of(text));
  read_manifest(document);
  return 0;
}
