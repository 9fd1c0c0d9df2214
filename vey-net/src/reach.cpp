/*
 * Formats a failed-connection message as "could not reach <what> — <why>".
 */
#include "vey/net/reach.h"

namespace vey::net {

std::string could_not_reach(std::string_view what, std::string_view why) {
  std::string out = "could not reach ";
  out += what;
  out += " — ";
  out += why;
  return out;
}

}  // namespace vey::net
