#pragma once
// The desk's text forms. Everything the origin wrote is cleaned line by line before it reaches
// the terminal, except a text about to be signed: that is shown whole, every control character
// spelled out, so nothing in it can hide. --json output bypasses these and stays exact.
#include <optional>
#include <string>
#include <string_view>

#include "vey/core/json_text.h"
#include "vey/core/result.h"

namespace vey::launcher::desk {

// What `vey dev help` prints.
std::string_view desk_help_text();

// "  ⚠ {warning}" and a newline.
std::string warning_line(std::string_view warning);

// Shown on standard error before anything is signed: the text ended by a newline.
std::string signing_preview(std::string_view sign_this);

// A dry run of edit, post, delegate or revoke.
std::string dry_run_text(std::string_view sign_this);
// A dry run of image.
std::string dry_run_upload_text(std::string_view file, std::size_t size, std::string_view sha256_hex,
                                std::string_view sign_this);

// "done — {note}" or "done".
std::string done_text(const Json& reply);

// Where the account stands: its address (or the no-account line), one line per title, and the
// unarmed warning.
std::string standing_text(const std::optional<std::string>& address, const Json& reply);

// The catalog entry whose slug is `slug`, or "'{slug}' is not on the shelf — `vey games` lists it".
Result<Json> find_title(const Json& catalog, std::string_view slug);
std::string row_text(const Json& entry);

std::string posts_text(const Json& reply, std::string_view slug);

// The uploaded file's URL, its size and the slots it fits, and the edit that wires it up.
std::string upload_text(const Json& reply, std::string_view slug);

}  // namespace vey::launcher::desk
