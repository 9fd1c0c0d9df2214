/*
 * Builds the separate lines of `vey check` from replies and values already gathered, so no call
 * here touches the network. Every line starts with a name padded to 12 columns by label(). Text
 * that came from the origin, a pairing or an error message goes through sanitize_line. Each
 * function returns lines ending in a newline, ready to be written one after another.
 */
#include "check_report.h"

#include "vey/core/terminal_text.h"
#include "vey/net/version.h"

namespace vey::launcher {
namespace {

std::string label(std::string_view name) {
  // Padding to 12 puts every value in one column: `origin` is followed by six spaces.
  return pad_right(name, 12);
}

}  // namespace

std::string check_origin_line(const net::OriginReply& health, std::string_view origin) {
  // answered separates any reply at all from a transport failure; the origin is printed as given,
  // while the failure message is sanitized.
  return label("origin") + (health.answered ? std::string(origin) : sanitize_line(health.message)) + "\n";
}

std::string check_client_lines(const net::OriginReply& launcher, std::string_view origin) {
  const std::string own(net::kClientVersion);
  const std::string head = label("client") + own + " — ";
  std::optional<std::string> published;
  // The published version is read only from a successful JSON reply that holds client.version;
  // anything else leaves it empty.
  if (launcher.ok && launcher.json) {
    if (const Json* client = member(*launcher.json, "client")) published = string_member(*client, "version");
  }
  if (!published) {
    // The origin replied, but with a failed status, a body that is not JSON, or no client version
    // in it.
    if (launcher.answered) return head + "this origin publishes no client\n";
    return head + "could not ask: " + sanitize_line(launcher.message) + "\n";
  }
  // The sign of the result is the order: positive means the published version is newer than this
  // build, so the download line follows.
  const int order = net::compare_versions(*published, own);
  const std::string shown = sanitize_line(*published);
  if (order == 0) return head + "current\n";
  if (order > 0)
    return head + shown + " is published\n" + std::string(12, ' ') + std::string(origin) + "/download.html\n";
  return head + "ahead of the origin's " + shown + "\n";
}

std::string check_account_line(const std::optional<std::string>& address) {
  if (address) return label("account") + *address + "\n";
  return label("account") + "none — `vey account new` makes one (optional; games play anonymously)\n";
}

std::string check_signer_line(const Result<vault::Signer>& signer, std::int64_t now) {
  if (!signer) {
    return label("signer") +
           "none — `vey pair` reaches the wallet in your browser, `vey account new` makes one "
           "here\n";
  }
  if (const net::Pairing* pairing = signer->pairing()) {
    const std::string address = sanitize_line(pairing->address);
    std::string line = label("signer") + "browser-paired · " + address;
    // An expired pairing is still the chosen signer; the line only tells the user to pair again.
    if (!pairing->live_at(now)) return line + " · the pairing expired — `vey pair` again\n";
    line += " · in a browser, approved one message at a time";
    const auto expires = static_cast<std::int64_t>(pairing->expires);
    // Hours are truncated: 5400 seconds left shows `1h left`, and under 3600 seconds shows `0h
    // left`. An expiry of 0 adds no hours.
    if (pairing->expires != 0 && expires > now) line += " · " + std::to_string((expires - now) / 3600) + "h left";
    return line + "\n";
  }
  // Without a pairing the signer is treated as local, and account() is dereferenced for its status
  // line.
  return label("signer") + "local · " + signer->account()->status_line() + "\n";
}

}  // namespace vey::launcher
