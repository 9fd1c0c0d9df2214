/*
 * Tests prepare_launch, which turns an installed build's receipt launch block into a LaunchSpec,
 * and the process helpers start_process, wait_for_exit, start_command and process_exists.
 * BuildFixture writes a build by hand. Each test edits its receipt JSON and then calls build(),
 * which writes the receipt to disk and parses it, so edits must come before that call. TestGame
 * runs a real shell script that records what it received in a file next to itself, so tests can
 * compare what reached the child.
 */
#include "vey/depot/launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "vey/depot/install_layout.h"
#include "vey/depot/process.h"
#include "vey/testing/sandbox.h"

namespace vey::depot {
namespace {
namespace fs = std::filesystem;

using testing::Sandbox;

// A build directory written by hand: the files, then a receipt naming them.
struct BuildFixture {
  Sandbox box;
  // Derived from box, which is declared first and so is constructed first.
  fs::path dir = box.path("games/korvo/b1");
  Json receipt = {
      {"slug", "korvo"},
      {"build", "b1"},
      {"platform", "any"},
      {"files", Json::array({{{"path", "bin/game"}, {"executable", true}, {"bytes", 10}, {"sha256", ""}},
                             {{"path", "data/level.txt"}, {"executable", false}, {"bytes", 1}, {"sha256", ""}}})},
      {"launch", {{"exec", "bin/game"}, {"args", Json::array()}, {"cwd", "."}, {"env", Json::object()}}},
  };

  BuildFixture() {
    box.write("games/korvo/b1/bin/game", "#!/bin/sh\nexit 0\n");
    ::chmod((dir / "bin/game").c_str(), 0755);
    box.write("games/korvo/b1/data/level.txt", "1");
    // The empty lib and vendor/lib directories give LD_LIBRARY_PATH entries something to resolve
    // to.
    fs::create_directories(dir / "lib");
    fs::create_directories(dir / "vendor/lib");
  }

  InstalledBuild build() {
    // The receipt is rewritten on every call, so edits to it and to dir made before this call
    // reach the disk.
    box.write("games/korvo/b1/.vey-install.json", pretty_json(receipt) + "\n");
    auto b = installed_build_from(receipt, dir);
    EXPECT_TRUE(b.has_value());
    return *b;
  }
};

TEST(PrepareLaunch, BuildsTheSpecInsideTheBuild) {
  BuildFixture f;
  // {server} is known but not supplied, so it expands to nothing; {build_dir} becomes the
  // directory; "{SERVER}" and "{}" are left as they are; {wallet} comes from the supplied values.
  // The supplied "host" is not used.
  f.receipt["launch"]["args"] = {"--connect={server}", "{build_dir}/data", "{SERVER}", "{}", "--wallet={wallet}"};
  f.receipt["launch"]["cwd"] = "data";
  // Empty LD_LIBRARY_PATH entries are dropped and each remaining entry is resolved inside the
  // build, giving "dir/lib:dir/vendor/lib".
  f.receipt["launch"]["env"] = {{"LD_LIBRARY_PATH", "lib::vendor/lib:"}, {"GAME_MODE", "{server}"}};
  auto spec = prepare_launch(f.build(), {{"wallet", "0xabc"}, {"host", "https://o.example"}});
  ASSERT_TRUE(spec) << spec.error();
  EXPECT_EQ(spec->program, f.dir / "bin/game");
  EXPECT_EQ(spec->cwd, f.dir / "data");
  EXPECT_EQ(spec->args,
            (std::vector<std::string>{"--connect=", (f.dir / "data").string(), "{SERVER}", "{}", "--wallet=0xabc"}));
  EXPECT_EQ(spec->env.at("LD_LIBRARY_PATH"), (f.dir / "lib").string() + ":" + (f.dir / "vendor/lib").string());
  EXPECT_EQ(spec->env.at("GAME_MODE"), "{server}");  // values are taken unchanged
}

TEST(PrepareLaunch, DefaultCwdIsTheBuildDirectory) {
  BuildFixture f;
  // Set before build(), so the receipt is written under the same directory with the slash
  // included.
  f.dir = f.box.root() / "games/korvo/b1/";  // a trailing slash changes nothing
  auto spec = prepare_launch(f.build(), {});
  ASSERT_TRUE(spec) << spec.error();
  EXPECT_EQ(spec->cwd, f.box.root() / "games/korvo/b1");
}

TEST(PrepareLaunch, RefusesWithTheFirstProblem) {
  struct Case {
    std::string name;
    std::function<void(BuildFixture&)> change;
    std::string error;  // "{dir}" stands for the build directory
  };
  // Each case runs on a fresh fixture, so damage never carries over.
  const std::vector<Case> cases = {
      {"exec not listed", [](BuildFixture& f) { f.receipt["launch"]["exec"] = "bin/other"; },
       "bin/other is not one of this build's files"},
      {"exec escapes", [](BuildFixture& f) { f.receipt["launch"]["exec"] = "../b1/bin/game"; },
       "../b1/bin/game is not one of this build's files"},
      {"exec escapes though listed",
       [](BuildFixture& f) {
         // Listing an absolute path among the files does not make it launchable.
         f.receipt["files"].push_back({{"path", "/bin/sh"}, {"executable", true}});
         f.receipt["launch"]["exec"] = "/bin/sh";
       },
       "/bin/sh is not one of this build's files"},
      {"exec missing", [](BuildFixture& f) { fs::remove(f.dir / "bin/game"); },
       "bin/game is missing — verify the install"},
      {"exec is a directory",
       [](BuildFixture& f) {
         // A directory at the exec path is reported as missing.
         fs::remove(f.dir / "bin/game");
         fs::create_directories(f.dir / "bin/game");
       },
       "bin/game is missing — verify the install"},
      {"exec not executable", [](BuildFixture& f) { ::chmod((f.dir / "bin/game").c_str(), 0644); },
       "bin/game is not executable"},
      {"exec links outside",
       [](BuildFixture& f) {
         fs::remove(f.dir / "bin/game");
         // A symlink to a program outside the build is refused by resolving the path, not by
         // checking the file list.
         fs::create_symlink("/bin/sh", f.dir / "bin/game");
       },
       "path bin/game resolves outside the build directory"},
      {"cwd escapes", [](BuildFixture& f) { f.receipt["launch"]["cwd"] = "data/../.."; },
       "depot path escapes the build directory: data/../.."},
      {"cwd links outside",
       [](BuildFixture& f) {
         // up points at the sandbox root, above the build.
         fs::create_directory_symlink(f.box.root(), f.dir / "up");
         f.receipt["launch"]["cwd"] = "up";
       },
       "path up resolves outside the build directory"},
      {"unknown placeholder", [](BuildFixture& f) { f.receipt["launch"]["args"] = {"--to={hosts}"}; },
       "launch arg uses unknown placeholder {hosts}; *, and the fix belongs in the depot"},
      {"PATH",
       [](BuildFixture& f) {
         // PATH, LD_PRELOAD and XDG_DATA_DIRS are refused by name, whatever the value.
         f.receipt["launch"]["env"] = {{"PATH", "/tmp"}};
       },
       "a depot may not set PATH"},
      {"LD_PRELOAD",
       [](BuildFixture& f) {
         f.receipt["launch"]["env"] = {{"LD_PRELOAD", "lib/x.so"}};
       },
       "a depot may not set LD_PRELOAD"},
      {"XDG_DATA_DIRS",
       [](BuildFixture& f) {
         f.receipt["launch"]["env"] = {{"XDG_DATA_DIRS", "x"}};
       },
       "a depot may not set XDG_DATA_DIRS"},
      {"digit first",
       [](BuildFixture& f) {
         // A name must be non-empty, must not start with a digit, and may contain neither "-" nor
         // "=".
         f.receipt["launch"]["env"] = {{"1ABC", "x"}};
       },
       "bad environment variable name 1ABC"},
      {"dash",
       [](BuildFixture& f) {
         f.receipt["launch"]["env"] = {{"A-B", "x"}};
       },
       "bad environment variable name A-B"},
      {"equals sign",
       [](BuildFixture& f) {
         f.receipt["launch"]["env"] = {{"A=B", "x"}};
       },
       "bad environment variable name A=B"},
      {"empty name",
       [](BuildFixture& f) {
         f.receipt["launch"]["env"] = {{"", "x"}};
       },
       "bad environment variable name "},
      {"library path escapes",
       [](BuildFixture& f) {
         // Each LD_LIBRARY_PATH entry is checked like a depot path, and the first bad one is named
         // in the error.
         f.receipt["launch"]["env"] = {{"LD_LIBRARY_PATH", "lib::../x"}};
       },
       "depot path escapes the build directory: ../x"},
      {"library path absolute",
       [](BuildFixture& f) {
         f.receipt["launch"]["env"] = {{"LD_LIBRARY_PATH", "lib:/usr/lib"}};
       },
       "depot paths must be relative files: /usr/lib"},
      {"library path links outside",
       [](BuildFixture& f) {
         fs::create_directory_symlink("/usr/lib", f.dir / "syslib");
         f.receipt["launch"]["env"] = {{"LD_LIBRARY_PATH", "syslib"}};
       },
       "path syslib resolves outside the build directory"},
  };
  for (const Case& c : cases) {
    BuildFixture f;
    c.change(f);
    auto spec = prepare_launch(f.build(), {});
    ASSERT_FALSE(spec) << c.name;
    // "*" skips the middle of a text owned by the placeholder expansion.
    if (auto star = c.error.find('*'); star != std::string::npos) {
      EXPECT_TRUE(spec.error().starts_with(c.error.substr(0, star)) && spec.error().ends_with(c.error.substr(star + 1)))
          << c.name << ": " << spec.error();
    } else {
      EXPECT_EQ(spec.error(), c.error) << c.name;
    }
  }
}

TEST(PrepareLaunch, NoReceiptNoLaunch) {
  BuildFixture f;
  auto build = f.build();
  // The InstalledBuild was obtained while the receipt existed; prepare_launch checks the disk
  // again.
  fs::remove(f.dir / kReceiptName);
  EXPECT_EQ(prepare_launch(build, {}).error(), f.dir.string() + ": no install receipt — refusing to launch");
  // A directory with the receipt's name is refused the same way.
  fs::create_directory(f.dir / kReceiptName);
  EXPECT_EQ(prepare_launch(build, {}).error(), f.dir.string() + ": no install receipt — refusing to launch");
}

// A tiny game: records its arguments, working directory and two variables, then ends as asked.
struct TestGame {
  Sandbox box;
  LaunchSpec spec;

  explicit TestGame(const std::string& ending) {
    // The script prints one argument per line, then its working directory, GAME_MODE and
    // VEY_TEST_INHERITED, into "$0.out", which is run.sh.out; after that the given ending runs.
    box.write("game/run.sh",
              "#!/bin/sh\n"
              "{ printf '%s\\n' \"$@\"; pwd; printf '%s\\n' \"$GAME_MODE\" \"$VEY_TEST_INHERITED\"; } "
              "> \"$0.out\"\n" +
                  ending + "\n");
    ::chmod(box.path("game/run.sh").c_str(), 0755);
    fs::create_directories(box.path("game/data"));
    spec.program = box.path("game/run.sh");
    // "one word" must arrive as a single argument and "--connect=" with its empty value intact.
    spec.args = {"one word", "--connect="};
    spec.cwd = box.path("game/data");
    spec.env = {{"GAME_MODE", "quick"}};
  }
};

TEST(StartProcess, ArgumentsWorkingDirectoryAndEnvironmentReachTheGame) {
  ::setenv("VEY_TEST_INHERITED", "from the launcher", 1);
  TestGame game("exit 7");
  auto pid = start_process(game.spec);
  ASSERT_TRUE(pid) << pid.error();
  auto status = wait_for_exit(*pid);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->code, 7);
  // Arguments, then the working directory, then GAME_MODE, then the inherited value, one per line.
  EXPECT_EQ(game.box.read("game/run.sh.out"),
            "one word\n--connect=\n" + game.box.path("game/data").string() + "\nquick\nfrom the launcher\n");
  EXPECT_FALSE(process_exists(*pid));  // reaped
}

TEST(StartProcess, SignalEndsWithoutExitCode) {
  // The script sends SIGTERM to itself, so it ends by signal rather than by exit.
  TestGame game("kill -TERM $$");
  auto pid = start_process(game.spec);
  ASSERT_TRUE(pid) << pid.error();
  // Checked before waiting, so the child has not been reaped yet.
  EXPECT_TRUE(process_exists(*pid));
  auto status = wait_for_exit(*pid);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, std::nullopt);
  EXPECT_EQ(status->signal, SIGTERM);
}

TEST(StartProcess, FailuresAreTheSystemsWords) {
  TestGame game("exit 0");
  // A missing working directory yields the system's text for ENOENT.
  game.spec.cwd = game.box.path("nowhere");
  EXPECT_EQ(start_process(game.spec).error(), "No such file or directory");
  game.spec.cwd = game.box.root();
  // A directory given as the program yields the system's text for EACCES.
  game.spec.program = game.box.path("game/data");
  EXPECT_EQ(start_process(game.spec).error(), "Permission denied");
  EXPECT_EQ(start_command({"vey-no-such-browser-command"}).error(), "No such file or directory");
}

TEST(ProcessExists, ProbesOnlyRealProcessIds) {
  EXPECT_TRUE(process_exists(::getpid()));
  EXPECT_FALSE(process_exists(0));   // would probe our own process group
  EXPECT_FALSE(process_exists(-1));  // would probe every process
  // Far beyond the range of process ids, so it must not be probed.
  EXPECT_FALSE(process_exists(std::int64_t{1} << 40));
}

}  // namespace
}  // namespace vey::depot
