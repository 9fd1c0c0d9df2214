// The depot document: validation, the path rules, placeholders and the digest's canonical walk.
#include <cstdint>
#include <cstdlib>

#include "fuzz_input.h"
#include "vey/depot/depot.h"
#include "vey/depot/depot_digest.h"
#include "vey/depot/depot_document.h"

namespace {

// The hashes use both forms, "0x"-prefixed and bare. One file has zero bytes, and the launch
// arguments use both placeholders filled below.
const char* const kTemplate = R"({"depot_version":1,"slug":"korvo","build":"7","platform":"any",
  "root":"https://cdn.example/korvo/7","notary":{"chain":1,"tx":"0xab"},
  "files":[{"path":"bin/korvo","sha256":"0x00000000000000000000000000000000000000000000000000000000000000aa",
            "bytes":12,"executable":true},
           {"path":"data/A.pak","sha256":"00000000000000000000000000000000000000000000000000000000000000bb",
            "bytes":0}],
  "launch":{"exec":"bin/korvo","args":["--connect={server}","{build_dir}/x"],"env":{"A":"b"},"cwd":"data"}})";

// The last place, {"x"}, is a key the template lacks, so an unknown top-level member gets tried.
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

// Digest and canonical form are computed before validation, so they must cope with documents that
// parse_depot rejects.
void read_depot(vey::Json document) {
  (void)vey::depot::depot_digest(document);
  (void)vey::depot::canonical_json(document);
  // Each document is parsed in both modes, strict and insecure, and a rejection in one mode does
  // not skip the other.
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

// The text read as a stream must come to what its parsed tree comes to: the same digest, the
// same depot, the same error texts.
void check_stream_matches_tree(std::string_view input) {
  // The streaming reader must agree with the tree parse on success or failure and on the error
  // text. Any disagreement aborts.
  auto tree = vey::depot::parse_depot_text(input, "fuzz");
  auto stream = vey::depot::read_depot_text(input, "fuzz", true);
  if (tree.has_value() != stream.has_value()) std::abort();
  if (!tree) {
    if (tree.error() != stream.error()) std::abort();
    return;
  }
  auto digest = vey::depot::depot_text_digest(input);
  // The digest taken from the raw text must equal the digest of the parsed tree.
  if (!digest || *digest != vey::depot::depot_digest(*tree)) std::abort();
  auto depot = vey::depot::parse_depot(*tree, true);
  const auto& streamed = *stream;
  if (depot.has_value() != streamed.has_value()) std::abort();
  if (!depot) {
    if (depot.error() != streamed.error()) std::abort();
    return;
  }
  // Only digest, file count, total bytes and the launch exec are compared between the two
  // readings.
  if (depot->digest != streamed->digest || depot->files.size() != streamed->files.size() ||
      depot->total_bytes != streamed->total_bytes || depot->launch.exec != streamed->launch.exec) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = vey::fuzz::bytes_of(data, size);
  // The raw input is also parsed as a depot document, and separately as a single path.
  if (auto document = vey::depot::parse_depot_text(input, "fuzz")) read_depot(std::move(*document));
  (void)vey::depot::validate_depot_path(input);
  check_stream_matches_tree(input);

  // splice_of picks a place index below kPlaces.size() and the text to put there.
  const auto [place, text] = vey::fuzz::splice_of(input, kPlaces.size());
  // The template is dereferenced without a check, so it must always parse. Big integers stay as
  // text, as in the spliced values.
  vey::Json document = *vey::parse_json(kTemplate, vey::BigIntegers::as_text);
  vey::fuzz::put(document, kPlaces[place], vey::fuzz::value_of(text));
  read_depot(std::move(document));
  return 0;
}
