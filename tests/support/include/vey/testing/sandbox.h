#pragma once
// A temporary directory for one test, removed with everything in it when the test ends.
#include <filesystem>
#include <string>
#include <string_view>

namespace vey::testing {

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path path(std::string_view relative) const { return root_ / relative; }
  // Writes a file (creating parent directories) and returns its path.
  std::filesystem::path write(std::string_view relative, std::string_view content) const;
  std::string read(std::string_view relative) const;

 private:
  std::filesystem::path root_;
};

}  // namespace vey::testing
