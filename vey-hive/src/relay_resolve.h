#pragma once
// Name lookup for relay connections that a deadline and an abandon request can cut short.
#include <boost/asio/ip/tcp.hpp>
#include <string>
#include <vector>

#include "vey/core/result.h"
#include "vey/hive/relay.h"

namespace vey::hive {

// The addresses of `host` and the numeric `port`, in the resolver's order. The system resolver
// cannot be interrupted, so it runs on a thread of its own that is left to finish alone when
// `deadline` passes or `abandon` is requested. Errors: the resolver's words, "no answer
// in time" or kRelayAbandoned.
Result<std::vector<boost::asio::ip::tcp::endpoint>> resolve_relay_host(const std::string& host, const std::string& port,
                                                                       RelayClock::time_point deadline,
                                                                       RelayAbandon* abandon);

}  // namespace vey::hive
