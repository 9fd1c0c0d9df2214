#pragma once
// The sessions file: every start of a game, and the playtime of the ones that were watched.
//
// Both programs share it without locking: each save replaces the whole file through a temporary
// file and a rename, so a reader sees either the old or the new history, never half of one.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vey/core/json_text.h"
#include "vey/core/result.h"

namespace vey::depot {

inline constexpr std::string_view kSessionsFile = "sessions.json";
inline constexpr std::size_t kMaxSessions = 500;

enum class SessionState { running, detached, measured };

std::string_view state_word(SessionState state);
std::optional<SessionState> state_from_word(std::string_view word);

struct Session {
  std::string slug;
  std::string build;
  std::int64_t started_at = 0;  // Unix seconds
  SessionState state = SessionState::running;
  std::int64_t pid = 0;                   // running and detached
  std::int64_t ended_at = 0;              // measured
  std::int64_t seconds = 0;               // measured, never below 0
  std::optional<std::int64_t> exit_code;  // measured; none when a signal ended the game

  bool operator==(const Session&) const = default;
};

std::filesystem::path sessions_path(const std::filesystem::path& state_dir);

// The document as written to disk, and back. Reading never fails: entries whose slug or build
// is not text, or whose state is not one of the three words, are dropped.
Json sessions_to_json(const std::vector<Session>& sessions);
std::vector<Session> sessions_from_json(const Json& document);

// A missing, unreadable or damaged file is an empty history.
std::vector<Session> load_sessions(const std::filesystem::path& state_dir);

// Keeps the newest kMaxSessions and replaces the file. Fails with "{file}: {error}".
Status save_sessions(const std::filesystem::path& state_dir, std::vector<Session> sessions);

Status append_session(const std::filesystem::path& state_dir, Session session);

// Turns the running entry of a watched game into a measured one and saves. The entry is the last
// running one of the same slug and build, preferring the one with the game's pid, so two copies
// of a build played at once each measure their own run. When the history lost the entry (the
// file was removed or damaged meanwhile), the measured run is appended instead.
Status finish_session(const std::filesystem::path& state_dir, const Session& started, std::int64_t ended_at,
                      std::optional<std::int64_t> exit_code);

// Arithmetic on times and spans read from the file, which may hold any 64-bit values: the result
// stops at the int64 limits instead of overflowing. `to` − `from`, and `a` + `b`.
std::int64_t seconds_between(std::int64_t from, std::int64_t to);
std::int64_t add_seconds(std::int64_t a, std::int64_t b);

// "{s}s" below a minute, "{m}m" below an hour, else "{h}h {m}m". Negative spans count as 0.
std::string format_duration(std::int64_t seconds);

}  // namespace vey::depot
