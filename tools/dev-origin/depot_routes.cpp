// Depot downloads: an install fetches thousands of small files over one kept-alive connection.
// Without TCP_NODELAY every reply whose headers and body go out in two writes waits for the
// client's delayed ACK (about 40 ms a file), and a connection closed after five requests makes the
// client connect again and again.
#include <httplib.h>

#include "dev_origin.h"

namespace {

vey::devorigin::RouteSet depot_downloads{[](httplib::Server& server, vey::devorigin::DevOrigin&) {
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(1000);
}};

}  // namespace
