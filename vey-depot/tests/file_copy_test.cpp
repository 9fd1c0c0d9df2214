/*
 * Checks copy_contents and copy_and_hash on open descriptors, then checks that on an XFS volume
 * with reflink a copy is a clone. The clone must share extents with its source yet keep its
 * content when the source is overwritten. This holds for a direct copy and for a file
 * install_build reuses from an earlier build. copy_between and has_shared_extent wrap the raw
 * system calls. XfsClone formats and mounts a loop image in SetUp, unmounts it in TearDown, and
 * skips when tools or permissions are missing.
 */
#include "vey/depot/file_copy.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vey/core/files.h"
#include "vey/depot/install.h"
#include "vey/testing/process.h"
#include "vey/testing/sandbox.h"
#include "vey/vault/sha256.h"

namespace vey::depot {
namespace {
namespace fs = std::filesystem;

// Fills the buffer with bytes derived from each index, so the content varies and a copy can be
// compared byte for byte.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 2654435761u) >> 11);
  return s;
}

// Copies `src` to a new `dst` and says how.
Result<CopyMethod> copy_between(const fs::path& src, const fs::path& dst) {
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  // O_EXCL requires `dst` not to exist yet, so every call uses a fresh name.
  int out = ::open(dst.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  auto how = copy_contents(in, out);
  ::close(in);
  ::close(out);
  return how;
}

// True when some extent of the file is shared with another file (a clone).
bool has_shared_extent(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  // The buffer holds the fiemap header plus room for 32 extents, zeroed so that fm_start is 0 and
  // the whole file is mapped.
  alignas(fiemap) char buffer[sizeof(fiemap) + 32 * sizeof(fiemap_extent)] = {};
  auto* map = reinterpret_cast<fiemap*>(buffer);
  map->fm_length = FIEMAP_MAX_OFFSET;
  // FIEMAP_FLAG_SYNC flushes dirty data first, so freshly written extents are mapped before they
  // are inspected.
  map->fm_flags = FIEMAP_FLAG_SYNC;
  map->fm_extent_count = 32;
  bool shared = false;
  // If the ioctl fails, the result stays false. Only the first 32 extents returned are checked.
  if (::ioctl(fd, FS_IOC_FIEMAP, map) == 0) {
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i)
      shared |= (map->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED) != 0;
  }
  ::close(fd);
  return shared;
}

void expect_independent_copy(const fs::path& src, const fs::path& dst, const std::string& content) {
  EXPECT_EQ(read_file(dst).value_or(""), content);
  // Opening with in|out overwrites the source's first bytes in place without truncating it. The
  // destination must still hold the old content, which for a clone shows the sharing was broken on
  // write.
  std::ofstream(src, std::ios::binary | std::ios::in | std::ios::out) << "overwritten";
  EXPECT_EQ(read_file(dst).value_or(""), content);
}

TEST(CopyContents, CopiesOnAnOrdinaryFileSystem) {
  testing::Sandbox box;
  // 3 << 20 is 3 MiB.
  const std::string content = pattern(3 << 20);
  box.write("src.bin", content);
  auto how = copy_between(box.path("src.bin"), box.path("dst.bin"));
  ASSERT_TRUE(how) << how.error();
  expect_independent_copy(box.path("src.bin"), box.path("dst.bin"), content);

  // An empty source must also copy, giving a zero-byte file.
  box.write("empty", "");
  ASSERT_TRUE(copy_between(box.path("empty"), box.path("empty-copy")));
  EXPECT_EQ(fs::file_size(box.path("empty-copy")), 0u);
}

// One read of the source both copies and hashes it, small files inline and large ones with the
// hashing on a second thread.
TEST(CopyAndHash, CopiesAndHashesInOnePass) {
  testing::Sandbox box;
  // Sizes are 0, 100, 4 MiB + 1 and 9 MiB + 7, so the larger two end just past a MiB boundary.
  for (std::size_t size : {std::size_t{0}, std::size_t{100}, (std::size_t{4} << 20) + 1, (std::size_t{9} << 20) + 7}) {
    SCOPED_TRACE(size);
    const std::string content = pattern(size);
    const fs::path src = box.write("src-" + std::to_string(size), content);
    const fs::path dst = box.path("dst-" + std::to_string(size));
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(dst.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    auto copied = copy_and_hash(in, out);
    ::close(in);
    ::close(out);
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(copied->sha256, vault::sha256_hex(content));
    EXPECT_EQ(read_file(dst).value_or("?"), content);
  }
}

// A small XFS image with reflink, mounted on a loop device. Skips where mounting is not allowed.
class XfsClone : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path image = box.path("xfs.img");
    fs::create_directories(mnt);
    { std::ofstream(image).close(); }
    // resize_file makes a 320 MiB image without writing its blocks.
    fs::resize_file(image, 320u << 20);
    auto mkfs = run({"/usr/sbin/mkfs.xfs", "-q", "-m", "reflink=1", image.string()});
    if (mkfs.status != 0) GTEST_SKIP() << "mkfs.xfs is not available: " << mkfs.err;
    auto mount = run({"/usr/bin/mount", "-o", "loop", image.string(), mnt.string()});
    if (mount.status != 0) GTEST_SKIP() << "cannot mount a loop device here: " << mount.err;
    // This is set only after the mount succeeds, so TearDown unmounts only what SetUp mounted.
    mounted = true;
  }
  void TearDown() override {
    if (mounted) run({"/usr/bin/umount", mnt.string()});
  }
  // A tool that cannot even start (a minimal system without mount or mkfs.xfs) is one more
  // reason to skip, not a failure.
  testing::ProcessResult run(std::vector<std::string> argv) {
    testing::ProcessOptions options;
    const std::string program = argv.front();
    options.args.assign(argv.begin() + 1, argv.end());
    // A fixed PATH lets mount and mkfs.xfs find their helper programs.
    options.env = {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}};
    try {
      return testing::run_process(program, options);
    } catch (const std::exception& e) {
      testing::ProcessResult failed;
      // The exception's text becomes `err`, so it shows up in the skip message.
      failed.err = e.what();
      return failed;
    }
  }

  testing::Sandbox box;
  // Initialised from `box`, which is declared first and so exists by then.
  fs::path mnt = box.path("mnt");
  bool mounted = false;
};

TEST_F(XfsClone, ClonesAndTheCloneIsIndependent) {
  const std::string content = pattern(3 << 20);
  const fs::path src = mnt / "src.bin";
  { std::ofstream(src, std::ios::binary) << content; }
  auto how = copy_between(src, mnt / "dst.bin");
  ASSERT_TRUE(how) << how.error();
  // On XFS with reflink, copy_contents must report a clone, and the destination must share
  // extents.
  EXPECT_EQ(*how, CopyMethod::clone);
  EXPECT_TRUE(has_shared_extent(mnt / "dst.bin"));
  expect_independent_copy(src, mnt / "dst.bin", content);
}

TEST_F(XfsClone, InstallClonesReusedFiles) {
  const std::string big = pattern(2 << 20);
  box.write("mirror/1/bin/game", "#!/bin/sh\n");
  box.write("mirror/1/data/big.pak", big);
  box.write("mirror/2/bin/game", "#!/bin/sh\necho 2\n");
  auto depot = [&](const std::string& build, const std::string& game) {
    Json doc = {
        {"slug", "korvo"},
        {"build", build},
        {"root", "file://" + box.path("mirror/" + build).string()},
        {"files",
         {{{"path", "bin/game"}, {"sha256", vault::sha256_hex(game)}, {"bytes", game.size()}, {"executable", true}},
          {{"path", "data/big.pak"}, {"sha256", vault::sha256_hex(big)}, {"bytes", big.size()}}}},
        {"launch", {{"exec", "bin/game"}}}};
    return *parse_depot(doc, true);
  };
  net::OriginClient client(Environment::fixed({}));
  const fs::path games = mnt / "games";
  // The games directory is on the XFS mount, so both builds live on one reflink file system.
  ASSERT_TRUE(install_build(depot("1", "#!/bin/sh\n"), games, client, {}));
  ::chmod((games / "korvo/1/data/big.pak").c_str(), 0640);
  Depot d2 = depot("2", "#!/bin/sh\necho 2\n");
  auto plan = plan_reuse(d2, games);
  // Only data/big.pak is the same in both builds, because bin/game differs, so exactly one file is
  // reused.
  ASSERT_EQ(plan.reused_files, 1u);
  auto dir = install_build(d2, games, client, plan);
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_TRUE(has_shared_extent(*dir / "data/big.pak"));
  // The clone keeps the reused file's 0640 mode.
  EXPECT_EQ(fs::status(*dir / "data/big.pak").permissions(), fs::perms(0640));
  expect_independent_copy(games / "korvo/1/data/big.pak", *dir / "data/big.pak", big);
}

}  // namespace
}  // namespace vey::depot
