// Writes the manual pages and the shell completions for the programs, from the command table:
//   vey-docgen VERSION OUTPUT-DIR
// making OUTPUT-DIR/vey.1, vey-gui.1, vey.bash and _vey, and the pages of the game developers' tools
// (vey-pack.1, vey-dev-door.1, vey-dev-origin.1, vey-dev-relay.1). Run by the build, never installed.
#include <filesystem>
#include <iostream>
#include <string>

#include "completion_model.h"
#include "man_pages.h"
#include "tool_pages.h"
#include "vey/core/files.h"

namespace {

bool write(const std::filesystem::path& path, const std::string& text) {
  if (auto ok = vey::write_file_atomic(path, text); !ok) {
    std::cerr << "vey-docgen: " << path.string() << ": " << ok.error() << '\n';
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vey-docgen VERSION OUTPUT-DIR\n";
    return 2;
  }
  const std::string version = argv[1];
  const std::filesystem::path dir = argv[2];
  auto model = vey::docgen::completion_model();
  if (!model) {
    std::cerr << "vey-docgen: " << model.error() << '\n';
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  bool ok = write(dir / "vey.1", vey::docgen::vey_manual(version)) &&
            write(dir / "vey-gui.1", vey::docgen::gui_manual(version)) &&
            write(dir / "vey.bash", vey::docgen::bash_completion(*model)) &&
            write(dir / "_vey", vey::docgen::zsh_completion(*model));
  for (const auto& [name, page] : vey::docgen::tool_manuals(version)) ok = ok && write(dir / name, page);
  return ok ? 0 : 1;
}
