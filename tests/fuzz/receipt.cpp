// The receipt an install leaves, read back as the installed build every other command works from.
#include <cstdint>

#include "fuzz_input.h"
#include "vey/depot/launch.h"
#include "vey/depot/receipt.h"

namespace {

// The receipt the spliced reading starts from; its single launch argument holds "{server}", which
// prepare_launch fills from the "h:1" value passed below.
const char* const kTemplate = R"({"slug":"korvo","build":"7","platform":"linux-x86_64",
  "depot_digest":"0x00","root":"https://cdn.example/korvo/7","total_bytes":12,"notary":null,
  "files":[{"path":"bin/korvo","sha256":"aa","bytes":12,"executable":true}],
  "launch":{"exec":"bin/korvo","args":["--connect={server}"],"env":{"A":"b"},"cwd":"."}})";

// The first byte modulo 13 picks the path. "files" and "files", "0" replace the whole list or its
// only entry, not just one field.
const std::vector<std::vector<std::string>> kPlaces = {
    {"slug"},
    {"build"},
    {"platform"},
    {"files"},
    {"files", "0"},
    {"files", "0", "path"},
    {"files", "0", "bytes"},
    {"launch"},
    {"launch", "exec"},
    {"launch", "args"},
    {"launch", "env"},
    {"launch", "cwd"},
    {"total_bytes"},
};

void read(const vey::Json& document) {
  // The install directory is a fixed path. A receipt that does not read gets no printing and no
  // launch preparation.
  auto build = vey::depot::installed_build_from(document, "/games/korvo/7");
  if (!build) return;
  vey::fuzz::print(build->slug);
  for (const auto& f : build->files) vey::fuzz::print(f.path);
  // Launch preparation runs only for a receipt that read, and its failure reason goes through the
  // printer.
  auto spec = vey::depot::prepare_launch(*build, {{"server", "h:1"}});
  if (!spec) vey::fuzz::print(spec.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vey::fuzz::read_plain_and_spliced(vey::fuzz::bytes_of(data, size), kTemplate, kPlaces,
                                    [](const vey::Json& document) { read(document); });
  return 0;
}
