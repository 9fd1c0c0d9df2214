#pragma once
// Small pieces every JSON route of the dev origin shares.
#include <optional>
#include <string>
#include <string_view>

#include "vey/core/json_text.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace vey::devorigin {

// Answers with `body` as compact JSON.
void reply(httplib::Response& res, int status, const Json& body);
// The request body as a JSON object; otherwise answers 400 and gives none.
std::optional<Json> body_object(const httplib::Request& req, httplib::Response& res);
// A code as a person types it: letters in either case, dashes anywhere.
std::string typed_code(std::string_view text);

}  // namespace vey::devorigin
