/*
 * Checks that special files and symbolic links are recreated as what they are, through copy_names
 * in a temporary directory. The tests compare the tree afterwards, so a link that was followed or
 * a FIFO turned into a regular file would show. One test needs root, because it gives a link to
 * another owner.
 */
#include "non_regular_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "modes_test_support.h"
#include "temp_dir.h"

namespace {

class SpecialFiles : public testing::Test {
 protected:
  temp_dir tmp_;
  in_directory here_{tmp_.path()};
};

// The last copy puts a link where the regular file 'old' stands, which covers replacement as well
// as creation.
TEST_F(SpecialFiles, RecreatedFromOperands) {
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  ASSERT_TRUE(make_socket(tmp_ / "sock", 0640));
  ASSERT_EQ(symlink("somewhere", "link"), 0);
  make_file("old", "O", 0644);
  copy_options x = tree_record();
  x.verbose_output = true;
  captured r = run_captured([&] {
    // A mask of 022 takes nothing from 0600 or 0640, so the copies must show exactly the modes of
    // their sources.
    umask(022);
    return copy_names(x, "fifo", "fifo2") && copy_names(x, "sock", "sock2") &&
           copy_names(x, "link", "link2") && copy_names(x, "link", "old");
  });
  EXPECT_EQ(r.status, 0) << r.err;
  // A destination in the way of a recreated link is removed first.
  EXPECT_EQ(r.out,
            "'fifo' -> 'fifo2'\n'sock' -> 'sock2'\n'link' -> 'link2'\nremoved 'old'\n"
            "'link' -> 'old'\n");
  EXPECT_EQ(describe_tree(tmp_.path()),
            (std::vector<std::string>{"fifo fifo 0600", "fifo2 fifo 0600",
                                      "link link -> somewhere", "link2 link -> somewhere",
                                      "old link -> somewhere", "sock socket 0640",
                                      "sock2 socket 0640"}));
}

TEST_F(SpecialFiles, LinkKeepsItsOwnerAndTimes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: giving files away";
  ASSERT_EQ(symlink("somewhere", "link"), 0);
  // lchown, and AT_SYMLINK_NOFOLLOW below, act on the link itself; its target 'somewhere' does not
  // exist, so following it would fail.
  ASSERT_EQ(lchown("link", 65534, 65534), 0);
  struct timespec times[2] = {{1000, 0}, {2000, 500}};
  ASSERT_EQ(utimensat(AT_FDCWD, "link", times, AT_SYMLINK_NOFOLLOW), 0);
  copy_options x = tree_record();
  x.copy_ownership = true;
  x.copy_timestamps = true;
  captured r = run_captured([&] { return copy_names(x, "link", "copy"); });
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st;
  // lstat is needed for the same reason: stat would look for the missing target.
  ASSERT_EQ(lstat("copy", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mtim.tv_sec, 2000);
  // The 500 nanoseconds show that the time is carried over in full and not cut to whole seconds.
  EXPECT_EQ(st.st_mtim.tv_nsec, 500);
}

// Not followed, a link given as its own destination would be removed before
// it could be read, and a link given onto its target would replace the
// target by a link to itself.
TEST_F(SpecialFiles, LinkOntoItselfOrItsTargetIsTheSameFile) {
  ASSERT_EQ(symlink("a", "link"), 0);
  make_file("a", "A", 0644);
  copy_options x = tree_record();
  // Moving and hard linking are tried as well, since each would replace 'a' in its own way;
  // remove_dest_first would even delete it before the link is made.
  copy_options moving = x, linking = x;
  moving.moving = true;
  linking.hard_link = true;
  linking.remove_dest_first = true;
  captured r = run_captured([&] {
    // './link' is another spelling of 'link', so the first check cannot rest on comparing names.
    // All four calls must be refused.
    return !copy_names(x, "link", "./link") && !copy_names(x, "link", "a") &&
           !copy_names(moving, "link", "a") && !copy_names(linking, "link", "a");
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "engine: 'link' and './link' are the same file\n"
            "engine: 'link' and 'a' are the same file\n"
            "engine: 'link' and 'a' are the same file\n"
            "engine: 'link' and 'a' are the same file\n");
  // 'a' must still be a regular file with its contents, and the link must still point to it.
  EXPECT_EQ(describe_tree(tmp_.path()),
            (std::vector<std::string>{"a file 0644 = A", "link link -> a"}));
}

}  // namespace
