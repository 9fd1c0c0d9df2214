/*
 * Runs vey-pack end to end: parse_args turns the argument list into a Parsed record, then run_pack
 * loads any earlier depot, lists the build folder, drops the output file from that list when it
 * lies inside the folder, fills a missing exec and checks the folder as an install would, all
 * before a byte is hashed. Hashing spreads over the machine's hardware threads and, when live,
 * redraws a progress line on the error stream from a shared HashCounts. The document is then
 * digested, written atomically or to standard output, and summarised, with a fetch summary against
 * the earlier build when one was given.
 */
#include "pack_cli.h"

#include <algorithm>
#include <ostream>
#include <thread>

#include "hash_files.h"
#include "pack.h"
#include "vey/core/files.h"
#include "vey/core/terminal_text.h"
#include "vey/depot/depot_digest.h"
#include "vey/depot/depot_document.h"
#include "vey/depot/sizes.h"
#include "vey/depot/update.h"
#include "vey/net/origin_client.h"

namespace vey::pack {
namespace fs = std::filesystem;

namespace {

// The parsed command line: the build folder, the request it describes, the output path ("-" for
// standard output) and an optional earlier depot to compare against.
struct Parsed {
  std::string dir;
  PackRequest request;
  std::string out = "depot.json";
  std::string against;
  bool help = false;
};

// Flags match kPackFlags by exact name; any other word is the build folder, "-" alone included,
// while other words starting with "-" are refused. Every flag but --help takes the next argument
// as its value unchecked, so "--slug --build" sets the slug to "--build". --arg appends, --env
// overwrites an existing key, and the other flags keep their last value.
Result<Parsed> parse_args(const std::vector<std::string>& args) {
  Parsed p;
  // The seen_ flags together with the emptiness checks below make "--slug ''" fail just as a
  // missing --slug does.
  bool seen_slug = false, seen_build = false, seen_root = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const PackFlag* flag = nullptr;
    for (const PackFlag& f : kPackFlags) {
      if (f.name == a) flag = &f;
    }
    if (flag == nullptr) {
      if (a.starts_with("-") && a != "-") return fail("unknown option " + a);
      if (!p.dir.empty()) return fail("one build folder only (" + p.dir + " and " + a + ")");
      p.dir = a;
      continue;
    }
    if (a == "--help") {
      p.help = true;
      continue;
    }
    if (i + 1 >= args.size()) return fail(a + " needs a value");
    const std::string& v = args[++i];
    if (a == "--slug") {
      p.request.slug = v, seen_slug = true;
    } else if (a == "--build") {
      p.request.build = v, seen_build = true;
    } else if (a == "--root") {
      p.request.root = v, seen_root = true;
    } else if (a == "--exec") {
      p.request.launch.exec = v;
    } else if (a == "--arg") {
      p.request.launch.args.push_back(v);
    } else if (a == "--env") {
      auto eq = v.find('=');
      // Only the first "=" splits, so "A=b=c" sets A to "b=c" and "K=" gives K an empty value,
      // while "=x" has no key and is refused.
      if (eq == std::string::npos || eq == 0) return fail("--env wants KEY=VALUE, not " + v);
      p.request.launch.env[v.substr(0, eq)] = v.substr(eq + 1);
    } else if (a == "--cwd") {
      p.request.launch.cwd = v;
    } else if (a == "-o") {
      p.out = v;
    } else if (a == "--against") {
      p.against = v;
    }
  }
  // --help wins over every required flag, so "vey-pack --help" succeeds with no folder named.
  if (p.help) return p;
  if (p.dir.empty()) return fail("which build folder? give its path");
  if (!seen_slug || p.request.slug.empty()) return fail("--slug is required");
  if (!seen_build || p.request.build.empty()) return fail("--build is required");
  if (!seen_root || p.request.root.empty()) return fail("--root is required");
  return p;
}

// The live line: files and bytes hashed so far, redrawn in place.
std::string progress_line(const HashCounts& counts, std::size_t files, std::uint64_t total) {
  const std::uint64_t done = counts.bytes.load();
  // For example 750 of 1000 bytes gives 75; an empty build (total 0) reads 100% instead of
  // dividing by zero.
  const unsigned pct = total == 0 ? 100 : static_cast<unsigned>(done * 100 / total);
  return "hashing " + std::to_string(counts.files.load()) + "/" + std::to_string(files) + " files, " +
         depot::format_size(done) + " of " + depot::format_size(total) + " (" + std::to_string(pct) + "%)";
}

// The written document's own entry, when it is written inside the folder it describes.
std::optional<std::string> output_inside(const fs::path& dir, const std::string& out) {
  if (out == "-") return std::nullopt;
  std::error_code ec;
  // weakly_canonical lets the output file not exist yet and makes "game/./depot.json" and an
  // absolute path to the same place compare alike.
  const fs::path d = fs::weakly_canonical(dir, ec);
  const fs::path o = fs::weakly_canonical(out, ec);
  if (ec) return std::nullopt;
  const fs::path rel = o.lexically_relative(d);
  // An empty relative path or one beginning ".." lies outside the folder; dir /b with out
  // /b/depot.json gives "depot.json", matching FoundFile's "/"-separated form.
  if (rel.empty() || rel.native().starts_with("..")) return std::nullopt;
  return rel.generic_string();
}

// Fetches the earlier document from a file or URL, then parses it with the same flag run_pack uses
// for the new one, so both depots are read alike.
Result<depot::Depot> load_earlier(const std::string& where) {
  net::OriginClient client;
  auto doc = depot::load_depot_json(where, client);
  if (!doc) return fail(doc.error());
  auto old = depot::parse_depot(std::move(*doc), true);
  if (!old) return fail(where + ": " + old.error());
  return old;
}

}  // namespace

std::string pack_usage() {
  std::string text =
      "usage: vey-pack DIR --slug S --build B --root URL [--exec PATH] [--arg A]… [--env K=V]… [--cwd P]\n"
      "                [-o FILE] [--against DEPOT]\n"
      "Writes the depot document of a build folder: every file with its SHA-256, size and executable bit,\n"
      "and how the build starts. Prints the depot digest players' installs will record.\n\n";
  // Each row pads the flag and its value name to 16 columns, as in "--root URL".
  for (const PackFlag& f : kPackFlags) {
    std::string left = std::string(f.name) + (f.value.empty() ? "" : " " + std::string(f.value));
    text += "  " + pad_right(left, 16) + "  " + std::string(f.help) + "\n";
  }
  return text;
}

int run_pack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool live) {
  auto parsed = parse_args(args);
  if (!parsed) {
    err << "vey-pack: " << parsed.error() << "\n" << pack_usage();
    // Exit 2 marks bad arguments and comes with the usage text; runtime failures below exit 1 with
    // one sanitised line.
    return 2;
  }
  if (parsed->help) {
    out << pack_usage();
    return 0;
  }
  auto failed = [&](const std::string& why) {
    err << "vey-pack: " << sanitize_lines(why) << "\n";
    return 1;
  };
  PackRequest& request = parsed->request;
  const fs::path dir = parsed->dir;

  // The earlier depot first: a wrong path should not cost a whole hashing run.
  std::optional<depot::Depot> earlier;
  if (!parsed->against.empty()) {
    auto old = load_earlier(parsed->against);
    if (!old) return failed(old.error());
    earlier = std::move(*old);
  }

  auto files = list_build(dir);
  if (!files) return failed(files.error());
  // Without this a rerun would list, hash and describe the depot.json it is about to overwrite.
  if (auto self = output_inside(dir, parsed->out)) {
    std::erase_if(*files, [&](const FoundFile& f) { return f.path == *self; });
  }
  // The exec is settled before check_as_install, so the check sees the launch section that will be
  // written.
  if (request.launch.exec.empty()) {
    auto exec = choose_exec(*files);
    if (!exec) return failed(exec.error());
    request.launch.exec = *exec;
  }
  if (auto ok = check_as_install(request, *files); !ok) return failed(ok.error());

  std::uint64_t total = 0;
  for (const FoundFile& f : *files) total += f.bytes;
  HashCounts counts;
  std::size_t drawn = 0;
  auto draw = [&] {
    std::string line = progress_line(counts, files->size(), total);
    // "\r" returns to the line start, and spaces cover what a shorter line leaves behind: 60
    // characters drawn, then 58, adds 2 spaces.
    err << "\r" << line << std::string(drawn > line.size() ? drawn - line.size() : 0, ' ') << std::flush;
    drawn = line.size();
  };
  // hardware_concurrency may report 0, so at least one worker runs.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  auto hashes = hash_files(dir, *files, cores, counts, live ? std::function<void()>(draw) : nullptr);
  // The progress line is wiped before any error or summary is printed over it.
  if (live && drawn != 0) err << "\r" << std::string(drawn, ' ') << "\r" << std::flush;
  if (!hashes) return failed(hashes.error());

  Json document = depot_document(request, *files, *hashes);
  // The digest is computed before writing, so a document whose digest fails is never written.
  auto digest = depot::depot_digest(document);
  if (!digest) return failed(digest.error());
  const std::string text = pretty_json(document) + "\n";
  if (parsed->out == "-") {
    out << text;
  } else if (auto written = write_file_atomic(parsed->out, text); !written) {
    return failed(path_error(parsed->out, written.error()));
  }
  // With the document on standard output, what people read goes to the error stream.
  std::ostream& say = parsed->out == "-" ? err : out;
  say << "packed " << files->size() << " files, " << depot::format_size(total) << " — "
      << (parsed->out == "-" ? "written to standard output" : sanitize_line(parsed->out)) << "\n";
  say << "depot digest " << *digest << "\n";
  if (!request.root.starts_with("https://")) {
    say << "note: the root is not https; players install from it only with --allow-insecure (a local test server)\n";
  }
  if (earlier) {
    // The written document is parsed back into a Depot so the plan compares two parsed depots;
    // moving it is fine because its text is already out.
    auto next = depot::parse_depot(std::move(document), true);
    if (!next) return failed(next.error());
    say << "against build " << sanitize_line(earlier->build) << ": "
        << depot::fetch_summary(depot::plan_against(*next, *earlier)) << "\n";
  }
  return 0;
}

}  // namespace vey::pack
