/*
 * Runs the same rename cases through the normal function and through the fallback, using a
 * parameterized fixture that builds a small tree for each test. The helpers work relative to the
 * fixture's directory descriptor and turn a result into an errno value, so that cases compare
 * plain numbers. Where the two paths report different errors, the test holds an expected value for
 * each.
 */
#include "rename_at.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "in_child.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

using rename_function = int (*)(int, const char*, int, const char*, unsigned int);

// Both the normal path and the one taken without renameat2.
class RenameAt : public testing::TestWithParam<rename_function> {
 protected:
  // The two files have different contents so that a test can tell which one a name holds after a
  // rename.
  RenameAt() {
    dir_fd_ = open(tmp_.path().c_str(), O_RDONLY | O_DIRECTORY);
    tmp_.write("f", "file");
    tmp_.write("g", "other");
    mkdir((tmp_ / "d").c_str(), 0755);
    mkdir((tmp_ / "e").c_str(), 0755);
    EXPECT_EQ(symlink("nowhere", (tmp_ / "dangling").c_str()), 0);
  }
  ~RenameAt() override { close(dir_fd_); }

  // errno of the rename, or 0.
  int rename(const char* from, const char* to, unsigned int flags) {
    errno = 0;
    int r = GetParam()(dir_fd_, from, dir_fd_, to, flags);
    // errno counts only on failure: a fallback that succeeds after renameat2 failed can leave it
    // set.
    return r == 0 ? 0 : errno;
  }
  bool exists(const char* name) {
    struct stat st;
    // Looks at the entry itself, so a dangling link exists.
    return fstatat(dir_fd_, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
  }

  temp_dir tmp_;
  int dir_fd_;
};

TEST_P(RenameAt, NoReplace) {
  EXPECT_EQ(rename("f", "g", RENAME_NOREPLACE), EEXIST);
  EXPECT_EQ(rename("f", "dangling", RENAME_NOREPLACE), EEXIST) << "a dangling link exists";
  EXPECT_EQ(read_file(tmp_ / "g"), "other");
  EXPECT_EQ(rename("f", "h", RENAME_NOREPLACE), 0);
  EXPECT_EQ(read_file(tmp_ / "h"), "file");
  EXPECT_FALSE(exists("f"));
  // The file that began as "f" now replaces "g", so "g" must hold "file" afterwards.
  EXPECT_EQ(rename("h", "g", 0), 0) << "without the flag the name is replaced";
  EXPECT_EQ(read_file(tmp_ / "g"), "file");
}

TEST_P(RenameAt, Failures) {
  EXPECT_EQ(rename("f", "missing/x", RENAME_NOREPLACE), ENOENT);
  EXPECT_EQ(rename("f", "missing/x", 0), ENOENT);
  EXPECT_EQ(rename("absent", "x", 0), ENOENT);
  // "g" is a regular file, so the path cannot be resolved. In the fallback the no-replace look-up
  // already fails with ENOTDIR, which is passed on.
  EXPECT_EQ(rename("f", "g/x", RENAME_NOREPLACE), ENOTDIR);
  EXPECT_TRUE(exists("f"));
}

TEST_P(RenameAt, TrailingSlashesNeedDirectories) {
  // The kernel answers ENOTDIR for a non-directory wherever a slash trails;
  // the emulation tells the cases apart.
  struct row {
    const char* from;
    const char* to;
    unsigned int flags;
    // Expected errno for each path, 0 for success.
    int native, emulated;
  } rows[] = {
      {"f", "new/", RENAME_NOREPLACE, ENOTDIR, ENOENT},  // file to an absent directory name
      {"f", "new/", 0, ENOTDIR, ENOENT},
      {"f", "d/", 0, ENOTDIR, EISDIR},  // file over a directory
      {"d", "f/", 0, ENOTDIR, ENOTDIR},  // directory over a file
      {"f/", "new", 0, ENOTDIR, ENOTDIR},  // a file named as a directory
      {"d/", "new/", RENAME_NOREPLACE, 0, 0},
      {"new", "e/", 0, 0, 0},  // an empty directory is replaced
  };
  bool native = GetParam() == &rename_at_with_flags;
  // The rows share one tree, so their order matters: the sixth renames "d" to "new" and the
  // seventh moves "new" over the empty "e". That is why "d" is gone at the end and "e" remains.
  for (const row& r : rows)
    EXPECT_EQ(rename(r.from, r.to, r.flags), native ? r.native : r.emulated)
        << r.from << " -> " << r.to;
  EXPECT_TRUE(exists("f"));
  EXPECT_FALSE(exists("d"));
  EXPECT_TRUE(exists("e"));
}

// Mode 0555 keeps search permission, so the fallback's look-up can still find "h" absent; the
// missing write permission then makes the rename itself fail.
TEST_P(RenameAt, ReadOnlyDirectory) {
  ASSERT_EQ(chmod(tmp_.path().c_str(), 0555), 0);
  rename_function rename_fn = GetParam();
  int dir_fd = dir_fd_;
  int status = run_in_child([&] {
    become_nobody();
    int r = rename_fn(dir_fd, "f", dir_fd, "h", RENAME_NOREPLACE);
    return r == -1 && errno == EACCES ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(exists("f"));
}

INSTANTIATE_TEST_SUITE_P(Paths, RenameAt,
                         testing::Values(&rename_at_with_flags, &rename_at_without_renameat2),
                         [](const testing::TestParamInfo<rename_function>& info) {
                           // The index follows the order of the values listed above, so reordering
                           // them would swap the names.
                           return info.index == 0 ? std::string("Native")
                                                  : std::string("Emulated");
                         });

TEST(RenameAtEmulated, OtherFlagsAreUnsupported) {
  temp_dir tmp;
  tmp.write("a");
  tmp.write("b");
  errno = 0;
  // Calls the fallback directly, as a kernel with renameat2 may support the exchange. The flag is
  // refused before any look-up, so the existing "b" does not lead to EEXIST.
  EXPECT_EQ(rename_at_without_renameat2(AT_FDCWD, (tmp / "a").c_str(), AT_FDCWD,
                                        (tmp / "b").c_str(), RENAME_EXCHANGE),
            -1);
  EXPECT_EQ(errno, EOPNOTSUPP);
}

}  // namespace
