#pragma once
// The door service: the listening socket, the accept thread, and one thread per game connection.
#include <filesystem>
#include <memory>
#include <thread>

#include "vey/broker/door_context.h"
#include "vey/core/result.h"

namespace vey::broker {

// An open door. It serves until close() or destruction; the socket file stays behind (the next
// start removes it).
struct DoorRun;

class Door {
 public:
  Door(std::filesystem::path path, std::shared_ptr<DoorRun> run);
  ~Door();
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Stops accepting, ends every connection (a request waiting for the player is refused) and
  // waits until their threads are done. A signature being relayed to the browser finishes its own
  // polling first, which can take up to that relay's time limit.
  void close();

 private:
  std::filesystem::path path_;
  std::shared_ptr<DoorRun> run_;
  std::thread accept_thread_;
  bool closed_ = false;
};

// Resolves the socket path from the context's environment, creates the socket, sets
// VEY_LAUNCHER_SOCKET through the context and starts the accept thread. Refuses to remove
// anything at the path that is not a socket.
Result<std::unique_ptr<Door>> open_door(std::shared_ptr<DoorContext> context);
// The same with the path given.
Result<std::unique_ptr<Door>> open_door_at(std::shared_ptr<DoorContext> context, const std::filesystem::path& path);

}  // namespace vey::broker
