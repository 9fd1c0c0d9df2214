#pragma once
// What the consent prompt shows of the text a game wants signed. The text is signed exactly as
// received; only its display changes (vey/core/visible_text.h), so nothing in it can hide from the
// player.
#include <cstddef>
#include <string>
#include <string_view>

namespace vey::broker {

// "{n} lines, {m} bytes" ("1 line" for one) of the text as received.
std::string size_summary(std::string_view text);

// 16 pixels a line plus 24, at least 84 and at most 186.
int consent_text_height(std::size_t lines);

}  // namespace vey::broker
