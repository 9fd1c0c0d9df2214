/*
 * Builds Environment lookups either from the live process environment through getenv or from a
 * fixed name-to-value map. get_non_empty treats a variable that is set but empty the same as an
 * unset one.
 */
#include "vey/core/env.h"

#include <cstdlib>

namespace vey {

Environment Environment::process() {
  return Environment([](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  });
}

Environment Environment::fixed(std::map<std::string, std::string> vars) {
  // The map is moved into the lambda's capture, so each Environment carries its own variables.
  return Environment([vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  });
}

std::optional<std::string> Environment::get_non_empty(const std::string& name) const {
  auto v = get(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

}  // namespace vey
