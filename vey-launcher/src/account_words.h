#pragma once
// The `account` words that read or use the account rather than make one: `vey account`
// (also `show`) and `vey account sign <message>`. The `account` dispatcher calls these.
#include "vey/launcher/command.h"

namespace vey::launcher {

Outcome run_account_show(Context& ctx);  // account_words.cpp
Outcome run_account_sign(Context& ctx);  // account_words.cpp

}  // namespace vey::launcher
