#pragma once
// File helpers with the house rules: replacing a file goes through a temporary file and a rename;
// secrets are created exclusively with mode 0600 and never overwritten.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "vey/core/result.h"

namespace vey {

// The C library's text for an errno value.
std::string errno_text(int error);

// Reads a whole file. Fails with "{error}" (the system's words) or, past max_bytes,
// "larger than {max_bytes} bytes".
Result<std::string> read_file(const std::filesystem::path& path,
                              std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// Replaces `path` with `content`: written to a new temporary file beside it (mode `mode` less the
// umask), flushed to disk, then renamed over the old one. No reader ever sees a partial file.
Status write_file_atomic(const std::filesystem::path& path, std::string_view content,
                         mode_t mode = 0666);

// Creates `path` with O_CREAT|O_EXCL and `mode`, writes `content` and flushes it. Fails if the
// file exists, so nothing is ever overwritten and the file is never readable by others.
Status create_file_exclusive(const std::filesystem::path& path, std::string_view content,
                             mode_t mode = 0600);

// Like write_file_atomic, but the temporary file is created with O_EXCL and mode 0600 before the
// rename: for files that hold secrets and may be replaced.
Status replace_private_file(const std::filesystem::path& path, std::string_view content);

// mkdir -p; `mode` applies to directories this call creates (less the umask).
Status make_dirs(const std::filesystem::path& path, mode_t mode = 0777);

}  // namespace vey
