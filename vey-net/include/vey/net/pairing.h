#pragma once
// Browser pairing: a record that lets this machine ask a wallet in the player's browser for
// signatures through the origin. Nothing here can sign; the record holds a code, a secret for
// talking to the origin about this pairing, the wallet's address and an expiry.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vey/core/env.h"
#include "vey/core/json_text.h"
#include "vey/core/result.h"
#include "vey/net/origin_client.h"
#include "vey/net/poll_clock.h"
#include "vey/net/url.h"

namespace vey::net {

struct Pairing {
  std::string host;           // the origin base the pairing was made against, no trailing "/"
  std::string code;           // as the origin gave it
  std::string secret;         // proves to the origin that a request comes from this machine
  std::string address;        // the wallet's address, as the origin reported it
  std::uint64_t expires = 0;  // Unix seconds; 0 means no expiry

  // Live at `now`: no expiry, or an expiry later than now.
  bool live_at(std::int64_t now) const;
  // All five members: the file's content and `vey pair --json`.
  Json to_json() const;
};

// VEY_PAIRING if set; otherwise pairing.json beside the keystore.
std::filesystem::path pairing_path(const Environment& env, const std::filesystem::path& keystore_path);

// Any complete record, expired or not. A missing, unreadable, non-JSON or incomplete file is none.
std::optional<Pairing> read_pairing(const std::filesystem::path& path);
// Like read_pairing, but a record whose expiry has passed at `now` also counts as none.
std::optional<Pairing> load_pairing(const std::filesystem::path& path, std::int64_t now);

// Creates the parent directories and replaces the file through a private temporary file, so the
// secret is never readable by others. Errors: "{directory}: {error}" or "{path}: {error}".
Status save_pairing(const std::filesystem::path& path, const Pairing& pairing);

enum class ForgetOutcome { forgotten, absent };
// Deletes the file. Any failure other than its absence: "{path}: {error}".
Result<ForgetOutcome> forget_pairing(const std::filesystem::path& path);

// The origin's half of starting a pairing.
struct PairingStart {
  std::string code;
  std::string secret;
};

// POST {base}/api/signer/start.
Result<PairingStart> start_pairing(OriginClient& client, std::string_view base);

// One look at whether a browser has claimed the code: the pairing once claimed, none while
// waiting (another state, another status, no answer). A 404 means the code expired.
Result<std::optional<Pairing>> poll_claim(OriginClient& client, std::string_view base, const PairingStart& start);

struct ClaimTiming {
  std::chrono::milliseconds interval{1500};
  std::chrono::seconds limit{600};
};

// Polls until the code is claimed, expires, or `limit` has passed since the first poll.
// `on_wait` runs before every wait (the command prints a dot there).
Result<Pairing> wait_for_claim(OriginClient& client, std::string_view base, const PairingStart& start,
                               const std::function<void()>& on_wait, PollClock& clock = PollClock::system(),
                               ClaimTiming timing = {});

}  // namespace vey::net
