/*
 * Tests the play-session history kept in sessions.json under a state directory. append_session and
 * finish_session each load the list, change it and save it whole, and load_sessions reads it back
 * leniently. A session starts running or detached, and finish_session turns a matching running
 * entry into a measured one. The saved list is capped at the newest 500.
 */
#include "vey/depot/session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <string>

#include "vey/testing/sandbox.h"

namespace vey::depot {
namespace {

using testing::Sandbox;

Session running(std::string slug, std::string build, std::int64_t started, std::int64_t pid) {
  Session s;
  s.slug = std::move(slug);
  s.build = std::move(build);
  s.started_at = started;
  s.state = SessionState::running;
  s.pid = pid;
  return s;
}

TEST(Sessions, FileIsSortedPrettyJsonWithTrailingNewline) {
  Sandbox box;
  Session detached = running("korvo", "b2", 100, 42);
  detached.state = SessionState::detached;
  ASSERT_TRUE(append_session(box.path("state"), detached));
  ASSERT_TRUE(append_session(box.path("state"), running("korvo", "b2", 200, 43)));
  // The finished entry loses its pid and gains ended_at, a null exit_code and seconds 250 - 200 =
  // 50; the detached entry is untouched.
  ASSERT_TRUE(finish_session(box.path("state"), running("korvo", "b2", 200, 43), 250, std::nullopt));

  EXPECT_EQ(box.read("state/sessions.json"),
            "{\n"
            "  \"sessions\": [\n"
            "    {\n"
            "      \"build\": \"b2\",\n"
            "      \"pid\": 42,\n"
            "      \"slug\": \"korvo\",\n"
            "      \"started_at\": 100,\n"
            "      \"state\": \"detached\"\n"
            "    },\n"
            "    {\n"
            "      \"build\": \"b2\",\n"
            "      \"ended_at\": 250,\n"
            "      \"exit_code\": null,\n"
            "      \"seconds\": 50,\n"
            "      \"slug\": \"korvo\",\n"
            "      \"started_at\": 200,\n"
            "      \"state\": \"measured\"\n"
            "    }\n"
            "  ],\n"
            "  \"version\": 1\n"
            "}\n");
}

// Any text that is not a whole object with a sessions array reads as no sessions instead of an
// error, as does a missing directory.
TEST(Sessions, DamagedFilesReadAsEmpty) {
  const std::array<std::string, 7> cases = {
      "",
      "{",
      "not json",
      "[]",
      "{\"sessions\": {}}",
      "{\"version\": 1, \"sessions\": [",
      "{\"version\": 1, \"sessions\": [{\"slug\": \"korvo\", \"build\": \"b1\", \"state\": \"running\"",
  };
  for (const std::string& text : cases) {
    Sandbox box;
    box.write("sessions.json", text);
    EXPECT_TRUE(load_sessions(box.root()).empty()) << text;
  }
  Sandbox box;
  EXPECT_TRUE(load_sessions(box.path("missing")).empty());
}

TEST(Sessions, DamagedFileIsReplacedWholeOnNextSave) {
  Sandbox box;
  box.write("sessions.json", "{\"version\": 1, \"sessions\": [{\"slug\"");
  ASSERT_TRUE(append_session(box.root(), running("korvo", "b1", 5, 7)));
  auto loaded = load_sessions(box.root());
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0], running("korvo", "b1", 5, 7));
}

// Entries are dropped when slug or build is not a string or state is missing or unknown. Mistyped
// numbers read as zero or as no exit code, and version 99 does not reject the file.
TEST(Sessions, EntriesWithBadMembersAreDroppedAndGapsReadAsZero) {
  Sandbox box;
  box.write("sessions.json", R"({"version": 99, "sessions": [
    {"slug": 5, "build": "b1", "state": "running"},
    {"slug": "korvo", "build": null, "state": "running"},
    {"slug": "korvo", "build": "b1"},
    {"slug": "korvo", "build": "b1", "state": "paused"},
    {"slug": "korvo", "build": "b1", "state": "measured", "exit_code": "3", "seconds": "many"},
    {"slug": "korvo", "build": "b2", "state": "measured", "exit_code": 3, "seconds": 9, "ended_at": 19,
     "started_at": 10},
    "junk"
  ]})");
  auto loaded = load_sessions(box.root());
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].state, SessionState::measured);
  EXPECT_EQ(loaded[0].started_at, 0);
  EXPECT_EQ(loaded[0].seconds, 0);
  EXPECT_EQ(loaded[0].exit_code, std::nullopt);
  EXPECT_EQ(loaded[1].exit_code, 3);
  EXPECT_EQ(loaded[1].seconds, 9);
  EXPECT_EQ(loaded[1].build, "b2");
}

// Appending a 501st entry drops the oldest, started at 0, so the list runs from 1 to 500.
TEST(Sessions, KeepsOnlyTheNewest500) {
  Sandbox box;
  std::vector<Session> sessions;
  for (int i = 0; i < 500; ++i) sessions.push_back(running("korvo", "b1", i, i));
  ASSERT_TRUE(save_sessions(box.root(), sessions));
  ASSERT_TRUE(append_session(box.root(), running("korvo", "b1", 500, 500)));
  auto loaded = load_sessions(box.root());
  ASSERT_EQ(loaded.size(), 500u);
  EXPECT_EQ(loaded.front().started_at, 1);
  EXPECT_EQ(loaded.back().started_at, 500);
}

// Slug, build and pid pick the entry, so the stale one and the other copy stay running: 160 - 100
// = 60 seconds.
TEST(Sessions, FinishMeasuresTheRightRunningEntry) {
  Sandbox box;
  // Two copies of one build started at once, plus an older stale entry of the same build.
  ASSERT_TRUE(save_sessions(box.root(), {running("korvo", "b1", 10, 1), running("korvo", "b1", 100, 2),
                                         running("korvo", "b1", 110, 3), running("other", "b1", 120, 4)}));
  ASSERT_TRUE(finish_session(box.root(), running("korvo", "b1", 100, 2), 160, 0));
  auto loaded = load_sessions(box.root());
  ASSERT_EQ(loaded.size(), 4u);
  EXPECT_EQ(loaded[1].state, SessionState::measured);
  EXPECT_EQ(loaded[1].seconds, 60);
  EXPECT_EQ(loaded[1].exit_code, 0);
  EXPECT_EQ(loaded[2].state, SessionState::running);

  // A pid that matches nothing measures the last running entry of that slug and build.
  ASSERT_TRUE(finish_session(box.root(), running("korvo", "b1", 115, 99), 130, 1));
  loaded = load_sessions(box.root());
  EXPECT_EQ(loaded[2].state, SessionState::measured);
  EXPECT_EQ(loaded[2].seconds, 20);
  EXPECT_EQ(loaded[0].state, SessionState::running);
}

// With no entry to finish, a measured one is appended; ending at 400 after a start at 500 gives 0
// seconds, not -100.
TEST(Sessions, FinishAppendsWhenTheHistoryLostTheEntryAndNeverGoesNegative) {
  Sandbox box;
  ASSERT_TRUE(finish_session(box.root(), running("korvo", "b1", 500, 9), 400, 2));
  auto loaded = load_sessions(box.root());
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].state, SessionState::measured);
  EXPECT_EQ(loaded[0].started_at, 500);
  EXPECT_EQ(loaded[0].seconds, 0);
  EXPECT_EQ(loaded[0].exit_code, 2);
}

TEST(Sessions, SaveFailureNamesTheFile) {
  Sandbox box;
  box.write("state", "a file where the directory should be");
  auto saved = append_session(box.path("state"), running("korvo", "b1", 1, 1));
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find(box.path("state").string()), std::string::npos) << saved.error();
}

// Negative input prints as 0s. Under a minute shows seconds and under an hour whole minutes
// rounded down, so 3599 is 59m; from an hour on it shows hours and minutes, so 90000 is 25h 0m.
TEST(FormatDuration, Ranges) {
  const std::array<std::pair<std::int64_t, std::string_view>, 9> cases{{
      {-5, "0s"},
      {0, "0s"},
      {59, "59s"},
      {60, "1m"},
      {3599, "59m"},
      {3600, "1h 0m"},
      {3661, "1h 1m"},
      {7199, "1h 59m"},
      {90000, "25h 0m"},
  }};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(format_duration(seconds), text) << seconds;
}

}  // namespace
}  // namespace vey::depot
