// What a relay or a key file can hand us: an event object (read, then checked) and a bech32 key
// text. Neither may crash, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vey/hive/bech32.h"
#include "vey/hive/event.h"
#include "vey/hive/relay_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto json = vey::parse_json(text)) {
    const vey::Json* candidate = &*json;
    // A relay's ["EVENT", sub, event] or ["AUTH", event] array as well as a bare event.
    if (json->is_array() && !json->empty()) candidate = &json->back();
    if (auto event = vey::hive::event_from_json(*candidate)) {
      (void)vey::hive::verify_event(*event);
    }
  }
  (void)vey::hive::bech32_decode(text);
  (void)vey::hive::parse_relay_url(text);
  return 0;
}
