/*
 * Checks the making of links at two levels. The fixture calls the hard link functions directly
 * with hand-made jobs, while the LinkModes tests go through copy_names with the hard_link,
 * symbolic_link or keep_hard_links option set. Engine work runs in a child through run_captured,
 * and the parent then compares messages, listings and inode numbers, an equal inode being the
 * proof that two names are one file.
 */
#include "link_modes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hard_link.h"
#include "modes_test_support.h"
#include "temp_dir.h"

namespace {

// Does not follow links, so a symbolic link and its target give different numbers; 0 stands for an
// entry that cannot be examined.
ino_t inode_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class HardLinkDestination : public testing::Test {
 protected:
  // Relative names land in the temporary directory because here_ is constructed before SetUp runs.
  void SetUp() override {
    make_file(tmp_ / "a", "A", 0644);
    mkdir("dir", 0755);
    make_file("dir/x", "X", 0644);
    x_ = tree_record();
  }
  // A job for SRC onto DST_NAME, which is DST_RELNAME relative to DIR.
  copy_job job(const char* src, const char* dst_name, int dir = AT_FDCWD,
               const char* dst_relname = nullptr) const {
    copy_job j;
    j.src_name = src;
    j.dst_name = dst_name;
    j.dst_dirfd = dir;
    j.dst_relname = dst_relname != nullptr ? dst_relname : dst_name;
    // The job points at x_ instead of holding a copy, so an option must be set on x_ before the
    // run that should see it.
    j.x = &x_;
    return j;
  }
  // The order of these members matters: here_ takes its path from tmp_ and, being declared later,
  // is destroyed before it.
  temp_dir tmp_;
  in_directory here_{tmp_.path()};
  copy_options x_;
};

TEST_F(HardLinkDestination, NewExistingAndReplaced) {
  x_.verbose_output = true;
  captured r = run_captured([&] { return link_to_source(job("a", "b"), false, false); });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "") << "nothing was replaced";
  EXPECT_EQ(inode_of("b"), inode_of("a"));

  // Without REPLACE an existing destination is an error and keeps its content; the same job with
  // REPLACE then succeeds and announces the removal.
  make_file("c", "C", 0644);
  r = run_captured([&] { return link_to_source(job("a", "c"), false, false); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "engine: cannot create hard link 'c' to 'a': File exists\n");
  EXPECT_EQ(read_file("c"), "C");

  r = run_captured([&] { return link_to_source(job("a", "c"), true, false); });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "removed 'c'\n");
  EXPECT_EQ(inode_of("c"), inode_of("a"));
}

TEST_F(HardLinkDestination, EarlierCopyShownBesideTheDestination) {
  // The earlier copy is named relative to the destination's directory, and
  // shown with the destination's leading part.
  captured r = run_captured([&] {
    int dir = open("dir", O_PATH | O_DIRECTORY);
    // 'missing' is looked up from the descriptor for 'dir', where no such entry exists, which
    // provokes the failure.
    return link_to_earlier_copy(job("x", "dir/y", dir, "y"), "missing");
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "engine: cannot create hard link 'dir/y' to 'dir/missing': No such file or "
            "directory\n");
}

TEST_F(HardLinkDestination, FollowingASymbolicSource) {
  ASSERT_EQ(symlink("a", "l"), 0);
  captured r = run_captured([&] {
    // With FOLLOW the new name belongs to the file 'a'; without it the symbolic link itself gets a
    // second name.
    return link_to_source(job("l", "followed"), false, true) &&
           link_to_source(job("l", "itself"), false, false);
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(inode_of("followed"), inode_of("a"));
  EXPECT_EQ(inode_of("itself"), inode_of("l"));
}

TEST(LinkModes, HardLinkModeTree) {
  temp_dir tmp;
  make_sample_tree(tmp.path());
  copy_options x = tree_record();
  x.descend_directories = true;
  x.hard_link = true;
  std::string src = tmp / "d", dst = tmp / "copy";
  captured r = run_captured([&] {
    umask(022);
    return copy_names(x, src, dst);
  });
  EXPECT_EQ(r.status, 0) << r.err;
  // Directories are made (under the umask); everything else is the
  // source's own file.
  EXPECT_EQ(describe_tree(dst), with_line(describe_tree(src), "open ", "open dir 0755"));
  // Covers a regular file, a symbolic link, a FIFO and a file further down the tree.
  for (const char* name : {"a", "l", "fifo", "sub/ro/c"})
    EXPECT_EQ(inode_of(dst + "/" + name), inode_of(src + "/" + name)) << name;
  // Directories are made anew instead of being linked, so the inode must differ.
  EXPECT_NE(inode_of(dst + "/sub"), inode_of(src + "/sub"));
}

TEST(LinkModes, HardLinkModeFollowsOperandsAsTold) {
  temp_dir tmp;
  make_file(tmp / "a", "A", 0644);
  ASSERT_EQ(symlink("a", (tmp / "l").c_str()), 0);
  in_directory here(tmp.path());
  copy_options x = tree_record();
  x.hard_link = true;
  captured r = run_captured([&] {
    copy_options follow = x;
    follow.follow_links = follow_operands;
    // The first call uses the record as it stands and links the symbolic link itself; the second
    // follows the operand to 'a'.
    return copy_names(x, "l", "plain") && copy_names(follow, "l", "followed");
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(inode_of("plain"), inode_of("l"));
  EXPECT_EQ(inode_of("followed"), inode_of("a"));
}

TEST(LinkModes, SymbolicLinkMode) {
  temp_dir tmp;
  make_sample_tree(tmp.path());
  copy_options x = tree_record();
  x.descend_directories = true;
  x.symbolic_link = true;
  std::string src = tmp / "d", dst = tmp / "copy";
  captured r = run_captured([&] { return copy_names(x, src, dst); });
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = describe_tree(dst);
  // The source name must be absolute here, because the links lie outside the current directory,
  // where a relative target is refused.
  EXPECT_EQ(lines[0], "a link -> " + src + "/a");
  EXPECT_EQ(lines.back(), "sub/ro/c link -> " + src + "/sub/ro/c");
  // Directories are made as directories, so the copy lists as many entries as the source.
  EXPECT_EQ(lines.size(), describe_tree(src).size());
}

TEST(LinkModes, RelativeSymbolicLinksOnlyInTheCurrentDirectory) {
  temp_dir tmp;
  make_file(tmp / "a", "A", 0644);
  mkdir((tmp / "sub").c_str(), 0755);
  make_file(tmp / "b", "old", 0644);
  in_directory here(tmp.path());
  copy_options x = tree_record();
  x.symbolic_link = true;
  captured r = run_captured([&] {
    // Status 0 stands for one success followed by two refusals; && stops at the first call that
    // behaves otherwise.
    return copy_names(x, "a", "./here") && !copy_names(x, "a", "sub/there") &&
           !copy_names(x, "a", "b");
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "engine: 'sub/there': can make relative symbolic links only in current "
            "directory\n"
            "engine: cannot create symbolic link 'b' to 'a': File exists\n");
  EXPECT_EQ(describe_tree(tmp.path()),
            (std::vector<std::string>{"a file 0644 = A", "b file 0644 = old",
                                      "here link -> a", "sub dir 0755"}));
  // Replacing is allowed with remove_dest_on_open_failure.
  x.remove_dest_on_open_failure = true;
  r = run_captured([&] { return copy_names(x, "a", "b"); });
  EXPECT_EQ(r.status, 0) << r.err;
  // The listing is sorted, so 'b' comes second, after 'a'.
  EXPECT_EQ(describe_tree(tmp.path())[1], "b link -> a");
}

TEST(LinkModes, KeptHardLinks) {
  temp_dir tmp;
  mkdir((tmp / "d").c_str(), 0755);
  make_file(tmp / "d/x", "X", 0644);
  ASSERT_EQ(link((tmp / "d/x").c_str(), (tmp / "d/y").c_str()), 0);
  make_file(tmp / "d/z", "Z", 0644);
  make_file(tmp / "w", "W", 0644);
  // 'w' has a link count of 2, but its other name lies outside 'd', so no second copy arises to
  // link to.
  ASSERT_EQ(link((tmp / "w").c_str(), (tmp / "d/w").c_str()), 0);
  copy_options x = tree_record();
  x.descend_directories = true;
  x.keep_hard_links = true;
  x.verbose_output = true;
  in_directory here(tmp.path());
  captured r = run_captured([&] { return copy_names(x, "d", "c"); });
  EXPECT_EQ(r.status, 0) << r.err;
  // 'x' and 'y' share the number #1 because the later one was linked to the copy of the earlier;
  // 'w' and 'z' have one name each and so no number.
  EXPECT_EQ(describe_tree(tmp / "c"),
            (std::vector<std::string>{"w file 0644 = W", "x file 0644 = X #1",
                                      "y file 0644 = X #1", "z file 0644 = Z"}));
  EXPECT_NE(inode_of("c/x"), inode_of("d/x")) << "a copy, not the source";
}

}  // namespace
