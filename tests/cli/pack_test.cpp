// vey-pack against the real dev origin and `vey`: what it packs installs and verifies with the
// digest it printed, and the patch size it predicts is the one players are shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dev_origin_process.h"
#include "vey/core/files.h"
#include "vey/core/json_text.h"
#include "vey/testing/process.h"
#include "vey/testing/sandbox.h"

namespace vey::testing {
namespace {
namespace fs = std::filesystem;

// The line of `text` that starts with `prefix`, without the prefix; empty when there is none.
std::string line_after(const std::string& text, const std::string& prefix) {
  // Walks the text one line at a time. `end` is the next newline, or the end of the text when the
  // last line has none, and `at` jumps just past it. Only the first matching line counts: for
  // "packed …\ndepot digest D\n" and the prefix "depot digest ", the result is "D".
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    // The prefix is only matched at the start of a line, so the same words later in a line are
    // ignored.
    if (line.starts_with(prefix)) return std::string(line.substr(prefix.size()));
    at = end + 1;
  }
  return "";
}

// Each test gets its own sandbox, a site folder inside it and a dev origin serving that folder.
// pack writes its depots into the site, so the origin serves whatever was just packed.
class PackCli : public ::testing::Test {
 protected:
  // A build folder of the title wren, written under the served site at wren/files/{build}.
  fs::path build_folder(const std::string& build, const std::vector<std::pair<std::string, std::string>>& files) {
    // `dir` is the folder that box.write fills through the "site/..." path, because `site` is the
    // sandbox's "site" path.
    const fs::path dir = site / "wren/files" / build;
    for (const auto& [path, content] : files) box.write(("site/wren/files/" + build + "/" + path), content);
    // Every file list must include bin/wren, because the throwing overload of fs::permissions
    // fails when the file is absent. Only exec bits are added, so the file keeps its other modes.
    fs::permissions(dir / "bin/wren", fs::perms::owner_exec | fs::perms::group_exec, fs::perm_options::add);
    return dir;
  }
  // Overwrites the manifest with a single build, so after publishing "2" the origin lists build 2
  // alone. Its depot path is the one pack writes with -o.
  void publish(const std::string& build) {
    box.write("site/manifests/wren.json", pretty_json({{"manifest_version", 1},
                                                       {"name", "Wren"},
                                                       {"slug", "wren"},
                                                       {"builds",
                                                        {{{"depot", "/wren/depot-" + build + ".json"},
                                                          {"kind", "native"},
                                                          {"platform", "any"},
                                                          {"version", build}}}}}));
  }
  ProcessResult pack(const std::string& build, std::vector<std::string> more = {}) {
    // The --root URL is where the origin serves this build's files. The default output is the
    // depot that the manifest will point at.
    std::vector<std::string> args{(site / "wren/files" / build).string(),
                                  "--slug",
                                  "wren",
                                  "--build",
                                  build,
                                  "--root",
                                  origin.base() + "/wren/files/" + build,
                                  "-o",
                                  (site / ("wren/depot-" + build + ".json")).string()};
    // Extra options follow the defaults, so a second "-o" comes after the first one on the command
    // line.
    args.insert(args.end(), more.begin(), more.end());
    return run_process(VEY_PACK_BINARY, {.args = args, .env = isolated_env(box.root()), .input = {}, .cwd = {}});
  }
  ProcessResult vey(std::vector<std::string> args) {
    // Every call goes to the dev origin and installs into the sandbox's games folder. The options
    // are prepended, so the subcommand and its arguments come after them.
    args.insert(args.begin(), {"--host", origin.base(), "--games", box.path("games").string(), "--allow-insecure"});
    return run_process(vey_binary(), {.args = args, .env = isolated_env(box.root()), .input = {}, .cwd = {}});
  }

  Sandbox box;
  fs::path site = box.path("site");
  // `made` exists only so the site folder is created during member initialisation, before `origin`
  // is built. The declaration order of these four members is what makes that happen.
  bool made = fs::create_directories(site);
  DevOriginProcess origin{box, site.string()};
};

TEST_F(PackCli, PackedFolderInstallsAndItsPatchSizeIsWhatPlayersSee) {
  // An empty base means the dev origin never came up, and every later step would fail for that
  // reason alone.
  ASSERT_FALSE(origin.base().empty()) << "the dev origin did not start";
  const std::string shared(300000, 's');
  build_folder(
      "1",
      {{"bin/wren", "#!/bin/sh\necho wren 1\n"}, {"data/shared.pak", shared}, {"data/level-1.txt", "the first level"}});
  auto packed = pack("1");
  ASSERT_EQ(packed.status, 0) << packed.err;
  const std::string digest = line_after(packed.out, "depot digest ");
  ASSERT_EQ(digest.size(), 66u) << packed.out;
  // 293.0 KB is 300000 + 22 + 15 = 300037 bytes, divided by 1024.
  EXPECT_TRUE(packed.out.starts_with("packed 3 files, 293.0 KB — ")) << packed.out;

  // The digest vey computes from the depot file must equal the one pack printed.
  auto digested = vey({"digest", (site / "wren/depot-1.json").string()});
  EXPECT_EQ(digested.out, digest + "\n") << digested.err;

  publish("1");
  auto installed = vey({"install", "wren"});
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  // Installing from the origin reports the same digest, which ties the published depot to the
  // packed one.
  EXPECT_EQ(line_after(installed.out, "depot digest "), digest) << installed.out;
  auto verified = vey({"verify", "wren"});
  EXPECT_EQ(verified.status, 0);
  EXPECT_EQ(verified.out, "wren 1  3 files, every hash matches\n");

  // Build 2 keeps the shared data (twice, under two names), changes the game and adds a level.
  build_folder("2", {{"bin/wren", "#!/bin/sh\necho wren 2\n"},
                     {"data/shared.pak", shared},
                     {"data/shared-copy.pak", shared},
                     {"data/level-1.txt", "the first level"},
                     {"data/level-2.txt", "the second level, longer"}});
  auto against = pack("2", {"--against", (site / "wren/depot-1.json").string()});
  ASSERT_EQ(against.status, 0) << against.err;
  const std::string predicted = line_after(against.out, "against build 1: ");
  // 46 B is the changed launcher (22 bytes) plus the new level (24 bytes). 586.0 KB is 2 × 300000
  // bytes over 1024, the two copies of the shared data.
  EXPECT_EQ(predicted, "46 B to fetch, 586.0 KB reused from builds already on disk (2 files)");

  publish("2");
  auto dry = vey({"update", "wren", "--dry-run"});
  ASSERT_EQ(dry.status, 0) << dry.out << dry.err;
  // The dry-run update prints the same prediction pack made, once in the summary line and once on
  // the build line.
  EXPECT_EQ(dry.out, "Wren — update available: 1 → 2 — " + predicted + "\nbuild 2 — " + predicted + "\n");

  // Against a URL, as a studio would name the depot it published.
  auto by_url = pack("2", {"--against", origin.base() + "/wren/depot-1.json", "-o", box.path("d2.json").string()});
  // The second -o names a file outside the served site. The depot named by URL must give the same
  // prediction as the local path did.
  EXPECT_EQ(line_after(by_url.out, "against build 1: "), predicted) << by_url.err;
}

}  // namespace
}  // namespace vey::testing
