#pragma once
// The process environment behind a seam, so settings and proxy rules can be tested without
// touching the real environment.
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace vey {

class Environment {
 public:
  using Lookup = std::function<std::optional<std::string>(const std::string&)>;

  // The real process environment.
  static Environment process();
  // A fixed set of variables; everything else is unset.
  static Environment fixed(std::map<std::string, std::string> vars);

  std::optional<std::string> get(const std::string& name) const { return lookup_(name); }
  // Set and non-empty.
  std::optional<std::string> get_non_empty(const std::string& name) const;

 private:
  explicit Environment(Lookup lookup) : lookup_(std::move(lookup)) {}
  Lookup lookup_;
};

}  // namespace vey
