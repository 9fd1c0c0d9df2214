// The least a client can do to publish one note: read the key, connect, authenticate, send the
// event and wait for its OK. Compared with `vey hive say` by bench/hive_say.sh.
//
//   bench-hive-publish <relay url> <voice dir> <text>
#include <iostream>

#include "vey/hive/event.h"
#include "vey/hive/relay.h"
#include "vey/hive/voice.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: bench-hive-publish <relay url> <voice dir> <text>\n";
    return 2;
  }
  auto key = vey::hive::load_voice(argv[2]);
  if (!key) {
    std::cerr << key.error() << "\n";
    return 1;
  }
  auto event = vey::hive::sign_event(*key, vey::hive::unix_now(), vey::hive::kKindNote, {{"t", "vey"}}, argv[3]);
  auto connection = vey::hive::connect_relay(argv[1], *key);
  if (!event || !connection) {
    std::cerr << (event ? connection.error() : event.error()) << "\n";
    return 1;
  }
  auto id = vey::hive::publish_note(*connection, *event);
  if (!id) {
    std::cerr << id.error() << "\n";
    return 1;
  }
  vey::hive::close_relay(*connection);
  std::cout << *id << "\n";
  return 0;
}
