#include "vey/depot/install.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "vey/core/files.h"
#include "vey/depot/depot_digest.h"
#include "vey/depot/install_layout.h"
#include "vey/depot/receipt.h"
#include "vey/testing/fake_origin.h"
#include "vey/testing/sandbox.h"
#include "vey/vault/sha256.h"

namespace vey::depot {
namespace {
namespace fs = std::filesystem;
using testing::FakeOrigin;
using testing::Reply;
using testing::Sandbox;

// One file of a test build: its path relative to the build directory, its exact bytes, and whether
// the depot marks it executable.
struct FileSpec {
  std::string path;
  std::string content;
  bool executable = false;
};

// A depot for korvo/{build} whose files the origin serves under /files/{build}/.
Json depot_json(const std::string& root, const std::string& build, const std::vector<FileSpec>& files) {
  // Each entry's sha256 and bytes are computed from content, so a depot made from the same specs
  // the origin serves always matches it; tests cause a mismatch by serving different bytes
  // instead.
  Json list = Json::array();
  for (const auto& f : files) {
    list.push_back({{"path", f.path},
                    {"sha256", vault::sha256_hex(f.content)},
                    {"bytes", f.content.size()},
                    {"executable", f.executable}});
  }
  // The first spec becomes the launch exec, and every caller here passes at least one file.
  return {
      {"slug", "korvo"}, {"build", build}, {"root", root}, {"files", list}, {"launch", {{"exec", files.front().path}}}};
}

Depot make_depot(const Json& doc) {
  auto d = parse_depot(doc, true);
  EXPECT_TRUE(d) << d.error();
  return *d;
}

void serve(FakeOrigin& origin, const std::string& build, const std::vector<FileSpec>& files) {
  // Registers each file's exact bytes at root(build) plus its relative path, which is the URL the
  // installer asks for.
  for (const auto& f : files) origin.on("GET", "/files/" + build + "/" + f.path, Reply::text(f.content));
}

std::vector<std::string> hidden_entries(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error_code overload turns a missing directory into an empty list instead of an exception.
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().filename().native().starts_with(".")) out.push_back(e.path().filename());
  }
  return out;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  // Keeps only the permission bits. If stat fails, st stays zeroed and the result is 0.
  return st.st_mode & 07777;
}

// Build 1: an executable script of 23 bytes, a 300000-byte file, and two 5-byte files, 300033
// bytes in all.
const std::vector<FileSpec> kBuild1 = {
    {"bin/korvo", "#!/bin/sh\necho korvo 1\n", true},
    {"data/levels.pak", std::string(300000, 'L')},
    {"data/music.ogg", "music"},
    {"README.txt", "hello"},
};

class InstallTest : public ::testing::Test {
 protected:
  // umask returns the previous mask, which the destructor puts back.
  InstallTest() : old_umask_(::umask(022)) {}
  ~InstallTest() override { ::umask(old_umask_); }

  // Matches the paths serve registers, so a depot root built here finds the served files.
  std::string root(const std::string& build) { return origin.base() + "/files/" + build; }

  // Installs build 1 from the origin and returns its directory.
  fs::path install_first() {
    serve(origin, "1", kBuild1);
    auto dir = install_build(make_depot(depot_json(root("1"), "1", kBuild1)), games, client, {});
    EXPECT_TRUE(dir) << dir.error();
    return dir ? *dir : fs::path();
  }

  mode_t old_umask_ = 0;
  FakeOrigin origin;
  net::OriginClient client{Environment::fixed({}), net::AgentLimits{2, 1}};
  Sandbox box;
  // Initialised from box, which is declared above it; member order decides construction order, so
  // box must stay first.
  fs::path games = box.path("games");
};

TEST_F(InstallTest, InstallsFilesPermissionsAndReceipt) {
  serve(origin, "1", kBuild1);
  Json doc = depot_json(root("1"), "1", kBuild1);
  std::vector<std::string> lines;
  // Called once per file. The test flattens each FileDone into "done/count done_bytes/total_bytes
  // path" and appends " reused" when the flag is set.
  auto dir = install_build(make_depot(doc), games, client, {}, [&](const FileDone& d) {
    lines.push_back(std::to_string(d.done) + "/" + std::to_string(d.count) + " " + std::to_string(d.done_bytes) + "/" +
                    std::to_string(d.total_bytes) + " " + std::string(d.path) + (d.reused ? " reused" : ""));
  });
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, games / "korvo" / "1");
  for (const auto& f : kBuild1) {
    EXPECT_EQ(read_file(*dir / f.path).value_or(""), f.content) << f.path;
  }
  EXPECT_EQ(mode_of(*dir / "bin/korvo"), 0754u);  // owner and group execute added
  EXPECT_EQ(mode_of(*dir / "README.txt"), 0644u);
  // Running bytes follow the file order: 23, then 23+300000=300023, then +5=300028, then
  // +5=300033.
  EXPECT_EQ(lines, (std::vector<std::string>{"1/4 23/300033 bin/korvo", "2/4 300023/300033 data/levels.pak",
                                             "3/4 300028/300033 data/music.ogg", "4/4 300033/300033 README.txt"}));
  auto scanned = scan_installs(games);
  ASSERT_EQ(scanned.size(), 1u);
  EXPECT_EQ(scanned[0].build, "1");
  EXPECT_EQ(scanned[0].root, root("1"));
  EXPECT_EQ(scanned[0].depot_digest, *depot_digest(doc));
  // No dot-named staging entries remain next to the installed build.
  EXPECT_TRUE(hidden_entries(games / "korvo").empty());
  // Exactly one request per file, with no retries or extra fetches.
  EXPECT_EQ(origin.requests().size(), 4u);
}

// Never more downloads at once than asked for, and the connections are kept alive between them.
TEST_F(InstallTest, ConnectionsAreKeptAlive) {
  std::vector<FileSpec> files;
  for (int i = 0; i < 24; ++i) files.push_back({"f" + std::to_string(i), "content " + std::to_string(i)});
  std::atomic<int> in_flight{0};
  std::atomic<int> most{0};
  for (const char* build : {"1", "2"}) {
    for (const auto& f : files) {
      origin.on("GET", std::string("/files/") + build + "/" + f.path,
                [&, content = f.content](const testing::RecordedRequest&) {
                  // Raises most to now unless another thread already recorded more; on failure
                  // compare_exchange_weak reloads seen, so the loop stops once most is at least
                  // now.
                  int now = ++in_flight;
                  for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a server that takes its time
                  --in_flight;
                  return Reply::text(content);
                });
    }
  }
  // Both passes share the same handlers, so before marks where this pass's requests start in the
  // log.
  for (std::size_t parallel : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(parallel);
    most = 0;
    InstallOptions options;
    options.parallel = parallel;
    const std::size_t before = origin.requests().size();
    for (const char* build : {"1", "2"}) {
      ASSERT_TRUE(
          install_build(make_depot(depot_json(root(build), build, files)), games, client, {}, nullptr, options));
    }
    auto requests = origin.requests();
    std::set<int> ports;
    for (std::size_t i = before; i < requests.size(); ++i) ports.insert(requests[i].peer_port);
    // 24 files for each of the two builds.
    EXPECT_EQ(requests.size() - before, 48u);
    EXPECT_LE(static_cast<std::size_t>(most.load()), parallel);
    // Fewer distinct client ports than downloads in one build means connections carried several
    // requests.
    EXPECT_LT(ports.size(), 24u);
  }
}

TEST_F(InstallTest, ReinstallReplacesTheBuildWhole) {
  fs::path dir = install_first();
  // A file the depot does not list, written straight into the installed build.
  std::ofstream(dir / "stray.txt") << "left by the player";
  auto again = install_build(make_depot(depot_json(root("1"), "1", kBuild1)), games, client, {});
  ASSERT_TRUE(again) << again.error();
  // Reinstalling replaces the directory rather than overlaying files, so unlisted files disappear.
  EXPECT_FALSE(fs::exists(dir / "stray.txt"));
  EXPECT_TRUE(fs::exists(dir / kReceiptName));
  EXPECT_TRUE(hidden_entries(games / "korvo").empty());
  EXPECT_EQ(scan_installs(games).size(), 1u);
}

TEST_F(InstallTest, PathsAreEscapedInUrls) {
  std::vector<FileSpec> files = {{"bin/run", "x", true}, {"Game Data/a#1?.pak", "odd name"}};
  origin.on("GET", "/files/2/bin/run", Reply::text("x"));
  // Registered only in escaped form (space as %20, "#" as %23, "?" as %3F), so an unescaped
  // request would not match this handler.
  origin.on("GET", "/files/2/Game%20Data/a%231%3F.pak", Reply::text("odd name"));
  auto dir = install_build(make_depot(depot_json(root("2"), "2", files)), games, client, {});
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_TRUE(fs::is_regular_file(*dir / "Game Data/a#1?.pak"));
}

TEST_F(InstallTest, FileRootsReadFromDisk) {
  // Names the URL has to escape: a space, "#", "?", "%" and letters beyond ASCII.
  std::vector<FileSpec> files = kBuild1;
  files.push_back({"Game Data/a#1?%20ü.pak", "odd name"});
  for (const auto& f : files) box.write("mirror/" + f.path, f.content);
  auto dir = install_build(make_depot(depot_json("file://" + box.path("mirror").string() + "/", "1", files)), games,
                           client, {});
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(scan_installs(games).size(), 1u);
  EXPECT_EQ(read_file(*dir / "Game Data/a#1?%20ü.pak").value_or(""), "odd name");
}

// Every way a download can go wrong ends the install with one text, leaves the build that was
// there before exactly as it was, and leaves no staging directory behind.
TEST_F(InstallTest, FaultsLoseNothing) {
  fs::path old_dir = install_first();
  const std::string good = "#!/bin/sh\necho korvo 2\n";
  const std::string sha = vault::sha256_hex(good);
  // The expected text quotes the first 16 hex digits of both the depot's hash and the received
  // file's hash.
  auto mismatch_with = [&](const std::string& actual) {
    return "bin/korvo: hash mismatch — depot says " + sha.substr(0, 16) + "…, the file is " +
           vault::sha256_hex(actual).substr(0, 16) + "…. Nothing was installed.";
  };
  const std::string url = root("2") + "/bin/korvo";
  Reply longer = Reply::text(good + "and then some more");
  Reply truncated = Reply::text(good.substr(0, 5));
  // Declares the full length but sends only 5 bytes.
  truncated.declared_length = good.size();
  Reply stall = Reply::text(good);
  // Holds the body back for 4 seconds.
  stall.body_delay = std::chrono::milliseconds(4000);
  Reply endless = Reply::endless_stream();
  struct Case {
    const char* name;
    Reply reply;
    std::string error;  // the whole text, or its beginning when it ends in "*"
  };
  const std::array cases{
      Case{"404", Reply::empty(404), "could not fetch " + url + ": the origin answered 404"},
      Case{"500", Reply::text("oops", 500), "could not fetch " + url + ": the origin answered 500"},
      Case{"wrong content", Reply::text("#!/bin/sh\nrm -rf ~\n"), mismatch_with("#!/bin/sh\nrm -rf ~\n")},
      Case{"short body", Reply::text(good.substr(0, 10)), mismatch_with(good.substr(0, 10))},
      // Only the declared size and one byte more are ever written.
      Case{"longer body", longer, mismatch_with(good + "a")},
      Case{"endless body", endless, mismatch_with(testing::filler(good.size() + 1))},
      Case{"cut connection", truncated, "could not fetch " + url + ": could not read the reply: *"},
      Case{"stall", stall, "could not fetch " + url + ": *"},
  };
  std::vector<FileSpec> build2 = kBuild1;
  build2[0].content = good;
  for (const auto& [name, reply, error] : cases) {
    SCOPED_TRACE(name);
    // The whole build is re-registered each round, then bin/korvo is overridden with this case's
    // faulty reply.
    serve(origin, "2", build2);
    // For "longer body", good is followed by "and then…", so the one extra byte kept is "a", as
    // the case expects.
    origin.on("GET", "/files/2/bin/korvo", reply);
    // The bad file is the first, so nothing after it is fetched; build 2 would replace build 1's
    // files under another name, and build 1 must come out of it untouched.
    auto result = install_build(make_depot(depot_json(root("2"), "2", build2)), games, client, {});
    ASSERT_FALSE(result);
    if (error.ends_with("*")) {
      EXPECT_TRUE(result.error().starts_with(error.substr(0, error.size() - 1))) << result.error();
    } else {
      EXPECT_EQ(result.error(), error);
    }
    // Build 2's directory never appears, even partly.
    EXPECT_FALSE(fs::exists(games / "korvo" / "2"));
    EXPECT_TRUE(hidden_entries(games / "korvo").empty());
    auto scanned = scan_installs(games);
    ASSERT_EQ(scanned.size(), 1u);
    EXPECT_EQ(scanned[0].build, "1");
    // Build 1's executable still hashes to its own content.
    EXPECT_EQ(vault::sha256_file_hex(old_dir / "bin/korvo").value_or(""), vault::sha256_hex(kBuild1[0].content));
  }
}

TEST_F(InstallTest, FailedFirstInstallLeavesNoSlugDirectory) {
  // Only the first file is registered, and it answers 404.
  origin.on("GET", "/files/1/bin/korvo", Reply::empty(404));
  auto result = install_build(make_depot(depot_json(root("1"), "1", kBuild1)), games, client, {});
  ASSERT_FALSE(result);
  // games existed before the install and stays; the slug directory made for this install is
  // removed again.
  EXPECT_TRUE(fs::exists(games));
  EXPECT_FALSE(fs::exists(games / "korvo"));
}

TEST_F(InstallTest, ReplacingABuildIsAllOrNothing) {
  fs::path dir = install_first();
  std::vector<FileSpec> changed = kBuild1;
  // Same build name as the installed one, so the install replaces build 1 in place; only README
  // changes, and it is then served with the wrong bytes.
  changed[3].content = "hello again";
  serve(origin, "1", changed);
  origin.on("GET", "/files/1/README.txt", Reply::text("tampered"));
  ASSERT_FALSE(install_build(make_depot(depot_json(root("1"), "1", changed)), games, client, {}));
  // The old README ("hello") is still there.
  EXPECT_EQ(vault::sha256_file_hex(dir / "README.txt").value_or(""), vault::sha256_hex("hello"));
  EXPECT_TRUE(hidden_entries(games / "korvo").empty());
}

TEST_F(InstallTest, BadNamesAndCollidingPaths) {
  Json doc = depot_json(root("1"), "1", kBuild1);
  struct Case {
    std::string slug, build;
    std::string error;
  };
  const std::array cases{
      Case{"", "1", "depot paths must be relative files: /1"},
      Case{"korvo", "..", "depot path escapes the build directory: korvo/.."},
      Case{"korvo", "a/b", "bad depot path: korvo/a/b"},
      Case{"a\\b", "1", "bad depot path (NUL or backslash): a\\b/1"},
  };
  for (const auto& [slug, build, error] : cases) {
    Depot d = make_depot(doc);
    d.slug = slug;
    d.build = build;
    auto result = install_build(d, games, client, {});
    ASSERT_FALSE(result) << slug << "/" << build;
    EXPECT_EQ(result.error(), error);
  }
  // Each name check fails before anything is fetched.
  EXPECT_TRUE(origin.requests().empty());

  // A file and a directory of the same name cannot both exist.
  std::vector<FileSpec> clash = {{"bin", "file"}, {"bin/korvo", "x"}};
  serve(origin, "3", clash);
  auto result = install_build(make_depot(depot_json(root("3"), "3", clash)), games, client, {});
  ASSERT_FALSE(result);
  // The clash is refused and no build directory is left.
  EXPECT_FALSE(fs::exists(games / "korvo" / "3"));
}

TEST(ResolveInside, RefusesEscapes) {
  Sandbox box;
  fs::path base = box.path("stage");
  fs::create_directories(base / "real");
  fs::create_directories(box.path("outside"));
  // Symlinks inside base: planted points outside it, alias is a relative link to real, and
  // real/passwd is an absolute link out of the sandbox.
  fs::create_directory_symlink(box.path("outside"), base / "planted");
  fs::create_directory_symlink("real", base / "alias");
  fs::create_symlink("/etc/passwd", base / "real" / "passwd");
  struct Case {
    const char* path;
    std::string result;  // relative to base, or the error
    bool ok;
  };
  const std::array cases{
      Case{"real/x/y.bin", "real/x/y.bin", true},
      Case{"new/dir/file", "new/dir/file", true},
      Case{"alias/f", "real/f", true},
      Case{"planted/f", "path planted/f resolves outside the build directory", false},
      Case{"planted", "path planted resolves outside the build directory", false},
      Case{"real/passwd", "path real/passwd resolves outside the build directory", false},
      Case{"../stage/real", "depot path escapes the build directory: ../stage/real", false},
      Case{"/etc/passwd", "depot paths must be relative files: /etc/passwd", false},
  };
  for (const auto& [path, result, ok] : cases) {
    // Symlinks are followed only while they stay under base ("alias/f" becomes real/f), and path
    // parts that do not exist yet are kept as given.
    auto r = resolve_inside(path, base);
    if (ok) {
      ASSERT_TRUE(r) << path << ": " << r.error();
      EXPECT_EQ(*r, base / result);
    } else {
      ASSERT_FALSE(r) << path;
      EXPECT_EQ(r.error(), result);
    }
  }
}

}  // namespace
}  // namespace vey::depot
