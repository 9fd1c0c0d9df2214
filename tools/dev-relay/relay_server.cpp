/*
 * Runs the relay over TLS WebSocket with blocking Boost.Beast calls. The constructor loads the
 * certificate and listens, then accept_loop hands each accepted socket, with a copy of the current
 * script, to serve on a thread of its own. serve handshakes, sends the greeting and the challenge,
 * then reads frames, records them, and sends the script's answer or answer_message's; any
 * exception ends the connection. One mutex guards all shared state, and one condition variable
 * wakes both wait_for_received and drips.
 */
#include "vey/relay/relay_server.h"

#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "vey/core/random.h"
#include "vey/core/text.h"

namespace vey::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct RelayServer::Impl {
  asio::io_context ioc;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{ioc};
  std::string host;
  std::uint16_t port = 0;

  mutable std::mutex lock;
  mutable std::condition_variable changed;
  RelayScript script;
  std::vector<std::string> received;
  std::vector<hive::Event> stored;
  std::function<void(const hive::Event&)> on_stored;
  // Descriptors of live connections, so the destructor can shut them down; each serve removes its
  // own on the way out.
  std::list<int> open_fds;
  bool stopping = false;

  std::thread accept_thread;
  // Threads are only ever added, so every connection's thread is joined at destruction, finished
  // or not.
  std::list<std::thread> connections;

  void accept_loop();
  void serve(tcp::socket socket, RelayScript script);
  // Sends `drip` until the server stops; a send that fails throws, as every send does.
  void drip(websocket::stream<beast::ssl_stream<tcp::socket>>& ws, const Drip& drip);
  void record(std::string text) {
    std::lock_guard guard(lock);
    received.push_back(std::move(text));
    changed.notify_all();
  }
};

namespace {

// Beast throws on any failed write, and drop and close_and_drop throw on purpose, so serve's catch
// is the one place a connection ends.
void send(websocket::stream<beast::ssl_stream<tcp::socket>>& ws, const Frame& frame) {
  switch (frame.kind) {
    case Frame::Kind::text:
      ws.text(true);
      ws.write(asio::buffer(frame.payload));
      break;
    case Frame::Kind::binary:
      ws.binary(true);
      ws.write(asio::buffer(frame.payload));
      break;
    case Frame::Kind::ping:
      ws.ping({});
      break;
    case Frame::Kind::close:
      ws.close(websocket::close_reason(websocket::close_code::normal, frame.payload));
      break;
    case Frame::Kind::drop:
      throw std::runtime_error("dropped");
    case Frame::Kind::close_and_drop: {
      // Written under the WebSocket layer, whose own close would wait for the client's answer.
      // A server's frame is unmasked; the reason is kept short enough for a one-byte length.
      const std::string reason = frame.payload.substr(0, 120);
      // 0x88 is FIN with the close opcode; a reason "bye" gives a length of 5, two code bytes plus
      // three, and the 120-byte cut keeps it under 126.
      std::string bytes = {'\x88', static_cast<char>(2 + reason.size()), '\x03', '\xe8'};  // 1000: normal
      bytes += reason;
      asio::write(ws.next_layer(), asio::buffer(bytes));
      // Closing with a zero linger time resets the connection.
      beast::get_lowest_layer(ws).set_option(asio::socket_base::linger(true, 0));
      // The throw carries serve to its end, where destroying the stream closes the socket and so
      // sends the reset.
      throw std::runtime_error("dropped after close");
    }
  }
}

}  // namespace

void RelayServer::Impl::serve(tcp::socket socket, RelayScript conn_script) {
  // Read before the socket moves into the stream, to remove it from open_fds at the end.
  const int fd = socket.native_handle();
  websocket::stream<beast::ssl_stream<tcp::socket>> ws(std::move(socket), tls);
  try {
    ws.next_layer().handshake(asio::ssl::stream_base::server);
    ws.accept();
    Session session;
    session.challenge = hex_encode(random_bytes(16).value_or("fixed challenge!"));
    for (const Frame& frame : conn_script.greeting) send(ws, frame);
    // A dripping connection never sends the challenge or reads; drip returns only once the server
    // is stopping, and the throw then ends the connection.
    if (conn_script.drip_before_auth) {
      drip(ws, *conn_script.drip_before_auth);
      throw std::runtime_error("stopping");
    }
    if (conn_script.challenge) {
      send(ws, conn_script.challenge_frame.value_or(Frame::json(Json::array({"AUTH", session.challenge}))));
    }
    // The callback is copied under the lock but called outside it, so it may call back into the
    // server, such as stored(), without deadlocking.
    auto store = [this](const hive::Event& event) {
      std::function<void(const hive::Event&)> callback;
      {
        std::lock_guard guard(lock);
        stored.push_back(event);
        callback = on_stored;
      }
      if (callback) callback(event);
    };
    // Hands answer_message a copy, so a REQ walks a snapshot while other connections keep storing.
    auto kept = [this] {
      std::lock_guard guard(lock);
      return stored;
    };
    while (true) {
      beast::flat_buffer buffer;
      ws.read(buffer);
      std::string text = beast::buffers_to_string(buffer.data());
      record(text);
      auto message = parse_json(text);
      Json parsed = message ? std::move(*message) : Json();
      std::optional<std::vector<Frame>> frames;
      // A script answer of nullopt falls through to the relay's own; an empty vector sends
      // nothing.
      if (conn_script.answer) frames = conn_script.answer(parsed, session);
      if (!frames) frames = answer_message(parsed, session, port, store, kept);
      for (const Frame& frame : *frames) send(ws, frame);
      // Checked after this message's frames go out, so the OK accepting the key is sent before the
      // drip begins.
      if (conn_script.drip_after_auth && session.authed_pubkey) {
        drip(ws, *conn_script.drip_after_auth);
        throw std::runtime_error("stopping");
      }
    }
  } catch (const std::exception&) {
    // The peer left, a script closed the connection, or the server is stopping.
  }
  // Forgotten before the socket closes, so a reused descriptor number is never shut down.
  std::lock_guard guard(lock);
  open_fds.remove(fd);
}

void RelayServer::Impl::drip(websocket::stream<beast::ssl_stream<tcp::socket>>& ws, const Drip& drip) {
  while (true) {
    {
      std::unique_lock guard(lock);
      // The wait is the interval: it returns true as soon as stopping is set, otherwise times out
      // after `every` and one frame is sent.
      if (changed.wait_for(guard, drip.every, [this] { return stopping; })) return;
    }
    send(ws, drip.frame);
  }
}

void RelayServer::Impl::accept_loop() {
  while (true) {
    beast::error_code ec;
    tcp::socket socket(ioc);
    acceptor.accept(socket, ec);
    std::lock_guard guard(lock);
    // Accept errors are retried unless stopping; the destructor's shutdown of the acceptor is what
    // makes a blocked accept return.
    if (stopping || ec) {
      if (stopping) return;
      continue;
    }
    // Recorded under the lock the destructor holds, so each connection is either shut down and
    // joined by it or never started.
    open_fds.push_back(socket.native_handle());
    connections.emplace_back(
        [this, s = std::move(socket), sc = script]() mutable { serve(std::move(s), std::move(sc)); });
  }
}

RelayServer::RelayServer(Certificate certificate, std::string host, std::uint16_t port, RelayScript script)
    : impl_(std::make_unique<Impl>()) {
  impl_->host = host;
  impl_->script = std::move(script);
  impl_->tls.use_certificate_chain(asio::buffer(certificate.cert_pem));
  impl_->tls.use_private_key(asio::buffer(certificate.key_pem), asio::ssl::context::pem);
  // make_address takes only a literal address, so a host name throws here, as the Asio calls below
  // do on failure.
  tcp::endpoint endpoint(asio::ip::make_address(host), port);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // Read back, so a port of 0 reports the one the system chose.
  impl_->port = impl_->acceptor.local_endpoint().port();
  impl_->accept_thread = std::thread([this] { impl_->accept_loop(); });
}

RelayServer::~RelayServer() {
  {
    std::lock_guard guard(impl_->lock);
    impl_->stopping = true;
    impl_->changed.notify_all();
    // Shutting the descriptors down wakes every blocked accept and read.
    ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
    for (int fd : impl_->open_fds) ::shutdown(fd, SHUT_RDWR);
  }
  // The accept thread is joined first, so the connections list no longer grows while it is walked.
  impl_->accept_thread.join();
  for (std::thread& t : impl_->connections) t.join();
}

std::uint16_t RelayServer::port() const {
  return impl_->port;
}

std::string RelayServer::url() const {
  const bool v6 = impl_->host.find(':') != std::string::npos;
  return "wss://" + (v6 ? "[" + impl_->host + "]" : impl_->host) + ":" + std::to_string(impl_->port) + "/";
}

void RelayServer::set_script(RelayScript script) {
  std::lock_guard guard(impl_->lock);
  impl_->script = std::move(script);
}

std::vector<std::string> RelayServer::received() const {
  std::lock_guard guard(impl_->lock);
  return impl_->received;
}

std::vector<hive::Event> RelayServer::stored() const {
  std::lock_guard guard(impl_->lock);
  return impl_->stored;
}

bool RelayServer::wait_for_received(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock guard(impl_->lock);
  return impl_->changed.wait_for(guard, timeout, [&] { return impl_->received.size() >= n; });
}

void RelayServer::on_stored(std::function<void(const hive::Event&)> callback) {
  std::lock_guard guard(impl_->lock);
  impl_->on_stored = std::move(callback);
}

}  // namespace vey::relay
