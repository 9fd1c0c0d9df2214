#pragma once
// The vey-pack program, runnable in-process: its flags (read by the parser and the help alike)
// and one call that does a whole run.
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace vey::pack {

struct PackFlag {
  std::string_view name;
  std::string_view value;  // empty for a switch
  bool repeats = false;
  std::string_view help;
};

inline constexpr PackFlag kPackFlags[] = {
    {"--slug", "S", false, "the title's slug, as its manifest names it"},
    {"--build", "B", false, "the build's name; players see it, and a build of another name is what reuses files"},
    {"--root", "URL", false, "where the files will be served: each file is fetched from {root}/{path}"},
    {"--exec", "PATH", false, "the file that starts the game (default: the folder's one executable file)"},
    {"--arg", "A", true, "an argument for it; may hold {server}, {wallet}, {build_dir}, {host}, {servers}"},
    {"--env", "K=V", true, "an environment entry for it"},
    {"--cwd", "P", false, "its working directory inside the build (default: the build directory)"},
    {"-o", "FILE", false, "where to write the depot document (default: depot.json; - for standard output)"},
    {"--against", "DEPOT", false, "an earlier depot (file or URL): what its players will fetch and keep"},
    {"--help", "", false, "show this help"},
};

std::string pack_usage();

// Runs vey-pack with `args` (without the program name): the summary goes to `out`, errors to
// `err`, and with `live` a line that follows the hashing is redrawn on `err`. Returns the exit
// status: 0 done, 1 failed, 2 bad arguments.
int run_pack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool live);

}  // namespace vey::pack
