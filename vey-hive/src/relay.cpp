#include "vey/hive/relay.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <optional>
#include <utility>

#include "relay_resolve.h"
#include "relay_tls.h"
#include "vey/core/unicode.h"
#include "vey/hive/relay_url.h"

namespace vey::hive {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

void RelayAbandon::request() {
  std::lock_guard guard(lock_);
  requested_ = true;
  token_.cancel();
  if (wake_) wake_();
  wake_ = nullptr;
}

bool RelayAbandon::requested() const {
  std::lock_guard guard(lock_);
  return requested_;
}

bool RelayAbandon::attach(std::function<void()> wake) {
  std::lock_guard guard(lock_);
  if (requested_) return false;
  wake_ = std::move(wake);
  return true;
}

void RelayAbandon::detach() {
  std::lock_guard guard(lock_);
  wake_ = nullptr;
}

struct RelayConnection::Impl {
  asio::io_context ioc;
  asio::ssl::context tls{asio::ssl::context::tls_client};
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws{ioc, tls};
  RelayTimeouts timeouts;
  RelayAbandon* abandon = nullptr;
  // When set, every wait ends by this point; one cut short by it fails with deadline_text.
  std::optional<Clock::time_point> deadline;
  std::string deadline_text;
  // Messages and control frames read in the current read_relay_array call.
  std::size_t frames = 0;
  bool flooded = false;
  // The relay's close frame arrived; whatever the teardown after it did, this is what happened.
  bool close_received = false;
  std::string close_reason;
  bool open = true;
  // An operation was left unfinished (abandoned, or cut off by a flood): the I/O loop is never run
  // again, so its handler never runs.
  bool stranded = false;

  // Runs one asynchronous operation to completion on this thread, bounded by `limit`, the
  // deadline and the abandon request.
  template <class Start>
  beast::error_code run(std::chrono::milliseconds limit, Start start) {
    if (stranded) return asio::error::operation_aborted;
    if (deadline) {
      // Rounded up, so a wait cut short by the deadline ends at or after it, never just before.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      limit = std::max(std::chrono::milliseconds(0), std::min(limit, left));
    }
    beast::error_code result = asio::error::would_block;
    // Restarted before the abandon hook is attached, so a stop from it is never undone.
    ioc.restart();
    if (abandon != nullptr && !abandon->attach([this] { ioc.stop(); })) return strand();
    beast::get_lowest_layer(ws).expires_after(limit);
    start([&result](beast::error_code ec, auto&&...) { result = ec; });
    ioc.run();
    if (abandon != nullptr) abandon->detach();
    if (result == asio::error::would_block) return strand();
    return result;
  }

  // Leaves the unfinished operation behind and the connection closed.
  beast::error_code strand() {
    stranded = true;
    open = false;
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
    return asio::error::operation_aborted;
  }

  bool abandoned() const { return abandon != nullptr && abandon->requested(); }
  bool past_deadline() const { return deadline && Clock::now() >= *deadline; }
};

RelayConnection::RelayConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RelayConnection::RelayConnection(RelayConnection&&) noexcept = default;
RelayConnection& RelayConnection::operator=(RelayConnection&&) noexcept = default;
RelayConnection::~RelayConnection() = default;

namespace {

std::string tls_error_text() {
  unsigned long code = ERR_get_error();
  if (code == 0) return "unknown error";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

std::string whole_seconds(std::chrono::milliseconds span) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(span).count());
}

// Why a wait failed: given up from outside, out of time, or the transport's own words.
std::string wait_error(const RelayConnection::Impl& c, const beast::error_code& ec) {
  if (c.abandoned()) return std::string(kRelayAbandoned);
  if (c.past_deadline()) return "relay went quiet: " + c.deadline_text;
  if (ec == websocket::error::buffer_overflow || ec == websocket::error::message_too_big) {
    return "relay sent a message over the " + std::to_string(kRelayMessageCap >> 20) + " MiB we read";
  }
  return "relay went quiet: " + ec.message();
}

std::string handshake_error(const RelayConnection::Impl& c, const beast::error_code& ec) {
  if (c.abandoned()) return std::string(kRelayAbandoned);
  return "websocket handshake failed: " + ec.message();
}

Status authenticate(RelayConnection& connection, std::string_view url, const VoiceKey& key) {
  std::string challenge;
  for (std::size_t seen = 0;; ++seen) {
    if (seen == kRelayArrayLimit) {
      return fail("relay went quiet: " + std::to_string(kRelayArrayLimit) + " messages and no AUTH challenge");
    }
    auto array = read_relay_array(connection);
    if (!array) return fail(array.error());
    if (array->empty() || *array->begin() != "AUTH") continue;
    if (array->size() < 2 || !(*array)[1].is_string()) return fail("relay sent AUTH with no challenge");
    challenge = (*array)[1].get<std::string>();
    break;
  }
  auto event = sign_event(key, unix_now(), kKindAuth, {{"relay", std::string(url)}, {"challenge", challenge}}, "");
  if (!event) return fail(event.error());
  if (auto sent = send_relay_array(connection, Json::array({"AUTH", event_json(*event)})); !sent) return sent;
  auto ruling = await_ruling(connection, event->id);
  if (!ruling) return fail(ruling.error());
  if (!ruling->accepted) return fail("the relay refused this key: " + ruling->reason);
  return {};
}

}  // namespace

Result<RelayConnection> connect_relay(std::string_view url, const VoiceKey& key, const RelayTimeouts& timeouts,
                                      RelayAbandon* abandon) {
  auto endpoint = parse_relay_url(url);
  if (!endpoint) return fail(endpoint.error());

  std::unique_ptr<RelayConnection::Impl> impl;
  try {
    impl = std::make_unique<RelayConnection::Impl>();
  } catch (const std::exception& e) {
    return fail(std::string("tls setup failed: ") + e.what());
  }
  impl->timeouts = timeouts;
  impl->abandon = abandon;
  RelayConnection::Impl& c = *impl;
  c.deadline = Clock::now() + timeouts.overall;
  c.deadline_text = "authentication did not finish within " + whole_seconds(timeouts.overall) + " s";

  auto addresses = resolve_relay_host(endpoint->host, std::to_string(endpoint->port), *c.deadline, abandon);
  if (!addresses) {
    if (addresses.error() == kRelayAbandoned) return fail(addresses.error());
    return fail("cannot resolve " + endpoint->host_port() + ": " + addresses.error());
  }

  // Direct: the proxy settings of origin requests do not apply to relays.
  bool connected = false;
  beast::error_code ec;
  for (const auto& address : *addresses) {
    auto& stream = beast::get_lowest_layer(c.ws);
    ec = c.run(timeouts.connect, [&](auto handler) { stream.async_connect(address, handler); });
    if (!ec) {
      connected = true;
      break;
    }
    if (c.abandoned()) return fail(std::string(kRelayAbandoned));
    if (c.stranded || c.past_deadline()) break;
    beast::error_code ignored;
    stream.socket().close(ignored);
  }
  if (!connected) return fail("could not reach " + endpoint->host_port());
  beast::get_lowest_layer(c.ws).socket().set_option(tcp::no_delay(true), ec);

  SSL_CTX* ctx = c.tls.native_handle();
  add_relay_trust(SSL_CTX_get_cert_store(ctx));
  // On the stream itself: the stream's TLS session already exists and took the context's
  // settings when it was made.
  c.ws.next_layer().set_verify_mode(asio::ssl::verify_peer);
  SSL* ssl = c.ws.next_layer().native_handle();
  beast::error_code ip_ec;
  asio::ip::make_address(endpoint->host, ip_ec);
  if (!ip_ec) {
    // An address literal is checked against the certificate's IP entries; it is never a server name.
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), endpoint->host.c_str()) != 1) {
      return fail("tls setup failed: " + tls_error_text());
    }
  } else {
    if (SSL_set_tlsext_host_name(ssl, endpoint->host.c_str()) != 1 || SSL_set1_host(ssl, endpoint->host.c_str()) != 1) {
      return fail(endpoint->host + " is not a valid server name");
    }
  }
  ec = c.run(timeouts.io,
             [&](auto handler) { c.ws.next_layer().async_handshake(asio::ssl::stream_base::client, handler); });
  if (ec) return fail(handshake_error(c, ec));

  // The message cap is the read buffer's (see read_relay_array), which ends a read without
  // tearing the connection down, so the reason survives.
  c.ws.read_message_max(0);
  c.ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& request) { request.erase(beast::http::field::user_agent); }));
  c.ws.control_callback([&c](websocket::frame_type kind, beast::string_view payload) {
    if (kind == websocket::frame_type::close) {
      c.close_received = true;
      c.close_reason.assign(payload.data(), payload.size());
      return;
    }
    // Pings are answered by the WebSocket layer, but they count, so a relay cannot keep a read
    // alive forever with them. The read ends here and now, not at its time limit.
    if (++c.frames >= kRelayFrameLimit) {
      c.flooded = true;
      c.ioc.stop();
    }
  });
  const std::string host = endpoint->authority();
  ec = c.run(timeouts.io, [&](auto handler) { c.ws.async_handshake(host, endpoint->target, handler); });
  if (ec) return fail(handshake_error(c, ec));

  RelayConnection connection(std::move(impl));
  if (auto authed = authenticate(connection, url, key); !authed) return fail(authed.error());
  clear_relay_deadline(connection);
  return connection;
}

void set_relay_deadline(RelayConnection& connection, RelayClock::time_point at, std::string what) {
  connection.impl().deadline = at;
  connection.impl().deadline_text = std::move(what);
}

void clear_relay_deadline(RelayConnection& connection) {
  connection.impl().deadline.reset();
}

Result<std::vector<Json>> read_relay_array(RelayConnection& connection) {
  RelayConnection::Impl& c = connection.impl();
  c.frames = 0;
  c.flooded = false;
  while (true) {
    // The cap lives in the buffer: a longer message ends the read with buffer_overflow.
    beast::flat_buffer buffer(kRelayMessageCap);
    beast::error_code ec = c.run(c.timeouts.io, [&](auto handler) { c.ws.async_read(buffer, handler); });
    if (c.flooded) return fail("relay never sent a ruling we could read");
    if (c.close_received) {
      // Recognised whatever followed it: a polite TLS close, a reset or a cut-off stream.
      c.open = false;
      return fail(c.close_reason.empty() ? std::string("relay closed the connection")
                                         : "relay closed the connection: " + c.close_reason);
    }
    if (ec) {
      c.open = false;
      return fail(wait_error(c, ec));
    }
    std::string text = beast::buffers_to_string(buffer.data());
    if (c.ws.got_binary()) text = valid_utf8_or_replaced(text);
    if (auto json = parse_json(text); json && json->is_array()) {
      return std::vector<Json>(json->begin(), json->end());
    }
    if (++c.frames >= kRelayFrameLimit) return fail("relay never sent a ruling we could read");
  }
}

Status send_relay_array(RelayConnection& connection, const Json& array) {
  RelayConnection::Impl& c = connection.impl();
  const std::string text = compact_json(array);
  c.ws.text(true);
  beast::error_code ec = c.run(c.timeouts.io, [&](auto handler) { c.ws.async_write(asio::buffer(text), handler); });
  if (ec) {
    c.open = false;
    if (c.abandoned()) return fail(std::string(kRelayAbandoned));
    if (c.past_deadline()) return fail("relay went quiet: " + c.deadline_text);
    return fail("could not write to the relay: " + ec.message());
  }
  return {};
}

Result<Ruling> await_ruling(RelayConnection& connection, std::string_view event_id, std::size_t array_limit) {
  for (std::size_t seen = 0; seen < array_limit; ++seen) {
    auto array = read_relay_array(connection);
    if (!array) return fail(array.error());
    const auto& a = *array;
    if (a.size() < 2 || a[0] != "OK" || !a[1].is_string() || a[1].get_ref<const std::string&>() != event_id) continue;
    Ruling ruling;
    ruling.accepted = a.size() >= 3 && a[2].is_boolean() && a[2].get<bool>();
    if (a.size() >= 4 && a[3].is_string()) ruling.reason = a[3].get<std::string>();
    return ruling;
  }
  return fail("the relay never ruled on the note — treating that as NOT published");
}

Result<std::string> publish_note(RelayConnection& connection, const Event& event) {
  if (auto ok = verify_event(event); !ok) return fail(ok.error());
  if (auto sent = send_relay_array(connection, Json::array({"EVENT", event_json(event)})); !sent)
    return fail(sent.error());
  auto ruling = await_ruling(connection, event.id);
  if (!ruling) return fail(ruling.error());
  if (!ruling->accepted) return fail("the relay refused the note: " + ruling->reason);
  return event.id;
}

Result<std::string> speak_once(std::string_view url, const VoiceKey& key, const Event& event,
                               const RelayTimeouts& timeouts) {
  const auto start = Clock::now();
  auto connection = connect_relay(url, key, timeouts);
  if (!connection) return fail(connection.error());
  // The connection attempt spent part of the one allowance; publishing gets the rest.
  set_relay_deadline(*connection, start + timeouts.overall,
                     "no ruling on the note within " + whole_seconds(timeouts.overall) + " s");
  auto id = publish_note(*connection, event);
  if (!id) return id;
  close_relay(*connection);
  return id;
}

Result<std::string> send_presence(RelayConnection& connection, const VoiceKey& key, std::string_view status) {
  auto event = sign_event(key, unix_now(), kKindPresence, {}, status);
  if (!event) return fail(event.error());
  if (auto sent = send_relay_array(connection, Json::array({"EVENT", event_json(*event)})); !sent)
    return fail(sent.error());
  return event->id;
}

void close_relay(RelayConnection& connection) {
  RelayConnection::Impl& c = connection.impl();
  if (c.open) {
    // A masked close frame with no payload, written under the WebSocket layer: its own close
    // would wait for the relay's answer, which we do not need.
    const std::array<unsigned char, 6> close_frame = {0x88, 0x80, 0x00, 0x00, 0x00, 0x00};
    c.run(c.timeouts.io,
          [&](auto handler) { asio::async_write(c.ws.next_layer(), asio::buffer(close_frame), handler); });
  }
  c.open = false;
  beast::error_code ignored;
  beast::get_lowest_layer(c.ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(c.ws).socket().close(ignored);
}

}  // namespace vey::hive
