// A register answer (or a directory entry), read strictly, merged and shown.
#include <cstdint>
#include <string_view>

#include "vey/hive/identity.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vey;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = parse_json(text);
  if (!document) return 0;
  auto reply = hive::read_who_reply(*document);
  if (!reply) return 0;
  const hive::Identity id =
      hive::merge_who_reply(*reply, "https://o.example", "0x52908400098527886E0F7030069857D2E4169EE7");
  const std::string shown = hive::identity_text(id);
  // No escape character ever reaches the terminal.
  if (shown.find('\x1b') != std::string::npos) __builtin_trap();
  (void)pretty_json(hive::identity_json(id));
  (void)hive::short_name(text.substr(0, 256));
  return 0;
}
