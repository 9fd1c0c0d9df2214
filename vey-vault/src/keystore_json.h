#pragma once
// Member lookup for keystore documents. Other tools write some names in other cases ("Crypto"),
// and the common readers ignore case, so an exact match wins and any case matches otherwise.
#include <string_view>

#include "vey/core/json_text.h"

namespace vey::vault {

const Json* keystore_member(const Json& object, std::string_view name);

}  // namespace vey::vault
