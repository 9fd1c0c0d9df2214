/*
 * Creates a unique directory under the system temporary directory with mkdtemp and resolves paths,
 * writes and reads relative to it; the destructor restores owner permissions on every directory
 * and removes the tree, ignoring errors.
 */
#include "vey/testing/sandbox.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vey::testing {

Sandbox::Sandbox() {
  std::string templ = (std::filesystem::temp_directory_path() / "vey-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why the string's own buffer is passed.
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Symbolic links in the temporary path are resolved, so root() matches resolved paths.
  root_ = std::filesystem::canonical(templ);
}

Sandbox::~Sandbox() {
  std::error_code ec;
  // Tests may leave read-only directories behind; make them writable so removal succeeds.
  for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // A directory needs owner write and execute for its entries to be deleted; symbolic links are
    // skipped so nothing outside the root is changed.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ec);
    }
  }
  std::filesystem::remove_all(root_, ec);
}

std::filesystem::path Sandbox::write(std::string_view relative, std::string_view content) const {
  auto p = root_ / relative;
  // Throws if the directories cannot be made; a failed write itself is not reported.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return p;
}

std::string Sandbox::read(std::string_view relative) const {
  std::ifstream in(root_ / relative, std::ios::binary);
  std::ostringstream s;
  // A file that does not exist yields an empty string.
  s << in.rdbuf();
  return s.str();
}

}  // namespace vey::testing
