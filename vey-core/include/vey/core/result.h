#pragma once
// Every library operation that can fail returns Result<T>: the value, or one error sentence that
// names the thing and the cause. Callers add their own context in front.
#include <expected>
#include <string>
#include <utility>

namespace vey {

template <class T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace vey
