// Installing where the file system has no room for the old and the new
// file at once: a replacement that fits once the old file is gone still
// succeeds; a file that does not fit at all fails without leaving anything
// partial, and the old file stays.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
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
    // OPTIONS is appended as it stands, so a non-empty value must begin with a comma:
    // ",nr_inodes=16" gives "size=16m,nr_inodes=16".
    fs = std::make_unique<scratch_fs>("tmpfs", "size=16m" + options);
    why_not = fs->why_not();
    return fs->mounted();
  }
  run_result install(const std::string& source, const std::string& dest) {
    return run_install({"-m", "644", source, *fs / dest});
  }

  // An image of a file system whose files can share blocks (XFS, else
  // btrfs); false (with the reason) when this machine cannot give one.
  bool mount_with_reflinks() {
    if (geteuid() != 0) {
      why_not = "needs root to mount a file system image";
      return false;
    }
    for (const char* type : {"xfs", "btrfs"}) {
      fs = std::make_unique<scratch_fs>(type);
      if (fs->mounted()) return true;
      why_not += (why_not.empty() ? "" : "; ") + fs->why_not();
    }
    return false;
  }

  temp_dir sources;
  std::unique_ptr<scratch_fs> fs;
  std::string why_not;
};

TEST_F(InstallSafetySpace, AReplacementThatFitsOnlyWithoutTheOldFile) {
  if (!mount_small()) GTEST_SKIP() << why_not;
  // The old and new files take 10 MiB each: either fits in 16 MiB, but the 20 MiB of both do not.
  const std::string new_content = numbered_content(1, 10 * mib);
  const std::string src = sources.write("src", new_content);
  {
    int fd = open((*fs / "dst").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    std::string old_content = numbered_content(2, 10 * mib);
    ASSERT_EQ(write(fd, old_content.data(), old_content.size()), ssize_t(old_content.size()));
    // Closed before install runs: an open descriptor would keep the blocks of a removed file in
    // use, and the new file would still not fit.
    close(fd);
  }
  run_result r = install(src, "dst");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(directory_entries(fs->path()), std::vector<std::string>{"dst"});
  // Compared inside EXPECT_TRUE so that a failure does not print 10 MiB of content.
  EXPECT_TRUE(read_file(*fs / "dst") == new_content) << "the destination is not the new file";
}

TEST_F(InstallSafetySpace, AFileThatDoesNotFitLeavesNothingPartial) {
  if (!mount_small()) GTEST_SKIP() << why_not;
  // 20 MiB exceeds the whole file system, so giving up the 12 bytes of the old file cannot make
  // room.
  const std::string src = sources.write("src", numbered_content(1, 20 * mib));
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over an existing file" : "a new file");
    const std::string old_content = "old content\n";
    // Clears whatever the previous round left, since O_EXCL below fails on an existing name; in
    // the first round there is nothing to remove and the error is ignored.
    unlink((*fs / "dst").c_str());
    if (existing) {
      // Mode 0640 differs from the 644 passed to install, so the mode check below also notices a
      // changed old file.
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
  // Created before the fillers, so that the destination holds one of the 16 inodes.
  int fd = open((*fs / "dst").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  close(fd);
  // Every inode left taken.
  int fillers = 0;
  // The bound ends the loop if the inode limit has no effect. A failed open breaks before the
  // increment, so fillers counts exactly the files made.
  for (; fillers < 1000; fillers++) {
    int f = open((*fs / ("f" + std::to_string(fillers))).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (f < 0) break;
    close(f);
  }
  // Reads the errno of the open that ended the loop, so no other call may come between.
  ASSERT_EQ(errno, ENOSPC) << "the file system did not run out of inodes";
  // No second file can be created beside dst now; success requires reusing or first freeing an
  // inode.
  run_result r = install(src, "dst");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(*fs / "dst"), "new content\n");
  // The fillers plus dst: 14 fillers, for example, must give 15 entries, with none lost and no
  // temporary file added.
  EXPECT_EQ(directory_entries(fs->path()).size(), size_t(fillers) + 1);
}

// Where the old file shares its blocks with another file (a clone), removing
// it frees nothing: a copy that fits only in the room the old file seems to
// hold fails with the old file in place. Where the blocks are its own, it is
// removed first and the copy fits.
TEST_F(InstallSafetySpace, BlocksSharedWithAnotherFileAreNotRoomForTheCopy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system image";
  const size_t size = 48 * mib;
  const std::string new_content = numbered_content(1, size);
  const std::string src = sources.write("src", new_content);
  const std::string old_content = numbered_content(2, size);
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "blocks shared with a clone" : "blocks of its own");
    if (!mount_with_reflinks()) GTEST_SKIP() << why_not;
    const std::string original = *fs / "original", dst = *fs / "dst";
    {
      int fd = open(original.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, old_content.data(), size), ssize_t(size));
      int clone = open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      ASSERT_GE(clone, 0);
      if (shared) {
        if (ioctl(clone, FICLONE, fd) != 0) GTEST_SKIP() << "no clones here: " << strerror(errno);
      } else {
        ASSERT_EQ(write(clone, old_content.data(), size), ssize_t(size));
      }
      ASSERT_EQ(fsync(fd) | fsync(clone) | close(fd) | close(clone), 0);
    }
    // A third of the new file's room is left.
    {
      struct statvfs vfs;
      ASSERT_EQ(statvfs(fs->path().c_str(), &vfs), 0);
      unsigned long long free_bytes = static_cast<unsigned long long>(vfs.f_bfree) * vfs.f_frsize;
      ASSERT_GT(free_bytes, size / 3 + mib);
      int fd = open((*fs / "filler").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(fallocate(fd, 0, 0, static_cast<off_t>(free_bytes - size / 3)), 0)
          << strerror(errno);
      ASSERT_EQ(fsync(fd) | close(fd), 0);
    }
    run_result r = install(src, "dst");
    std::vector<std::string> expected = {"dst", "filler", "original"};
    EXPECT_EQ(directory_entries(fs->path()), expected);
    if (shared) {
      EXPECT_EQ(r.status, 1) << "the copy cannot fit";
      ASSERT_TRUE(exists(dst)) << "the old file is gone";
      EXPECT_TRUE(read_file(dst) == old_content) << "the old file is not whole";
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(read_file(dst) == new_content) << "the destination is not the new file";
    }
    EXPECT_TRUE(read_file(original) == old_content);
  }
}

}  // namespace
