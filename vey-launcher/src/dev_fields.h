#pragma once
// What the desk's write commands send as `fields`, built from their flags before any request is
// made, so a bad flag never reaches the origin.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vey/core/json_text.h"
#include "vey/core/result.h"

namespace vey::launcher::desk {

// Members of the --from file (when given), then every --set k=v in order; later values win. A
// value that parses as JSON is used as JSON, anything else as a string.
// Fails: "{file}: {error}", "{file} is not a JSON object", "--set wants k=v, got {value}",
// "--set wants a field name before the =", and "nothing to write — …" when no field is left.
Result<Json> edit_fields(const std::optional<std::filesystem::path>& from_file, const std::vector<std::string>& sets);

struct PostOptions {
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::filesystem::path> body_file;
  std::optional<std::string> kind;
  std::optional<std::string> art;
  std::optional<std::string> link;
};

// title, body, and kind, art and href when given.
Result<Json> post_fields(const PostOptions& options);

// wallet; scopes from a comma-separated list (pieces trimmed, empty ones dropped); until = now +
// days × 86400. Fails with "--days wants a number, got {value}".
Result<Json> delegate_fields(std::string_view wallet, const std::optional<std::string>& scope,
                             const std::optional<std::string>& days, std::int64_t now);

// The upload's `name`: ASCII letters, digits, "-", "." and "_" stay; every other byte is "%XX".
std::string encode_upload_name(std::string_view name);

// The file's own name, or "art" when the path has none.
std::string upload_name_of(const std::filesystem::path& file);

// One word for a POSIX shell, single-quoted, so a pasted suggestion runs as printed.
std::string shell_quoted(std::string_view text);

}  // namespace vey::launcher::desk
