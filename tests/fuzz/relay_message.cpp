// What the relay sends after authentication, one frame's text at a time: it is read as the hive
// reads it (a binary frame's bytes made UTF-8, a JSON array or nothing), and every event in it is
// read from the wire object and verified. An event that reads writes back the same object, and one
// that verifies keeps verifying after that round trip.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "vey/core/unicode.h"
#include "vey/hive/event.h"
#include "vey/hive/voice_key.h"

namespace {

using vey::fuzz::check;

// A signed note and the relay's answers around it, for the spliced reading.
const std::string& valid_frame() {
  static const std::string frame = [] {
    auto key = vey::hive::VoiceKey::from_secret(std::string(32, '\x07'));
    auto event = vey::hive::sign_event(*key, 1700000000, vey::hive::kKindNote, {{"t", "vey"}}, "hello");
    return vey::compact_json(vey::Json::array({"EVENT", "sub", vey::hive::event_json(*event)}));
  }();
  return frame;
}

const std::vector<std::vector<std::string>> kPlaces = {
    {"0"},         {"1"},           {"2"},
    {"2", "id"},   {"2", "pubkey"}, {"2", "created_at"},
    {"2", "kind"}, {"2", "tags"},   {"2", "content"},
    {"2", "sig"},
};

void read_element(const vey::Json& element) {
  auto event = vey::hive::event_from_json(element);
  if (!event) {
    vey::fuzz::print(event.error());
    return;
  }
  const vey::Json written = vey::hive::event_json(*event);
  auto again = vey::hive::event_from_json(written);
  check(again && *again == *event);
  const auto verified = vey::hive::verify_event(*event);
  if (!verified) vey::fuzz::print(verified.error());
  check(vey::hive::verify_event(*again).has_value() == verified.has_value());
}

void read_frame(std::string_view text) {
  auto json = vey::parse_json(text);
  if (!json || !json->is_array()) return;
  for (const vey::Json& element : *json) read_element(element);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = vey::fuzz::bytes_of(data, size);
  // As a text frame, and as a binary one.
  read_frame(input);
  read_frame(vey::valid_utf8_or_replaced(input));

  const auto [place, text] = vey::fuzz::splice_of(input, kPlaces.size());
  vey::Json frame = *vey::parse_json(valid_frame());
  vey::fuzz::put(frame, kPlaces[place], vey::fuzz::value_of(text));
  for (const vey::Json& element : frame) read_element(element);
  return 0;
}
