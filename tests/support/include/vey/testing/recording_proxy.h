#pragma once
// A tiny HTTP forward proxy on 127.0.0.1 that records every request passing through it, so a
// test can show that a proxied request went through the proxy and a direct one did not.
//
// Absolute-form requests ("GET http://host:port/path HTTP/1.1") are forwarded to their target as
// origin-form requests, one request per connection; CONNECT requests are tunnelled. With
// answer_with() the proxy answers every request itself instead (a CONNECT then fails).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vey/testing/header_list.h"

namespace vey::testing {

struct ProxiedRequest {
  std::string method;
  std::string target;  // the absolute URL, or "host:port" for CONNECT
  HeaderList headers;
  std::string body;

  // The first header of that name (ASCII case ignored).
  std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
};

class RecordingProxy {
 public:
  RecordingProxy();
  ~RecordingProxy();
  RecordingProxy(const RecordingProxy&) = delete;
  RecordingProxy& operator=(const RecordingProxy&) = delete;

  // "http://127.0.0.1:PORT", what a test puts into HTTP_PROXY and the like.
  std::string url() const;
  int port() const;

  // Reach `name` at `address` when forwarding, so tests can use host names that do not resolve
  // (and so are never mistaken for a host that bypasses the proxy).
  void map_host(std::string name, std::string address);

  // Answer every later request with this status and body instead of forwarding it.
  void answer_with(int status, std::string body);

  // Everything that went through so far, oldest first.
  std::vector<ProxiedRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vey::testing
