// `vey install`, `vey update` and `vey status` end to end against a fake origin: the words a
// person sees, the exit statuses, and what is left on disk when something goes wrong.
#include <gtest/gtest.h>

#include <csignal>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "vey/core/json_text.h"
#include "vey/testing/fake_origin.h"
#include "vey/testing/process.h"
#include "vey/testing/sandbox.h"
#include "vey/vault/sha256.h"

namespace vey::testing {
namespace {
namespace fs = std::filesystem;

using vault::sha256_hex;

// One file of a published build: its path relative to the build directory, its exact bytes, and
// whether the depot marks it executable.
struct GameFile {
  std::string path;
  std::string content;
  bool executable = false;
};

std::vector<GameFile> build_files(const std::string& build) {
  return {{"bin/korvo", "#!/bin/sh\necho korvo " + build + "\n", true},
          {"data/palette.txt", std::string(2048, 'p')},
          {"data/tiles.txt", std::string(6000, 't')},
          {"data/levels-" + build + ".txt", "levels of " + build}};
}

// Each test gets a fresh fake origin and sandbox. The games directory is only a path inside the
// sandbox and is not created here, so a test can check whether any install touched disk at all.
class InstallCli : public ::testing::Test {
 protected:
  // Publishes a build: its depot at /korvo/depot-{build}.json and its files under /files/{build}/.
  Json publish(const std::string& build, const std::vector<GameFile>& files, std::string root = "") {
    Json list = Json::array();
    for (const auto& f : files) {
      list.push_back({{"path", f.path},
                      {"sha256", sha256_hex(f.content)},
                      {"bytes", f.content.size()},
                      {"executable", f.executable}});
      // Each file is served under /files/{build}/, the same prefix the default root below names,
      // so the CLI finds it by joining root and path.
      origin.on("GET", "/files/" + build + "/" + f.path, Reply::text(f.content));
    }
    // An empty root means the origin's own /files/{build}; a caller passes another root to test a
    // depot that names a different host. The returned JSON is what digest_of hashes.
    Json depot = {{"slug", "korvo"},
                  {"build", build},
                  {"files", list},
                  {"root", root.empty() ? origin.base() + "/files/" + build : root},
                  {"launch", {{"exec", "bin/korvo"}}}};
    // The depot route only matters once manifest() is given this same path.
    origin.on("GET", "/korvo/depot-" + build + ".json", Reply::json(depot));
    return depot;
  }
  // The title korvo as the origin serves it, pointing at one depot.
  void manifest(const std::string& depot_path) {
    // Tests call this again to point korvo at a newer depot, relying on the new route replacing
    // the old one.
    origin.on("GET", "/api/launcher/manifest/korvo",
              Reply::json({{"slug", "korvo"},
                           {"name", "Korvo"},
                           {"builds", {{{"kind", "native"}, {"platform", "any"}, {"depot", depot_path}}}}}));
  }
  // Global flags go first so every subcommand sees the fake origin and the sandboxed games
  // directory. The environment is isolated to the sandbox root, and the timeout lets a test cut
  // off a process that hangs.
  ProcessResult vey(std::vector<std::string> args, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    std::vector<std::string> all{"--host", origin.base(), "--games", games.string()};
    all.insert(all.end(), args.begin(), args.end());
    ProcessOptions options;
    options.args = std::move(all);
    options.env = isolated_env(box.root());
    options.timeout = timeout;
    return run_process(vey_binary(), options);
  }
  // Sorted file names in dir, or an empty list when dir does not exist, since the error_code
  // overload reports the failure instead of throwing.
  std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename());
    std::ranges::sort(out);
    return out;
  }
  // Runs `vey digest` over the depot written to a file and drops the trailing newline, giving the
  // digest an install should print.
  std::string digest_of(const Json& depot) {
    auto r = vey({"digest", box.write("depot.json", pretty_json(depot)).string()});
    return r.out.substr(0, r.out.size() - 1);
  }

  FakeOrigin origin;
  Sandbox box;
  fs::path games = box.path("games");
};

TEST_F(InstallCli, InstallUpdateReuseAndStatus) {
  Json d1 = publish("1", build_files("1"));
  manifest("/korvo/depot-1.json");
  auto first = vey({"install", "korvo", "--allow-insecure"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  // The percentage on each line matches bytes done after that file, floored: 23, 2071, 8071 and
  // 8082 of 8082 give 0, 25, 99 and 100.
  EXPECT_EQ(first.out,
            "Korvo — not installed\n"
            "build 1 — 7.9 KB to fetch\n"
            "  [   1/4]   0%  bin/korvo\n"
            "  [   2/4]  25%  data/palette.txt\n"
            "  [   3/4]  99%  data/tiles.txt\n"
            "  [   4/4] 100%  data/levels-1.txt\n"
            "installed to " +
                (games / "korvo/1").string() +
                "\n"
                "depot digest " +
                digest_of(d1) + "\n");

  // Update compares against the installed build and does nothing while the origin still offers
  // build 1.
  auto again = vey({"update", "korvo", "--allow-insecure"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "Korvo — up to date (build 1)\n");

  // The same depot a second time: install does it again, update does not.
  auto reinstall = vey({"install", "korvo", "--allow-insecure"});
  EXPECT_EQ(reinstall.status, 0) << reinstall.err;
  // Install prints the up-to-date line but still fetches all 7.9 KB of the build again.
  EXPECT_TRUE(reinstall.out.starts_with("Korvo — up to date (build 1)\nbuild 1 — 7.9 KB to fetch\n")) << reinstall.out;

  publish("2", build_files("2"));
  manifest("/korvo/depot-2.json");
  // Text and JSON forms of status must agree: exit 10 for a stale build, with the same reuse
  // figures.
  for (bool json : {false, true}) {
    auto status = vey(json ? std::vector<std::string>{"status", "korvo", "--json", "--allow-insecure"}
                           : std::vector<std::string>{"status", "korvo", "--allow-insecure"});
    EXPECT_EQ(status.status, 10) << status.err;
    if (json) {
      Json s = Json::parse(status.out);
      EXPECT_EQ(s["state"], "stale");
      EXPECT_EQ(s["from"], "1");
      EXPECT_EQ(s["to"], "2");
      EXPECT_EQ(s["reused_files"], 2);
      // 8048 is palette.txt (2048) plus tiles.txt (6000), the two files builds 1 and 2 share; the
      // 34 B to fetch is the new bin/korvo (23) plus levels-2.txt (11).
      EXPECT_EQ(s["reuse_bytes"], 8048);
    } else {
      EXPECT_EQ(status.out,
                "Korvo — update available: 1 → 2 — 34 B to fetch, 7.9 KB reused from builds already on "
                "disk (2 files)\n");
    }
  }

  auto dry = vey({"update", "korvo", "--dry-run", "--allow-insecure"});
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(dry.out,
            "Korvo — update available: 1 → 2 — 34 B to fetch, 7.9 KB reused from builds already on disk (2 files)\n"
            "build 2 — 34 B to fetch, 7.9 KB reused from builds already on disk (2 files)\n");
  // A dry run leaves only build 1 on disk.
  EXPECT_EQ(entries(games / "korvo"), std::vector<std::string>{"1"});

  // With reuse off, all 8082 bytes of build 2 count as fetched, shown as 7.9 KB.
  auto no_reuse = vey({"update", "korvo", "--dry-run", "--no-reuse", "--allow-insecure"});
  EXPECT_TRUE(no_reuse.out.ends_with("build 2 — 7.9 KB to fetch\n")) << no_reuse.out;

  auto update = vey({"update", "korvo", "--allow-insecure"});
  ASSERT_EQ(update.status, 0) << update.err;
  // Reused files are marked "(on disk)"; only the changed levels file is fetched.
  EXPECT_NE(update.out.find("  [   2/4]  25%  data/palette.txt  (on disk)\n"
                            "  [   3/4]  99%  data/tiles.txt  (on disk)\n"
                            "  [   4/4] 100%  data/levels-2.txt\n"),
            std::string::npos)
      << update.out;
  // The origin never served tiles.txt for build 2, so its copy came from build 1 on disk.
  EXPECT_EQ(origin.count("GET", "/files/2/data/tiles.txt"), 0u);

  auto current = vey({"status", "korvo", "--json", "--allow-insecure"});
  EXPECT_EQ(current.status, 0);
  EXPECT_EQ(Json::parse(current.out)["state"], "current");

  auto list = vey({"list", "--json"});
  Json builds = Json::parse(list.out);
  // Update keeps build 1 beside build 2; the list holds both, with build 2 second.
  ASSERT_EQ(builds.size(), 2u);
  EXPECT_EQ(builds[1]["build"], "2");
  EXPECT_EQ(builds[1]["path"], (games / "korvo/2").string());
}

TEST_F(InstallCli, EverythingOnDiskFetchesNothing) {
  publish("1", build_files("1"));
  std::vector<GameFile> same = build_files("1");
  // Build "1b" has the same four files as build 1 under a different depot, so every file can be
  // reused.
  publish("1b", same);
  manifest("/korvo/depot-1.json");
  ASSERT_EQ(vey({"install", "korvo", "--allow-insecure"}).status, 0);
  manifest("/korvo/depot-1b.json");
  auto r = vey({"install", "korvo", "--allow-insecure"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Zero bytes fetched and all 8082 bytes (7.9 KB) reused across 4 files.
  EXPECT_NE(r.out.find("build 1b — 0 B to fetch, 7.9 KB reused from builds already on disk (4 files)\n"
                       "  [   1/4]   0%  bin/korvo  (on disk)\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(origin.count("GET", "/files/1b/bin/korvo"), 0u);
  EXPECT_TRUE(fs::is_regular_file(games / "korvo/1b/bin/korvo"));
  // The executable bit from the depot survives reuse from disk.
  EXPECT_EQ(fs::status(games / "korvo/1b/bin/korvo").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

TEST_F(InstallCli, RetiredRootFallsBackToTheDepotsHost) {
  // The root names a host the fake origin does not serve; the expected note says the CLI falls
  // back to the depot's own host and still checks every hash.
  publish("1", build_files("1"), "https://depot.retired.vey.example/files/1");
  manifest("/korvo/depot-1.json");
  auto r = vey({"install", "korvo", "--allow-insecure"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("build 1 — 7.9 KB to fetch\n"
                       "note: this build names its files on https://depot.retired.vey.example, which is retired and "
                       "answers 410.\n"
                       "      downloading from " +
                       origin.base() +
                       " instead — every file is still checked against\n"
                       "      the sha256 in the notarized depot.\n"),
            std::string::npos)
      << r.out;
  auto list = Json::parse(vey({"list", "--json"}).out);
  ASSERT_EQ(list.size(), 1u);
  auto receipt = Json::parse(box.read("games/korvo/1/.vey-install.json"));
  // The receipt records the root actually used, not the one the depot named.
  EXPECT_EQ(receipt["root"], origin.base() + "/files/1");
}

// A broken download ends the install with one message; the build that was there stays as it was.
TEST_F(InstallCli, MismatchInstallsNothing) {
  publish("1", build_files("1"));
  manifest("/korvo/depot-1.json");
  ASSERT_EQ(vey({"install", "korvo", "--allow-insecure"}).status, 0);
  std::vector<GameFile> files2 = build_files("2");
  publish("2", files2);
  // Registered after publish, this reply serves "levels of 3" where the depot hashed "levels of
  // 2", so the sha256 check fails on the last file.
  origin.on("GET", "/files/2/data/levels-2.txt", Reply::text("levels of 3"));
  manifest("/korvo/depot-2.json");
  auto r = vey({"update", "korvo", "--allow-insecure"});
  EXPECT_EQ(r.status, 1);
  // The message shows the first 16 hex digits of each hash.
  EXPECT_EQ(r.err, "vey: data/levels-2.txt: hash mismatch — depot says " + sha256_hex(files2[3].content).substr(0, 16) +
                       "…, the file is " + sha256_hex("levels of 3").substr(0, 16) + "…. Nothing was installed.\n");
  // The failed update leaves neither build 2 nor a staging directory, and build 1 still verifies.
  EXPECT_EQ(entries(games / "korvo"), std::vector<std::string>{"1"});
  auto verify = vey({"verify", "korvo"});
  EXPECT_EQ(verify.status, 0);
  EXPECT_EQ(verify.out, "korvo 1  4 files, every hash matches\n");
}

TEST_F(InstallCli, HostileAndBrokenDepotsAreRefused) {
  const std::string sha(64, 'a');
  // Builds a depot for build 9 from a given file list; file() gives every entry the same dummy
  // hash and one byte, since each case is refused before any file would be fetched.
  auto depot_with = [&](Json files, Json launch = {{"exec", "a"}}) {
    return Json{
        {"slug", "korvo"}, {"build", "9"}, {"root", origin.base() + "/files/9"}, {"files", files}, {"launch", launch}};
  };
  auto file = [&](std::string path) { return Json{{"path", path}, {"sha256", sha}, {"bytes", 1}}; };
  struct Case {
    const char* name;
    Reply reply;
    std::string err;  // after "vey: refusing to install: "; a trailing "*" matches any rest
  };
  const std::array cases{
      Case{"escape", Reply::json(depot_with({file("a"), file("../../.bashrc")})),
           "the published depot did not parse: depot path escapes the build directory: ../../.bashrc"},
      Case{"absolute", Reply::json(depot_with({file("a"), file("/etc/passwd")})),
           "the published depot did not parse: depot paths must be relative files: /etc/passwd"},
      Case{"drive", Reply::json(depot_with({file("a"), file("C:evil")})),
           "the published depot did not parse: depot path looks absolute: C:evil"},
      Case{"backslash", Reply::json(depot_with({file("a"), file("..\\evil")})),
           "the published depot did not parse: bad depot path (NUL or backslash): ..\\evil"},
      Case{"NUL", Reply::text(R"({"root":"https://x","files":[{"path":"a\u0000b"}]})", 200, "application/json"),
           "the published depot did not parse: bad depot path (NUL or backslash): *"},
      Case{"case collision", Reply::json(depot_with({file("a"), file("Data/X"), file("data/x")})),
           "the published depot did not parse: depot lists data/x twice"},
      // Depots may be far larger than manifests (200,000 files), but not without bound.
      Case{"oversized document", Reply::bytes((64u << 20) + 1), "could not read the reply: *"},
      Case{"404", Reply::empty(404), "the origin answered 404"},
      Case{"500", Reply::text("down", 500), "the origin answered 500"},
      Case{"not JSON", Reply::html("<html>"), "the depot at " + origin.base() + "/korvo/depot-9.json is not JSON: *"},
  };
  manifest("/korvo/depot-9.json");
  // Each case replaces the depot route and expects exit 1 and a refusal on stderr; status
  // afterwards must report state "unknown" with exit 3.
  for (const auto& [name, reply, err] : cases) {
    SCOPED_TRACE(name);
    origin.on("GET", "/korvo/depot-9.json", reply);
    auto r = vey({"install", "korvo", "--allow-insecure"});
    EXPECT_EQ(r.status, 1);
    const std::string want = "vey: refusing to install: " + err;
    // A trailing "*" turns the check into a prefix match, for messages whose tail the test leaves
    // open.
    if (want.ends_with("*")) {
      EXPECT_TRUE(r.err.starts_with(want.substr(0, want.size() - 1))) << r.err;
    } else {
      EXPECT_EQ(r.err, want + "\n");
    }
    EXPECT_TRUE(r.out.starts_with("Korvo — could not check for updates — ")) << r.out;
    auto status = vey({"status", "korvo", "--json", "--allow-insecure"});
    EXPECT_EQ(status.status, 3);
    EXPECT_EQ(Json::parse(status.out)["state"], "unknown");
  }
  // No refused depot created even the games directory.
  EXPECT_FALSE(fs::exists(games));
  // --host points at port 1 on loopback, where the connection is expected to fail, and install
  // must still exit 1.
  auto unreachable = vey({"--host", "http://127.0.0.1:1", "install", "korvo"});
  EXPECT_EQ(unreachable.status, 1);
}

// A process killed in the middle of an install leaves the old build as it was and listed; the
// staging directory it leaves behind is ignored, and the next install succeeds.
TEST_F(InstallCli, KilledMidInstallLosesNothing) {
  publish("1", build_files("1"));
  manifest("/korvo/depot-1.json");
  ASSERT_EQ(vey({"install", "korvo", "--allow-insecure"}).status, 0);
  publish("2", build_files("2"));
  // The fourth file's body is held back 30 seconds, far past the 1.5-second timeout below, so the
  // process dies while build 2 is half staged.
  Reply slow = Reply::text(build_files("2")[3].content);
  slow.body_delay = std::chrono::seconds(30);
  origin.on("GET", "/files/2/data/levels-2.txt", slow);
  manifest("/korvo/depot-2.json");
  auto killed = vey({"update", "korvo", "--allow-insecure"}, std::chrono::milliseconds(1500));
  // SIGKILL cannot be caught, so none of the CLI's own cleanup runs.
  ASSERT_EQ(killed.signal, SIGKILL);
  EXPECT_NE(killed.out.find("[   3/4]"), std::string::npos) << killed.out;

  auto left = entries(games / "korvo");
  ASSERT_EQ(left.size(), 2u);
  // Sorted names put the staging directory first because '.' sorts before the digit '1'.
  EXPECT_EQ(left[0].substr(0, 9), ".korvo-2-");  // the staging directory
  EXPECT_EQ(left[1], "1");
  auto list = vey({"list"});
  // list skips the staging directory and shows build 1 alone.
  EXPECT_EQ(list.out, "korvo            1                7.9 KB  " + (games / "korvo/1").string() + "\n");
  EXPECT_EQ(vey({"verify", "korvo"}).status, 0);
  // prune likewise counts only build 1.
  EXPECT_EQ(vey({"prune", "korvo"}).out, "korvo: only build 1 is installed\n");

  // With the delay gone, the retry completes despite the leftover staging directory.
  origin.on("GET", "/files/2/data/levels-2.txt", Reply::text(build_files("2")[3].content));
  auto retry = vey({"update", "korvo", "--allow-insecure"});
  EXPECT_EQ(retry.status, 0) << retry.err;
  EXPECT_EQ(vey({"list", "--json"}).out.find("\"build\": \"2\"") != std::string::npos, true);
}

}  // namespace
}  // namespace vey::testing
