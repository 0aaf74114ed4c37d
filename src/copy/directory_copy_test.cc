/*
 * Copies small directory trees in forked children through run_captured, then checks the exit
 * status, the messages and, for most cases, the resulting tree. The first test runs a table whose
 * rows set options and derive the expected listing from the source's own listing; the later ones
 * build a tree by hand for one situation, such as a merge, a link cycle or a repeated source. A
 * umask or a memory of copied directories set up inside a child ends with it, so the next run
 * starts from the parent's state, while the files made stay on disk for the checks.
 */
#include "directory_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "attributes.h"
#include "modes_test_support.h"
#include "temp_dir.h"

namespace {

// Owners of the entries under ROOT, in the order of describe_tree.
std::vector<uid_t> owners(const std::string& root) {
  std::vector<uid_t> result;
  for (const std::string& line : describe_tree(root)) {
    struct stat st;
    // The path is the part before the first space, so "ro/c file 0644 = C" yields "ro/c"; entry
    // names must not contain spaces. lstat reports a symbolic link's own owner, not that of its
    // target.
    lstat((root + "/" + line.substr(0, line.find(' '))).c_str(), &st);
    result.push_back(st.st_uid);
  }
  return result;
}

// Hands ROOT and what describe_tree lists below it to uid and gid 65534. ROOT needs its own call
// because the listing leaves it out, and lchown changes a symbolic link itself. Giving files to
// another user takes privilege, so callers must be root.
void give_tree_away(const std::string& root) {
  EXPECT_EQ(lchown(root.c_str(), 65534, 65534), 0);
  for (const std::string& line : describe_tree(root))
    EXPECT_EQ(lchown((root + "/" + line.substr(0, line.find(' '))).c_str(), 65534, 65534), 0);
}

// One row of the table. SET adjusts a fresh option record before the copy, and EXPECTED turns the
// source's listing into the one the copy must have, so a row states only where the two differ.
struct tree_case {
  const char* name;
  mode_t umask_value;
  bool source_given_away;  // the source tree belongs to uid 65534
  std::function<void(copy_options&)> set;
  // The expected destination tree from the source tree's description.
  std::function<std::vector<std::string>(std::vector<std::string>)> expected;
};

TEST(DirectoryCopy, TreesByRecord) {
  auto same = [](std::vector<std::string> lines) { return lines; };
  const tree_case cases[] = {
      {"permissions copied", 022, false,
       [](copy_options& x) {
         x.descend_directories = true;
         x.copy_mode_bits = true;
       },
       same},
      {"modes less the umask, withheld bits given back", 002, false,
       [](copy_options& x) { x.descend_directories = true; },
       [](std::vector<std::string> lines) {
         // Group write comes back to the open directory once it is filled;
         // the new device node is made under the umask.
         lines = with_line(lines, "open ", "open dir 0775");
         // 0775 and 0664 are 0777 and 0666 without the umask bits 002.
         return with_line(lines, "null ", "null char 0664");
       }},
      {"explicit mode", 022, false,
       [](copy_options& x) {
         x.descend_directories = true;
         x.use_explicit_mode = true;
         x.explicit_mode = 0700;
       },
       [](std::vector<std::string> lines) {
         for (std::string& line : lines) {
           // The mode is four octal digits after a space: in "a file 0600 = A" the match is at 6,
           // so characters 7 to 10 are replaced. A line without a mode, such as that of a symbolic
           // link, is left as it is.
           size_t mode = line.find(" 0");
           if (mode != std::string::npos) line.replace(mode + 1, 4, "0700");
         }
         return lines;
       }},
      {"default modes", 027, false,
       [](copy_options& x) {
         x.descend_directories = true;
         x.default_mode_requested = true;
       },
       [](std::vector<std::string> lines) {
         // Directories start from 0777 and the rest from 0666; without the umask bits 027 that
         // leaves 0750 and 0640.
         for (std::string& line : lines) {
           size_t mode = line.find(" 0");
           if (mode != std::string::npos)
             line.replace(mode + 1, 4, line.find(" dir ") != std::string::npos ? "0750" : "0640");
         }
         return lines;
       }},
      {"owners copied, group and other bits withheld until then", 022, true,
       [](copy_options& x) {
         x.descend_directories = true;
         x.copy_ownership = true;
       },
       [](std::vector<std::string> lines) {
         // This row asks for owners but not for mode bits, so the umask 022 still counts: 0777
         // becomes 0755 and 0666 becomes 0644.
         lines = with_line(lines, "open ", "open dir 0755");
         return with_line(lines, "null ", "null char 0644");
       }},
  };
  // Only noted here, because GTEST_SKIP returns from the test and would leave the loop early; the
  // skip is announced after the last row.
  bool skipped = false;
  for (const tree_case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.source_given_away && geteuid() != 0) {
      skipped = true;
      continue;
    }
    temp_dir tmp;
    make_sample_tree(tmp.path());
    // A fresh record for each row keeps the options of one row from reaching the next.
    copy_options x = tree_record();
    c.set(x);
    std::string src = tmp / "d", dst = tmp / "copy";
    if (c.source_given_away) give_tree_away(src);
    captured r = run_captured([&] {
      umask(c.umask_value);
      // A mismatch ends the child with status 1 and no message, before anything is copied.
      if (process_umask() != c.umask_value) return false;
      return copy_names(x, src, dst);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(describe_tree(dst), c.expected(describe_tree(src)));
    // Without copy_ownership the new entries belong to the user running the test. The list has the
    // source's length, so a missing entry fails the comparison too.
    std::vector<uid_t> own(owners(src).size(), geteuid());
    EXPECT_EQ(owners(dst), x.copy_ownership ? owners(src) : own);
  }
  if (skipped) GTEST_SKIP() << "needs root: giving a tree away";
}

TEST(DirectoryCopy, VerboseLinesForDirectoriesAndFiles) {
  temp_dir tmp;
  mkdir((tmp / "d").c_str(), 0755);
  mkdir((tmp / "d/e").c_str(), 0755);
  make_file(tmp / "d/e/f", "F", 0644);
  copy_options x = tree_record();
  x.descend_directories = true;
  x.verbose_output = true;
  // Relative names keep the temporary path out of the output, which can then be compared as fixed
  // text.
  in_directory here(tmp.path());
  captured r = run_captured([&] { return copy_names(x, "d", "c"); });
  EXPECT_EQ(r.status, 0) << r.err;
  // A directory is announced before its contents.
  EXPECT_EQ(r.out, "'d' -> 'c'\n'd/e' -> 'c/e'\n'd/e/f' -> 'c/e/f'\n");
}

TEST(DirectoryCopy, IntoAnExistingDirectoryThroughADescriptor) {
  temp_dir tmp;
  make_sample_tree(tmp.path());
  mkdir((tmp / "target").c_str(), 0755);
  mkdir((tmp / "target/d").c_str(), 0700);  // merged into, mode kept
  make_file(tmp / "target/d/a", "old", 0600);
  copy_options x = tree_record();
  x.descend_directories = true;
  std::string src = tmp / "d", dst = tmp / "target/d";
  captured r = run_captured([&] {
    umask(022);
    int dir = open((tmp / "target").c_str(), O_PATH | O_DIRECTORY);
    // dst_name and dst_relname name the same place, once as a full path and once from the
    // descriptor, which only anchors the lookup and so can be opened with O_PATH.
    return copy_path({.src_name = src.c_str(), .dst_name = dst.c_str(), .dst_dirfd = dir,
                      .dst_relname = "d", .x = &x});
  });
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> expected = describe_tree(src);
  // The existing file is truncated and rewritten; it keeps its mode.
  expected = with_line(expected, "a ", "a file 0600 = A");
  expected = with_line(expected, "null ", "null char 0644");
  expected = with_line(expected, "open ", "open dir 0755");
  EXPECT_EQ(describe_tree(dst), expected);
  struct stat st;
  // describe_tree leaves out the root, so the mode of the merged directory itself is checked
  // apart.
  ASSERT_EQ(stat(dst.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// As an ordinary user: a read-only directory is filled through temporary
// owner bits, and an unreadable one is reported while the rest is copied.
TEST(DirectoryCopy, PermissionsOfAnOrdinaryUser) {
  temp_dir tmp;
  in_directory here(tmp.path());
  ASSERT_EQ(chown(tmp.path().c_str(), unprivileged_uid(), unprivileged_gid()), 0);
  // The tree is built by the same unprivileged user who copies it, so that its entries belong to
  // that user; root would pass the permission checks this test is about.
  captured made = run_captured(
      [&] {
        mkdir("d", 0755);
        mkdir("d/ro", 0755);
        make_file("d/ro/c", "C", 0644);
        // Lowered only once 'c' is in place, since a 0555 directory accepts no new entries from
        // its owner.
        chmod("d/ro", 0555);
        mkdir("d/secret", 0700);
        make_file("d/secret/s", "S", 0644);
        // 0300 lets the owner create and reach entries but not list them, so the copy cannot read
        // this directory.
        chmod("d/secret", 0300);
        make_file("d/z", "Z", 0644);
        return true;
      },
      "", true);
  ASSERT_EQ(made.status, 0);
  copy_options x = tree_record();
  x.descend_directories = true;
  captured r = run_captured(
      [&] {
        umask(022);
        return copy_names(x, "d", "c");
      },
      "", true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "engine: cannot access 'd/secret': Permission denied\n");
  // The failure does not stop the walk: 'secret' is made with its mode but without 's', and 'z'
  // after it arrives. 'ro' ends at 0555 although 'c' had to be created in it.
  EXPECT_EQ(describe_tree(tmp / "c"),
            (std::vector<std::string>{"ro dir 0555", "ro/c file 0644 = C", "secret dir 0300",
                                      "z file 0644 = Z"}));
}

TEST(DirectoryCopy, SymbolicLinkCycleIsRefused) {
  temp_dir tmp;
  mkdir((tmp / "d").c_str(), 0755);
  make_file(tmp / "d/f", "F", 0644);
  // The link leads back to 'd', so following it would make the directory its own descendant.
  ASSERT_EQ(symlink(".", (tmp / "d/loop").c_str()), 0);
  copy_options x = tree_record();
  x.descend_directories = true;
  x.follow_links = follow_always;
  in_directory here(tmp.path());
  captured r = run_captured([&] { return copy_names(x, "d", "c"); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "engine: cannot copy cyclic symbolic link 'd/loop'\n");
  EXPECT_EQ(describe_tree(tmp / "c"),
            (std::vector<std::string>{"f file 0644 = F"}));
}

TEST(DirectoryCopy, IntoItselfIsRefused) {
  temp_dir tmp;
  mkdir((tmp / "d").c_str(), 0755);
  make_file(tmp / "d/f", "F", 0644);
  copy_options x = tree_record();
  x.descend_directories = true;
  in_directory here(tmp.path());
  captured r = run_captured([&] {
    bool into_self = false;
    bool ok = copy_names(x, "d", "d/inner", &into_self);
    // The parent cannot see the child's variables, so both conditions travel in the exit status: 0
    // means the copy failed and into_self was set.
    return !ok && into_self;
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "engine: cannot copy a directory, 'd', into itself, 'd/inner'\n");
  struct stat st;
  // Whether 'd/inner' itself remains is left open; a second level inside it would show that the
  // copy had descended into its own output.
  EXPECT_NE(lstat((tmp / "d/inner/inner").c_str(), &st), 0) << "no endless descent";
}

TEST(DirectoryCopy, DirectoryGivenTwiceAndSeenAgainAsEntry) {
  temp_dir tmp;
  mkdir((tmp / "d").c_str(), 0755);
  mkdir((tmp / "d/sub").c_str(), 0755);
  mkdir((tmp / "t").c_str(), 0755);
  copy_options x = tree_record();
  x.descend_directories = true;
  in_directory here(tmp.path());
  // Both copies run in one child because the memory of copied directories lives in the process.
  captured r = run_captured([&] {
    bool first = copy_names(x, "d", "t/d");
    bool second = copy_names(x, "d", "t/d");  // counts as done
    return first && second;
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "engine: warning: source directory 'd' specified more than once\n");

  // A directory copied as an operand and met again inside a later one
  // would have to become a hard link to its first copy.
  captured again = run_captured([&] {
    // This child starts with an empty memory, so 'd' is no repeat here. 'd/sub' is remembered as
    // 't/s', and meeting it below 'd' rather than as an operand makes it a failure instead of a
    // warning.
    bool first = copy_names(x, "d/sub", "t/s");
    bool second = copy_names(x, "d", "t/e");
    return first && !second;
  });
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.err, "engine: will not create hard link 't/e/sub' to directory 't/s'\n");
}

TEST(DirectoryCopy, DirectoryWithoutDescendingIsOmitted) {
  temp_dir tmp;
  mkdir((tmp / "d").c_str(), 0755);
  // The test relies on tree_record leaving descend_directories off.
  copy_options x = tree_record();
  in_directory here(tmp.path());
  captured r = run_captured([&] { return copy_names(x, "d", "c"); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "engine: -r not specified; omitting directory 'd'\n");
}

}  // namespace
