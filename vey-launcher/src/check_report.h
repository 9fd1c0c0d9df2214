#pragma once
// The lines of `vey check` that depend on what the origin and the signer said, so every state
// can be shown without a network or a terminal.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vey/core/result.h"
#include "vey/net/origin_client.h"
#include "vey/vault/signer.h"

namespace vey::launcher {

// "origin      {origin}" when /health answered at all, else the transport error in its place.
std::string check_origin_line(const net::OriginReply& health, std::string_view origin);

// The client line (and the download line when a newer client is published), from the reply of
// {origin}/api/launcher.
std::string check_client_lines(const net::OriginReply& launcher, std::string_view origin);

std::string check_account_line(const std::optional<std::string>& address);

// The signer line for the chosen signer, or the "none" line when none could be chosen. `now` is
// Unix seconds.
std::string check_signer_line(const Result<vault::Signer>& signer, std::int64_t now);

}  // namespace vey::launcher
