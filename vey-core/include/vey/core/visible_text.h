#pragma once
// Text shown to the player before it is signed. Unlike the terminal line cleaner, which folds an
// escape sequence into one "·", nothing here is dropped or merged: every character of the text has
// its own visible mark, so words tucked inside a control sequence are on screen and get read.
#include <string>
#include <string_view>

namespace vey {

// The text as it may be shown: line feed and tab as they are; every other control character
// (`is_control_character`) spelled out as "[U+XXXX]" in ASCII; each byte that starts no
// well-formed UTF-8 sequence as "[0xXX]"; everything else unchanged. The result is valid UTF-8
// and holds no control byte but line feed and tab.
std::string visible_text(std::string_view text);

}  // namespace vey
