/*
 * Resolves a relay host on a thread of its own and waits until the lookup finishes, the deadline
 * passes or an abandon request arrives, whichever comes first. A Lookup shared through shared_ptr
 * holds the result, so the lookup thread can keep writing to it after the waiter has returned. The
 * waiter attaches an abandon hook before it waits and detaches it afterwards. It reports
 * abandonment first, then a timeout, then the resolver's error.
 */
#include "relay_resolve.h"

#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace vey::hive {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Shared by the waiting thread and the lookup thread, which may outlive the wait.
struct Lookup {
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
  // Set only by the abandon hook; done is set only by look_up, on success and on failure alike.
  bool abandoned = false;
  std::string error;
  std::vector<tcp::endpoint> endpoints;
};

// Blocks on the system resolver through a private io_context. numeric_service means the port must
// be digits and is never looked up as a service name.
void look_up(const std::shared_ptr<Lookup>& lookup, const std::string& host, const std::string& port) {
  asio::io_context ioc;
  tcp::resolver resolver(ioc);
  boost::system::error_code ec;
  auto results = resolver.resolve(host, port, tcp::resolver::numeric_service, ec);
  std::vector<tcp::endpoint> endpoints;
  if (!ec) {
    for (const auto& entry : results) endpoints.push_back(entry.endpoint());
  }
  // The results are gathered before the lock is taken, so the waiter is never blocked behind the
  // resolver.
  std::lock_guard guard(lookup->lock);
  lookup->done = true;
  if (ec) lookup->error = ec.message();
  lookup->endpoints = std::move(endpoints);
  lookup->changed.notify_all();
}

}  // namespace

Result<std::vector<tcp::endpoint>> resolve_relay_host(const std::string& host, const std::string& port,
                                                      RelayClock::time_point deadline, RelayAbandon* abandon) {
  auto lookup = std::make_shared<Lookup>();
  try {
    // The thread owns its own copy of the Lookup pointer and of host and port, so nothing it
    // touches depends on the caller after a timeout or abandon. It is detached and never joined.
    std::thread([lookup, host, port] { look_up(lookup, host, port); }).detach();
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
  if (abandon != nullptr) {
    const bool attached = abandon->attach([lookup] {
      std::lock_guard guard(lookup->lock);
      lookup->abandoned = true;
      lookup->changed.notify_all();
    });
    if (!attached) return fail(std::string(kRelayAbandoned));
  }
  std::unique_lock guard(lookup->lock);
  // The predicate covers spurious wakeups. When the deadline passes with neither flag set, done
  // stays false and the call answers "no answer in time".
  lookup->changed.wait_until(guard, deadline, [&] { return lookup->done || lookup->abandoned; });
  const bool abandoned = lookup->abandoned;
  const bool done = lookup->done;
  auto endpoints = std::move(lookup->endpoints);
  const std::string error = lookup->error;
  guard.unlock();
  if (abandon != nullptr) abandon->detach();
  // Checked before done, so an abandon that races with a finished lookup still reports
  // kRelayAbandoned.
  if (abandoned) return fail(std::string(kRelayAbandoned));
  if (!done) return fail("no answer in time");
  if (!error.empty()) return fail(error);
  return endpoints;
}

}  // namespace vey::hive
