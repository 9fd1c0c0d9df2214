/*
 * Keeps a history of launch sessions as a JSON file in the state directory. Each change loads the
 * whole list, modifies it in memory and writes it back atomically, keeping only the newest
 * `kMaxSessions` entries. A session is written as running or detached with a pid, and later turned
 * into measured with an end time, duration and exit code. Saturating helpers do the time
 * arithmetic and format durations.
 */
#include "vey/depot/session.h"

#include <algorithm>
#include <limits>

#include "vey/core/files.h"

namespace vey::depot {
namespace fs = std::filesystem;

namespace {

// The history is small (500 entries of a few lines each); anything far larger is not ours.
constexpr std::size_t kReadCap = 16 * 1024 * 1024;

// Absent members read as 0, so a session that never recorded a field gets 0 rather than failing.
std::int64_t int64_or_zero(const Json& object, std::string_view name) {
  return int64_member(object, name).value_or(0);
}

// Only measured sessions carry the end fields. The others carry their pid instead, and the reader
// accepts either shape.
Json session_to_json(const Session& s) {
  Json o = {
      {"slug", s.slug}, {"build", s.build}, {"started_at", s.started_at}, {"state", std::string(state_word(s.state))}};
  if (s.state == SessionState::measured) {
    o["ended_at"] = s.ended_at;
    o["seconds"] = s.seconds;
    o["exit_code"] = s.exit_code ? Json(*s.exit_code) : Json(nullptr);
  } else {
    o["pid"] = s.pid;
  }
  return o;
}

}  // namespace

std::string_view state_word(SessionState state) {
  switch (state) {
    case SessionState::running:
      return "running";
    case SessionState::detached:
      return "detached";
    case SessionState::measured:
      return "measured";
  }
  // Reached only for a value outside the three enumerators.
  return "running";
}

std::optional<SessionState> state_from_word(std::string_view word) {
  if (word == "running") return SessionState::running;
  if (word == "detached") return SessionState::detached;
  if (word == "measured") return SessionState::measured;
  return std::nullopt;
}

fs::path sessions_path(const fs::path& state_dir) {
  return state_dir / kSessionsFile;
}

Json sessions_to_json(const std::vector<Session>& sessions) {
  Json list = Json::array();
  for (const Session& s : sessions) list.push_back(session_to_json(s));
  return Json{{"version", 1}, {"sessions", std::move(list)}};
}

// Entries without slug, build or state, or with an unknown state word, are dropped silently.
// Missing numbers become 0, while a missing `exit_code` stays empty.
std::vector<Session> sessions_from_json(const Json& document) {
  std::vector<Session> out;
  const Json* list = member(document, "sessions");
  if (list == nullptr || !list->is_array()) return out;
  for (const Json& entry : *list) {
    auto slug = string_member(entry, "slug");
    auto build = string_member(entry, "build");
    auto word = string_member(entry, "state");
    if (!slug || !build || !word) continue;
    auto state = state_from_word(*word);
    if (!state) continue;
    Session s;
    s.slug = std::move(*slug);
    s.build = std::move(*build);
    s.state = *state;
    s.started_at = int64_or_zero(entry, "started_at");
    s.pid = int64_or_zero(entry, "pid");
    s.ended_at = int64_or_zero(entry, "ended_at");
    s.seconds = int64_or_zero(entry, "seconds");
    s.exit_code = int64_member(entry, "exit_code");
    out.push_back(std::move(s));
  }
  return out;
}

// A missing, oversized, unreadable or unparsable file all give an empty list. The next append or
// finish then rewrites the file with only the new entry.
std::vector<Session> load_sessions(const fs::path& state_dir) {
  auto text = read_file(sessions_path(state_dir), kReadCap);
  if (!text) return {};
  auto document = parse_json(*text);
  if (!document) return {};
  return sessions_from_json(*document);
}

Status save_sessions(const fs::path& state_dir, std::vector<Session> sessions) {
  // Entries are appended at the end, so erasing from the front drops the oldest. With a cap of 500
  // and 502 entries, the first two go.
  if (sessions.size() > kMaxSessions) {
    sessions.erase(sessions.begin(), sessions.end() - static_cast<std::ptrdiff_t>(kMaxSessions));
  }
  const fs::path file = sessions_path(state_dir);
  if (auto made = make_dirs(state_dir); !made) return fail(path_error(state_dir, made.error()));
  if (auto written = write_file_atomic(file, pretty_json(sessions_to_json(sessions)) + "\n"); !written) {
    return fail(path_error(file, written.error()));
  }
  return {};
}

Status append_session(const fs::path& state_dir, Session session) {
  auto sessions = load_sessions(state_dir);
  sessions.push_back(std::move(session));
  return save_sessions(state_dir, std::move(sessions));
}

Status finish_session(const fs::path& state_dir, const Session& started, std::int64_t ended_at,
                      std::optional<std::int64_t> exit_code) {
  auto sessions = load_sessions(state_dir);
  auto running_of_build = [&](const Session& s) {
    return s.state == SessionState::running && s.slug == started.slug && s.build == started.build;
  };
  // Searches from the newest entry. A running entry of the same slug and build with the same pid
  // is preferred; failing that, the newest running entry of that build is used.
  auto it = std::find_if(sessions.rbegin(), sessions.rend(),
                         [&](const Session& s) { return running_of_build(s) && s.pid == started.pid; });
  if (it == sessions.rend()) it = std::find_if(sessions.rbegin(), sessions.rend(), running_of_build);

  Session* entry = nullptr;
  if (it != sessions.rend()) {
    entry = &*it;
  } else {
    // When no running entry is found, the started session itself is added, so a finish is always
    // recorded.
    sessions.push_back(started);
    entry = &sessions.back();
  }
  entry->state = SessionState::measured;
  entry->ended_at = ended_at;
  // A clock that went backwards gives a negative difference, which is stored as 0 seconds.
  entry->seconds = std::max<std::int64_t>(0, seconds_between(entry->started_at, ended_at));
  entry->exit_code = exit_code;
  entry->pid = 0;
  return save_sessions(state_dir, std::move(sessions));
}

// The difference saturates instead of wrapping. For example, to = INT64_MAX and from = -1
// overflows, and since to > from the result is INT64_MAX.
std::int64_t seconds_between(std::int64_t from, std::int64_t to) {
  std::int64_t d = 0;
  if (!__builtin_sub_overflow(to, from, &d)) return d;
  return to > from ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// On overflow the sign of `b` decides the bound: a positive `b` can only overflow upward.
std::int64_t add_seconds(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// Negative input shows as "0s". For example, 59 gives "59s", 90 gives "1m", and 3725 gives "1h
// 2m", with minutes truncated.
std::string format_duration(std::int64_t seconds) {
  seconds = std::max<std::int64_t>(0, seconds);
  if (seconds < 60) return std::to_string(seconds) + "s";
  if (seconds < 3600) return std::to_string(seconds / 60) + "m";
  return std::to_string(seconds / 3600) + "h " + std::to_string(seconds % 3600 / 60) + "m";
}

}  // namespace vey::depot
