// Installing where the file system has no room for the old and the new
// file at once: a replacement that fits once the old file is gone still
// succeeds; a file that does not fit at all fails without leaving anything
// partial, and the old file stays.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "test_mounts.h"
#include "concurrent_runs.h"
#include "directory_entries.h"
#include "install_cli_support.h"

namespace {

constexpr size_t mib = 1 << 20;

class InstallSafetySpace : public testing::Test {
 protected:
  // A tmpfs of 16 MiB with OPTIONS; false (with the reason) when this
  // machine cannot give one.
  bool mount_small(const std::string& options = "") {
    if (geteuid() != 0) {
      why_not = "needs root to mount a small file system";
      return false;
    }
    fs = std::make_unique<scratch_fs>("tmpfs", "size=16m" + options);
    why_not = fs->why_not();
    return fs->mounted();
  }
  run_result install(const std::string& source, const std::string& dest) {
    return run_install({"-m", "644", source, *fs / dest});
  }

  temp_dir sources;
  std::unique_ptr<scratch_fs> fs;
  std::string why_not;
};

TEST_F(InstallSafetySpace, AReplacementThatFitsOnlyWithoutTheOldFile) {
  if (!mount_small()) GTEST_SKIP() << why_not;
  const std::string new_content = numbered_content(1, 10 * mib);
  const std::string src = sources.write("src", new_content);
  {
    int fd = open((*fs / "dst").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    std::string old_content = numbered_content(2, 10 * mib);
    ASSERT_EQ(write(fd, old_content.data(), old_content.size()), ssize_t(old_content.size()));
    close(fd);
  }
  run_result r = install(src, "dst");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(directory_entries(fs->path()), std::vector<std::string>{"dst"});
  EXPECT_TRUE(read_file(*fs / "dst") == new_content) << "the destination is not the new file";
}

TEST_F(InstallSafetySpace, AFileThatDoesNotFitLeavesNothingPartial) {
  if (!mount_small()) GTEST_SKIP() << why_not;
  const std::string src = sources.write("src", numbered_content(1, 20 * mib));
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over an existing file" : "a new file");
    const std::string old_content = "old content\n";
    unlink((*fs / "dst").c_str());
    if (existing) {
      int fd = open((*fs / "dst").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0640);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, old_content.data(), old_content.size()), ssize_t(old_content.size()));
      close(fd);
    }
    run_result r = install(src, "dst");
    EXPECT_EQ(r.status, 1) << r.err;
    std::vector<std::string> entries = directory_entries(fs->path());
    if (!existing) {
      EXPECT_EQ(entries, std::vector<std::string>{}) << "a partial file is left";
      continue;
    }
    EXPECT_EQ(entries, std::vector<std::string>{"dst"});
    ASSERT_TRUE(exists(*fs / "dst")) << "the old file is gone";
    EXPECT_TRUE(read_file(*fs / "dst") == old_content) << "the old file is not intact";
    EXPECT_EQ(mode_of(*fs / "dst"), 0640u);
  }
}

TEST_F(InstallSafetySpace, ASparseSourceLeavesTheOldFileInPlace) {
  // 12 MiB long, 64 KiB of data: a copy that keeps the holes fits beside
  // the old 10 MiB file, so the old file must not go first, and a strip
  // that fails brings it back.
  if (!mount_small()) GTEST_SKIP() << why_not;
  const std::string src = sources / "src";
  {
    int fd = open(src.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    std::string data = numbered_content(1, 64 * 1024);
    ASSERT_EQ(pwrite(fd, data.data(), data.size(), 4 * mib), ssize_t(data.size()));
    ASSERT_EQ(ftruncate(fd, 12 * mib), 0);
    close(fd);
  }
  if (status_of(src).st_blocks * 512 > off_t{1 * mib})
    GTEST_SKIP() << "the temporary directory keeps no holes";
  const std::string old_content = numbered_content(2, 10 * mib);
  int fd = open((*fs / "dst").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0640);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, old_content.data(), old_content.size()), ssize_t(old_content.size()));
  close(fd);
  const std::string strip = sources.write("strip.sh", "#!/bin/sh\nexit 1\n");
  ASSERT_EQ(chmod(strip.c_str(), 0755), 0);

  run_result r = run_install({"-s", "--strip-program=" + strip, "-m", "644", src, *fs / "dst"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(directory_entries(fs->path()), std::vector<std::string>{"dst"});
  ASSERT_TRUE(exists(*fs / "dst")) << "the old file went first";
  EXPECT_TRUE(read_file(*fs / "dst") == old_content) << "the old file is not intact";
  EXPECT_EQ(mode_of(*fs / "dst"), 0640u);
}

TEST_F(InstallSafetySpace, AReplacementWithNoFreeInode) {
  if (!mount_small(",nr_inodes=16")) GTEST_SKIP() << why_not;
  const std::string src = sources.write("src", "new content\n");
  int fd = open((*fs / "dst").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  close(fd);
  // Every inode left taken.
  int fillers = 0;
  for (; fillers < 1000; fillers++) {
    int f = open((*fs / ("f" + std::to_string(fillers))).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (f < 0) break;
    close(f);
  }
  ASSERT_EQ(errno, ENOSPC) << "the file system did not run out of inodes";
  run_result r = install(src, "dst");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(*fs / "dst"), "new content\n");
  EXPECT_EQ(directory_entries(fs->path()).size(), size_t(fillers) + 1);
}

}  // namespace
