#pragma once
// Sizes as the Games window shows them: whole kilobytes below a megabyte, one decimal above.
#include <cstdint>
#include <string>

namespace vey::ui {

// "0 B", "{n} B" below 1024, "{n} KB" (KiB, no decimals) below 1 MiB, else "{n.n} MB" (MiB).
std::string size_text(std::uint64_t bytes);

}  // namespace vey::ui
