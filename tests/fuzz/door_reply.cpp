// The reply reader of the C door header: any line a door (or something pretending to be one) can
// send. It must never read past the line, and what it builds must hold together: every string's
// length is its text's, every failure has a reason, and the tree frees cleanly.
#include <cstddef>
#include <cstdint>
#include <cstring>

#define VEY_DOOR_IMPLEMENTATION
#include "vey_door.h"

namespace {

void walk(const vey_json* node, int depth) {
  if (depth > 70) __builtin_trap();  // the reader refuses more than 64 levels
  for (; node != nullptr; node = node->next) {
    if ((node->type == VEY_JSON_STRING || node->type == VEY_JSON_NUMBER) &&
        (node->text == nullptr || node->text[node->len] != '\0')) {
      __builtin_trap();
    }
    if (node->type == VEY_JSON_NUMBER && std::strlen(node->text) != node->len) __builtin_trap();
    walk(node->child, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's length, so a read past it is caught by the sanitizers.
  char* line = new char[size == 0 ? 1 : size];
  if (size != 0) std::memcpy(line, data, size);
  vey_door door;
  std::memset(&door, 0, sizeof door);
  door.fd = -1;
  const int status = vey_door_read_reply(&door, line, size);
  if (status != 0 && door.reason[0] == '\0') __builtin_trap();
  if (status == 0) {
    walk(door.reply, 0);
    (void)vey_door_string(&door, "signature");
  }
  vey_door_close(&door);
  delete[] line;
  return 0;
}
