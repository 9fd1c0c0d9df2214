#pragma once
// The install's own staging directory, its lock, and the steps that put it in place.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "vey/core/files.h"
#include "vey/core/result.h"

namespace vey::depot {

// A staging directory created and locked by this install; removed on destruction unless kept.
class Staging {
 public:
  explicit Staging(std::filesystem::path slug_dir) : slug_dir_(std::move(slug_dir)) {}
  ~Staging();
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  // Creates ".{slug}-{build}-XXXXXX" and locks it, while holding the slug directory's lock so
  // no reclaim sees it unlocked. Every abandoned staging directory of the slug is locked for
  // this install at the same time (see `reclaimed`).
  Status create(std::string_view slug, std::string_view build);
  const std::filesystem::path& path() const { return path_; }
  // Abandoned staging directories of the same build, locked by this install so that their files
  // can be taken over; removed once the build is in place.
  const std::vector<std::filesystem::path>& reclaimed() const { return reclaimed_; }
  void remove_reclaimed();
  void keep() { kept_ = true; }

 private:
  std::filesystem::path slug_dir_;
  std::filesystem::path path_;
  Fd lock_;
  std::vector<std::filesystem::path> reclaimed_;
  std::vector<Fd> reclaimed_locks_;
  bool kept_ = false;
};

// Everything written under `dir` reaches the disk.
Status make_durable(const std::filesystem::path& dir);
void sync_directory(const std::filesystem::path& dir);

// Puts the staged build at `target`, swapping out any build there atomically.
Status move_into_place(const std::filesystem::path& staging, const std::filesystem::path& target);

// Refuses when the file system that will hold `dir` (or its nearest existing ancestor) has fewer
// than `need` bytes free: "not enough free space in {dir}: {need} needed, {free} free".
Status check_free_space(const std::filesystem::path& dir, std::uint64_t need);

}  // namespace vey::depot
