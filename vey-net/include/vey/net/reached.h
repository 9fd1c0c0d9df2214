#pragma once
// How a fetch from a server that failed ended: the server answered (an HTTP error, a body that is
// not what was asked for, a document of the wrong shape) or it was never reached. Callers word
// "could not reach …" themselves, and only for the second, so every failure says which it was.
#include <expected>
#include <string>

namespace vey::net {

struct Failure {
  std::string message;
  bool answered = false;
};

template <class T>
using Reached = std::expected<T, Failure>;

}  // namespace vey::net
