/*
 * Shared pieces for the JSON routes. reply sets the status and a compact JSON body. body_object
 * answers 400 itself when the body is not a JSON object, so callers only return. typed_code
 * normalises a code someone typed.
 */
#include "route_helpers.h"

#include <httplib.h>

namespace vey::devorigin {

void reply(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(compact_json(body), "application/json");
}

std::optional<Json> body_object(const httplib::Request& req, httplib::Response& res) {
  auto parsed = parse_json(req.body);
  if (!parsed || !parsed->is_object()) {
    reply(res, 400, {{"error", "the body must be a JSON object"}});
    return std::nullopt;
  }
  return *parsed;
}

std::string typed_code(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Drops every dash and uppercases only ASCII a–z, so "abcd-2345" becomes "ABCD2345".
    if (c != '-') out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

}  // namespace vey::devorigin
