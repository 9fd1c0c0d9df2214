// The install with many downloads at once: failures stop it whole, progress stays in depot order,
// a killed install's files are taken over, and a full disk is refused before anything is written.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "vey/core/files.h"
#include "vey/depot/install.h"
#include "vey/depot/install_layout.h"
#include "vey/depot/receipt.h"
#include "vey/depot/sizes.h"
#include "vey/depot/staging.h"
#include "vey/depot/update.h"
#include "vey/testing/fake_origin.h"
#include "vey/testing/process.h"
#include "vey/testing/sandbox.h"
#include "vey/vault/sha256.h"

#if defined(__SANITIZE_THREAD__)
// The fake origin's HTTP library is a system build without ThreadSanitizer: its workers' own
// synchronisation is invisible, so what they share looks racy. Only that library is excused.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n";
}
#endif

namespace vey::depot {
namespace {
namespace fs = std::filesystem;
using testing::FakeOrigin;
using testing::Reply;

// Holds the answers of some routes until the test lets them go.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return open_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

std::string content_of(std::size_t i, std::size_t size) {
  return testing::filler(size, i * 7);
}

// korvo/{build}: `count` files "f/{i}" of `size` bytes each, served under /files/{build}/.
Json depot_doc(const std::string& root, const std::string& build, std::size_t count, std::size_t size) {
  Json files = Json::array();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string c = content_of(i, size);
    files.push_back({{"path", "f/" + std::to_string(i)}, {"sha256", vault::sha256_hex(c)}, {"bytes", c.size()}});
  }
  return {{"slug", "korvo"}, {"build", build}, {"root", root}, {"files", files}, {"launch", {{"exec", "f/0"}}}};
}

std::vector<std::string> hidden_entries(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().filename().native().starts_with(".")) out.push_back(e.path().filename());
  }
  return out;
}

class InstallParallel : public ::testing::Test {
 protected:
  ~InstallParallel() override { gate.release(); }

  std::string root() { return origin.base() + "/files/1"; }
  // Files whose index passes `gated` wait for the gate; the rest answer at once.
  void serve(std::size_t count, std::size_t size, const std::function<bool(std::size_t)>& gated) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::string path = "/files/1/f/" + std::to_string(i);
      if (gated(i)) {
        origin.on("GET", path, [this, i, size](const testing::RecordedRequest&) {
          gate.wait();
          return Reply::text(content_of(i, size));
        });
      } else {
        origin.on("GET", path, Reply::text(content_of(i, size)));
      }
    }
  }
  Depot depot(std::size_t count, std::size_t size) { return *parse_depot(depot_doc(root(), "1", count, size), true); }

  Gate gate;
  FakeOrigin origin;
  net::OriginClient client{Environment::fixed({}), net::AgentLimits{20, 1}};
  testing::Sandbox box;
  fs::path games = box.path("games");
};

TEST_F(InstallParallel, OneBadFileStopsEveryTransfer) {
  serve(40, 100, [](std::size_t i) { return i != 0; });
  origin.on("GET", "/files/1/f/0", Reply::text("not what the depot says"));
  InstallOptions options;
  options.parallel = 4;
  auto result = install_build(depot(40, 100), games, client, {}, nullptr, options);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("f/0: hash mismatch — depot says ")) << result.error();
  // The three running beside it were cancelled (their answers are still held) and no other began.
  EXPECT_LE(origin.requests().size(), 4u);
  EXPECT_TRUE(fs::exists(games));
  EXPECT_FALSE(fs::exists(games / "korvo"));
}

TEST_F(InstallParallel, ProgressCountsUpInDepotOrder) {
  // The first file is held until every other has been asked for, so all the others finish first.
  serve(30, 1000, [](std::size_t i) { return i == 0; });
  bool all_asked = false;
  std::thread opener([&] {
    all_asked = origin.wait_for_requests(30, std::chrono::seconds(30));
    gate.release();
  });
  std::vector<std::string> lines;
  std::uint64_t last_bytes = 0;
  InstallOptions options;
  options.parallel = 4;
  options.on_bytes = [&](std::uint64_t done, std::uint64_t total) {
    EXPECT_LE(done, total);
    last_bytes = done;
  };
  auto dir = install_build(
      depot(30, 1000), games, client, {},
      [&](const FileDone& d) {
        lines.push_back(std::to_string(d.done) + "/" + std::to_string(d.count) + " " + std::to_string(d.done_bytes) +
                        " " + std::string(d.path));
      },
      options);
  opener.join();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_TRUE(all_asked);  // the others were fetched while the first was still held
  ASSERT_EQ(lines.size(), 30u);
  for (std::size_t i = 0; i < 30; ++i) {
    EXPECT_EQ(lines[i], std::to_string(i + 1) + "/30 " + std::to_string((i + 1) * 1000) + " f/" + std::to_string(i));
  }
  EXPECT_LE(last_bytes, 30000u);
}

// The child half of ResumesWhatAKilledInstallLeft: installs one file at a time until killed.
TEST(InstallResumeChild, InstallUntilKilled) {
  const char* depot_file = std::getenv("VEY_TEST_RESUME_DEPOT");
  const char* games = std::getenv("VEY_TEST_RESUME_GAMES");
  if (depot_file == nullptr || games == nullptr) GTEST_SKIP() << "runs only as the child of a resume test";
  auto d = parse_depot(*parse_json(*read_file(depot_file)), true);
  ASSERT_TRUE(d);
  net::OriginClient client(Environment::fixed({}));
  InstallOptions options;
  options.parallel = 1;
  (void)install_build(*d, games, client, {}, nullptr, options);
  FAIL() << "the install should have been killed";
}

TEST_F(InstallParallel, ResumesWhatAKilledInstallLeft) {
  constexpr std::size_t kFiles = 10;
  constexpr std::size_t kSize = 64 * 1024;
  serve(kFiles, kSize, [](std::size_t i) { return i >= 5; });
  const fs::path depot_file = box.write("depot.json", pretty_json(depot_doc(root(), "1", kFiles, kSize)));

  std::vector<std::string> env_text = {"VEY_TEST_RESUME_DEPOT=" + depot_file.string(),
                                       "VEY_TEST_RESUME_GAMES=" + games.string()};
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=InstallResumeChild.InstallUntilKilled";
  char* argv[] = {self.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The sixth request is sent only after the fifth file is complete on disk.
  const bool reached = origin.wait_for_requests(6, std::chrono::seconds(60));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(reached);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(hidden_entries(games / "korvo").size(), 1u);
  gate.release();

  const Depot d = depot(kFiles, kSize);
  auto plan = plan_reuse(d, games);
  EXPECT_EQ(plan.reused_files, 5u);
  EXPECT_EQ(plan.fetch_bytes, 5 * kSize);
  std::vector<std::string> reused;
  auto dir = install_build(d, games, client, plan, [&](const FileDone& f) {
    if (f.reused) reused.emplace_back(f.path);
  });
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(reused, (std::vector<std::string>{"f/0", "f/1", "f/2", "f/3", "f/4"}));
  for (std::size_t i = 0; i < kFiles; ++i) {
    const std::string path = "/files/1/f/" + std::to_string(i);
    EXPECT_EQ(origin.count("GET", path), i == 5 ? 2u : 1u) << path;
    EXPECT_EQ(read_file(*dir / ("f/" + std::to_string(i))).value_or(""), content_of(i, kSize)) << path;
  }
  EXPECT_TRUE(hidden_entries(games / "korvo").empty());
}

// A staging directory a running install holds is left alone; one nobody holds is reclaimed and
// never listed, and nothing else under the slug is touched.
TEST(Staging, OnlyAbandonedOnesAreReclaimed) {
  testing::Sandbox box;
  const fs::path games = box.path("games");
  const fs::path held = box.write("games/korvo/.korvo-2-AbC123/f", "x").parent_path();
  const fs::path left = box.write("games/korvo/.korvo-2-zzzzzz/.vey-install.json",
                                  pretty_json({{"slug", "korvo"}, {"build", "2"}, {"files", Json::array()}}))
                            .parent_path();
  const fs::path other = box.write("games/korvo/.korvo-3-000000/f", "x").parent_path();
  const fs::path mine = box.write("games/korvo/.config/f", "the player's").parent_path();
  EXPECT_TRUE(scan_installs(games).empty());

  int fd = ::open(held.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(abandoned_staging(games, "korvo", "2"), std::vector<fs::path>{left});
  reclaim_staging(games, "korvo");
  EXPECT_TRUE(fs::exists(held));
  EXPECT_FALSE(fs::exists(left));
  EXPECT_FALSE(fs::exists(other));
  EXPECT_TRUE(fs::exists(mine));
  ::close(fd);
  EXPECT_EQ(abandoned_staging(games, "korvo", "2"), std::vector<fs::path>{held});
  reclaim_staging(games, "korvo");
  EXPECT_FALSE(fs::exists(held));
  EXPECT_TRUE(fs::exists(mine));

  struct Case {
    const char* name;
    const char* build;
    bool matches;
  };
  for (const auto& [name, build, matches] :
       {Case{".korvo-2-AbC123", "2", true}, Case{".korvo-2-AbC123", "", true}, Case{".korvo-2-b-AbC123", "2", false},
        Case{".korvo-2-b-AbC123", "2-b", true}, Case{".korvo-2-AbC12", "", false}, Case{".korvo--AbC123", "", false},
        Case{"korvo-2-AbC123", "", false}, Case{".korvo-2-AbC12!", "", false}}) {
    EXPECT_EQ(is_staging_name(name, "korvo", build), matches) << name << " " << build;
  }
}

// A small tmpfs stands in for a full disk. Skips where mounting is not allowed.
TEST_F(InstallParallel, RefusesWhenTheDiskIsTooSmall) {
  const fs::path mnt = box.path("mnt");
  fs::create_directories(mnt);
  testing::ProcessOptions options;
  options.args = {"-t", "tmpfs", "-o", "size=2m", "tmpfs", mnt.string()};
  options.env = {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}};
  testing::ProcessResult mount;
  try {
    mount = testing::run_process("/usr/bin/mount", options);
  } catch (const std::exception& e) {
    GTEST_SKIP() << "mount is not available: " << e.what();
  }
  if (mount.status != 0) GTEST_SKIP() << "cannot mount a tmpfs here: " << mount.err;
  struct Unmount {
    testing::ProcessOptions options;
    ~Unmount() {
      try {
        testing::run_process("/usr/bin/umount", options);
      } catch (const std::exception&) {
      }
    }
  } unmount{options};
  unmount.options.args = {mnt.string()};

  constexpr std::size_t kBig = 3u << 20;
  serve(1, kBig, [](std::size_t) { return false; });
  struct statvfs st {};
  ASSERT_EQ(::statvfs(mnt.c_str(), &st), 0);
  const std::uint64_t free = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  auto result = install_build(depot(1, kBig), mnt / "games", client, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "not enough free space in " + mnt.string() + ": " + format_size(kBig + (1u << 20) + 4096) +
                                " needed, " + format_size(free) + " free");
  EXPECT_TRUE(origin.requests().empty());
  EXPECT_TRUE(fs::is_empty(mnt));
}

}  // namespace
}  // namespace vey::depot
