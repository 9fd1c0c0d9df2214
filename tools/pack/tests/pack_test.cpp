// A build folder as vey-pack reads it: what it lists and refuses, the install's rules applied
// before any hashing, and hashes that follow the files' order whatever order the cores take.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <sstream>

#include "hash_files.h"
#include "pack.h"
#include "pack_cli.h"
#include "vey/core/files.h"
#include "vey/depot/depot_digest.h"
#include "vey/testing/sandbox.h"
#include "vey/vault/sha256.h"

namespace vey::pack {
namespace {
namespace fs = std::filesystem;

// Each test gets its own Sandbox; files go under its "game" folder, which is `dir`.
class PackTest : public ::testing::Test {
 protected:
  // Only the owner execute bit is added, which is enough for a file to count as executable.
  fs::path add(const std::string& rel, const std::string& content, bool executable = false) {
    fs::path p = box.write("game/" + rel, content);
    if (executable) fs::permissions(p, fs::perms::owner_exec, fs::perm_options::add);
    return p;
  }
  // A request that passes the install check; each case below changes one field of it.
  PackRequest request(std::string exec = "bin/game") {
    PackRequest r;
    r.slug = "wren";
    r.build = "1";
    r.root = "https://cdn.example/wren/1";
    r.launch.exec = std::move(exec);
    return r;
  }
  testing::Sandbox box;
  fs::path dir = box.path("game");
};

TEST_F(PackTest, ListsRegularFilesSortedWithTheirExecuteBit) {
  add("bin/game", "#!/bin/sh\n", true);
  add("data/b.pak", "bb");
  add("data/a.pak", "a");
  add("Z.txt", "");
  // An empty directory adds no entry.
  fs::create_directories(dir / "empty");
  auto files = list_build(dir);
  ASSERT_TRUE(files) << files.error();
  std::vector<std::string> paths;
  for (const FoundFile& f : *files) paths.push_back(f.path);
  // Byte order puts "Z.txt" first because upper-case letters sort before lower-case ones.
  EXPECT_EQ(paths, (std::vector<std::string>{"Z.txt", "bin/game", "data/a.pak", "data/b.pak"}));
  // Index 1 is bin/game and index 3 is data/b.pak, whose "bb" is 2 bytes.
  EXPECT_TRUE((*files)[1].executable);
  EXPECT_FALSE((*files)[3].executable);
  EXPECT_EQ((*files)[3].bytes, 2u);
  EXPECT_EQ(choose_exec(*files).value_or(""), "bin/game");
}

TEST_F(PackTest, RefusesWhatAnInstallCannotWrite) {
  add("bin/game", "x", true);
  fs::create_symlink("bin/game", dir / "start");
  EXPECT_EQ(list_build(dir).error(),
            "start is a symbolic link — a depot lists regular files only, so pack what it points to");
  fs::remove(dir / "start");
  // A directory link is refused by name as well, without following it out of the sandbox.
  fs::create_directory_symlink("/etc", dir / "etc");
  EXPECT_EQ(list_build(dir).error(),
            "etc is a symbolic link — a depot lists regular files only, so pack what it points to");
  fs::remove(dir / "etc");
  // A named pipe stands for the kinds of file that are neither regular files nor links.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(list_build(dir).error(), "pipe is not a regular file");
  fs::remove(dir / "pipe");
  // The byte 0xff is not valid UTF-8; the message shows it as the replacement character.
  add("bad\xff.txt", "x");
  EXPECT_EQ(list_build(dir).error(), "bad\xef\xbf\xbd.txt: the name is not UTF-8 text");
  EXPECT_EQ(list_build(box.path("missing")).error(), box.path("missing").string() + ": No such file or directory");
}

TEST_F(PackTest, ChoosesTheExecutableOnlyWhenThereIsOne) {
  // Both none and two executables are refused, and the second message lists the candidates.
  EXPECT_EQ(choose_exec({{"a", 1, false}}).error(),
            "no file in the folder is executable: name the one that starts the game with --exec");
  EXPECT_EQ(choose_exec({{"a", 1, true}, {"b", 1, true}}).error(),
            "the folder has 2 executable files (a, b): name the one that starts the game with --exec");
}

// The folder is held to the depot's own rules and words before a byte is hashed.
TEST_F(PackTest, ChecksTheFolderAsAnInstallChecksItsDepot) {
  const std::vector<FoundFile> game{{"bin/game", 10, true}};
  struct Case {
    std::vector<FoundFile> extra;
    PackRequest request;
    std::string error;
  };
  PackRequest bad_slug = request(), bad_exec = request("bin/gmae"), bad_arg = request(), bad_cwd = request(),
              plain = request();
  bad_slug.slug = "studio/wren";
  bad_arg.launch.args = {"--connect={server}", "{wallets}"};
  bad_cwd.launch.cwd = "../elsewhere";
  PackRequest ftp = request();
  ftp.root = "ftp://cdn.example/";
  // Each case breaks one rule: a backslash, two paths differing only in letter case, an oversized
  // file, a 1025-character path, a slug that makes the build path nest, a misspelt exec, an
  // unknown placeholder, a cwd leaving the build, and a non-https root.
  const std::array cases{
      Case{{{"a\\b.txt", 1, false}}, plain, "bad depot path (NUL or backslash): a\\b.txt"},
      Case{{{"Data/A.bin", 1, false}, {"data/a.bin", 1, false}}, plain, "depot lists data/a.bin twice"},
      Case{{{"big.pak", 8589934593, false}}, plain, "big.pak: bad size 8589934593"},
      Case{{{std::string(1025, 'x'), 1, false}}, plain, "bad depot path: " + std::string(1025, 'x')},
      Case{{}, bad_slug, "bad depot path: studio/wren/1"},
      Case{{}, bad_exec, "launch exec bin/gmae is not one of the depot's files"},
      Case{{},
           bad_arg,
           "launch arg uses unknown placeholder {wallets}; this launcher fills {server}, {wallet}, {build_dir}, "
           "{host}, {servers} — probably wallet, and the fix belongs in the depot"},
      Case{{}, bad_cwd, "depot path escapes the build directory: ../elsewhere"},
      Case{{}, ftp, "depot root must be https, got ftp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::vector<FoundFile> files = game;
    // Every case keeps bin/game, so the exec always resolves and only the altered part can fail.
    files.insert(files.end(), c.extra.begin(), c.extra.end());
    auto checked = check_as_install(c.request, files);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), c.error);
  }
  EXPECT_TRUE(check_as_install(plain, game));
  EXPECT_EQ(check_as_install(plain, {}).error(), "depot lists no files");

  // One entry past kMaxDepotFiles, the first made the executable, so only the count can fail.
  std::vector<FoundFile> crowd(depot::kMaxDepotFiles + 1);
  for (std::size_t i = 0; i < crowd.size(); ++i) crowd[i] = {"f" + std::to_string(i), 0, false};
  crowd[0] = game[0];
  EXPECT_EQ(check_as_install(plain, crowd).error(), "depot lists 200001 files (cap 200000)");
}

TEST_F(PackTest, HashesFollowTheFilesOrder) {
  std::vector<FoundFile> files;
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    // Sizes spread from 0 to under 70000 bytes (i = 8 gives 79784 % 70000 = 9784), so workers
    // finish out of order.
    const std::string content(static_cast<std::size_t>(i * 9973 % 70000), static_cast<char>('a' + i % 26));
    const std::string rel = "f" + std::to_string(i);
    add(rel, content);
    files.push_back({rel, content.size(), false});
    expected.push_back(vault::sha256_hex(content));
  }
  HashCounts counts;
  // Three workers, yet the hashes must come back in the files' order.
  auto hashes = hash_files(dir, files, 3, counts);
  ASSERT_TRUE(hashes) << hashes.error();
  EXPECT_EQ(*hashes, expected);
  EXPECT_EQ(counts.files.load(), files.size());

  // A file that grew after it was listed would give a document whose size and hash disagree.
  files[7].bytes += 1;
  EXPECT_EQ(hash_files(dir, files, 2, counts).error(), "f7 changed while it was packed");
  files[7].bytes -= 1;
  files.push_back({"gone", 1, false});
  EXPECT_EQ(hash_files(dir, files, 2, counts).error(), "gone: No such file or directory");
}

// A whole run: the written document parses as a depot, the digest printed is its digest, and the
// document written into the folder itself is not listed in it.
TEST_F(PackTest, WritesTheDocumentAndItsDigest) {
  add("bin/game", "#!/bin/sh\necho hi\n", true);
  add("data/a.pak", std::string(3000, 'a'));
  std::ostringstream out, err;
  const std::string written = (dir / "depot.json").string();
  // -o points into the folder itself, and the http loopback root brings out the insecure-root
  // note.
  int status = run_pack({dir.string(), "--slug", "wren", "--build", "1", "--root", "http://127.0.0.1:1/wren/1", "--arg",
                         "{server}", "--env", "MODE=dev", "-o", written},
                        out, err, false);
  ASSERT_EQ(status, 0) << err.str();
  auto doc = parse_json(read_file(written).value());
  ASSERT_TRUE(doc);
  auto d = depot::parse_depot(*doc, true);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->files.size(), 2u);
  EXPECT_EQ(d->launch.exec, "bin/game");
  EXPECT_EQ(d->launch.args, std::vector<std::string>{"{server}"});
  EXPECT_EQ(d->launch.env.at("MODE"), "dev");
  // 18 plus 3000 bytes, 3018 in all, print as 2.9 KB; the digest printed must equal that of the
  // written document.
  EXPECT_EQ(out.str(), "packed 2 files, 2.9 KB — " + written + "\ndepot digest " + *depot::depot_digest(*doc) +
                           "\nnote: the root is not https; players install from it only with --allow-insecure (a "
                           "local test server)\n");

  std::ostringstream out2, err2;
  // Omitting --build exits 2 and prints the message followed by the usage text.
  EXPECT_EQ(run_pack({dir.string(), "--slug", "wren", "--root", "https://x/"}, out2, err2, false), 2);
  EXPECT_TRUE(err2.str().starts_with("vey-pack: --build is required\nusage: vey-pack DIR")) << err2.str();
}

}  // namespace
}  // namespace vey::pack
