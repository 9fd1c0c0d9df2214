#pragma once
// Copying a file's content between open descriptors, as cheaply as the file system allows.
#include <cstdint>
#include <string>

#include "vey/core/result.h"

namespace vey::depot {

enum class CopyMethod { clone, copy_file_range, read_write };

// Copies everything from `src` (read from offset 0) into the empty file `dst`: a copy-on-write
// clone where the file system offers one, else copy_file_range, else read and write. The result
// is always a complete, independent file, and its new data is already on its way to the disk.
// Fails with the system's words.
Result<CopyMethod> copy_contents(int src, int dst);

struct HashedCopy {
  CopyMethod method = CopyMethod::read_write;
  std::string sha256;  // of what `dst` now holds
};

// Copies `src` into the empty file `dst` and hashes what `dst` then holds, reading the source
// once: a clone is hashed once after it is made; a large file is copied inside the kernel in
// steps while a second thread reads back and hashes each finished step of the copy, so copying
// and hashing overlap; a small one is written and hashed block by block as it passes.
Result<HashedCopy> copy_and_hash(int src, int dst);

}  // namespace vey::depot
